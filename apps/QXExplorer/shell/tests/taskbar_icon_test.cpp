#include "taskbar_icon.h"

#include "btcoreapi/app_debug.h"
#include "registered_messages.h"
#include "shell_test_ids.h"
#include "shell_test_support.h"
#include "testing/debug_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

struct ShellCall {
    DWORD message;
    NOTIFYICONDATAW record;
};

struct FakeTimer {
    UINT id;
    UINT period;
    bool periodic;
    taskbar::TimerCallback callback;
    DWORD_PTR arg;
    bool running;
};

// Stands in for the shell and the multimedia timers; timers fire when the test says.
class FakeShell {
public:
    FakeShell()
    {
        taskbar::SetShellNotify([this](DWORD message, NOTIFYICONDATAW* record) {
            calls.push_back({message, *record});
            if (during)
                during(message);
            if (failures > 0) {
                --failures;
                return FALSE;
            }
            return TRUE;
        });
        taskbar::Timers t;
        t.start = [this](UINT period, bool periodic, taskbar::TimerCallback callback, DWORD_PTR arg) {
            timers.push_back({UINT(timers.size() + 1), period, periodic, callback, arg, true});
            return timers.back().id;
        };
        t.stop = [this](UINT id) { timers.at(id - 1).running = false; };
        taskbar::SetTimers(t);
    }
    ~FakeShell() { taskbar::ResetSeams(); }
    void Fire(UINT id)
    {
        FakeTimer& t = timers.at(id - 1);
        ASSERT_TRUE(t.running);
        if (!t.periodic)
            t.running = false;
        t.callback(t.arg);
    }
    std::vector<ShellCall> calls;
    std::vector<FakeTimer> timers;
    int failures = 0;
    std::function<void(DWORD message)> during; // runs inside each shell call
};

// Polls `condition` until it holds or `ms` have passed.
bool WaitUntil(const std::function<bool()>& condition, DWORD ms)
{
    const ULONGLONG deadline = ::GetTickCount64() + ms;
    while (!condition()) {
        if (::GetTickCount64() > deadline)
            return false;
        ::Sleep(1);
    }
    return true;
}

void EnableTraces(bool on)
{
    HKEY key;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\veltora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD all = 0xF;
    if (on)
        ::RegSetValueExW(key, L"EnableAppDebug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&all), sizeof all);
    else
        ::RegDeleteValueW(key, L"EnableAppDebug");
    ::RegCloseKey(key);
    AppDebugReadSetting();
}

TEST(TaskbarIcon, ShowAddsTheEntryOnceWithTipIconAndCallback)
{
    FakeShell shell;
    CTaskbarIcon icon;
    ASSERT_TRUE(icon.Create(0));
    EXPECT_FALSE(icon.IsWindowVisible());
    EXPECT_EQ(::GetParent(icon.m_hWnd), nullptr);
    HICON tray = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY));
    icon.SetIcon(WORD(IDI_TRAY), TRUE);
    icon.SetTooltipText(IDS_TRAY_TIP, TRUE);
    EXPECT_TRUE(shell.calls.empty());  // nothing shown yet: only the window changes
    EXPECT_EQ(icon.GetIcon(), tray);

    EXPECT_TRUE(icon.Show());
    ASSERT_EQ(shell.calls.size(), 1u);
    const NOTIFYICONDATAW& r = shell.calls[0].record;
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_ADD));
    EXPECT_EQ(r.cbSize, taskbar::kNotifyRecordSize);
    EXPECT_EQ(r.hWnd, icon.m_hWnd);
    EXPECT_EQ(r.uID, 0u);
    EXPECT_EQ(r.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(r.uCallbackMessage, QXWM_TRAY_NOTIFY_TASKBAR_ICON);
    EXPECT_EQ(r.hIcon, tray);
    EXPECT_STREQ(r.szTip, L"Quaxon Manager");

    EnableTraces(true);
    {
        testing_support::DebugChannelCapture capture;
        EXPECT_FALSE(icon.Show());
        EXPECT_EQ(capture.Text(), "CTaskbarIcon::Show : Warning: Called after icon is showed.\n");
    }
    EnableTraces(false);
    EXPECT_EQ(shell.calls.size(), 1u);

    // a change with refresh modifies the shown entry
    icon.SetTooltipText(L"Connected", TRUE);
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[1].message, DWORD(NIM_MODIFY));
    EXPECT_STREQ(shell.calls[1].record.szTip, L"Connected");
    icon.SetTooltipText(L"Quietly", FALSE);
    EXPECT_EQ(shell.calls.size(), 2u);
}

