// PimAddin.dll registered and created as Outlook does, connected to a small object model of
// Outlook's explorer and Office's command bars, against a recorder main window.
#include "outlook_model.h"

#include "PimAddin_h.h"

#include "main_window_records.h"
#include "whole_file.h"
#include "testing/artifacts.h"
#include "testing/com_registration.h"
#include "testing/recorder_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fake_outlook;
using testing_support::RecordedMessage;
using testing_support::RecorderWindow;

namespace {

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\'));
}

std::wstring Dll() { return L"\"" + BinFolder() + L"\\PimAddin.dll\""; }

// The add-in as Outlook creates it, released at the end.
struct Addin {
    _IDTExtensibility2* addin = nullptr;
    Addin()
    {
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(L"OAddin.OAddin", &clsid), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__IDTExtensibility2,
                                   reinterpret_cast<void**>(&addin)),
                  S_OK);
    }
    ~Addin()
    {
        if (addin)
            addin->Release();
    }
    HRESULT Connect(Outlook& outlook)
    {
        if (!addin)
            return E_POINTER;
        SAFEARRAY* custom = nullptr;
        return addin->OnConnection(&outlook.application, 0, nullptr, &custom);
    }
};

void SetClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

std::wstring ClipboardText()
{
    std::wstring text = L"<none>";
    if (!OpenClipboard(nullptr))
        return L"<closed>";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

std::vector<RecordedMessage> Requests(RecorderWindow& main)
{
    std::vector<RecordedMessage> kept;
    for (RecordedMessage& m : main.Messages())
        if (m.name == L"WM_COPYDATA") {
            EXPECT_EQ(m.lParam, uintptr_t(MWCMD_ADDIN_REQUEST));
            EXPECT_EQ(m.bytes.size(), sizeof(AddinRequest));
            kept.push_back(m);
        }
    return kept;
}

void Keep(const std::string& name, const RecordedMessage& m, const std::string& expected)
{
    testing_support::WriteArtifact("pimaddin_" + name + ".bin", m.bytes.data(), m.bytes.size());
    testing_support::WriteArtifact("pimaddin_" + name + ".expected", expected + "\n");
}

} // namespace

class AddinObject : public ::testing::Test {
protected:
    // Outlook's thread is a single-threaded apartment
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
    static void SetUpTestSuite() { ASSERT_EQ(testing_support::Regsvr32(Dll()), 0u); }
    static void TearDownTestSuite() { testing_support::Regsvr32(L"/u " + Dll()); }
};

TEST(AddinRegistration, ProgIdsClassAndOutlooksAddinKey)
{
    testing_support::Regsvr32(L"/u " + Dll());
    ASSERT_EQ(testing_support::Regsvr32(Dll()), 0u);
    const std::wstring key = L"CLSID\\{52C397B8-6F37-4736-9D6C-76586AFA4F62}";
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin", nullptr), L"OAddin Class");
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin\\CurVer", nullptr), L"OAddin.OAddin.1");
    EXPECT_EQ(testing_support::ClassesRootValue(L"OAddin.OAddin.1\\CLSID", nullptr),
              L"{52C397B8-6F37-4736-9D6C-76586AFA4F62}");
    EXPECT_EQ(testing_support::ClassesRootValue(key + L"\\TypeLib", nullptr), L"{A2A0965C-D26E-4DEF-A400-63B6E72EC80B}");
    EXPECT_TRUE(testing_support::ClassesRootKeyExists(key + L"\\Programmable"));
    EXPECT_EQ(testing_support::ClassesRootValue(key + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
    const wchar_t addins[] = L"Software\\Microsoft\\Office\\Outlook\\Addins\\OAddin.OAddin";
    DWORD behaviour = 0, bytes = sizeof behaviour;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, addins, L"LoadBehavior", RRF_RT_REG_DWORD, nullptr, &behaviour, &bytes), 0);
    EXPECT_EQ(behaviour, 3u);
    wchar_t name[64] = {};
    bytes = sizeof name;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, addins, L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &bytes), 0);
    EXPECT_STREQ(name, L"SMIME Addin");
    ASSERT_EQ(testing_support::Regsvr32(L"/u " + Dll()), 0u);
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(key));
    EXPECT_FALSE(testing_support::ClassesRootKeyExists(L"OAddin.OAddin"));
    HKEY handle = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, addins, 0, KEY_READ, &handle), 0);
}

