// The frame's print command and the printing front end's messages: the printing state (0 idle,
// 1 choosing or connecting, 2 pushing, 3 disconnecting) and the printing progress dialog.
#include "main_frame.h"

#include "bpp_sending_progress_dlg.h"
#include "btcoreapi/app_debug.h"
#include "frame_stack.h"
#include "frontends_resource_ids.h"
#include "qx_explorer_doc.h"
#include "roles/basic_printing_profile.h"
#include "roles/owner_messages.h"
#include "seams/clock.h"
#include "seams/prompt.h"

namespace {

CService* PrinterService(const _BD_ADDR& address, CDevice** device)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    *device = doc ? doc->FindDevice(address) : nullptr;
    return *device ? (*device)->FindService(0x1118, L"") : nullptr;
}

// A notice of the job under way (the last Print's), not a late one of an earlier job's
// connection.
bool IsCurrentJob(const qxroles::CQXBasicPrintingProfile* profile, uint32_t job)
{
    return profile && job != 0 && job == profile->CurrentJob();
}

} // namespace

void CMainFrame::OnCmdPrintImage()
{
    CService* service = SelectedService();
    if (!service) {
        AppDebugTrace(L"%ls Exit (No Service) \n", L"CMainFrame::OnCmdPrintImage");
        return;
    }
    // one job at a time, from here (its file choice included) to its connection's end: a Print
    // that comes meanwhile, from another window or the tray inside this one's prompt, is
    // refused and never takes over the job's printer or file
    if (m_nPrintingState != 0 || service->m_bConnected) {
        CString text, caption;
        if (!text.LoadString(IDS_BPP_JOB_ON_GOING))
            text = L"A Basic Printing Job is on going, Please wait!";
        if (!caption.LoadString(IDS_HINT))
            caption = L"Hint";
        seams::PromptMessageBox(GetSafeHwnd(), text, caption, MB_ICONEXCLAMATION | MB_TOPMOST | MB_OK);
        return;
    }
    if (!m_pbasicPrintProfile) {
        AppDebugTrace(L"%ls m_pbasicPrintProfile = NULL\n", L"CMainFrame::OnCmdPrintImage");
        return;
    }
    // a copy: the service may be gone once the file choice is made
    const _BD_ADDR printer = service->m_address;
    m_nPrintingState = 1;
    // the mark goes back on every way out but a pending connect, a throw included
    int connecting = 0;
    try {
        connecting = m_pbasicPrintProfile->PrintFile(qxroles::OwnerWindow(GetSafeHwnd()), printer);
    } catch (...) {
        AppDebugTrace(L"%ls the print could not be started\n", L"CMainFrame::OnCmdPrintImage");
    }
    if (connecting != 1 && m_nPrintingState == 1)
        m_nPrintingState = 0;
}

void CMainFrame::EndPrintConnection(uint32_t job)
{
    const bool disconnecting = m_pbasicPrintProfile && m_pbasicPrintProfile->Disconnect();
    if (IsCurrentJob(m_pbasicPrintProfile.get(), job))
        m_nPrintingState = disconnecting ? 3 : 0;
}

void CMainFrame::StopPrinting()
{
    CloseBppProgress();
    m_pbasicPrintProfile.reset();
    m_nPrintingState = 0;
    // the printer role went with its front end, and a phone's connection to it: the library
    // reports nothing of that end
    if (m_pStack)
        m_pStack->States().SetLocalServiceConnected(nullptr, 0x1118, false);
    BroadcastDeviceSnapshot();
}

void CMainFrame::CloseBppProgress()
{
    if (!m_pBppProgress)
        return;
    if (m_pBppProgress->GetSafeHwnd()) {
        m_pBppProgress->ShowWindow(SW_HIDE);
        m_pBppProgress->DestroyWindow();
    }
    delete m_pBppProgress;
    m_pBppProgress = nullptr;
}

