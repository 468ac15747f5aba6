// The transfer progress window (template 360): caption, Cancel, its speed on the clock seam, and
// its screenshot mid-transfer (build/win64/artifacts/ftp_progress.png).
#include "ftp_progress_dlg.h"
#include "ftp_resource_ids.h"
#include "seams/clock.h"
#include "testing/artifacts.h"
#include "testing/message_pump.h"
#include "testing/screen_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

std::wstring ItemText(CWnd& dialog, int id)
{
    wchar_t text[256] = {};
    ::GetDlgItemTextW(dialog.GetSafeHwnd(), id, text, 256);
    return text;
}

std::wstring Caption(HWND window)
{
    wchar_t text[128] = {};
    ::GetWindowTextW(window, text, 128);
    return text;
}

using testing_support::PumpUntil;

class ProgressDialogFixture : public testing::Test {
protected:
    void SetUp() override
    {
        seams::SetClock(&clock_);
        clock_.Advance(100000);
        notify_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        notifyWnd_.Attach(notify_);
    }
    void TearDown() override
    {
        if (dialog_ && dialog_->GetSafeHwnd())
            dialog_->DestroyWindow();
        dialog_.reset();
        notifyWnd_.Detach();
        ::DestroyWindow(notify_);
        seams::SetClock(nullptr);
    }
    void Open(int kind)
    {
        dialog_ = std::make_unique<CDlgFtpProgress>(nullptr, kind, &notifyWnd_);
        ASSERT_TRUE(dialog_->CreateModeless());
    }

    seams::ManualClock clock_;
    HWND notify_ = nullptr;
    CWnd notifyWnd_;
    std::unique_ptr<CDlgFtpProgress> dialog_;
};

TEST_F(ProgressDialogFixture, CaptionCancelAndSpeed)
{
    Open(CDlgFtpProgress::FileTransfer);
    const HWND window = dialog_->GetSafeHwnd();
    EXPECT_EQ(Caption(window), L"File Transfer Progress");
    EXPECT_EQ(ItemText(*dialog_, IDCANCEL), L"Cancel");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, IDCANCEL)));
    EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    dialog_->SetRange(15);
    dialog_->SetPos(7);
    EXPECT_EQ(::SendDlgItemMessageW(window, IDC_FTP_PROGRESS_BAR, PBM_GETRANGE, FALSE, 0), 15);
    EXPECT_EQ(::SendDlgItemMessageW(window, IDC_FTP_PROGRESS_BAR, PBM_GETPOS, 0, 0), 7);

    // 0.4 s after opening: no whole second, the text stays
    clock_.Advance(400);
    dialog_->UpdateSpeed(500000);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(window, IDCANCEL)));
    EXPECT_EQ(ItemText(*dialog_, IDC_FTP_PROGRESS_SPEED), L"");
    clock_.Advance(600);
    dialog_->UpdateSpeed(1234567);
    EXPECT_EQ(ItemText(*dialog_, IDC_FTP_PROGRESS_SPEED), L"Transfer speed 1,234,567 B / S");
    // the next object starts at 0: the rate shown is not a wrapped one
    clock_.Advance(1000);
    dialog_->UpdateSpeed(0);
    EXPECT_EQ(ItemText(*dialog_, IDC_FTP_PROGRESS_SPEED), L"Transfer speed 1,234,567 B / S");

    // Cancel asks the notify window for the file-transfer cancel and hides the window
    dialog_->ShowWindow(SW_SHOW);
    ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    MSG msg{};
    ASSERT_TRUE(::PeekMessageW(&msg, notify_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM(32852));
    EXPECT_EQ(msg.lParam, LPARAM(window));
    EXPECT_FALSE(::IsWindowVisible(window));
    // closing is a cancel too
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::PeekMessageW(&msg, notify_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_TRUE(::IsWindow(window));
}

TEST_F(ProgressDialogFixture, ObjectPushKind)
{
    Open(CDlgFtpProgress::ObjectPush);
    EXPECT_EQ(Caption(dialog_->GetSafeHwnd()), L"Object Push In Progress");
    ::SendMessageW(dialog_->GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
    MSG msg{};
    ASSERT_TRUE(::PeekMessageW(&msg, notify_, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, WPARAM(ID_OPP_CANCEL));
}

// Run alone by its own ctest entry (the window stays on top of the display while it is taken).
TEST_F(ProgressDialogFixture, Screenshot)
{
    const char* run = std::getenv("QX_FTP_PROGRESS_SCREENSHOT");
    if (!run || std::string(run) != "1")
        GTEST_SKIP() << "taken by qxtransfers_ftp_progress_screenshot";
    Open(CDlgFtpProgress::FileTransfer);
    const HWND window = dialog_->GetSafeHwnd();
    dialog_->SetText(L"Receiving File x.jpg (617283 Bytes of 1500000 Transferred)");
    dialog_->SetRange(15000);
    dialog_->SetPos(6172);
    clock_.Advance(5000);
    dialog_->UpdateSpeed(61728);
    dialog_->ShowWindow(SW_SHOW);
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    testing_support::ScreenPixels shot;
    auto colours = [&] {
        std::vector<uint32_t> seen;
        for (uint32_t c : shot.rgb)
            if (std::find(seen.begin(), seen.end(), c) == seen.end() && seen.size() < 16)
                seen.push_back(c);
        return seen.size();
    };
    // the display may need a moment to draw
    PumpUntil(
        [&] {
            shot = testing_support::CaptureClientArea(window);
            return shot.width > 0 && colours() >= 8;
        },
        10000);
    ASSERT_GT(shot.width, 200);
    ASSERT_GT(shot.height, 60);
    EXPECT_TRUE(testing_support::WriteArtifact("ftp_progress.png", testing_support::EncodePng(shot)));
    EXPECT_GE(colours(), 8u);
    EXPECT_LT(shot.Count(0x000000), shot.rgb.size() / 2) << "mostly black";
    EXPECT_EQ(ItemText(*dialog_, IDC_FTP_PROGRESS_SPEED), L"Transfer speed 12,345 B / S");
}

} // namespace
