// The transfer prompts, shown modeless and driven by messages; countdowns on a manual clock.
#include "transfers/new_folder_dlg.h"
#include "transfers/permission_create_folder_dlg.h"
#include "transfers/permission_import_vcard_dlg.h"
#include "transfers/push_object_permission_dlg.h"
#include "transfers/self_delete_info_dlg.h"
#include "transfers_resource_ids.h"

#include "seams/clock.h"
#include "seams/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Installs the manual clock for the scope and removes it at the end. It is declared before the
// dialogs so that the clock outlives each dialog that reads it.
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
    // Both start non-zero, so the zeros expected further down can only come from the prompt
    // writing through to these variables.
    DWORD always = 7, until = 9;
    CDlgPushObjectPermission dialog(always, until, L"Phone", L"C:\\in\\photo.jpg");
    ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
    EXPECT_EQ(Text(dialog, IDC_PROMPT_TEXT),
              L"Bluetooth device 'Phone' requests to send the file \r\n 'C:\\in\\photo.jpg' \r\nto your computer. "
              L"Click OK to authorize or Cancel to deny access.");
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_PUSH_ONCE), UINT(BST_CHECKED));
    EXPECT_EQ(dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETCOUNT), 2);
    // Index 1 is preselected, the longer of the two spans: 600000 ms against 300000 ms for index
    // 0, as the deadline cases in the next test show.
    EXPECT_EQ(dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETCURSEL), 1);
    wchar_t entry[32] = {};
    dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_GETLBTEXT, 0, LPARAM(entry));
    EXPECT_STREQ(entry, L"5 minutes");
    EXPECT_NE(dialog.SendDlgItemMessage(IDC_PROMPT_ICON, STM_GETICON), 0);
    EXPECT_EQ(Text(dialog, IDC_COUNTDOWN), L"10");

    // Time moves only through Advance, and the tick is sent by hand, so the label depends on the
    // clock alone: 10 s less 9 s leaves "1", and the prompt is still unanswered.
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
    // The variable was changed to 5 after the answer; a second answer would set it back to 0 as
    // the first one did.
    dialog.SendMessage(WM_TIMER, CDlgPushObjectPermission::kCountdownTimer);
    EXPECT_EQ(always, 5u);
    dialog.DestroyWindow();
}

TEST(QxTransfersDialogs, PushPromptChoicesAndSuspend)
{
    // "for the next minutes" stores the deadline on the seam's clock, past 2^31 ms as well: its
    // low word, never the 0 that means none
    const struct {
        // Third row: 4294967295 - 299999 = 4294667296, and 300000 more gives exactly 2^32. Its low
        // word is 0, which would read as "no deadline", so 1 is stored instead.
        uint32_t nowMs;
        int minutesIndex;
        DWORD until;
    } forNext[] = {
        {0x80001000u, 0, 0x80001000u + 300000u},
        {0x80001000u, 1, 0x80001000u + 600000u},
        {0xFFFFFFFFu - 299999u, 0, 1u},
    };
    for (const auto& c : forNext) {
        // A new clock for each row, so nowMs is the absolute time and not a sum over the earlier
        // rows.
        ManualTime time;
        time.clock.Advance(c.nowMs);
        DWORD always = 0, until = 0;
        CDlgPushObjectPermission dialog(always, until, L"Phone", L"a.txt");
        ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
        // The click is sent to the dialog as a notification, without the button changing its own
        // state, so it is the dialog's handler that has to clear the "once" choice.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PUSH_FOR_NEXT, BN_CLICKED));
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_PUSH_ONCE), UINT(BST_UNCHECKED));
        // CB_SETCURSEL sends no selection notification, so the dialog has to look up the chosen
        // span when OK arrives.
        dialog.SendDlgItemMessage(IDC_PUSH_MINUTES, CB_SETCURSEL, c.minutesIndex);
        dialog.SendMessage(WM_COMMAND, IDOK);
        EXPECT_EQ(dialog.m_nEndCode, IDOK);
        EXPECT_EQ(always, 0u);
        EXPECT_EQ(until, c.until) << c.nowMs << " " << c.minutesIndex;
        dialog.DestroyWindow();
    }
    // Created after the loop because the destructor of each row's ManualTime resets the clock; one
    // made earlier would no longer be installed here.
    ManualTime time;
    {
        DWORD always = 0, until = 3;
        CDlgPushObjectPermission dialog(always, until, L"Phone", L"a.txt");
        ASSERT_TRUE(dialog.Create(IDD_PUSH_PERMISSION));
        // "Always" sets its flag and also clears the old deadline of 3, so the two grants are not
        // left standing together.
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
        // Suspend counts as a refusal even though "always" is already selected: neither variable
        // is written, so the earlier deadline of 3 stays in force.
        dialog.SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND);
        EXPECT_EQ(dialog.m_nEndCode, IDCANCEL);
        EXPECT_EQ(always, 0u);
        EXPECT_EQ(until, 3u);
        dialog.DestroyWindow();
    }
}

