// VCardBridge.dll through its exports, against the Outlook stand-in registered by regsvr32,
// each test with its own store file and folder. Every session runs on a thread of its own,
// so the test decides its apartment.

#include "opvc_entry_points.h"

#include "testing/com_registration.h"
#include "testing/debug_capture.h"
#include "testing/dll_export.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using testing_support::Export;

// Keeps the trailing backslash so that file names can be appended directly: C:\bin\t.exe gives
// C:\bin\.
std::wstring BinFolder()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1);
}

// Adding passes just the quoted path, removing puts /u before it. The quotes keep a folder with
// spaces in one argument.
DWORD RegisterStandIn(bool add)
{
    return testing_support::Regsvr32(std::wstring(add ? L"" : L"/u") + L" \"" + BinFolder() + L"OutlookStandIn.dll\"");
}

std::filesystem::path SampleStore()
{
    const char* source = getenv("VLT_SOURCE_DIR");
    std::string unix = std::string(source ? source : ".") + "/platform/outlook/samples/sample.store";
    // Wine shows the Unix root as drive Z:, so /src becomes Z:/src. Without the variable the path
    // starts with Z:./ and is relative to that drive's current folder.
    return std::filesystem::path("Z:" + unix);
}

// The module must stay the first member, because the initializers after it look up their exports
// in it. The function pointers are dead once the destructor has freed the library.
struct Bridge {
    HMODULE module = LoadLibraryW((BinFolder() + L"VCardBridge.dll").c_str());
    opvc::Initialize initialize = Export<opvc::Initialize>(module, opvc::kInitialize);
    opvc::Uninitialize uninitialize = Export<opvc::Uninitialize>(module, opvc::kUninitialize);
    opvc::GetContact first = Export<opvc::GetContact>(module, opvc::kGetFirstContact);
    opvc::GetContact next = Export<opvc::GetContact>(module, opvc::kGetNextContact);
    opvc::ImportVCard import = Export<opvc::ImportVCard>(module, opvc::kImportVCard);
    opvc::ExportVCard exportCard = Export<opvc::ExportVCard>(module, opvc::kExportVCard);
    ~Bridge() { FreeLibrary(module); }
};

// The contacts a session lists: full names, or ids.
std::vector<std::pair<std::wstring, std::wstring>> ListContacts(const Bridge& bridge)
{
    std::vector<std::pair<std::wstring, std::wstring>> contacts;
    wchar_t* id = nullptr;
    wchar_t* name = nullptr;
    // Any non-zero result ends the loop, so an error looks like the end of the list; callers
    // therefore check the count. Both strings belong to the caller and are freed with delete[].
    for (int result = bridge.first(&id, &name); result == 0; result = bridge.next(&id, &name)) {
        contacts.emplace_back(id, name);
        delete[] id;
        delete[] name;
        id = name = nullptr;
    }
    return contacts;
}

// A new thread has entered no apartment yet. Joining at once keeps the locals captured by
// reference alive, but a failed ASSERT inside the body leaves only the body, and the test goes on
// after the join.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

class VCardBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RegisterStandIn(true), 0u); }
    static void TearDownTestSuite() { RegisterStandIn(false); }

    void SetUp() override
    {
        ASSERT_NE(bridge_.module, nullptr);
        std::filesystem::copy_file(SampleStore(), store_);
        SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", store_.wstring().c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", nullptr); }

    std::wstring Folder() const { return folder_.Path().wstring(); }

    testing_support::TempFolder folder_{"vcardbridge"};
    testing_support::TempFolder storeFolder_{"vcardbridge-store"};
    std::filesystem::path store_ = storeFolder_ / "test.store";
    // Declared last and so destroyed first: the library is unloaded before the temporary folders
    // go.
    Bridge bridge_;
};

TEST_F(VCardBridgeTest, ExportsWithoutASessionFailAndTouchNothing)
{
    // Marker values that are never dereferenced; finding them unchanged at the end proves that the
    // failing calls wrote nothing.
    wchar_t* id = reinterpret_cast<wchar_t*>(1);
    wchar_t* name = reinterpret_cast<wchar_t*>(2);
    EXPECT_EQ(bridge_.uninitialize(), 0);
    EXPECT_EQ(bridge_.first(&id, &name), opvc::kUnexpected);
    EXPECT_EQ(bridge_.next(&id, &name), opvc::kUnexpected);
    EXPECT_EQ(bridge_.import(L"card.vcf"), opvc::kUnexpected);
    EXPECT_EQ(bridge_.exportCard(L"00", &name), opvc::kUnexpected);
    EXPECT_EQ(id, reinterpret_cast<wchar_t*>(1));
    EXPECT_EQ(name, reinterpret_cast<wchar_t*>(2));
}

