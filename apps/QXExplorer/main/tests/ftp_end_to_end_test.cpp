// QXExplorer.exe on BtStackService's default phone, asked as the shell folder asks: the phone
// found and its services listed, then a copy two folders below the service's root. The file
// arrives byte for byte, the listing of that folder comes back and the connection ends. Run by
// its own ctest entry (it starts the program, which writes the product key).
#include "main_window_records.h"
#include "qx_program.h"
#include "registered_messages.h"
#include "testing/com_registration.h"
#include "testing/process_start.h"
#include "testing/recorder_window.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }

private:
    const wchar_t* name_;
};

// The phone 00:1A:7D:DA:71:01, byte 0 least significant.
const uint8_t kPhoneAddress[6] = {0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00};

bool SendCopy(HWND main, HWND from, uint32_t code, const void* data, size_t size)
{
    COPYDATASTRUCT copy{ULONG_PTR(code), DWORD(size), const_cast<void*>(data)};
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(main, WM_COPYDATA, WPARAM(from), LPARAM(&copy), SMTO_NORMAL, 30000, &result) != 0;
}

// The status codes the view was told, in order.
std::vector<uint32_t> Statuses(testing_support::RecorderWindow& view)
{
    std::vector<uint32_t> codes;
    for (const auto& m : view.Messages())
        if (m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4)
            codes.push_back(bytes::ReadLE32(m.bytes.data()));
    return codes;
}

bool WaitForStatus(testing_support::RecorderWindow& view, uint32_t code, size_t times = 1)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(50)) {
        const auto codes = Statuses(view);
        if (size_t(std::count(codes.begin(), codes.end(), code)) >= times)
            return true;
    }
    return false;
}