// HKLM of this process points to a private key of the user's hive while it lives.
class PrivateMachineKey {
public:
    PrivateMachineKey()
    {
        // Process id and tick count keep runs that overlap, or follow a crashed one, from sharing
        // a key.
        path_ = L"Software\\VltTests\\qxtransfers_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64());
        RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        // The redirect holds for this process only, so code that opens HKLM needs no change to be
        // tested.
        overridden_ = RegOverridePredefKey(HKEY_LOCAL_MACHINE, key_) == ERROR_SUCCESS;
    }
    ~PrivateMachineKey()
    {
        // The mapping is undone first, so HKLM does not point at a key that is being closed and
        // deleted. The tree is then removed by its path under HKCU, which does not depend on the
        // mapping.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    // Public so that the test can stop before it writes a permission when the redirect failed.
    bool overridden_ = false;

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST(QxTransfersDialogs, FolderPromptTimesOutWithTheStoredAction)
{
    ManualTime time;
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.overridden_);
    EXPECT_EQ(ReadCreateFolderPermission(), 0u); // missing counts as deny
    // The stored 1 is what makes the dialog below open with "accept" checked.
    ASSERT_TRUE(WriteCreateFolderPermission(1));
    {
        DWORD always = 0;
        CDlgPermissionCreateFolder dialog(always, L"Phone", L"Pictures", nullptr, 10);
        ASSERT_TRUE(dialog.Create(IDD_CREATE_FOLDER));
        EXPECT_EQ(Text(dialog, IDC_PROMPT_TEXT), L"Device Phone want to create a folder on you computer : \r\n Pictures ");
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_FOLDER_ACCEPT), UINT(BST_CHECKED));
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_FOLDER_DENY), UINT(BST_UNCHECKED));
        dialog.CheckDlgButton(IDC_ALWAYS_ALLOW, BST_CHECKED);
        time.clock.Advance(1000);
        dialog.SendMessage(WM_TIMER, CDlgPermissionCreateFolder::kCountdownTimer);
        // This label runs one lower than the push prompt's: with 9 of the 10 seconds left it shows
        // "8", where the push prompt shows "1" with one second left.
        EXPECT_EQ(Text(dialog, IDC_FOLDER_COUNTDOWN), L"8");
        // 1000 + 8999 = 9999 ms, one short of the limit, so the tick must not answer yet. The
        // single millisecond added next reaches 10000 and does.
        time.clock.Advance(8999);
        dialog.SendMessage(WM_TIMER, CDlgPermissionCreateFolder::kCountdownTimer);
        EXPECT_EQ(dialog.m_nEndCode, 0);
        time.clock.Advance(1);
        dialog.SendMessage(WM_TIMER, CDlgPermissionCreateFolder::kCountdownTimer);
        EXPECT_EQ(dialog.m_nEndCode, IDOK);
        // The "always allow" box counts on a time-out here, because the user ticked it; the import
        // prompt differs, as its box starts out ticked.
        EXPECT_EQ(always, 1u);
        EXPECT_EQ(ReadCreateFolderPermission(), 1u);
        dialog.DestroyWindow();
    }
    {
        // "deny" chosen: a time-out refuses and the choice is written back
        DWORD always = 0;
        // The clock already stands at 10000 from the block above, so the limit of 3 seconds has to
        // be measured from this dialog's creation, ending at 13000.
        CDlgPermissionCreateFolder dialog(always, L"Phone", L"x", nullptr, 3);
        ASSERT_TRUE(dialog.Create(IDD_CREATE_FOLDER));
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FOLDER_DENY, BN_CLICKED));
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_FOLDER_ACCEPT), UINT(BST_UNCHECKED));
        dialog.CheckDlgButton(IDC_ALWAYS_ALLOW, BST_CHECKED);
        time.clock.Advance(3000);
        dialog.SendMessage(WM_TIMER, CDlgPermissionCreateFolder::kCountdownTimer);
        EXPECT_EQ(dialog.m_nEndCode, IDCANCEL);
        // "Always allow" is ticked, yet a refusal leaves the flag at 0; only the deny choice is
        // stored, replacing the 1 from the first block.
        EXPECT_EQ(always, 0u);
        EXPECT_EQ(ReadCreateFolderPermission(), 0u);
        dialog.DestroyWindow();
    }
}

