// The frame's imaging commands and the imaging front end's messages, and the headset
// gateway's audio-link commands.
#include "main_frame.h"

#include "bip_progress_dlg.h"
#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_hfg.h"
#include "frontends_resource_ids.h"
#include "qx_explorer_doc.h"
#include "roles/basic_imaging_profile.h"
#include "roles/bt_management.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "seams/prompt.h"

namespace {

qxroles::CQXBasicImagingProfile& Imaging() { return qxroles::CQXBasicImagingProfile::Profile(); }

CString Text(UINT id, const wchar_t* fallback)
{
    CString text;
    if (!text.LoadString(id))
        text = fallback;
    return text;
}

// Whether an end step of `push` is the frame's to take: the push the frame holds, or any while
// it holds none.
bool HeldPush(uint32_t push, uint32_t held) { return held == 0 || push == held; }

} // namespace

CService* CMainFrame::ImagingService(const _BD_ADDR& address)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    CDevice* device = doc ? doc->FindDevice(address) : nullptr;
    if (!device)
        return nullptr;
    CService* service = device->FindService(0x111A, L"");
    return service ? service : device->FindService(0x111B, L"");
}

void CMainFrame::OnCmdSendImaging()
{
    // the service list's selection, only while the list pane shows the service list
    CService* service = GetServiceListView() ? SelectedService() : nullptr;
    if (!service)
        return;
    // the command's own copy: a second "Send image" inside this one's file choice is refused
    // and changes neither where this picture goes nor the target kept for it
    const _BD_ADDR target = service->m_address;
    const ShellAsker asker = RunningAsker();
    if (Imaging().SendImage(target, qxroles::OwnerWindow(GetSafeHwnd())) == 1) {
        m_imagingTarget = target;
        m_imagingAsker = asker;
    }
}

void CMainFrame::OnCmdCancelImaging()
{
    // the progress window's Cancel names its push (the menu's names none): one that has ended
    // unheard takes its window with it and ends nothing else
    const MSG* message = GetCurrentMessage();
    const uint32_t push = message ? uint32_t(message->lParam) : 0;
    if (push != 0 && push != Imaging().CurrentPush()) {
        if (push == m_imagingPush)
            EndImagingConnection(m_imagingTarget);
        return;
    }
    // the Cancel is for the PC's own push: a phone's picture to the PC runs on
    Imaging().ClientForceDisconnect(qxroles::ImagingSide::Client);
}

void CMainFrame::PostAudioLinkCommand(UINT id)
{
    // the voice agent's command names no headset: it is for the one connected as it arrives,
    // which the posted command carries (it runs later, maybe after another headset connected)
    const uint32_t key = ++m_nextCommandKey;
    m_audioLinkTargets[key] = qxroles::CQXHeadset_AG::Gateway().HeldPeer();
    if (!PostMessageW(WM_COMMAND, id, LPARAM(key)))
        m_audioLinkTargets.erase(key);
}

bool CMainFrame::TakeAudioLinkTarget(_BD_ADDR& headset)
{
    // the menu's command carries none: it acts on the gateway's own link
    const MSG* message = GetCurrentMessage();
    const auto it = message ? m_audioLinkTargets.find(uint32_t(message->lParam)) : m_audioLinkTargets.end();
    if (!message || message->lParam == 0 || it == m_audioLinkTargets.end())
        return false;
    headset = it->second;
    m_audioLinkTargets.erase(it);
    return true;
}

void CMainFrame::OnCmdOpenAudioLink()
{
    _BD_ADDR headset{};
    const bool named = TakeAudioLinkTarget(headset);
    qxroles::CQXHeadset_AG::Gateway().OpenAudioLink(named ? &headset : nullptr);
}

void CMainFrame::OnCmdCloseAudioLink()
{
    _BD_ADDR headset{};
    const bool named = TakeAudioLinkTarget(headset);
    qxroles::CQXHeadset_AG::Gateway().CloseAudioLink(named ? &headset : nullptr);
}