TEST(TaskbarIcon, TipIsCutTo127Characters)
{
    FakeShell shell;
    CTaskbarIcon icon;
    ASSERT_TRUE(icon.Create(0));
    for (size_t length : {size_t(127), size_t(128), size_t(300)}) {
        SCOPED_TRACE(length);
        icon.SetTooltipText(CString(L'x', int(length)), FALSE);
        shell.calls.clear();
        icon.NotifyIcon(NIM_MODIFY);
        ASSERT_EQ(shell.calls.size(), 1u);
        EXPECT_EQ(std::wcslen(shell.calls[0].record.szTip), 127u);
    }
}

TEST(TaskbarIcon, FailedAddIsRetriedEvery500MsAtMost21Times)
{
    FakeShell shell;
    CTaskbarIcon icon;
    ASSERT_TRUE(icon.Create(0));
    shell.failures = 3;
    EXPECT_FALSE(icon.Show());
    EXPECT_TRUE(icon.IsShown());  // marked shown while the retry runs
    ASSERT_EQ(shell.timers.size(), 1u);
    EXPECT_EQ(shell.timers[0].period, 500u);
    EXPECT_TRUE(shell.timers[0].periodic);
    shell.Fire(1);
    shell.Fire(1);
    EXPECT_TRUE(shell.timers[0].running);
    shell.Fire(1);  // the shell is ready now
    EXPECT_FALSE(shell.timers[0].running);
    EXPECT_EQ(icon.GetRetryCount(), 0);
    EXPECT_EQ(shell.calls.size(), 4u);

    // a shell that never comes: 21 more attempts, then the timer stops
    ASSERT_TRUE(icon.Hide());
    shell.calls.clear();
    shell.failures = 1000;
    icon.Show();
    UINT timer = icon.GetRetryTimer();
    for (int i = 0; i < 22; ++i)
        shell.Fire(timer);
    EXPECT_FALSE(shell.timers.at(timer - 1).running);
    EXPECT_EQ(shell.calls.size(), 1u + 21u);
    EXPECT_TRUE(icon.IsShown());

    // the taskbar coming back adds the entry although it counts as shown
    shell.failures = 0;
    shell.calls.clear();
    EXPECT_TRUE(icon.OnTaskbarCreated());
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_ADD));
}

TEST(TaskbarIcon, HideAndRefreshNeedAShownIcon)
{
    FakeShell shell;
    CTaskbarIcon icon;
    ASSERT_TRUE(icon.Create(0));
    EnableTraces(true);
    {
        testing_support::DebugChannelCapture capture;
        EXPECT_FALSE(icon.Hide());
        EXPECT_FALSE(icon.Refresh());
        EXPECT_EQ(capture.Text(), "CTaskbarIcon::Hide : Warning: Called before icon is showed.\n"
                                  "CTaskbarIcon::Refresh : Warning: Called before icon is showed.\n");
    }
    EnableTraces(false);
    EXPECT_TRUE(shell.calls.empty());

    icon.Show();
    shell.failures = 1;
    EXPECT_FALSE(icon.Hide());
    EXPECT_TRUE(icon.IsShown());  // a failed removal keeps it shown
    EXPECT_TRUE(icon.Hide());
    EXPECT_FALSE(icon.IsShown());
    const NOTIFYICONDATAW& r = shell.calls.back().record;
    EXPECT_EQ(shell.calls.back().message, DWORD(NIM_DELETE));
    EXPECT_EQ(r.uFlags, 0u);  // a delete carries only the window and the id
    EXPECT_EQ(r.uCallbackMessage, 0u);
    EXPECT_EQ(r.hWnd, icon.m_hWnd);
}