LRESULT CMainFrame::OnBppSenderConnected(LPARAM lParam)
{
    const auto note = qxroles::ClaimPosted<qxroles::PrintConnectionNote>(uintptr_t(lParam));
    if (!note || !m_pbasicPrintProfile)
        return 0;
    const uint32_t job = note->value.job;
    CDevice* device = nullptr;
    CService* service = PrinterService(note->value.printer, &device);
    if (!ClaimFrontEndConnection(service, [this, job] { EndPrintConnection(job); }))
        return 0;
    service->m_bConnected = 1;
    const CString name = device->m_strDisplayName.IsEmpty() ? device->m_strRemoteName : device->m_strDisplayName;
    if (m_nPrintingState == 1 && IsCurrentJob(m_pbasicPrintProfile.get(), job)) {
        if (!m_pbasicPrintProfile->OpenChosenDocument()) {
            EndPrintConnection(job);
        } else if (const int pushing = m_pbasicPrintProfile->SimplePush(); pushing == 1) {
            m_nPrintingState = 2;
            CloseBppProgress();
            auto* dialog = new CDlgBppSendingProgress(m_pbasicPrintProfile->GetFileName().c_str(), name, GetSafeHwnd());
            if (dialog->Create(IDD_BPP_SENDING_PROGRESS, nullptr)) {
                m_pBppProgress = dialog;
                dialog->ShowWindow(SW_SHOW);
            } else {
                delete dialog;
            }
        } else {
            // refused: the front end has closed the connection, the job ends with it
            m_nPrintingState = pushing == 0 ? 3 : 0;
        }
    }
    BroadcastDeviceSnapshot();
    return 1;
}

LRESULT CMainFrame::OnBppUpdateProgress(WPARAM offset, LPARAM total)
{
    if (m_pBppProgress)
        m_pBppProgress->Update(uint32_t(offset), uint32_t(total));
    return 0;
}

LRESULT CMainFrame::OnBppSenderComplete(uint32_t job)
{
    if (m_nPrintingState == 2 && IsCurrentJob(m_pbasicPrintProfile.get(), job)) {
        seams::SleepMs(500);
        EndPrintConnection(job);
    }
    return 0;
}

LRESULT CMainFrame::OnBppSenderDisconnected(LPARAM lParam)
{
    const auto note = qxroles::ClaimPosted<qxroles::PrintConnectionNote>(uintptr_t(lParam));
    CDevice* device = nullptr;
    if (!note)
        return 0;
    if (CService* service = PrinterService(note->value.printer, &device))
        service->m_bConnected = 0;
    // the job's one end: the next Print may start; an earlier job's late end leaves the job
    // under way (its choice, connect or push) alone
    if (IsCurrentJob(m_pbasicPrintProfile.get(), note->value.job)) {
        m_nPrintingState = 0;
        CloseBppProgress();
    }
    BroadcastDeviceSnapshot();
    return 0;
}

LRESULT CMainFrame::OnBppSenderAbort(uint32_t job)
{
    EndPrintConnection(job);
    if (IsCurrentJob(m_pbasicPrintProfile.get(), job))
        CloseBppProgress();
    return 0;
}

LRESULT CMainFrame::OnAborteBppSending()
{
    if (m_pbasicPrintProfile) {
        AppDebugTrace(L"BPP: Canceled!\n");
        m_pbasicPrintProfile->AbortSender();
    } else {
        AppDebugTrace(L"%ls m_pbasicPrintProfile = NULL", L"CMainFrame::OnAborteBppSending");
    }
    return 0;
}

LRESULT CMainFrame::OnBppPrinterDisconnected(LPARAM lParam)
{
    const auto remote = qxroles::ClaimPosted<_BD_ADDR>(uintptr_t(lParam));
    if (!remote || !m_pStack)
        return 0;
    CQXExplorerDoc* doc = GetActiveDoc();
    // the sender may be missing from the document: the local service is cleared all the same
    m_pStack->States().SetLocalServiceConnected(doc ? doc->FindDevice(remote->value) : nullptr, 0x1118, false);
    return 0;
}
