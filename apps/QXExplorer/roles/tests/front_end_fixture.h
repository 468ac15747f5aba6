#pragma once
// The imaging and printing front ends against recording libraries and a recording host: files
// in a folder of the test's own, boxes and file choices answered from the test.

#include "role_fixture.h"

#include "roles/front_end_host.h"
#include "roles/profile_servers.h"
#include "seams/clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rolestest {

struct Box {
    std::wstring text;
    std::wstring caption;
    unsigned style;
    qxroles::OwnerWindow owner;
};

class FakeFrontHost : public qxroles::FrontEndHost {
public:
    bool ChooseFile(qxroles::OwnerWindow, const qxroles::FileChoice& choice, std::wstring& path) override
    {
        choices.push_back(choice);
        if (whileChoosing)
            whileChoosing();
        path = chosen;
        return !chosen.empty();
    }
    int ShowBox(qxroles::OwnerWindow owner, const std::wstring& text, const std::wstring& caption, unsigned style) override
    {
        boxes.push_back({text, caption, style, owner});
        return 1;
    }
    std::filesystem::path ProgramFolder() override { return program; }
    std::filesystem::path TempFolder() override { return temp; }
    bool ShellPrint(qxroles::OwnerWindow, const std::filesystem::path& file) override
    {
        printed.push_back(file);
        return !printRefused;
    }
    std::wstring PrintPasswordSetting() override { return password; }
    qxroles::OwnerWindow RegisteredClientWindow() override { return 0x77; }

    std::wstring chosen;
    std::function<void()> whileChoosing; // what happens while the user chooses
    std::vector<qxroles::FileChoice> choices;
    std::vector<Box> boxes;
    std::filesystem::path program, temp;
    std::vector<std::filesystem::path> printed;
    bool printRefused = false; // the shell refuses to print
    std::wstring password;
};

// String-table texts for the boxes.
class FakeServerSettings : public qxroles::ProfileServerSettings {
public:
    std::vector<qxroles::ProfileServerRow> ServerRows() override { return {}; }
    bool OffersClass(uint16_t) override { return true; }
    std::wstring LoadText(uint32_t id) override
    {
        auto found = texts.find(id);
        return found == texts.end() ? std::wstring() : found->second;
    }
    bool GroupNetworkSwitch() override { return false; }
    bool NetworkAccessPointSwitch() override { return false; }
    uint32_t HcrpServerSetting() override { return 0; }
    bool HcrpReady() override { return false; }
    qxroles::OwnerWindow MainWindow() override { return 0x1234; }
    std::map<uint32_t, std::wstring> texts;
};

// Sleeps end at once; what was asked is kept.
class InstantClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override
    {
        slept.push_back(ms);
        now += ms;
    }
    uint64_t now = 0;
    std::vector<uint32_t> slept;
};

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A file of the test's folder with these bytes.
    std::filesystem::path Write(const std::filesystem::path& name, const std::string& bytes);
    static std::string Read(const std::filesystem::path& path);

    std::filesystem::path folder;
    Recorder recorder;
    FakeFrontHost host;
    FakeServerSettings texts;
    InstantClock clock;
};

} // namespace rolestest
