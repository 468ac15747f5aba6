// The progress window over a test parent: what the notify window hears for each way of
// closing, the time-out, following the parent, its window styles, and the animated picture
// (our GIF's frames and delays; no picture thread left after destruction).
#include "folder_module.h"
#include "shell_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace btfolder;

std::vector<UINT> heard;
// whether the system has given the view the focus (and not taken it away since)
bool viewFocused = false;

// Records what the progress window tells the view. A WM_SETFOCUS is also what the system sends
// when the focus really moves to the view (the close step's SetFocus on a view that had lost it,
// as a busy X server may make it): that one arrives while the view, as far as it was told, had no
// focus and has it now; the progress window's own notifications come at any other time.
LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KILLFOCUS)
        viewFocused = false;
    if (message == WM_SETFOCUS && !viewFocused && GetFocus() == window) {
        viewFocused = true;
        return 0;
    }
    if (message == WM_SETFOCUS || message == WM_SHELL_PROGRESS_TIMEOUT || message == ShellProgressDispairedMessage()) {
        heard.push_back(message);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring PictureFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    return path;
}

class ShellProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
        WNDCLASSW wc{};
        wc.lpfnWndProc = &NotifyProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"btfolder_progress_test_view";
        RegisterClassW(&wc);
        viewFocused = false;
        view_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                                wc.hInstance, nullptr);
        ASSERT_NE(view_, nullptr);
        viewObject_.Attach(view_);
        progress_ = new CShellProgress(&viewObject_);
        ASSERT_TRUE(progress_->CreateProgress());
        Drain();
        heard.clear();
    }
    void TearDown() override
    {
        delete progress_;
        viewObject_.Detach();
        DestroyWindow(view_);
    }
    // the posted messages that have arrived for the view
    void Drain()
    {
        MSG msg;
        while (PeekMessageW(&msg, view_, WM_SHELL_PROGRESS_TIMEOUT, WM_SHELL_PROGRESS_TIMEOUT, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    void Timer(UINT_PTR id)
    {
        progress_->SendMessage(WM_TIMER, id, 0);
        Drain();
    }
    // ends the timer when it runs
    bool TimerRunning(UINT_PTR id) { return ::KillTimer(progress_->m_hWnd, id) != FALSE; }

    HWND view_ = nullptr;
    CWnd viewObject_;
    CShellProgress* progress_ = nullptr;
};

TEST_F(ShellProgress, ClosingTellsTheView)
{
    const UINT gone = ShellProgressDispairedMessage();
    ASSERT_NE(gone, 0u);
    struct Case {
        const char* what;
        bool show;
        bool focusElsewhere;
        std::vector<UINT> expected;
    } cases[] = {
        // hidden already: no hide step, the close step alone
        {"hidden", false, false, {WM_SETFOCUS, gone}},
        // shown: the hide step and the close step both set the focus
        {"shown", true, false, {WM_SETFOCUS, WM_SETFOCUS, gone}},
        // the view lost the focus before the close step: the system's own WM_SETFOCUS when the
        // close step gives it back is no notification of the progress window's
        {"shown, the focus elsewhere", true, true, {WM_SETFOCUS, WM_SETFOCUS, gone}},
        {"hidden, the focus elsewhere", false, true, {WM_SETFOCUS, gone}},
    };
    for (const Case& c : cases) {
        if (c.show)
            progress_->ShowProgress(FALSE);
        progress_->ScheduleClose();
        ::SetFocus(view_);
        if (c.focusElsewhere)
            ::SetFocus(nullptr);
        heard.clear();
        Timer(kProgressCloseTimer);
        EXPECT_EQ(heard, c.expected) << c.what;
        EXPECT_FALSE(progress_->IsWindowVisible()) << c.what;
        EXPECT_TRUE(IsWindowEnabled(view_)) << c.what;
        EXPECT_FALSE(TimerRunning(kProgressCloseTimer)) << c.what;
    }
}

TEST_F(ShellProgress, ShowingCancelsAClose)
{
    progress_->ScheduleClose();
    progress_->ShowProgress(FALSE);
    EXPECT_TRUE(progress_->IsWindowVisible());
    EXPECT_FALSE(TimerRunning(kProgressCloseTimer));
    progress_->ShowProgress(TRUE);
    EXPECT_FALSE(IsWindowEnabled(view_));
    progress_->ShowProgress(FALSE);
    EXPECT_TRUE(IsWindowEnabled(view_));
}

// The window shown again while its close is scheduled (the next listing within half a second)
// stays, with a new time-out; a visible window gets no WM_SHOWWINDOW, so the show itself does it.
TEST_F(ShellProgress, ShowingAVisibleWindowAgainCancelsItsCloseAndRestartsTheTimeOut)
{
    progress_->ShowProgress(FALSE);
    ASSERT_TRUE(progress_->IsWindowVisible());
    ASSERT_TRUE(TimerRunning(kProgressTimeoutTimer));
    progress_->ScheduleClose();
    progress_->ShowProgress(FALSE);
    EXPECT_FALSE(TimerRunning(kProgressCloseTimer));
    EXPECT_TRUE(TimerRunning(kProgressTimeoutTimer));
    EXPECT_TRUE(progress_->IsWindowVisible());
}

TEST_F(ShellProgress, TimeOutPostsAndClosesHalfASecondLater)
{
    progress_->ShowProgress(FALSE);
    heard.clear();
    Timer(kProgressTimeoutTimer);
    EXPECT_EQ(heard, std::vector<UINT>{WM_SHELL_PROGRESS_TIMEOUT});
    EXPECT_TRUE(progress_->IsWindowVisible());
    Timer(kProgressCloseTimer);
    EXPECT_EQ(heard, (std::vector<UINT>{WM_SHELL_PROGRESS_TIMEOUT, WM_SETFOCUS, WM_SETFOCUS,
                                        ShellProgressDispairedMessage()}));
}

TEST_F(ShellProgress, FollowsItsParentAndStaysOnTop)
{
    progress_->ShowProgress(FALSE);
    MoveWindow(view_, 50, 60, 300, 200, FALSE);
    Timer(kProgressRepositionTimer);
    RECT r{};
    progress_->GetWindowRect(&r);
    EXPECT_EQ(r.left, (50 + 350) / 2);
    EXPECT_EQ(r.top, (60 + 260) / 2);
    EXPECT_EQ(r.right - r.left, 80);
    EXPECT_EQ(r.bottom - r.top, 50);
    const LONG_PTR ex = GetWindowLongPtrW(progress_->m_hWnd, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_LAYERED);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_APPWINDOW);
}

TEST_F(ShellProgress, DestroyedWhileAnimatingLeavesNoPictureThread)
{
    ASSERT_TRUE(progress_->Picture().IsAnimating()) << "FINDFILE16.gif beside the module";
    progress_->ShowProgress(FALSE);
    progress_->DestroyWindow();
    EXPECT_FALSE(progress_->Picture().IsAnimating());
    EXPECT_EQ(progress_->Picture().GetFrameCount(), 0);
}

TEST(PictureEx, ReadsOurGifAsIdentifyDoes)
{
    CPictureEx picture;
    ASSERT_TRUE(picture.Load((PictureFolder() + L"\\FINDFILE16.gif").c_str()));
    // identify -format '%T ' FINDFILE16.gif: "10 10 10 10 10 10 10 10 "
    EXPECT_EQ(picture.GetFrameDelays(), std::vector<UINT>(8, 10));
    EXPECT_EQ(picture.GetSize().cx, 80);
    EXPECT_EQ(picture.GetSize().cy, 50);
    // no window: nothing to draw into, no thread
    EXPECT_FALSE(picture.Draw());
    EXPECT_FALSE(picture.IsAnimating());

    // a missing or broken file leaves the picture empty
    CPictureEx missing;
    EXPECT_FALSE(missing.Load((PictureFolder() + L"\\no such picture.gif").c_str()));
    EXPECT_EQ(missing.GetFrameCount(), 0);
    EXPECT_FALSE(missing.Draw());
}

} // namespace
