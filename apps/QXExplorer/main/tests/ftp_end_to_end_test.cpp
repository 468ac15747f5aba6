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
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

bool Enabled() {
    const char* run = std::getenv("QX_FTP_END_TO_END");
    return run && std::string(run) == "1";
}

std::wstring FtpObjectPath() { return L"\"" + ProgramFolder() + L"\\FtpObject.dll\""; }

// QXExplorer.exe on BtStackService serving `world`, with every service offered and every
// prompt answered (logged in `promptLog`); a recorder window registered as the shell folder's
// view has had the phone found and its services listed.
class ProgramOnPhone {
public:
    ProgramOnPhone(const std::filesystem::path& world, const std::filesystem::path& promptLog)
        : service_(L"qxtransfers", L"--scenario \"" + (world / "default.scenario").wstring() + L"\""),
          pipe_(L"VLT_STACK_PIPE", service_.Pipe()), devices_(L"VLT_DEVENV", L"stack-service"),
          prompts_(L"VLT_PROMPTS", L"*=IDOK"), promptLog_(L"VLT_PROMPT_LOG", promptLog.wstring()),
          view_(nullptr, L"qxtransfers shell view")
    {
        view_.KeepCopyData();
    }

    // Offers the services first, so start it before the program does.
    static void Offer()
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

    void Start()
    {
        ASSERT_TRUE(service_.Serving());
        program_ = std::make_unique<Program>();
        ASSERT_TRUE(program_->Started());
        main_ = WaitForWindow();
        ASSERT_NE(main_, nullptr);
        for (DWORD start = GetTickCount(); ReadReady() != 1 && GetTickCount() - start < 60000;)
            Sleep(100);
        ASSERT_EQ(ReadReady(), 1u);
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main_, regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(Self()), 1,
                                        SMTO_NORMAL, 30000, &answer));
        DeviceCommandRecord discover{};
        ASSERT_TRUE(SendCopy(main_, Self(), MWCMD_DISCOVER_DEVICES, discover.raw, sizeof discover.raw));
        ASSERT_TRUE(WaitForStatus(view_, 3));
        DeviceCommandRecord services{};
        std::memcpy(services.at(DeviceCommandRecord::kAddress), kPhoneAddress, 6);
        ASSERT_TRUE(SendCopy(main_, Self(), MWCMD_DISCOVER_SERVICES, services.raw, sizeof services.raw));
        ASSERT_TRUE(WaitForStatus(view_, 4));
    }

    // The view taken back and the program closed; false when it did not end.
    bool Close()
    {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(main_, regmsg::Number(regmsg::Id::WM_GUI_QXE_REGISTERWND), WPARAM(Self()), 0, SMTO_NORMAL,
                            30000, &answer);
        PostMessageW(main_, WM_CLOSE, 0, 0);
        return program_->Ended();
    }

    HWND Main() const { return main_; }
    HWND Self() { return HWND(view_.Handle()); }
    testing_support::RecorderWindow& View() { return view_; }

private:
    testing_support::StackServiceProcess service_;
    ScopedEnvironment pipe_, devices_, prompts_, promptLog_;
    testing_support::RecorderWindow view_;
    std::unique_ptr<Program> program_;
    HWND main_ = nullptr;
};

// The number of messages of that code the view was sent.
size_t CopyDataCount(testing_support::RecorderWindow& view, uint32_t code)
{
    size_t n = 0;
    for (const auto& m : view.Messages())
        n += m.name == L"WM_COPYDATA" && m.lParam == LPARAM(code);
    return n;
}

// The names of the last listing the view was sent, each record's name at its start.
std::vector<std::wstring> LastListing(testing_support::RecorderWindow& view)
{
    std::vector<std::wstring> names;
    for (const auto& m : view.Messages()) {
        if (m.name != L"WM_COPYDATA" || m.lParam != MWNOTIFY_FOLDER_LISTING)
            continue;
        names.clear();
        for (size_t at = 0; at + sizeof(ShellFileEntry) <= m.bytes.size(); at += sizeof(ShellFileEntry))
            names.push_back(
                mainwnd::ReadTextField(m.bytes.data() + at + ShellFileEntry::kName, ShellFileEntry::kNameUnits));
    }
    return names;
}