TEST(QxTransfersDialogs, ImportPromptTimeOutAcceptsThisCardOnly)
{
    ManualTime time;
    {
        DWORD always = 0;
        CDlgPermissionImportVcard dialog(always, L"Import the card of Anna?");
        ASSERT_TRUE(dialog.Create(IDD_IMPORT_VCARD));
        // The box is ticked from the start, so its state alone does not show that the user wants
        // "always".
        EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_ALWAYS_ALLOW), UINT(BST_CHECKED));
        EXPECT_EQ(Text(dialog, IDC_PROMPT_TEXT), L"Import the card of Anna?");
        time.clock.Advance(10000);
        dialog.SendMessage(WM_TIMER, CDlgPermissionImportVcard::kCountdownTimer);
        EXPECT_EQ(dialog.m_nEndCode, IDOK);
        EXPECT_EQ(always, 0u); // nobody chose "always"
        dialog.DestroyWindow();
    }
    {
        DWORD always = 0;
        CDlgPermissionImportVcard dialog(always, L"q");
        ASSERT_TRUE(dialog.Create(IDD_IMPORT_VCARD));
        // The same untouched box now counts, because pressing OK is a user's answer and a time-out
        // is not.
        dialog.SendMessage(WM_COMMAND, IDOK);
        EXPECT_EQ(always, 1u);
        dialog.DestroyWindow();
    }
    {
        // Starts at 1 to show that a cancel by suspend leaves an earlier grant as it was instead
        // of clearing it.
        DWORD always = 1;
        CDlgPermissionImportVcard dialog(always, L"q");
        ASSERT_TRUE(dialog.Create(IDD_IMPORT_VCARD));
        dialog.SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND);
        EXPECT_EQ(dialog.m_nEndCode, IDCANCEL);
        EXPECT_EQ(always, 1u);
        dialog.DestroyWindow();
    }
}

TEST(QxTransfersDialogs, NewFolderNamesRefusedWithABox)
{
    std::vector<std::wstring> boxes;
    // Records each message box and answers it with OK, so no real box blocks the test. It holds
    // boxes by reference and so must be cleared before that vector goes.
    seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        boxes.push_back(r.caption + L": " + r.text);
        a.result = IDOK;
        return true;
    });
    std::vector<std::wstring> refused = {L"", L"a:b"};
    // Puts each of the nine characters that Windows forbids in file names between two valid ones,
    // giving eleven refused names with the two above.
    for (wchar_t c : std::wstring(L"\\/:*?\"<>|"))
        refused.push_back(std::wstring(L"x") + c + L"y");
    for (const std::wstring& name : refused) {
        // The names are plain ASCII, so narrowing them one character at a time loses nothing in
        // the trace.
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        CNewFolderDlg dialog;
        ASSERT_TRUE(dialog.Create(IDD_NEW_FOLDER));
        dialog.SetDlgItemText(IDC_NEW_FOLDER_NAME, name.c_str());
        // Emptied just before OK, so the count of one covers this name's box alone.
        boxes.clear();
        dialog.SendMessage(WM_COMMAND, IDOK);
        // Still 0: a refused name leaves the dialog open for another try.
        EXPECT_EQ(dialog.m_nEndCode, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], name.empty() ? L"Hint: Please enter a folder name or press cancel."
                                         : L"Hint: Can not create the folder or the file with the given name. ");
        dialog.DestroyWindow();
    }
    seams::ClearPromptScript();
    CNewFolderDlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_NEW_FOLDER));
    // Spaces and dots inside a name are allowed and must come back unchanged.
    dialog.SetDlgItemText(IDC_NEW_FOLDER_NAME, L"Holiday 2026.d");
    dialog.SendMessage(WM_COMMAND, IDOK);
    EXPECT_EQ(dialog.m_nEndCode, IDOK);
    EXPECT_EQ(dialog.m_strName, L"Holiday 2026.d");
    dialog.DestroyWindow();
    CNewFolderDlg cancelled;
    // Preset so that the empty string afterwards proves that cancel clears the name; a caller
    // cannot pick up a stale one.
    cancelled.m_strName = L"old";
    ASSERT_TRUE(cancelled.Create(IDD_NEW_FOLDER));
    cancelled.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_TRUE(cancelled.m_strName.IsEmpty());
    cancelled.DestroyWindow();
}

TEST(QxTransfersDialogs, InfoWindowIsOneAndGoesWhenClosed)
{
    // Lets the real window appear for this template alone, since the test needs a live window to
    // read and close.
    seams::SetPromptScript([](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        a.show = r.templateId == IDD_SELF_DELETE_INFO;
        return true;
    });
    CDlgSelfDeleteInfo* info = GetSelfDeleteInfoDlg();
    EXPECT_EQ(GetSelfDeleteInfoDlg(), info);
    info->m_strCaption = L"File Transfer";
    info->m_strText = L"Done";
    info->ShowInfo();
    ASSERT_TRUE(info->IsWindow());
    EXPECT_TRUE(info->IsWindowVisible());
    CString text;
    info->GetWindowText(text);
    EXPECT_EQ(text, L"File Transfer");
    EXPECT_EQ(Text(*info, IDC_PROMPT_TEXT), L"Done");
    EXPECT_EQ(Text(*info, IDOK), L"Ok");
    // The handle is saved first because OK destroys the object too, and info must not be touched
    // after that.
    const HWND window = info->m_hWnd;
    info->SendMessage(WM_COMMAND, IDOK); // the window goes and the object with it
    EXPECT_FALSE(::IsWindow(window));
    CDlgSelfDeleteInfo* next = GetSelfDeleteInfoDlg();
    // The missing window shows that this is a new object. Comparing pointers would not, as the
    // allocator may reuse the address.
    EXPECT_FALSE(next->IsWindow());
    // This one was never shown, so no closing window will delete it and the test has to.
    delete next;
    seams::ClearPromptScript();
}

} // namespace