TEST_F(VCardBridgeTest, ListsTheContactsButNotTheDistributionList)
{
    OnFreshThread([&] {
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        const auto contacts = ListContacts(bridge_);
        ASSERT_EQ(contacts.size(), 4u);
        EXPECT_EQ(contacts[0].first, L"00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001");
        EXPECT_EQ(contacts[0].second, L"Anna Berg");
        EXPECT_EQ(contacts[1].second, L"Bj\u00f6rn Ekstr\u00f6m");
        EXPECT_EQ(contacts[2].second, L"Chlo\u00e9 Durand");
        EXPECT_EQ(contacts[3].second, L"Dmitri Volkov");
        // past the end the outputs stay as they were
        wchar_t* id = nullptr;
        wchar_t* name = nullptr;
        // The listing has already run into the end once, so this also checks that asking again
        // still reports the end.
        EXPECT_EQ(bridge_.next(&id, &name), opvc::kEndOfList);
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(bridge_.uninitialize(), 0);
    });
}

TEST_F(VCardBridgeTest, SessionsThatCannotOpen)
{
    // a thread in the multithreaded apartment cannot hold the session
    OnFreshThread([&] {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        EXPECT_EQ(bridge_.initialize(Folder().c_str()), opvc::kUnexpected);
        CoUninitialize();
    });
    // Each rule breaks one step of opening: creating the object and Logon fail in
    // COlAccess::Logon, GetDefaultFolder and Restrict in SetupOlAccess.
    const struct { const char* rule; } kRules[] = {{"fault create 0x80080005"}, {"fault GetDefaultFolder E_FAIL"},
                                                   {"fault Restrict E_INVALIDARG"}, {"fault Logon E_FAIL"}};
    for (const auto& c : kRules) {
        SCOPED_TRACE(c.rule);
        // Opening without append truncates the store, so each round holds just its own fault rule
        // and an empty folder.
        std::ofstream(store_, std::ios::binary) << c.rule << "\nfolder 10\n";
        OnFreshThread([&] {
            EXPECT_EQ(bridge_.initialize(Folder().c_str()), opvc::kUnexpected);
            wchar_t* id = nullptr;
            wchar_t* name = nullptr;
            // The failed opening must not leave a session behind, so listing is refused too.
            EXPECT_EQ(bridge_.first(&id, &name), opvc::kUnexpected);
        });
    }
    // no Outlook registered at all
    ASSERT_EQ(RegisterStandIn(false), 0u);
    OnFreshThread([&] { EXPECT_EQ(bridge_.initialize(Folder().c_str()), opvc::kUnexpected); });
    // Registration is shared by the suite, so the tests that follow depend on this.
    ASSERT_EQ(RegisterStandIn(true), 0u);
}

TEST_F(VCardBridgeTest, ImportsEveryCardInFileOrder)
{
    // the preamble is left out; a lower-case begin does not start a card
    std::ofstream(folder_ / "three.vcf", std::ios::binary)
        << "preamble\r\n"
           "BEGIN:VCARD\r\nVERSION:2.1\r\nN:One;Ann\r\nEND:VCARD\r\n"
           "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Two;Bo\r\nNOTE:begin:vcard inside\r\nEND:VCARD\r\n"
           "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Three;Cy\r\nEND:VCARD\r\n";
    OnFreshThread([&] {
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        EXPECT_EQ(bridge_.import(L"three.vcf"), 0);
        EXPECT_EQ(bridge_.uninitialize(), 0);
        // A second session lists what the first one left in the store. The sample's four contacts
        // come first, so the three imported cards make seven and stand at indexes 4 to 6.
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        const auto contacts = ListContacts(bridge_);
        ASSERT_EQ(contacts.size(), 7u);
        // The N property gives the family name before the given name, so One;Ann is listed as Ann
        // One.
        EXPECT_EQ(contacts[4].second, L"Ann One");
        EXPECT_EQ(contacts[5].second, L"Bo Two");
        EXPECT_EQ(contacts[6].second, L"Cy Three");
        EXPECT_EQ(bridge_.uninitialize(), 0);
    });
}

