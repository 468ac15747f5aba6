// The configuration sheet and what each settings page's change message re-applies.
#include "main_frame.h"

#include "btcoreapi/app_debug.h"
#include "frame_calls.h"
#include "frame_stack.h"
#include "objectpush/op_profile.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "registered_messages.h"
#include "roles/basic_imaging_profile.h"
#include "seams/prompt.h"
#include "settings_sheet.h"
#include "sheet_page_copies.h"

#include <utility>
#include <vector>

bool CMainFrame::RunSettingsSheet(int page, bool broadcast)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc || m_bConfigurationOpen)
        return false;
    // the busy mark and the window the sheet disables are given back on every way out
    struct OpenSheet {
        bool& open;
        HWND disabled = nullptr;
        explicit OpenSheet(bool& mark) : open(mark) { open = true; }
        ~OpenSheet()
        {
            Enable();
            open = false;
        }
        void Enable()
        {
            if (disabled)
                ::EnableWindow(std::exchange(disabled, nullptr), TRUE);
        }
    } openSheet(m_bConfigurationOpen);
    // the shell view owns the sheet when it asked and the stack is up; its top window waits
    CWnd* owner = this;
    HWND view = GetShellViewWindow();
    if (view && ::IsWindow(view) && m_pStack && m_pStack->BringUp().StackUp()) {
        owner = CWnd::FromHandle(view);
        if (HWND top = ::GetAncestor(view, GA_ROOTOWNER)) {
            ::EnableWindow(top, FALSE);
            openSheet.disabled = top;
        }
    }
    CPrefPageArray& pages = doc->GetPages();
    // the program goes on reading and writing the settings in force while the sheet is open
    // (a bring-up, a save, another question's "remember"): the sheet's controls edit copies
    CSheetPageCopies copies(pages);
    INT_PTR answer = IDCANCEL;
    {
        CSettingsSheet sheet(copies.Shown(), owner);
        if (page >= 0)
            sheet.SetActivePage(page);
        answer = sheet.DoModal();
    }
    openSheet.Enable();
    // a cancel drops the copies: nothing is applied, saved or told
    if (answer != IDOK)
        return true;
    copies.Commit();
    std::vector<UINT> changes;
    bool pushPageChanged = false;
    for (INT_PTR i = 0; i < pages.GetSize(); ++i) {
        CPrefPage* p = pages[i];
        if (!p || !p->m_bSettingsChanged)
            continue;
        changes.push_back(p->m_nSettingsChangedMsg);
        pushPageChanged = pushPageChanged || p->m_nSettingsChangedMsg == WM_SETTINGS_CHANGED_OBJECTPUSH;
        p->m_bSettingsChanged = FALSE;
        doc->SetModifiedFlag();
    }
    // each page's change is applied, or refused and put back, before anything is saved or
    // announced, one after the other: a refused page's box is answered before the next page's
    // change runs
    for (UINT message : changes)
        SendMessage(message, 0, 0);
    if (broadcast)
        BroadcastDeviceSnapshot();
    doc->SaveModified();
    // a changed object-push page sends the inbox itself once its change is applied (it may wait
    // for a prompt, or be refused): only an inbox in force reaches the view
    if (!pushPageChanged)
        SendInboxPath();
    return true;
}

void CMainFrame::OnApplicationConfiguration()
{
    AppDebugTrace(L"%ls(Line %d) Enter \n", L"CMainFrame::OnApplicationConfiguration", __LINE__);
    RunSettingsSheet(-1, true);
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnApplicationConfiguration", __LINE__);
}

void CMainFrame::DisplayServiceProperty(UINT pageTemplateId)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc)
        return;
    int page = -1;
    for (INT_PTR i = 0; i < doc->GetPages().GetSize(); ++i)
        if (doc->GetPages()[i] && doc->GetPages()[i]->m_nTemplateId == pageTemplateId)
            page = int(i);
    RunSettingsSheet(page, false);
}