TEST(FtpEndToEnd, CopyTwoFoldersDownFromThePhone)
{
    const char* run = std::getenv("QX_FTP_END_TO_END");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxtransfers_ftp_end_to_end";
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    std::filesystem::remove(std::filesystem::path(profile) / "qxarchive.qxs");
    // the program creates FtpObject through its registration, which FtpObject's own tests undo
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + ProgramFolder() + L"\\FtpObject.dll\""), 0u);

    // the default world with a folder two levels below the phone's root
    testing_support::TempFolder world("qxtransfers_world");
    ASSERT_FALSE(testing_support::CopyDefaultWorld(world.Path()).empty());
    std::filesystem::create_directories(world / "phone-files" / "Pictures" / "Deep");
    std::string content;
    for (int i = 0; i < 70000; ++i)
        content += char('a' + i % 26);
    std::ofstream(world / "phone-files" / "Pictures" / "Deep" / "deep.txt", std::ios::binary) << content;
    testing_support::TempFolder local("qxtransfers_local");

    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(testing_support::StartProcess(nullptr, L"\"" + ProgramFolder() + L"\\qx_run_helper.exe\" offer",
                                                  false, si, pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    testing_support::StackServiceProcess service(
        L"qxtransfers", L"--scenario \"" + (world / "default.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving());
    ScopedEnvironment pipe(L"VLT_STACK_PIPE", service.Pipe());
    ScopedEnvironment devices(L"VLT_DEVENV", L"stack-service");
    ScopedEnvironment prompts(L"VLT_PROMPTS", L"*=IDOK");
    ScopedEnvironment promptLog(L"VLT_PROMPT_LOG", (local / "prompts.txt").wstring());
    Program program;
    ASSERT_TRUE(program.Started());
    const HWND main = WaitForWindow();
    ASSERT_NE(main, nullptr);
    for (DWORD start = GetTickCount(); ReadReady() != 1 && GetTickCount() - start < 60000;)
        Sleep(100);
    ASSERT_EQ(ReadReady(), 1u);

    testing_support::RecorderWindow view(nullptr, L"qxtransfers shell view");
    view.KeepCopyData();
    const HWND self = HWND(view.Handle());
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(main, regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(self), 1,
                                    SMTO_NORMAL, 30000, &answer));

    DeviceCommandRecord discover{};
    ASSERT_TRUE(SendCopy(main, self, MWCMD_DISCOVER_DEVICES, discover.raw, sizeof discover.raw));
    ASSERT_TRUE(WaitForStatus(view, 3));
    DeviceCommandRecord services{};
    std::memcpy(services.at(DeviceCommandRecord::kAddress), kPhoneAddress, 6);
    ASSERT_TRUE(SendCopy(main, self, MWCMD_DISCOVER_SERVICES, services.raw, sizeof services.raw));
    ASSERT_TRUE(WaitForStatus(view, 4));

    // a copy as the shell folder completes it: the local destination, then the names
    ShellFtpRequest request{};
    std::memcpy(request.at(ShellFtpRequest::kAddress), kPhoneAddress, 6);
    mainwnd::WriteTextField(request.at(ShellFtpRequest::kRemotePath), ShellFtpRequest::kRemotePathUnits,
                            L"\\Pictures\\Deep");
    mainwnd::WriteTextField(request.at(ShellFtpRequest::kNames), ShellFtpRequest::kNamesUnits,
                            local.Path().wstring() + L"*deep.txt*");
    request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
    request.setU32(ShellFtpRequest::kOperation, 5);
    const auto ended = [&] {
        const auto codes = Statuses(view);
        return size_t(std::count(codes.begin(), codes.end(), uint32_t(SHELLSTATUS_FTP_ENDED)));
    };
    const size_t endedBefore = ended();
    ASSERT_TRUE(SendCopy(main, self, MWCMD_SHELL_FTP_REQUEST, request.raw, sizeof request.raw));

    // connected (7), the copy done, the folder's listing back and the connection ended (8)
    EXPECT_TRUE(WaitForStatus(view, SHELLSTATUS_FTP_CONNECTING));
    auto listings = [&] {
        size_t n = 0;
        for (const auto& m : view.Messages())
            n += m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_FOLDER_LISTING;
        return n;
    };
    for (DWORD start = GetTickCount(); (listings() == 0 || ended() == endedBefore) && GetTickCount() - start < 60000;)
        Sleep(50);
    EXPECT_GT(ended(), endedBefore);
    std::string transcript, prompted;
    for (const auto& m : view.Messages())
        if (m.name == L"WM_COPYDATA")
            transcript += " " + std::to_string(m.lParam) + (m.lParam == MWNOTIFY_STATUS && m.bytes.size() >= 4
                                                                 ? "=" + std::to_string(bytes::ReadLE32(m.bytes.data()))
                                                                 : std::string());
    (void)files::ReadWholeFile(local / "prompts.txt", prompted);
    std::string fetched;
    EXPECT_TRUE(files::ReadWholeFile(local / "deep.txt", fetched)) << transcript << "\n" << prompted;
    EXPECT_TRUE(fetched == content) << fetched.size() << " bytes";
    size_t listed = 0;
    for (const auto& m : view.Messages())
        if (m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_FOLDER_LISTING)
            listed = m.bytes.size() / 540;
    EXPECT_EQ(listed, 1u);

    // a move of the file and of a name the folder does not hold: the file arrives and only it is
    // deleted on the phone, without a question
    testing_support::TempFolder moved("qxtransfers_moved");
    mainwnd::WriteTextField(request.at(ShellFtpRequest::kNames), ShellFtpRequest::kNamesUnits,
                            moved.Path().wstring() + L"*deep.txt*absent.txt*");
    request.setU32(ShellFtpRequest::kOperation, 7);
    const size_t listingsBefore = listings(), endedBeforeMove = ended();
    ASSERT_TRUE(SendCopy(main, self, MWCMD_SHELL_FTP_REQUEST, request.raw, sizeof request.raw));
    for (DWORD start = GetTickCount();
         (listings() == listingsBefore || ended() == endedBeforeMove) && GetTickCount() - start < 60000;)
        Sleep(50);
    fetched.clear();
    EXPECT_TRUE(files::ReadWholeFile(moved / "deep.txt", fetched));
    EXPECT_TRUE(fetched == content) << fetched.size() << " bytes";
    EXPECT_FALSE(std::filesystem::exists(world / "phone-files" / "Pictures" / "Deep" / "deep.txt"));
    for (const auto& m : view.Messages())
        if (m.name == L"WM_COPYDATA" && m.lParam == MWNOTIFY_FOLDER_LISTING)
            listed = m.bytes.size() / 540;
    EXPECT_EQ(listed, 0u);

    SendMessageTimeoutW(main, regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(self), 0, SMTO_NORMAL, 30000,
                        &answer);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended());
}

} // namespace
