// QXExplorer.exe as a process: one instance, hidden 700 x 500 frame, the archive saved and the
// readiness mark cleared when it is closed.
#include "qx_startup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// A started QXExplorer.exe, ended on every path.
class Program {
public:
    Program()
    {
        std::wstring command = L"\"" + ProgramFolder() + L"\\QXExplorer.exe\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
            CloseHandle(pi_.hThread);
    }
    ~Program()
    {
        if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(pi_.hProcess, 1);
        if (pi_.hProcess)
            CloseHandle(pi_.hProcess);
    }
    bool Started() const { return pi_.hProcess != nullptr; }
    // Waits for the end; the deadline is reached only by a fault.
    bool Ended() const { return WaitForSingleObject(pi_.hProcess, 60000) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION pi_ = {};
};

// Polls until the running window answers and start-up has given it its size (the window may
// answer while start-up still waits inside a shell call); the deadline is reached only by a
// fault.
HWND WaitForWindow()
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HWND window = FindRunningInstance();
        RECT r = {};
        if (window && GetWindowRect(window, &r) && r.right - r.left == 700 && r.bottom - r.top == 500)
            return window;
    }
    return nullptr;
}

DWORD ReadReady()
{
    DWORD value = 0xDEAD, size = sizeof value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        RegQueryValueExW(key, L"qxe_ready", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
    }
    return value;
}

std::wstring ArchivePath()
{
    wchar_t profile[MAX_PATH] = {};
    GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH);
    return std::wstring(profile) + L"\\qxarchive.qxs";
}

TEST(QXExplorerProcess, OneInstanceHiddenFrameAndCloseSavesTheArchive)
{
    ASSERT_NE(GetEnvironmentVariableW(L"VLT_PROFILE", nullptr, 0), 0u);
    DeleteFileW(ArchivePath().c_str());
    Program first;
    ASSERT_TRUE(first.Started());
    HWND window = WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(ReadReady(), 0u);

    // a second start ends at once and leaves the running instance's mark alone
    WriteQxeReady(7);
    {
        Program second;
        ASSERT_TRUE(second.Started());
        EXPECT_TRUE(second.Ended());
    }
    EXPECT_EQ(ReadReady(), 7u);
    EXPECT_EQ(FindRunningInstance(), window);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(first.Ended());
    EXPECT_EQ(ReadReady(), 0u);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(ArchivePath().c_str(), GetFileExInfoStandard, &data));
    EXPECT_GT(data.nFileSizeLow, 100u);

    // the next start opens the saved archive; the tray's Exit closes it without an adapter
    Program again;
    ASSERT_TRUE(again.Started());
    HWND next = WaitForWindow();
    ASSERT_NE(next, nullptr);
    WriteQxeReady(7);
    PostMessageW(next, WM_COMMAND, 32805, 0);
    EXPECT_TRUE(again.Ended());
    EXPECT_EQ(ReadReady(), 0u);
}

} // namespace