// A slow shell refused the add and the icon is hidden before a retry got it through: no later
// tick, not even one already on its way, brings the entry back.
TEST(TaskbarIcon, HideEndsAPendingRetry)
{
    const struct {
        const char* name;
        int deleteFailures;  // 1: nothing to delete, the add never got through
    } rows[] = {{"the shell took the refused add", 0}, {"the add never got through", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeShell shell;
        CTaskbarIcon icon;
        ASSERT_TRUE(icon.Create(0));
        shell.failures = 1;
        EXPECT_FALSE(icon.Show());
        const UINT timer = icon.GetRetryTimer();
        ASSERT_NE(timer, 0u);
        shell.failures = row.deleteFailures;
        icon.Hide();
        EXPECT_FALSE(shell.timers.at(timer - 1).running);
        EXPECT_EQ(icon.GetRetryTimer(), 0u);
        const FakeTimer tick = shell.timers.at(timer - 1);
        tick.callback(tick.arg);
        ASSERT_FALSE(shell.calls.empty());
        EXPECT_EQ(shell.calls.back().message, DWORD(NIM_DELETE));
    }
}

TEST(TaskbarIcon, BalloonShowsForTwoSecondsAndRestartsItsTimer)
{
    FakeShell shell;
    CTaskbarIcon icon;
    ASSERT_TRUE(icon.Create(0));
    icon.SetTooltipText(L"Quaxon Manager", FALSE);
    icon.Show();
    shell.calls.clear();

    NOTIFYICONDATAW balloon = {};
    lstrcpyW(balloon.szInfo, L"Phone Connected");
    lstrcpyW(balloon.szInfoTitle, L"Quaxon");
    EXPECT_TRUE(icon.ShowBalloon(0, 0, &balloon));
    ASSERT_EQ(shell.calls.size(), 1u);
    const NOTIFYICONDATAW& r = shell.calls[0].record;
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(r.cbSize, taskbar::kNotifyRecordSize);
    EXPECT_EQ(r.uFlags, 0x17u);
    EXPECT_EQ(r.uTimeout, 2000u);
    EXPECT_EQ(r.dwInfoFlags, DWORD(NIIF_INFO));
    EXPECT_EQ(r.uCallbackMessage, QXWM_TRAY_NOTIFY_TASKBAR_ICON);
    EXPECT_STREQ(r.szInfo, L"Phone Connected");
    EXPECT_STREQ(r.szInfoTitle, L"Quaxon");
    EXPECT_STREQ(r.szTip, L"Quaxon Manager");
    UINT first = icon.GetBalloonTimer();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(shell.timers.at(first - 1).period, 2000u);
    EXPECT_FALSE(shell.timers.at(first - 1).periodic);

    // a second balloon within the two seconds starts the clearing over
    icon.ShowBalloon(0, 0, &balloon);
    UINT second = icon.GetBalloonTimer();
    EXPECT_NE(second, first);
    EXPECT_FALSE(shell.timers.at(first - 1).running);
    shell.calls.clear();
    shell.Fire(second);
    ASSERT_EQ(shell.calls.size(), 1u);
    const NOTIFYICONDATAW& clear = shell.calls[0].record;
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(clear.uFlags, 0x12u);
    EXPECT_STREQ(clear.szInfo, L"");
    EXPECT_STREQ(clear.szTip, L"");
    EXPECT_EQ(icon.GetBalloonTimer(), 0u);
}

// The first balloon's clearing callback has started on the timer's thread and waits for the
// icon's window to answer its icon query when the next balloon is shown: the show waits for that
// clearing, so it lands first and the new balloon stays up with its own timer.
TEST(TaskbarIcon, ANewBalloonWaitsForTheClearingOfTheLastOne)
{
    FakeShell shell;
    shell.timers.reserve(8);
    CTaskbarIcon icon;
    ASSERT_TRUE(icon.Create(0));
    icon.Show();
    NOTIFYICONDATAW first = {};
    lstrcpyW(first.szInfo, L"Connected");
    icon.ShowBalloon(0, 0, &first);
    const UINT timer = icon.GetBalloonTimer();
    ASSERT_NE(timer, 0u);

    std::atomic<bool> cleared{false};
    std::thread clearing([&] {
        shell.Fire(timer);
        cleared = true;
    });
    // the callback's WM_GETICON is held in this thread's queue: nothing here serves it yet
    ASSERT_TRUE(WaitUntil([] { return (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }, 20000));
    NOTIFYICONDATAW second = {};
    lstrcpyW(second.szInfo, L"Disconnected");
    icon.ShowBalloon(0, 0, &second);
    EXPECT_TRUE(WaitUntil([&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
        return cleared.load();
    }, 20000));
    clearing.join();
    ASSERT_FALSE(shell.calls.empty());
    EXPECT_EQ(shell.calls.back().message, DWORD(NIM_MODIFY));
    EXPECT_STREQ(shell.calls.back().record.szInfo, L"Disconnected");
    EXPECT_NE(icon.GetBalloonTimer(), 0u);
    EXPECT_NE(icon.GetBalloonTimer(), timer);
}

class CClickIcon : public CTaskbarIcon {
public:
    std::vector<std::string> clicks;

protected:
    afx_msg void OnLButtonDown(UINT, CPoint) { clicks.push_back("left"); }
    afx_msg void OnRButtonDown(UINT, CPoint) { clicks.push_back("right"); }
    afx_msg void OnLButtonDblClk(UINT, CPoint) { clicks.push_back("double"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CClickIcon, CTaskbarIcon)
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

TEST(TaskbarIcon, ClicksReachTheIconItselfOrItsOwner)
{
    FakeShell shell;
    CClickIcon icon;
    ASSERT_TRUE(icon.Create(0));
    EXPECT_EQ(icon.SendMessage(QXWM_TRAY_NOTIFY_TASKBAR_ICON, 0, WM_RBUTTONDOWN), -1);
    icon.SendMessage(QXWM_TRAY_NOTIFY_TASKBAR_ICON, 0, WM_LBUTTONDBLCLK);
    PumpPending();
    EXPECT_EQ(icon.clicks, (std::vector<std::string>{"right", "double"}));

    CRecordingWnd owner;
    ASSERT_TRUE(owner.CreateHidden());
    icon.SetOwner(&owner);
    icon.SendMessage(QXWM_TRAY_NOTIFY_TASKBAR_ICON, 0, WM_LBUTTONDOWN);
    PumpPending();
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0].message, QXWM_TRAY_NOTIFY_TASKBAR_ICON);
    EXPECT_EQ(owner.seen[0].lParam, LPARAM(WM_LBUTTONDOWN));
    EXPECT_EQ(icon.clicks.size(), 2u);
    owner.DestroyWindow();
}

TEST(TaskbarIcon, DestructionRemovesAShownEntry)
{
    FakeShell shell;
    HWND hWnd;
    {
        CTaskbarIcon icon;
        ASSERT_TRUE(icon.Create(0));
        hWnd = icon.m_hWnd;
        icon.Show();
        shell.calls.clear();
    }
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].message, DWORD(NIM_DELETE));
    EXPECT_FALSE(::IsWindow(hWnd));
}

