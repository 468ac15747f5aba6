// Starting the main program from Explorer's thread: the launch through the launcher seam, the
// bounded waits on a clock whose sleeps pass at once, and the process-watch thread that ends by itself.
#include "main_program.h"
#include "stepping_clock.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace btfolder;

constexpr const wchar_t* kKey = L"Software\\Wow6432Node\\veltora";

struct ProgramPath {
    explicit ProgramPath(const wchar_t* path)
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        kept = RegQueryValueExW(key, L"qxe_path", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &oldSize) == ERROR_SUCCESS;
        if (path)
            RegSetValueExW(key, L"qxe_path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                           DWORD((wcslen(path) + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(key, L"qxe_path");
    }
    ~ProgramPath()
    {
        if (kept)
            RegSetValueExW(key, L"qxe_path", 0, REG_SZ, reinterpret_cast<const BYTE*>(old), oldSize);
        else
            RegDeleteValueW(key, L"qxe_path");
        RegCloseKey(key);
    }
    HKEY key = nullptr;
    wchar_t old[261] = {};
    DWORD oldSize = sizeof old - sizeof(wchar_t);
    bool kept = false;
};

struct Launch {
    std::wstring path, directory;
    int count = 0;
};

using btfolder_test::SteppingClock;

// The time the start took, on a clock whose sleeps pass at once.
uint64_t StartOnClock(HANDLE& thread)
{
    SteppingClock clock;
    seams::SetClock(&clock);
    thread = StartMainProgram();
    seams::SetClock(nullptr);
    return clock.now;
}

// A top-level window titled as the main window; with a child, as the main program's has.
HWND TitledWindow(bool withChild)
{
    HWND window = CreateWindowW(L"STATIC", L"Quaxon Manager", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window && withChild)
        CreateWindowW(L"STATIC", L"", WS_CHILD, 0, 0, 0, 0, window, nullptr, nullptr, nullptr);
    return window;
}

struct StartFixture : ::testing::Test {
    StartFixture()
    {
        SetProgramLauncher([this](const std::wstring& path, const std::wstring& directory) {
            launch.path = path;
            launch.directory = directory;
            if (++launch.count == 2) // the program's window shows
                window = TitledWindow(true);
            return true;
        });
    }
    ~StartFixture() override
    {
        SetProgramLauncher(nullptr);
        StopProcessWatch();
        if (window)
            DestroyWindow(window);
    }
    Launch launch;
    HWND window = nullptr;
};

TEST_F(StartFixture, StartsFromTheProgramPathAndWaitsBoundedOnTheClock)
{
    ProgramPath path(L"C:\\Program Files\\Veltora\\QXExplorer.exe");
    HANDLE thread = nullptr;

    // the program never shows: 10 polls of a second and 2 s more
    EXPECT_EQ(StartOnClock(thread), 12000u);
    EXPECT_EQ(launch.count, 1);
    EXPECT_EQ(launch.path, L"C:\\Program Files\\Veltora\\QXExplorer.exe");
    EXPECT_EQ(launch.directory, L"C:\\Program Files\\Veltora");
    ASSERT_NE(thread, nullptr);
    // no "lumewayapp.exe" runs: the watch ends at once, by itself
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);

    // a mutex "QXE_SHELL" that someone keeps holds the start back 10 s, not for ever; the
    // program's window ends the second wait after its first second
    HANDLE shell = CreateMutexW(nullptr, FALSE, L"QXE_SHELL");
    EXPECT_EQ(StartOnClock(thread), 13000u);
    CloseHandle(shell);
    EXPECT_EQ(launch.count, 2);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);

    // the window exists: nothing is started
    EXPECT_EQ(LookUpMainWindowByTitle(), window);
    EXPECT_EQ(StartOnClock(thread), 0u);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(launch.count, 2);
}

// Another program's bare window of the same title, above the main window in Z order, is
// neither taken for it nor keeps the program from starting.
TEST_F(StartFixture, ABareWindowOfTheTitleIsNotTheMainWindow)
{
    ProgramPath path(L"C:\\Program Files\\Veltora\\QXExplorer.exe");
    HANDLE thread = nullptr;
    HWND decoy = TitledWindow(false);
    ASSERT_NE(decoy, nullptr);
    EXPECT_EQ(LookUpMainWindowByTitle(), nullptr);
    EXPECT_EQ(StartOnClock(thread), 12000u);
    EXPECT_EQ(launch.count, 1);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);

    window = TitledWindow(true);
    ASSERT_NE(window, nullptr);
    // the decoy is made again, so that it comes first in Z order
    DestroyWindow(decoy);
    decoy = TitledWindow(false);
    EXPECT_EQ(LookUpMainWindowByTitle(), window);
    DestroyWindow(decoy);
}

TEST_F(StartFixture, NothingStartsWithoutAProgramPath)
{
    ProgramPath path(nullptr);
    HANDLE thread = nullptr;
    EXPECT_EQ(StartOnClock(thread), 0u);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(launch.count, 0);
}

// The main window's thread sits in one call for longer than the 5 s after which a window counts as
// hung (under Wine a COM server that cannot start costs 10 s) and answers afterwards: a message
// sent to it meanwhile waits for it and arrives.
struct BusyWindow {
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            received = uint32_t(reinterpret_cast<const COPYDATASTRUCT*>(lParam)->dwData);
            return TRUE; // taken, as the main program answers
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static DWORD WINAPI Run(void* context)
    {
        auto* self = static_cast<BusyWindow*>(context);
        WNDCLASSW type{};
        type.lpfnWndProc = Procedure;
        type.lpszClassName = L"btfolder_busy_main";
        RegisterClassW(&type);
        self->window = CreateWindowW(L"btfolder_busy_main", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        SetEvent(self->made);
        // busy: no message is served until released
        WaitForSingleObject(self->release, 60000);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        return 0;
    }
    static DWORD WINAPI Send(void* context)
    {
        auto* self = static_cast<BusyWindow*>(context);
        const uint32_t payload = 12;
        self->sent = SendToMainWindow(self->window, nullptr, 2, &payload, sizeof payload) == SendOutcome::Taken;
        return 0;
    }
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    std::atomic<bool> sent{false};
    static std::atomic<uint32_t> received;
};
std::atomic<uint32_t> BusyWindow::received{0};

TEST(MainWindowSend, ABusyMainWindowGetsTheMessageWhenItAnswers)
{
    BusyWindow busy;
    HANDLE owner = CreateThread(nullptr, 0, BusyWindow::Run, &busy, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(busy.made, 30000), WAIT_OBJECT_0);
    ASSERT_NE(busy.window, nullptr);
    // longer than the 5 s that make its window count as hung
    Sleep(5500);
    HANDLE sender = CreateThread(nullptr, 0, BusyWindow::Send, &busy, 0, nullptr);
    // the send waits for the busy window rather than giving up
    EXPECT_EQ(WaitForSingleObject(sender, 1000), DWORD(WAIT_TIMEOUT));
    SetEvent(busy.release);
    EXPECT_EQ(WaitForSingleObject(sender, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(busy.sent);
    EXPECT_EQ(BusyWindow::received, 2u);
    PostMessageW(busy.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(owner, 30000), WAIT_OBJECT_0);
    for (HANDLE handle : {owner, sender, busy.made, busy.release})
        CloseHandle(handle);
}

} // namespace