TEST_F(AddinObject, SyncCommandFollowsTheFolderAndSends)
{
    RecorderWindow main;
    main.KeepCopyData();
    Outlook outlook;
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);
    Control* sync = outlook.syncButton();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->tag, L"Sync This Folder");
    EXPECT_EQ(sync->visible, 1);
    EXPECT_EQ(sync->priority, 1);
    EXPECT_EQ(sync->pictures + sync->pastedFaces, 0);
    // the bar's protection is cleared for the change and put back
    EXPECT_EQ(outlook.menuBar().protectionPuts, (std::vector<long>{0, 5}));

    const struct {
        long type;
        long visible;
    } kSwitches[] = {{1, 1}, {3, 0}, {0, 1}, {5, 0}, {2, 1}};
    for (const auto& s : kSwitches) {
        outlook.folderType = s.type;
        outlook.explorer.Fire(0xF002);
        EXPECT_EQ(sync->visible, s.visible) << s.type;
    }
    EXPECT_EQ(outlook.menuBar().protection, 5);

    outlook.folderType = 2;
    outlook.Click(sync);
    const std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 1u);
    const uint32_t window = uint32_t(uintptr_t(outlook.window));
    EXPECT_EQ(sent[0].wParam, uintptr_t(window));
    ASSERT_EQ(sent[0].bytes.size(), sizeof(AddinRequest));
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kRequest), 1u);
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kItemType), 2u);
    EXPECT_EQ(bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kOwnerWindow), window);
    char expected[80];
    snprintf(expected, sizeof expected, "AddinRequest kind=1 type=2 window=0x%X", window);
    Keep("object_sync", sent[0], expected);

    // a second connection finds its command rather than adding another
    Addin again;
    ASSERT_EQ(again.Connect(outlook), S_OK);
    EXPECT_EQ(outlook.firstMenu().Count(L"Sync This Folder"), 1u);
}

TEST_F(AddinObject, PushCommandPerUpdateAndTheFirstContactOnly)
{
    RecorderWindow main;
    main.KeepCopyData();
    Outlook outlook;
    std::wstring hex;
    for (int i = 0; i < 140; ++i)
        hex += L"0123456789ABCDEF"[i % 16];
    SetClipboardText(L"the user's text");
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);

    // no selection, or not a contact folder: no button
    outlook.bars.Fire(1);
    outlook.folderType = 1;
    outlook.selected.push_back(std::make_unique<Item>(L"APPOINTMENT", false));
    outlook.bars.Fire(1);
    EXPECT_EQ(outlook.contextMenu().controls.Count(L"Push Business Card"), 0u);

    outlook.folderType = 2;
    outlook.selected.clear();
    outlook.selected.push_back(std::make_unique<Item>(hex, true));
    outlook.selected.push_back(std::make_unique<Item>(L"SECOND", true));
    for (int i = 0; i < 3; ++i)
        outlook.bars.Fire(1);
    Controls& context = outlook.contextMenu().controls;
    ASSERT_EQ(context.Count(L"Push Business Card"), 3u);
    EXPECT_EQ(outlook.contextMenu().protection, 7);
    for (auto& button : context.items) {
        EXPECT_EQ(button->style, 3);
        // the face went through Picture: the clipboard was never touched
        EXPECT_EQ(button->pictures, 1);
        EXPECT_EQ(button->pastedFaces, 0);
    }
    EXPECT_EQ(ClipboardText(), L"the user's text");

    // only the last button is connected
    outlook.Click(context.items[0].get());
    outlook.Click(context.items[1].get());
    EXPECT_TRUE(Requests(main).empty());
    outlook.Click(context.items[2].get());
    std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 1u);
    const std::string narrowHex(hex.begin(), hex.end());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + AddinRequest::kEntryId)), narrowHex);
    char expected[256];
    snprintf(expected, sizeof expected, "AddinRequest kind=0 entry=\"%s\" window=0x%X", narrowHex.c_str(),
             unsigned(uintptr_t(outlook.window)));
    Keep("object_push", sent[0], expected);

    // a distribution list selected first: nothing
    outlook.selected.insert(outlook.selected.begin(), std::make_unique<Item>(L"DISTLIST", false));
    outlook.Click(context.items[2].get());
    EXPECT_EQ(Requests(main).size(), 1u);
}