void CMainFrame::CloseBipProgress()
{
    if (!m_pBipProgress)
        return;
    if (m_pBipProgress->GetSafeHwnd()) {
        m_pBipProgress->ShowWindow(SW_HIDE);
        m_pBipProgress->DestroyWindow();
    }
    delete m_pBipProgress;
    m_pBipProgress = nullptr;
}

LRESULT CMainFrame::OnBipInitiatorConnected(LPARAM lParam)
{
    const auto note = qxroles::ClaimPosted<qxroles::ImagingNote>(uintptr_t(lParam));
    // a push that ended meanwhile (the adapter's tear-down) marks nothing and opens no window
    if (!note || note->value.push == 0 || note->value.push != Imaging().CurrentPush())
        return 0;
    CService* service = ImagingService(note->value.target);
    if (!ClaimFrontEndConnection(service, [] { Imaging().Disconnect(); })) {
        NotifyShellStatus(SHELLSTATUS_NO_IMAGING_SERVICE, nullptr, m_imagingAsker);
        return 0;
    }
    if (Imaging().SendImageRequest())
        AppDebugTrace(L"OnBipInitiatorConnected: Send the reuqest \n");
    service->m_bConnected = 1;
    // a window left from an earlier push would cancel that one: it goes
    if (m_imagingPush != note->value.push)
        CloseBipProgress();
    m_imagingPush = note->value.push;
    BroadcastDeviceSnapshot();
    if (!m_pBipProgress) {
        AppDebugTrace(L"OnBipInitiatorConnected: Create progress bar\n");
        auto* dialog = new CBipProgress(this, note->value.push);
        if (!dialog->Create(IDD_BIP_PROGRESS, this)) {
            // without the dialog the user has no cancel: end the push
            delete dialog;
            Imaging().ClientForceDisconnect(qxroles::ImagingSide::Client);
            return 0;
        }
        m_pBipProgress = dialog;
        dialog->ShowWindow(SW_SHOW);
        dialog->SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
    }
    return 0;
}

bool CMainFrame::ClaimFrontEndConnection(CService* service, const std::function<void()>& close)
{
    if (service)
        return true;
    AppDebugTrace(L"service is invalid, do service discovery again.\n");
    close();
    return false;
}

LRESULT CMainFrame::OnBipInitiatorUpdate(LPARAM lParam)
{
    const auto progress = qxroles::ClaimPosted<qxroles::ImagingProgress>(uintptr_t(lParam));
    if (progress && m_pBipProgress)
        static_cast<CBipProgress*>(m_pBipProgress)->Update(progress->value.sent, progress->value.size);
    return 0;
}

LRESULT CMainFrame::OnBipInitiatorSendThumbnail(LPARAM lParam)
{
    // the responder waits for the thumbnail whatever the views show, while its push runs
    const auto note = qxroles::ClaimPosted<qxroles::ImagingNote>(uintptr_t(lParam));
    if (!note || note->value.push != Imaging().CurrentPush())
        return 0;
    Imaging().SendThumbnailRequest();
    AppDebugTrace(L"SendRequest complete\n");
    return 0;
}

LRESULT CMainFrame::OnBipInitiatorSendFileComplete(LPARAM lParam)
{
    const auto note = qxroles::ClaimPosted<qxroles::ImagingNote>(uintptr_t(lParam));
    if (!note)
        return 0;
    // the disconnect ends this push's connection only, never a later push's
    if (note->value.push != 0 && note->value.push == Imaging().CurrentPush())
        Imaging().Disconnect();
    if (!HeldPush(note->value.push, m_imagingPush))
        return 0;
    if (CService* service = ImagingService(note->value.target)) {
        service->m_bConnected = 0;
    } else {
        uint32_t words[2] = {};
        memcpy(words, m_imagingTarget.addr, 6);
        AppDebugTrace(L"[BIP] %ls pService = NULL remote BD %x %x \r\n", L"CMainFrame::OnBipInitiatorSendFileComplete",
                      words[0], words[1]);
    }
    return 0;
}

