// QXExplorer.exe on BtStackService.exe, its shares changed as a user changes them: the
// configuration sheet opened from the frame's command, a folder added on the shared-folders page
// and the sheet closed with OK; the PC's file-transfer server then lists the new share to a
// device's client, and once sharing is turned off on the same page it refuses the device. The
// device is a laptop whose File Transfer channel leads back to the PC's own server, reached by
// FtFrontHost.exe as its client. Run by its own ctest entry (it starts the program, which writes
// the product key, and registers FtpObject).
#include "pref_page_ids.h"
#include "qx_program.h"
#include "qx_resource_ids.h"
#include "testing/com_registration.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <prsht.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool Enabled()
{
    const char* run = std::getenv("QX_SHARES_PROCESS_TEST");
    return run && std::string(run) == "1";
}

// A laptop whose File Transfer channel leads back to the PC's own server.
const char kRelayDevice[] = "\n[device]\naddress = 00:1A:7D:DA:71:06\nname = Relay Laptop\nclass = 0x3E010C\n"
                            "services = 0x1106\npairing = accept\ndiscoverable = no\nservice = 0x1106 relay-to-pc\n";
const wchar_t kRelayAddress[] = L"00:1A:7D:DA:71:06";

// Polls until the window is gone; the deadline is reached only by a fault.
bool WaitUntilGone(HWND window)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100))
        if (!IsWindow(window))
            return true;
    return false;
}

DWORD_PTR Ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 30000, &answer))
        ADD_FAILURE() << "message " << message << " not answered";
    return answer;
}

// The sheet on the shared-folders page, as the tree's click turns it: the page's window.
HWND ShowFoldersPage(HWND sheet)
{
    const DWORD_PTR index = Ask(sheet, PSM_IDTOINDEX, 0, IDD_PREF_FOLDERS);
    Ask(sheet, PSM_SETCURSEL, index, 0);
    const HWND page = HWND(Ask(sheet, PSM_GETCURRENTPAGEHWND));
    return page && GetDlgItem(page, IDC_FOLDERS_ADD) ? page : nullptr;
}

// Polls the page's list of shares until it holds `rows`; the deadline is reached only by a fault.
bool WaitForShareRows(HWND page, DWORD_PTR rows)
{
    const HWND list = GetDlgItem(page, IDC_FOLDERS_LIST);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100))
        if (Ask(list, LVM_GETITEMCOUNT) == rows)
            return true;
    return false;
}

// The configuration sheet opened from the frame's command, as the menu and the tray give it.
HWND OpenSheet(HWND main, DWORD pid)
{
    PostMessageW(main, WM_COMMAND, ID_CONFIGURATION, 0);
    return WaitForWindowOf(pid, L"Bluetooth Configuration");
}

// OK on the sheet; true once it has closed.
bool CloseWithOk(HWND sheet)
{
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    return WaitUntilGone(sheet);
}

// The root of the PC's server as the laptop's client lists it: its output, "" when the run did
// not end in time.
std::string ListThroughTheLaptop(const testing_support::TempFolder& folder, int run)
{
    const std::filesystem::path local = folder / ("client" + std::to_string(run));
    std::filesystem::create_directories(local);
    Child client(L"FtFrontHost.exe\" " + std::wstring(kRelayAddress) + L" --folder \"" + local.wstring() + L"\" ls",
                 folder / ("client" + std::to_string(run) + ".txt"));
    return client.Ended() ? client.Output() + "exit " + std::to_string(client.ExitCode()) + "\n" : "";
}

// Lists the root again until `done` says the listing is what the test waits for; the last
// listing. The server is made again on the program's thread after the sheet closes, so the
// listings before it may still show the earlier shares; the deadline is reached only by a fault.
template <typename Done>
std::string ListUntil(const testing_support::TempFolder& folder, Done done)
{
    static int run = 0;
    std::string listing;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 120000;) {
        listing = ListThroughTheLaptop(folder, run++);
        if (done(listing))
            break;
        Sleep(200);
    }
    return listing;
}

bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