TEST(FtpEndToEnd, CopyTwoFoldersDownFromThePhone)
{
    if (!Enabled())
        GTEST_SKIP() << "taken by qxtransfers_ftp_end_to_end";
    wchar_t profile[MAX_PATH] = {};
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    std::filesystem::remove(std::filesystem::path(profile) / "qxarchive.qxs");
    // the program creates FtpObject through its registration, which FtpObject's own tests undo
    ASSERT_EQ(testing_support::Regsvr32(FtpObjectPath()), 0u);

    // the default world with a folder two levels below the phone's root
    testing_support::TempFolder world("qxtransfers_world");
    ASSERT_FALSE(testing_support::CopyDefaultWorld(world.Path()).empty());
    std::filesystem::create_directories(world / "phone-files" / "Pictures" / "Deep");
    std::string content;
    for (int i = 0; i < 70000; ++i)
        content += char('a' + i % 26);
    std::ofstream(world / "phone-files" / "Pictures" / "Deep" / "deep.txt", std::ios::binary) << content;
    testing_support::TempFolder local("qxtransfers_local");

    ProgramOnPhone::Offer();
    ProgramOnPhone phone(world.Path(), local / "prompts.txt");
    phone.Start();
    if (HasFatalFailure())
        return;
    const HWND main = phone.Main();
    const HWND self = phone.Self();
    testing_support::RecorderWindow& view = phone.View();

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
    auto listings = [&] { return CopyDataCount(view, MWNOTIFY_FOLDER_LISTING); };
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

    EXPECT_TRUE(phone.Close());
}

// FtpObject.dll registered only after the program started, as an installation that comes after
// the program: the program could not make its client at start. A listing asked of the phone
// before the registration fails and says so (the connection-failed box, the view told of an
// unknown device); asked after it, the client is made then and the phone's root is listed.
TEST(FtpEndToEnd, ClientMadeWhenAskedAfterItsLibraryIsRegistered)
{
    if (!Enabled())
        GTEST_SKIP() << "taken by qxtransfers_ftp_end_to_end";
    ASSERT_EQ(testing_support::Regsvr32(L"/u " + FtpObjectPath()), 0u);
    testing_support::TempFolder world("qxtransfers_late_world");
    ASSERT_FALSE(testing_support::CopyDefaultWorld(world.Path()).empty());
    testing_support::TempFolder local("qxtransfers_late_local");
    const std::filesystem::path promptLog = local / "prompts.txt";

    ProgramOnPhone::Offer();
    ProgramOnPhone phone(world.Path(), promptLog);
    phone.Start();
    if (HasFatalFailure())
        return;
    testing_support::RecorderWindow& view = phone.View();

    ShellFtpRequest request{};
    std::memcpy(request.at(ShellFtpRequest::kAddress), kPhoneAddress, 6);
    request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
    request.setU32(ShellFtpRequest::kOperation, 0);
    ASSERT_TRUE(SendCopy(phone.Main(), phone.Self(), MWCMD_SHELL_FTP_REQUEST, request.raw, sizeof request.raw));
    EXPECT_TRUE(WaitForStatus(view, SHELLSTATUS_UNKNOWN_DEVICE));
    std::string prompted;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(50)) {
        prompted.clear();
        if (files::ReadWholeFile(promptLog, prompted) && prompted.find("connection Failed") != std::string::npos)
            break;
    }
    EXPECT_NE(prompted.find("FTP error - connection Failed."), std::string::npos) << prompted;
    EXPECT_EQ(CopyDataCount(view, MWNOTIFY_FOLDER_LISTING), 0u);

    ASSERT_EQ(testing_support::Regsvr32(FtpObjectPath()), 0u);
    ASSERT_TRUE(SendCopy(phone.Main(), phone.Self(), MWCMD_SHELL_FTP_REQUEST, request.raw, sizeof request.raw));
    for (DWORD start = GetTickCount();
         CopyDataCount(view, MWNOTIFY_FOLDER_LISTING) == 0 && GetTickCount() - start < 60000;)
        Sleep(50);
    std::vector<std::wstring> names = LastListing(view);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Pictures", L"notes.txt", L"readme.txt"}));
    EXPECT_TRUE(phone.Close());
}

} // namespace