TEST_F(AddinObject, ClipboardSurvivesPasteFace)
{
    Outlook outlook;
    outlook.pictureFails = true;
    outlook.selected.push_back(std::make_unique<Item>(L"ONE", true));
    SetClipboardText(L"kept across PasteFace");
    Addin addin;
    ASSERT_EQ(addin.Connect(outlook), S_OK);
    outlook.bars.Fire(1);
    outlook.bars.Fire(1);
    Controls& context = outlook.contextMenu().controls;
    ASSERT_EQ(context.items.size(), 2u);
    for (auto& button : context.items)
        EXPECT_EQ(button->pastedFaces, 1);
    EXPECT_EQ(ClipboardText(), L"kept across PasteFace");
}

TEST_F(AddinObject, WithoutExplorerOrMainWindow)
{
    {
        Outlook outlook;
        outlook.hasExplorer = false;
        Addin addin;
        EXPECT_EQ(addin.Connect(outlook), S_FALSE);
        EXPECT_EQ(outlook.syncButton(), nullptr);
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(addin.addin->OnDisconnection(0, &custom), S_FALSE);
    }
    {
        // no main program: the click goes nowhere and nothing fails
        Outlook outlook;
        Addin addin;
        ASSERT_EQ(addin.Connect(outlook), S_OK);
        outlook.Click(outlook.syncButton());
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(addin.addin->OnDisconnection(0, &custom), E_NOTIMPL);
        EXPECT_TRUE(outlook.explorer.sinks.empty());
        EXPECT_TRUE(outlook.bars.sinks.empty());
        EXPECT_EQ(addin.addin->OnStartupComplete(&custom), E_NOTIMPL);
    }
}

TEST_F(AddinObject, LoadedByTheHostFromOutlooksAddinKey)
{
    RecorderWindow main;
    main.KeepCopyData();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readInput = nullptr, writeInput = nullptr;
    ASSERT_TRUE(CreatePipe(&readInput, &writeInput, &inherit, 0));
    SetHandleInformation(writeInput, HANDLE_FLAG_INHERIT, 0);
    const std::string input = "folder 3\nfolder 2\nselect ADA01,SECOND\nupdate\nclick Push Business Card\n"
                              "click Sync This Folder\nselect LIST:other,ADA01\nclick Push Business Card\n";
    DWORD written = 0;
    WriteFile(writeInput, input.data(), DWORD(input.size()), &written, nullptr);
    CloseHandle(writeInput);
    const std::wstring output = BinFolder() + L"\\pimaddin_host_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                             0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readInput;
    si.hStdOutput = out;
    si.hStdError = out;
    std::wstring command = L"\"" + BinFolder() + L"\\outlook_addin_host.exe\"";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(readInput);
    CloseHandle(out);
    // a deadline only a fault reaches
    const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    std::string text;
    files::ReadWholeFile(output, text);
    DeleteFileW(output.c_str());
    EXPECT_NE(text.find("addin OAddin.OAddin create 0x00000000"), std::string::npos) << text;
    EXPECT_NE(text.find("connect 0x00000000"), std::string::npos) << text;
    const std::vector<RecordedMessage> sent = Requests(main);
    ASSERT_EQ(sent.size(), 2u) << text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + AddinRequest::kEntryId)), "ADA01");
    EXPECT_EQ(bytes::ReadLE32(sent[1].bytes.data() + AddinRequest::kRequest), 1u);
    EXPECT_EQ(bytes::ReadLE32(sent[1].bytes.data() + AddinRequest::kItemType), 2u);
    // the explorer's window of the other process, at 516 and as wParam
    const uint32_t window = bytes::ReadLE32(sent[0].bytes.data() + AddinRequest::kOwnerWindow);
    EXPECT_NE(window, 0u);
    EXPECT_EQ(sent[0].wParam, uintptr_t(window));
    char expected[96];
    snprintf(expected, sizeof expected, "AddinRequest kind=0 entry=\"ADA01\" window=0x%X", window);
    Keep("host_push", sent[0], expected);
    snprintf(expected, sizeof expected, "AddinRequest kind=1 type=2 window=0x%X", window);
    Keep("host_sync", sent[1], expected);
}
