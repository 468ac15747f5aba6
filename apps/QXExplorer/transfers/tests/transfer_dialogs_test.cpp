// The transfer prompts, shown modeless and driven by messages; countdowns on a manual clock.
#include "transfers/push_object_permission_dlg.h"
#include "transfers_resource_ids.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

namespace {

struct ManualTime {
    ManualTime() { seams::SetClock(&clock); }
    ~ManualTime() { seams::SetClock(nullptr); }
    seams::ManualClock clock;
};

CString Text(CWnd& dialog, int id)
{
    CString text;
    dialog.GetDlgItemText(id, text);
    return text;
}

TEST(QxTransfersDialogs, PushPromptLeftAloneAcceptsThisRequestOnce)
{
    ManualTime time;
    DWORD always = 7, until = 9;
    CDlgPushObjectPermission dialog(always, until, L"Phone", L"C:\\in\\photo.jpg");
    ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
    EXPECT_EQ(Text(dialog, IDC_PROMPT_TEXT),
              L"Bluetooth device 'Phone' requests to send the file \r\n 'C:\\in\\photo.jpg' \r\nto your computer. "
              L"Click OK to authorize or Cancel to deny access.");
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_PUSH_ONCE), UINT(BST_CHECKED));
    EXPECT_EQ(dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETCOUNT), 2);
    EXPECT_EQ(dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETCURSEL), 1);
    wchar_t entry[32] = {};
    dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETLBTEXT, 0, LPARAM(entry));
    EXPECT_STREQ(entry, L"5 minutes");
    EXPECT_NE(dialog.SendDlgItemMessage(IDC_PROMPT_ICON, STM_GETICON), 0);
    EXPECT_EQ(Text(dialog, IDC_COUNTDOWN), L"10");

    time.clock.Advance(9000);
    dialog.SendMessage(WM_TIMER, CDlgPushObjectPermission::kCountdownTimer);
    EXPECT_EQ(Text(dialog, IDC_COUNTDOWN), L"1");
    EXPECT_EQ(dialog.m_nEndCode, 0);
    time.clock.Advance(1000);
    dialog.SendMessage(WM_TIMER, CDlgPushObjectPermission::kCountdownTimer);
    EXPECT_EQ(dialog.m_nEndCode, IDOK);
    EXPECT_EQ(always, 0u);
    EXPECT_EQ(until, 0u);
    // a late tick does not answer again
    always = 5;
    dialog.SendMessage(WM_TIMER, CDlgPushObjectPermission::kCountdownTimer);
    EXPECT_EQ(always, 5u);
    dialog.DestroyWindow();
}

TEST(QxTransfersDialogs, PushPromptChoicesAndSuspend)
{
    ManualTime time;
    {
        DWORD always = 0, until = 0;
        CDlgPushObjectPermission dialog(always, until, L"Phone", L"a.txt");
        ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PUSH_FOR_NEXT, BN_CLICKED));
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_PUSH_ONCE), UINT(BST_UNCHECKED));
        dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_SETCURSEL, 0);
        dialog.SendMessage(WM_COMMAND, IDOK);
        const DWORD left = until - GetTickCount();
        EXPECT_EQ(dialog.m_nEndCode, IDOK);
        EXPECT_EQ(always, 0u);
        EXPECT_LE(left, 300000u);
        EXPECT_GT(left, 240000u); // only a minute-long stall of this thread falls below
        dialog.DestroyWindow();
    }
    {
        DWORD always = 0, until = 3;
        CDlgPushObjectPermission dialog(always, until, L"Phone", L"a.txt");
        ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PUSH_ALWAYS, BN_CLICKED));
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_PUSH_FOR_NEXT), UINT(BST_UNCHECKED));
        dialog.SendMessage(WM_COMMAND, IDOK);
        EXPECT_EQ(always, 1u);
        EXPECT_EQ(until, 0u);
        dialog.DestroyWindow();
    }
    {
        DWORD always = 0, until = 3;
        CDlgPushObjectPermission dialog(always, until, L"Phone", L"a.txt");
        ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PUSH_ALWAYS, BN_CLICKED));
        dialog.SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND);
        EXPECT_EQ(dialog.m_nEndCode, IDCANCEL);
        EXPECT_EQ(always, 0u);
        EXPECT_EQ(until, 3u);
        dialog.DestroyWindow();
    }
}

} // namespace