// A file is imported only when Outlook saved its cards: a card whose save fails is not.
TEST_F(VCardBridgeTest, WhatOutlookDidNotSaveIsNotImported)
{
    std::ofstream(folder_ / "card.vcf", std::ios::binary) << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Four;Di\r\nEND:VCARD\r\n";
    // Append mode keeps the sample's contacts and adds the fault lines after them, so the count
    // below can still be four.
    std::ofstream(store_, std::ios::binary | std::ios::app) << "fault Save E_FAIL\nfault Close E_FAIL\n";
    OnFreshThread([&] {
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        EXPECT_EQ(bridge_.import(L"card.vcf"), opvc::kUnexpected);
        EXPECT_EQ(ListContacts(bridge_).size(), 4u);
        EXPECT_EQ(bridge_.uninitialize(), 0);
    });
}

TEST_F(VCardBridgeTest, ImportRefusesWhatItCannotReadSafely)
{
    std::ofstream(folder_ / "card.vcf", std::ios::binary) << "BEGIN:VCARD\r\nN:X;Y\r\nEND:VCARD\r\n";
    {
        // one byte over what the inbox takes, without writing it all
        HANDLE big = CreateFileW((folder_ / "big.vcf").wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                 nullptr);
        ASSERT_NE(big, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size;
        // Moving the pointer and setting the end of file there gives the size without writing the
        // content.
        size.QuadPart = LONGLONG(opvc::kMaxCardFileBytes + 1);
        SetFilePointerEx(big, size, nullptr, FILE_BEGIN);
        SetEndOfFile(big);
        CloseHandle(big);
    }
    OnFreshThread([&] {
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        // A missing file, two names that point outside the folder, a file above the limit and an
        // empty name: each must be refused while the session stays usable.
        for (const wchar_t* name : {L"missing.vcf", L"..\\card.vcf", L"C:card.vcf", L"big.vcf", L""}) {
            SCOPED_TRACE(std::string(name, name + wcslen(name)));
            EXPECT_EQ(bridge_.import(name), opvc::kUnexpected);
        }
        // without a contacts store nothing can be imported: not a success
        ASSERT_EQ(RegisterStandIn(false), 0u);
        // The file is a readable card and the session is still open, so what is lacking is the
        // store client, which each import creates anew.
        EXPECT_EQ(bridge_.import(L"card.vcf"), opvc::kUnexpected);
        ASSERT_EQ(RegisterStandIn(true), 0u);
        EXPECT_EQ(bridge_.uninitialize(), 0);
    });
}

TEST_F(VCardBridgeTest, ExportsAContactAsANewFile)
{
    // Takes the name the export would otherwise use, which forces the numbered one; the end of the
    // test checks that this file was not overwritten.
    std::ofstream(folder_ / "AnnaBerg.vcf", std::ios::binary) << "a received card";
    OnFreshThread([&] {
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        wchar_t* name = reinterpret_cast<wchar_t*>(3);
        // An id that matches no contact must fail and leave the marker in name untouched.
        EXPECT_EQ(bridge_.exportCard(L"00000000A7C3E81F5B2D4A6C9E0F1B3D00000000000000FF", &name), opvc::kUnexpected);
        EXPECT_EQ(name, reinterpret_cast<wchar_t*>(3));
        ASSERT_EQ(bridge_.exportCard(L"00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001", &name), 0);
        const std::wstring exported = name;
        delete[] name;
        EXPECT_EQ(exported, L"AnnaBerg (2).vcf");
        std::string card;
        ASSERT_TRUE(files::ReadWholeFile(folder_ / exported, card));
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test.
        EXPECT_EQ(card.rfind("BEGIN:VCARD", 0), 0u);
        EXPECT_NE(card.find("Anna"), std::string::npos);
        EXPECT_EQ(bridge_.uninitialize(), 0);
    });
    std::string kept;
    ASSERT_TRUE(files::ReadWholeFile(folder_ / "AnnaBerg.vcf", kept));
    EXPECT_EQ(kept, "a received card");
}

TEST_F(VCardBridgeTest, TracesTheApartmentGuard)
{
    testing_support::DebugChannelCapture capture;
    OnFreshThread([&] {
        ASSERT_EQ(bridge_.initialize(Folder().c_str()), 0);
        EXPECT_EQ(bridge_.uninitialize(), 0);
    });
    std::vector<std::string> traced;
    for (const std::string& line : capture.Lines())
        if (line.find("COlAccess::CoInit") != std::string::npos)
            traced.push_back(line);
    // The comparison is exact, so it also fixes the depth: no leading space means that no other
    // traced scope was open around the guard. The destructor pair appears when OPvCUninitialize
    // deletes the session.
    const std::vector<std::string> want = {"Enter COlAccess::CoInit::CoInit\n", "Exit COlAccess::CoInit::CoInit\n",
                                           "Enter COlAccess::CoInit::~CoInit\n", "Exit COlAccess::CoInit::~CoInit\n"};
    EXPECT_EQ(traced, want);
}

} // namespace