TEST(QXExplorerShares, AShareAddedInTheSheetIsServedAndSharingOffRefusesTheDevice)
{
    if (!Enabled())
        GTEST_SKIP() << "taken by qxexplorer_settings_shares";
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    std::filesystem::remove(std::filesystem::path(profile) / "qxarchive.qxs");
    testing_support::TempFolder folder("qxshares");
    ASSERT_TRUE(Child(L"qx_run_helper.exe\" offer", folder / "offer.txt").Ended());
    // the program's server and the laptop's client are FtpObject's
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + ProgramFolder() + L"\\FtpObject.dll\""), 0u);

    testing_support::TempFolder world("qxshares_world");
    const std::filesystem::path scenario = testing_support::CopyDefaultWorld(world.Path());
    ASSERT_FALSE(scenario.empty());
    std::ofstream(scenario, std::ios::app) << kRelayDevice;
    testing_support::StackServiceProcess service(L"qxshares", L"--scenario \"" + scenario.wstring() + L"\"");
    ASSERT_TRUE(service.Serving());

    const std::filesystem::path shared = folder / "Holiday Pictures";
    std::filesystem::create_directories(shared);
    std::ofstream(shared / "beach.txt") << "sand";
    EnvironmentValue pipe(L"VLT_STACK_PIPE", service.Pipe());
    EnvironmentValue devices(L"VLT_DEVENV", L"stack-service");
    // the sheet itself shows; the folder browser chooses the test's folder, the share's
    // properties are taken as proposed and any other question is answered OK
    EnvironmentValue prompts(L"VLT_PROMPTS", L"Bluetooth Configuration=show|Folder To Share=path:" + shared.wstring() +
                                                 L"|#" + std::to_wstring(IDD_FOLDER_SHARE_PROPERTIES) + L"=IDOK|*=IDOK");
    EnvironmentValue log(L"VLT_PROMPT_LOG", (folder / "prompts.txt").wstring());
    Program program;
    ASSERT_TRUE(program.Started());
    const HWND main = WaitForMainWindowOf(program.Pid());
    ASSERT_NE(main, nullptr);
    for (DWORD start = GetTickCount(); ReadReady() != 1 && GetTickCount() - start < 60000;)
        Sleep(100);
    ASSERT_EQ(ReadReady(), 1u);

    // before: the exchange folder alone, which the server gives as its root
    const std::string before = ListUntil(folder, [](const std::string& l) { return Has(l, "exit 0"); });
    ASSERT_TRUE(Has(before, "exit 0")) << before;
    EXPECT_FALSE(Has(before, "folder Holiday Pictures")) << before;

    // Add Share on the shared-folders page, then OK
    HWND sheet = OpenSheet(main, program.Pid());
    ASSERT_NE(sheet, nullptr);
    HWND page = ShowFoldersPage(sheet);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForShareRows(page, 1));
    PostMessageW(GetDlgItem(page, IDC_FOLDERS_ADD), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitForShareRows(page, 2));
    ASSERT_TRUE(CloseWithOk(sheet));

    // two shares: the root lists them both
    const std::string added = ListUntil(folder, [](const std::string& l) { return Has(l, "folder Holiday Pictures"); });
    std::string prompted;
    (void)files::ReadWholeFile(folder / "prompts.txt", prompted);
    EXPECT_TRUE(Has(added, "folder Holiday Pictures")) << added << "prompts:\n" << prompted;
    EXPECT_TRUE(Has(added, "folder Bluetooth Exchange Folder")) << added;

    // sharing turned off on the same page: the laptop's connection is refused
    sheet = OpenSheet(main, program.Pid());
    ASSERT_NE(sheet, nullptr);
    page = ShowFoldersPage(sheet);
    ASSERT_NE(page, nullptr);
    const HWND allow = GetDlgItem(page, IDC_FOLDERS_ALLOW);
    ASSERT_EQ(Ask(allow, BM_GETCHECK), DWORD_PTR(BST_CHECKED));
    Ask(allow, BM_CLICK);
    EXPECT_EQ(Ask(allow, BM_GETCHECK), DWORD_PTR(BST_UNCHECKED));
    ASSERT_TRUE(CloseWithOk(sheet));

    const auto refused = [](const std::string& l) { return !l.empty() && l.find("folder ") == std::string::npos && !Has(l, "exit 0"); };
    const std::string after = ListUntil(folder, refused);
    EXPECT_TRUE(refused(after)) << after;

    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended());
}

} // namespace