LRESULT CMainFrame::OnSettingsChangedQuaxMgr(WPARAM, LPARAM)
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    if (!general) {
        AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnSettingsChangedQuaxMgr", __LINE__);
        return 0;
    }
    FrameCalls& calls = CurrentFrameCalls();
    if (general->m_bDiscoveryChanged) {
        general->m_bDiscoveryChanged = FALSE;
        // inquiry scan and page scan, or page scan only
        const uint8_t scan = general->m_bAllowDiscovery ? 3 : 2;
        calls.sendHciCommand(0x0C1A, &scan, 1);
        // and the modes the stack keeps and applies again itself
        if (m_pStack && m_pStack->States().DeviceState() > 0)
            if (CQXLocalDeviceInfo* local = m_pStack->States().LocalDeviceInfo())
                local->ApplyScanModes();
    }
    if (general->m_bInquiryChanged) {
        general->m_bInquiryChanged = FALSE;
        const uint32_t period = general->m_nInquiryMinutes * 60000u;
        if (general->m_bPeriodicInquiry) {
            if (!m_hInquiryTimer) {
                AppDebugTrace(L"%ls DoPeriodicInquiry  \n", L"CMainFrame::OnSettingsChangedQuaxMgr");
                m_hInquiryTimer = calls.createInquiryTimer(GetSafeHwnd(), period);
                m_nInquiryPeriodMs = m_hInquiryTimer ? period : 0;
            } else if (period != m_nInquiryPeriodMs) {
                AppDebugTrace(L"%ls DoPeriodicInquiry  \n", L"CMainFrame::OnSettingsChangedQuaxMgr");
                if (calls.changeInquiryTimer(m_hInquiryTimer, period))
                    m_nInquiryPeriodMs = period;
            }
        } else if (m_hInquiryTimer) {
            if (calls.deleteInquiryTimer(m_hInquiryTimer)) {
                m_hInquiryTimer = nullptr;
                m_nInquiryPeriodMs = 0;
            } else {
                AppDebugTrace(L"[settings timer] error = %x\n", unsigned(::GetLastError()));
            }
        }
    }
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnSettingsChangedQuaxMgr", __LINE__);
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedLocalDevice(WPARAM, LPARAM)
{
    if (m_pStack && m_pStack->States().DeviceState() > 0)
        if (CQXLocalDeviceInfo* local = m_pStack->States().LocalDeviceInfo())
            local->Initialize(false);
    UpdateMainTitle(CString());
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedSecurity(WPARAM, LPARAM)
{
    FrameCalls& calls = CurrentFrameCalls();
    CPrefSecurity* security = QXSettings().GetSecurityPage();
    // LMP feature 51: secure simple pairing
    if (calls.checkRadioFeature(51)) {
        AppDebugTraceA("%s(0x%x)\n", "CQXSecurity::QXSEC_SetBondingMode", 4u);
        // a pairing started here keeps its own mode until it ends, and then this one comes back
        if (!m_pStack || m_pStack->Flow().Pairing().KeepBondingMode(4))
            calls.setBondingMode(4);
        calls.setAuthRequirements(!security || security->m_bMitm ? 1 : 0);
    } else if (!security) {
        calls.securityMode3(true, 0);
    } else if (security->m_bMitm) {
        calls.securityMode3(true, security->m_bEncryption ? 1 : 0);
    } else {
        calls.securityMode3(false, 0);
    }
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedPorts(WPARAM, LPARAM)
{
    AppDebugTrace(L"%ls(Line %d) Enter \n", L"CMainFrame::OnSettingsChangedPorts", __LINE__);
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnSettingsChangedPorts", __LINE__);
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedHandsfree(WPARAM, LPARAM)
{
    AppDebugTrace(L"%ls(Line %d) Enter \n", L"CMainFrame::OnSettingsChangedHandsfree", __LINE__);
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::OnSettingsChangedHandsfree", __LINE__);
    return 0;
}

// The synchronisation page changes nothing the frame holds.
LRESULT CMainFrame::OnSettingsChangedSync(WPARAM, LPARAM) { return 0; }

void CMainFrame::RefuseWhileServerBusy(CPrefPage* page, UINT textId)
{
    // the running server keeps what it serves; so do the stored settings, which the sheet's
    // close saved with the change before this ran
    if (page)
        page->RevertSettings();
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->SaveModified();
    CString text, caption;
    text.LoadString(textId);
    caption.LoadString(IDS_HINT);
    seams::PromptMessageBox(GetSafeHwnd(), text, caption, MB_ICONEXCLAMATION | MB_TOPMOST);
}

LRESULT CMainFrame::OnSettingsChangedFolders(WPARAM wParam, LPARAM lParam)
{
    // the file-transfer front end stops below, and one of its prompts may be open: the change
    // waits for the open prompts without ending them, so never runs under a prompt's caller,
    // and another area's question (an incoming push's "accept?") keeps the user's answer
    if (DeferWhileModal(WM_SETTINGS_CHANGED_FOLDERS, wParam, lParam, false))
        return 0;
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    CFrameFtp* ftp = Ftp();
    // the front end is made again below: a transfer, or a connection of its client to a device,
    // would go with it
    const int32_t state = ftp ? ftp->State() : FTPUI_NONE;
    if (m_bFtpServerBusy || (state != FTPUI_NONE && state != FTPUI_IDLE)) {
        AppDebugTraceA("[settings changed] %s Device status = DEVICESTATE_CONNECTED\n", "CMainFrame::OnSettingsChangedFolders");
        RefuseWhileServerBusy(folders, IDS_SERVER_BUSY);
        return 0;
    }
    if (folders)
        folders->KeepInForce();
    // the server's shares are read when the front end starts: it stops here and starts again
    // with the new ones. As at the bring-up it runs whatever the sharing switch says: its client
    // browses the phones' folders; with sharing off the service is disabled and nothing shared
    if (ftp)
        ftp->EnterFtpState(FTPUI_NONE, nullptr);
    if (m_pStack && m_pStack->BringUp().StackUp()) {
        if (ftp)
            ftp->EnterFtpState(FTPUI_IDLE, nullptr);
        if (folders && folders->m_bAllowSend)
            m_pStack->BringUpAdapter().OnServiceEnabled(1, 0x1106);
        else
            m_pStack->BringUpAdapter().OnServiceDisabled(1, 0x1106);
    }
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedObjectPush(WPARAM wParam, LPARAM lParam)
{
    // the object-push front end is made again below, and a send may wait in one of its choosers:
    // as for the shared folders, the change waits for the open prompts without ending them, so
    // another area's question (a phone's "accept?") keeps the user's answer
    if (DeferWhileModal(WM_SETTINGS_CHANGED_OBJECTPUSH, wParam, lParam, false))
        return 0;
    CPrefObjectPush* push = QXSettings().GetObjectPushPage();
    // the front end itself says whether it is in use: the frame's own state is set only when
    // the front end's posted messages are handled, so a push just started (its "connecting"
    // still queued behind this change) would be reset with its object, and never end
    if (CQXPushObjectProfile* profile = m_pStack ? m_pStack->ObjectPush() : nullptr) {
        AppDebugTrace(L"[OPP settings changed] %x \n", profile->TransferMode(0));
        if (profile->ServerBusy()) {
            RefuseWhileServerBusy(push, IDS_OPP_SERVER_BUSY);
            return 0;
        }
        // a send holds the front end, which takes the new inbox and options only when made
        // again: skipped now, the change would never reach it while the page shows it applied
        if (profile->ClientOpen() || profile->RetryTimer() || m_pStack->States().OppState() > OPPSTATE_IDLE) {
            RefuseWhileServerBusy(push, IDS_OPP_IN_PROGRESS);
            return 0;
        }
    }
    if (push)
        push->KeepInForce();
    if (!m_pStack)
        return 0;
    // a new front end takes the new inbox and options
    m_pStack->RestartObjectPush();
    if (push && push->m_bAllowObjects)
        m_pStack->BringUpAdapter().OnServiceEnabled(1, 0x1105);
    else
        m_pStack->BringUpAdapter().OnServiceDisabled(1, 0x1105);
    SendInboxPath();
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedBasicImaging(WPARAM, LPARAM)
{
    CPrefBasicImaging* imaging = QXSettings().GetBasicImagingPage();
    // registering the responder again ends a phone's push under way, and its picture with it
    if (qxroles::CQXBasicImagingProfile::Profile().ResponderBusy()) {
        RefuseWhileServerBusy(imaging, IDS_SERVER_BUSY);
        return 0;
    }
    const bool allow = imaging && imaging->m_bAllowImages;
    if (!m_pStack)
        return 0;
    // the responder takes the new folder, or stops receiving
    m_pStack->BringUpAdapter().Front(FrontOp::EnableImageReceive, allow ? 1 : 0);
    if (allow)
        m_pStack->BringUpAdapter().OnServiceEnabled(1, 0x111B);
    else
        m_pStack->BringUpAdapter().OnServiceDisabled(1, 0x111B);
    return 0;
}

LRESULT CMainFrame::OnSettingsChangedNetworking(WPARAM, LPARAM)
{
    CPrefFaxServer* fax = nullptr;
    if (CPrefPageArray* pages = QXSettings().GetPages()) {
        const int at = SettingsPageIndex(SETTINGS_FAX);
        if (at >= 0 && at < pages->GetSize())
            fax = dynamic_cast<CPrefFaxServer*>((*pages)[at]);
    }
    const uint32_t groupNetwork = fax ? fax->m_dwGroupNetwork : 0;
    const uint32_t accessPoint = fax ? fax->m_dwAccessPoint : 0;
    FrameCalls& calls = CurrentFrameCalls();
    if (groupNetwork != m_lastGroupNetwork)
        calls.switchProfileServer(9, groupNetwork != 0);
    if (accessPoint != m_lastAccessPoint)
        calls.switchProfileServer(10, accessPoint != 0);
    m_lastGroupNetwork = groupNetwork;
    m_lastAccessPoint = accessPoint;
    return 0;
}
