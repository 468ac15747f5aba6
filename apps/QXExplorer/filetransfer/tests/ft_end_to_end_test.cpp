// FtFrontHost.exe against the default phone's folder served by BtStackService.exe: the front
// end browses, gets, puts, deletes and makes folders through the real FtpObject.

#include "ft_fixture.h"

#include "testing/file_bytes.h"
#include "testing/stack_service.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace fttest {
namespace {

// A deadline only a fault reaches.
constexpr DWORD kHostDeadlineMs = 120000;

struct HostRun {
    DWORD exitCode = DWORD(-1);
    std::vector<std::string> lines;
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string Text() const
    {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }
};

HostRun RunHost(const std::wstring& arguments)
{
    HostRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"FtFrontHost.exe " + arguments;
    PROCESS_INFORMATION process{};
    const std::wstring program = BesideTests(L"FtFrontHost.exe");
    if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return run;
    }
    CloseHandle(writeEnd);
    std::string output;
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got)
            output.append(buffer, got);
    });
    if (WaitForSingleObject(process.hProcess, kHostDeadlineMs) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, kHostDeadlineMs);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    reader.join();
    CloseHandle(readEnd);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run.lines.push_back(line);
    }
    return run;
}

// The default scenario and its phone's folder, copied so that a put changes only the copy.
void CopyDefaultWorld(const std::wstring& world)
{
    CopyFileW(BesideTests(L"default.scenario").c_str(), (world + L"\\default.scenario").c_str(), FALSE);
    const std::wstring from = BesideTests(L"phone-files"), to = world + L"\\phone-files";
    CreateDirectoryW(to.c_str(), nullptr);
    CreateDirectoryW((to + L"\\Pictures").c_str(), nullptr);
    for (const wchar_t* file : {L"\\readme.txt", L"\\notes.txt", L"\\Pictures\\album.txt"})
        CopyFileW((from + file).c_str(), (to + file).c_str(), FALSE);
}

struct PhoneWorld {
    PhoneWorld()
    {
        CopyDefaultWorld(world.Path().wstring());
        service = std::make_unique<testing_support::StackServiceProcess>(
            L"ftfront", L"--scenario \"" + world.Path().wstring() + L"\\default.scenario\"");
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", service->Pipe().c_str());
    }
    std::wstring Phone(const wchar_t* path) const { return world.Path().wstring() + L"\\phone-files\\" + path; }

    testing_support::TempFolder world{"world"};
    std::unique_ptr<testing_support::StackServiceProcess> service;
};

TEST(FtEndToEnd, BrowseGetPutDeleteAndNewFolderOnThePhone)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    testing_support::TempFolder local("local");
    const std::wstring folder = local.Path().wstring();
    testing_support::WriteFile(folder + L"\\photo.jpg", std::string(9000, 'v'));
    const HostRun run = RunHost(L"00:1A:7D:DA:71:01 --folder \"" + folder +
                                L"\" ls cd Pictures get album.txt up put \"" + folder +
                                L"\\photo.jpg\" rm notes.txt mkdir Fresh");
    EXPECT_EQ(run.exitCode, 0u) << run.Text();
    for (const char* line : {"WM_FTP_CONNECTING 0 0", "folder Pictures", "file readme.txt 22", "file notes.txt 25",
                             "command get album.txt started", "command mkdir Fresh started", "folder Fresh"})
        EXPECT_TRUE(run.Has(line)) << line << "\n" << run.Text();
    EXPECT_EQ(testing_support::ReadFile(folder + L"\\album.txt"),
              testing_support::ReadFile(phone.Phone(L"Pictures\\album.txt")));
    EXPECT_EQ(testing_support::ReadFile(phone.Phone(L"photo.jpg")), std::string(9000, 'v'));
    EXPECT_EQ(GetFileAttributesW(phone.Phone(L"notes.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(phone.Phone(L"Fresh").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(FtEndToEnd, ProgressOfALargeGetComesAtMostOncePerPercent)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    const std::string big(5 * 1024 * 1024, 'b');
    testing_support::WriteFile(phone.Phone(L"big.bin"), big);
    testing_support::TempFolder local("local");
    const HostRun run = RunHost(L"00:1A:7D:DA:71:01 --folder \"" + local.Path().wstring() + L"\" get big.bin");
    EXPECT_EQ(run.exitCode, 0u) << run.Text();
    EXPECT_EQ(testing_support::ReadFile(local.Path().wstring() + L"\\big.bin") == big, true);
    size_t progress = 0;
    for (const auto& line : run.lines)
        progress += line.rfind("progress ", 0) == 0;
    EXPECT_GE(progress, 10u) << run.Text();
    EXPECT_LE(progress, 101u);
}

TEST(FtEndToEnd, ADeviceWithoutTheServiceFailsWithoutHanging)
{
    ASSERT_TRUE(RegisterFtpObject());
    PhoneWorld phone;
    ASSERT_TRUE(phone.service->Serving());
    testing_support::TempFolder local("local");
    const HostRun run = RunHost(L"00:1A:7D:DA:71:02 --folder \"" + local.Path().wstring() + L"\" ls");
    EXPECT_EQ(run.exitCode, 1u) << run.Text();
    const bool failed = std::any_of(run.lines.begin(), run.lines.end(), [](const std::string& l) {
        return l.rfind("WM_FTP_NO_SERVICE", 0) == 0 || l.rfind("WM_FTP_COMPLETE_FAILED", 0) == 0 ||
               l.rfind("WM_FTP_CONNECT_FAILED", 0) == 0;
    });
    EXPECT_TRUE(failed) << run.Text();
}

} // namespace
} // namespace fttest
