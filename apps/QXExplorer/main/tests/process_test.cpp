// QXExplorer.exe as a process: one instance, hidden 700 x 500 frame, the archive saved and the
// readiness mark cleared when it is closed.
#include "qx_program.h"
#include "qx_startup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
        Program second(Start::Beside);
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