void CMainFrame::EndImagingConnection(const _BD_ADDR& target)
{
    m_imagingPush = 0;
    if (CService* service = ImagingService(target))
        service->m_bConnected = 0;
    BroadcastDeviceSnapshot();
    CloseBipProgress();
}

LRESULT CMainFrame::OnBipInitiatorDisconnected(LPARAM lParam)
{
    // a cancelled push (Cancel, the dialog's watchdog) ends with this message alone
    const auto note = qxroles::ClaimPosted<qxroles::ImagingNote>(uintptr_t(lParam));
    if (note && HeldPush(note->value.push, m_imagingPush))
        EndImagingConnection(note->value.target);
    return 0;
}

LRESULT CMainFrame::OnBipInitiatorAbort(WPARAM reason, LPARAM lParam)
{
    const auto note = qxroles::ClaimPosted<qxroles::ImagingNote>(uintptr_t(lParam));
    if (!note || !HeldPush(note->value.push, m_imagingPush))
        return 0;
    EndImagingConnection(note->value.target);
    if (reason == 0x41)
        seams::PromptMessageBox(GetShellViewWindow(), Text(IDS_PERMISSION_DENY, L"Permission Deny"), Text(IDS_HINT, L"Hint"),
                                MB_ICONERROR | MB_OK);
    return 0;
}

LRESULT CMainFrame::OnBipInitiatorConnectFailed()
{
    seams::PromptMessageBox(GetSafeHwnd(),
                            Text(IDS_BIP_CONNECT_FAILED, L"Basic Image: failed to connect with remote device."),
                            Text(IDS_HINT, L"Hint"), MB_ICONEXCLAMATION | MB_TOPMOST | MB_OK);
    return 0;
}

bool CMainFrame::DispatchFrontEndMessage(regmsg::Id id, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    using regmsg::Id;
    LRESULT answer = 0;
    switch (id) {
    case Id::WM_BIP_INITIATOR_CONNECTED: answer = OnBipInitiatorConnected(lParam); break;
    case Id::WM_BIP_INITIATOR_UPDATE: answer = OnBipInitiatorUpdate(lParam); break;
    case Id::WM_BIP_INITIATOR_SENDTHUMBNAIL: answer = OnBipInitiatorSendThumbnail(lParam); break;
    case Id::WM_BIP_INITIATOR_SENDFILE_COMPLETE: answer = OnBipInitiatorSendFileComplete(lParam); break;
    case Id::WM_BIP_INITIATOR_DISCONNECTED: answer = OnBipInitiatorDisconnected(lParam); break;
    case Id::WM_BIP_INITIATOR_ABORT: answer = OnBipInitiatorAbort(wParam, lParam); break;
    case Id::WM_BIP_INITIATOR_CONNECT_FAILED: answer = OnBipInitiatorConnectFailed(); break;
    case Id::WM_BPP_SND_CONNECTED: answer = OnBppSenderConnected(lParam); break;
    case Id::WM_BPP_PRT_UPDATE_PROGRESS_MSG: answer = OnBppUpdateProgress(wParam, lParam); break;
    case Id::WM_BPP_SND_COMPLETE: answer = OnBppSenderComplete(uint32_t(wParam)); break;
    case Id::WM_BPP_SND_DISCONNECTED: answer = OnBppSenderDisconnected(lParam); break;
    case Id::WM_BPP_SND_ABORT: answer = OnBppSenderAbort(uint32_t(wParam)); break;
    case Id::WM_BPP_PRT_PROGRESS_ABORT_MSG: answer = OnAborteBppSending(); break;
    case Id::WM_BPP_PRT_DISCONNECTED_MSG: answer = OnBppPrinterDisconnected(lParam); break;
    case Id::WM_BPP_PRT_SVR_UPDATE_PROGRESS_MSG: break;
    default: return false;
    }
    *result = answer;
    return true;
}
