#pragma once
// The Outlook stores' tests against the object-model stand-in (OutlookStandIn.dll, registered
// by regsvr32 for the suite): each test gets its own store file and save sub-folder.

#include "outlook/outlook_stores.h"

#include "folders/data_folders.h"
#include "pimlink/pimlink_exports.h"
#include "session_tables.h"
#include "abort_flag.h"
#include "whole_file.h"

#include "seams/clock.h"
#include "seams/timezone.h"
#include "testing/com_registration.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>
#include <string>
#include <thread>

namespace outlook_testing {

inline std::wstring BinFolder()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1);
}

// regsvr32 on the stand-in beside the test program
inline DWORD Regsvr32(const std::wstring& arguments)
{
    return testing_support::Regsvr32(arguments + L" \"" + BinFolder() + L"OutlookStandIn.dll\"");
}

inline std::string Read(const std::filesystem::path& path)
{
    std::string bytes;
    (void)files::ReadWholeFile(path, bytes);
    return bytes;
}

// A store file: items of one kind in a folder, with their properties.
struct StoreText {
    std::string text;
    StoreText& Folder(int number)
    {
        text += "folder " + std::to_string(number) + "\n";
        return *this;
    }
    StoreText& Item(const std::string& kind, const std::string& id, const std::string& props = "")
    {
        text += "item " + kind + "\nEntryID=" + id +
                "\nCreationTime=2024-01-02 09:00:00\nLastModificationTime=2024-01-03 10:00:00\n" + props + "end\n";
        return *this;
    }
    StoreText& Line(const std::string& line)
    {
        text = line + "\n" + text;
        return *this;
    }
};

class OutlookStores : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(Regsvr32(L""), 0u); }
    static void TearDownTestSuite() { Regsvr32(L"/u"); }

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        std::wstring sub = L"outlook-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::wstring(name.begin(), name.end());
        std::replace(sub.begin(), sub.end(), L'/', L'-');
        SetIsClient(1);
        InitPimLink();
        SetDeviceSubFolder(sub);
        prefix_ = GetSaveFilePrefix();
        store_ = prefix_ + L"test.store";
        SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", store_.c_str());
        Session().Clear();
        pimengine::abortFlag = 0;
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", nullptr);
        CoFreeUnusedLibraries();
        CoUninitialize();
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(prefix_), error);
        SetDeviceSubFolder(L"");
    }

    void WriteStore(const StoreText& store) { std::ofstream(store_.c_str(), std::ios::binary) << store.text; }
    std::filesystem::path SnapPath(const wchar_t* name) const { return std::filesystem::path(prefix_ + name); }

    // The stand-in as a script would reach it, to change the store while a store lives.
    olmodel::Folder StandInFolder(long number)
    {
        app_ = olmodel::CreateApplication();
        return app_.GetNamespace(L"MAPI").GetDefaultFolder(number);
    }

    std::wstring prefix_, store_;
    olmodel::Application app_;
};

// The stores' tests that look at the stand-in's call log and at the store file it leaves.
class LoggedStores : public OutlookStores {
protected:
    std::wstring LogPath() const { return prefix_ + L"calls.log"; }
    std::string LogLine() const
    {
        const std::wstring log = LogPath();
        return "log " + std::string(log.begin(), log.end());
    }
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        std::istringstream lines(Read(LogPath()));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(line);
        return calls;
    }
    size_t CountCalls(const std::string& member) const
    {
        const std::vector<std::string> calls = Calls();
        return size_t(std::count(calls.begin(), calls.end(), member));
    }
    void ClearLog() const { DeleteFileW(LogPath().c_str()); }


    // The store file's value of a property of the item with that EntryID; "-" when absent.
    std::string StoredValue(const std::string& id, const std::string& property)
    {
        std::istringstream lines(Read(store_));
        std::map<std::string, std::string> item, found;
        bool inItem = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("item ", 0) == 0) {
                inItem = true;
                item.clear();
            } else if (line == "end") {
                if (item["EntryID"] == id)
                    found = item;
                inItem = false;
            } else if (line.rfind("delete ", 0) == 0 && line.substr(7) == id) {
                found.clear();
            } else if (inItem) {
                const size_t eq = line.find('=');
                if (eq != std::string::npos)
                    item[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        const auto value = found.find(property);
        return value == found.end() ? "-" : value->second;
    }
};

// Pins a time zone for the process while it lives.
class ZoneGuard {
public:
    explicit ZoneGuard(seams::TimeZone* zone) { seams::SetTimeZone(zone); }
    ~ZoneGuard() { seams::SetTimeZone(nullptr); }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;
};

// Where the sync test leaves texts and a snapshot for the Python checks.
inline std::filesystem::path Artifacts()
{
    const char* binary = getenv("VLT_BINARY_DIR");
    std::string unix = std::string(binary ? binary : ".") + "/artifacts/outlook";
    std::filesystem::path folder(binary ? "Z:" + unix : unix);
    std::filesystem::create_directories(folder);
    return folder;
}

// A manual clock installed as the clock seam, moved on by `stepMs` whenever the store's wait
// for `Saved` waits on it, so that a wait that never ends runs to its bound at once.
class SavedWaitClock {
public:
    explicit SavedWaitClock(uint32_t stepMs) : mover_([this, stepMs] {
        while (!done_) {
            if (clock_.Waiters())
                clock_.Advance(stepMs);
            else
                std::this_thread::yield();
        }
    })
    {
    }
    ~SavedWaitClock()
    {
        done_ = true;
        mover_.join();
        seams::SetClock(nullptr);
    }
    SavedWaitClock(const SavedWaitClock&) = delete;
    SavedWaitClock& operator=(const SavedWaitClock&) = delete;
    uint64_t NowMs() { return clock_.NowMs(); }

private:
    seams::ManualClock clock_;
    bool installed_ = (seams::SetClock(&clock_), true);
    std::atomic<bool> done_{false};
    std::thread mover_;
};

} // namespace outlook_testing