// The destructor stops the retry timer while its callback runs on the timer's thread: it waits
// for it to end, and serves what the callback sends to the icon's window meanwhile.
TEST(TaskbarIcon, DestructionWaitsForARetryThatRuns)
{
    FakeShell shell;
    auto* icon = new CTaskbarIcon;
    ASSERT_TRUE(icon->Create(0));
    const HWND hWnd = icon->m_hWnd;
    shell.failures = 1000;
    icon->Show();
    const UINT timer = icon->GetRetryTimer();
    ASSERT_NE(timer, 0u);

    std::atomic<bool> inRetry{false};
    std::atomic<bool> destructionWaited{false};
    std::atomic<bool> windowAnswered{false};
    std::atomic<bool> destroyed{false};
    shell.during = [&](DWORD message) {
        if (message != NIM_ADD || ::GetCurrentThreadId() == ::GetWindowThreadProcessId(hWnd, nullptr))
            return;
        inRetry = true;
        // held until the destructor waits for this callback: only a stop that does not wait
        // lets the bound pass
        destructionWaited = WaitUntil([] { return taskbar::StopsWaitingForACallback() == 1; }, 20000) && !destroyed;
        DWORD_PTR answer = 0;
        windowAnswered = ::SendMessageTimeoutW(hWnd, WM_GETICON, ICON_SMALL, 0, SMTO_NORMAL, 20000, &answer) != 0;
    };
    std::thread retry([&] { shell.Fire(timer); });
    // the retry asks the icon's window for its icon and tip on the way
    EXPECT_TRUE(WaitUntil([&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
        return inRetry.load();
    }, 20000));
    delete icon;
    destroyed = true;
    retry.join();
    EXPECT_TRUE(destructionWaited);
    EXPECT_TRUE(windowAnswered);
    EXPECT_EQ(taskbar::StopsWaitingForACallback(), 0);
    ASSERT_FALSE(shell.calls.empty());
    EXPECT_EQ(shell.calls.back().message, DWORD(NIM_DELETE));
    EXPECT_FALSE(::IsWindow(hWnd));
}

} // namespace
