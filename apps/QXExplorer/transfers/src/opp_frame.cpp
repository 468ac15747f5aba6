#include "transfers/opp_frame.h"

#include "btcoreapi/app_debug.h"
#include "filetransfer/transfer_progress.h"
#include "qx_device.h"
#include "qx_service.h"
#include "transfers/transfer_texts.h"

#include <cstdio>
#include <utility>

namespace {

enum : unsigned {
    IDS_OPP_CONNECTED = 50082,
    IDS_OPP_GET_CARD_FAILED = 50262,
    IDS_OPP_SEND_CARD_FAILED = 50264,
    IDS_OPP_SEND_FILES_FAILED = 50259,
    IDS_OPP_SENDING = 50275,
    IDS_OPP_IN_PROGRESS = 50274,
    IDS_OPP_RECEIVING = 50279,
    IDS_OPP_BAD_CONFIGURATION = 61290,
    IDS_TRANSFER_FAILED_TITLE = 50272,
    IDS_TRANSFER_COMPLETE_TITLE = 50273,
};
enum : WORD { kObjectPushClass = 0x1105 };
constexpr unsigned kBoxStyle = MB_ICONEXCLAMATION | MB_TOPMOST;

#define OPP_TRACE_ENTRY(name) AppDebugTraceA("%s(Line %d) \n", name, __LINE__)

} // namespace

std::wstring COppFrame::ProgressText(TransferProgress& progress)
{
    const bool sending = progress.IsSending();
    const std::wstring name = transfer_display::NamePart(progress.GetFileName());
    const unsigned long numbers[2] = {progress.GetTransferred(), progress.GetTotal()};
    const std::wstring text =
        FormatPattern(host_.Text(sending ? IDS_OPP_SENDING : IDS_OPP_RECEIVING), &name, 1, numbers, 2);
    return transfer_display::ShortenText(text, name);
}

void COppFrame::OnCmdOppGetbusinesscard()
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppGetbusinesscard");
    if (!host_.HasProfile())
        host_.CreateProfile();
    const OppCommandSettings settings = host_.Settings();
    if (!settings.present || !settings.allowPush || !(settings.outlook || settings.outlookExpress)) {
        host_.MessageBox(host_.Text(IDS_OPP_BAD_CONFIGURATION), kBoxStyle);
        return;
    }
    Start(host_.SelectedDevice(), [this](CDevice* device) { return host_.ExchangeVCard(device); },
          [this](HRESULT hr) { ReportCardFailure(IDS_OPP_GET_CARD_FAILED, hr); });
}

void COppFrame::Start(CDevice* device, const std::function<HRESULT(CDevice*)>& start,
                      const std::function<void(HRESULT)>& report)
{
    if (!device)
        return;
    // the device may leave the document while the command's chooser is open
    const Peer peer = PeerOf(device);
    const HRESULT hr = start(device);
    if (hr == OppClientBusy()) {
        // a push is open: the command is refused, and nothing of the open one is touched
        host_.MessageBox(host_.Text(IDS_OPP_IN_PROGRESS), kBoxStyle);
        return;
    }
    if (FAILED(hr)) {
        report(hr);
        return;
    }
    // the push has started: it is the activity's device when it connects
    Began(ClientPush{true, host_.ClientOperation(), true, peer});
}

void COppFrame::Began(const ClientPush& push)
{
    // the last push's completion is still on its way (the front end ended it and took this
    // one): its end comes first, and this push's activity begins after it
    if (m_running.started) {
        m_next = push;
        return;
    }
    m_running = push;
    if (push.activity)
        host_.OppActivity(1, Find(push.peer));
}

void COppFrame::OnAddinPushStarted(HRESULT hr)
{
    if (hr == OppClientBusy())
        return;
    if (FAILED(hr)) {
        ReportSendFailure(hr);
        return;
    }
    Began(ClientPush{true, host_.ClientOperation(), false, Peer{}});
}

void COppFrame::OnCmdOppPutbusinesscard()
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppPutbusinesscard");
    if (!host_.HasProfile())
        host_.CreateProfile();
    Start(host_.SelectedDevice(), [this](CDevice* device) { return host_.SendToDevice(device, true); },
          [this](HRESULT hr) { ReportCardFailure(IDS_OPP_SEND_CARD_FAILED, hr); });
}

void COppFrame::ReportCardFailure(unsigned textId, HRESULT hr)
{
    if (hr == E_ABORT && textId == IDS_OPP_SEND_CARD_FAILED)
        return;
    const std::wstring values[2] = {host_.LastFile(), host_.LastError()};
    host_.MessageBox(FormatPattern(host_.Text(textId), values, 2, nullptr, 0), kBoxStyle);
}

void COppFrame::OnCmdOppPutfile()
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppPutfile");
    SendToSelected([this](CDevice* device) { return host_.SendToDevice(device, false); });
}

void COppFrame::SendToSelected(const std::function<HRESULT(CDevice*)>& send)
{
    CDevice* device = host_.SelectedDevice();
    if (!device || !host_.HasProfile())
        return;
    host_.AimProfileAtShellView();
    Start(device, send, [this](HRESULT hr) { ReportSendFailure(hr); });
}

void COppFrame::ReportSendFailure(HRESULT hr)
{
    if (FAILED(hr) && hr != E_ABORT)
        host_.MessageBox(host_.Text(IDS_OPP_SEND_FILES_FAILED), kBoxStyle);
}

void COppFrame::OnCmdOppSetbusinesscard()
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppSetbusinesscard");
}

void COppFrame::OnCmdOppPushKeptFile(const std::wstring& path)
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppPushKeptFile");
    SendToSelected([this, &path](CDevice* device) { return host_.SendPath(device, path); });
}

void COppFrame::OnCmdOppSendToDevice()
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppSendToDevice");
    if (!host_.HasProfile())
        return;
    host_.AimProfileAtShellView();
    // a refused request (another push running) leaves the selection where the user has it
    Start(host_.SendToTarget(),
          [this](CDevice* device) {
              const HRESULT hr = host_.SendDirectly(device, host_.KeptPath());
              if (SUCCEEDED(hr))
                  host_.SelectSendToTarget();
              return hr;
          },
          [this](HRESULT hr) { ReportSendFailure(hr); });
}

void COppFrame::OnCmdOppCancel()
{
    OPP_TRACE_ENTRY("CMainFrame::OnCmdOppCancel");
    if (!host_.HasProfile())
        return;
    AppDebugTraceA("CQXPushObjectManager::GetActiveDevice()\n");
    host_.AbortActiveTransfer();
}

LRESULT COppFrame::OnObjectPushConnecting(WPARAM wParam)
{
    host_.OppActivity(2, nullptr);
    host_.SetTrayIcon(true);
    if (OppProgressWindow* progress = host_.Progress())
        if (wParam > 0)
            progress->HideCancel();
    return 0;
}

LRESULT COppFrame::OnObjectPushDisconnect()
{
    host_.OppActivity(1, nullptr);
    host_.SetTrayIcon(false);
    return 0;
}

LRESULT COppFrame::OnObjectPushProgressUpdate(WPARAM wParam, TransferProgress* record)
{
    if (!record)
        return 0;
    if (wParam == kOppServerSide) {
        // the pushing device is known once the report has looked it up
        ReportOppServerProgress(record);
        host_.SetLocalPushServiceConnected(ServerDevice(), true);
        return 0;
    }
    host_.OppActivity(3, nullptr);
    m_strClientProgress = ProgressText(*record);
    OppProgressWindow* progress = host_.Progress();
    if (!progress)
        return 0;
    progress->SetText(m_strClientProgress);
    const uint32_t total = record->GetTotal();
    const uint32_t done = record->GetTransferred();
    // no size known: no range and no position, as for file transfers
    if (total == TransferProgress::kNoTotal)
        return 0;
    const uint32_t divisor = total > 1000 ? 100 : 1;
    progress->SetRange(total / divisor);
    progress->SetPos(done / divisor);
    progress->UpdateSpeed(done);
    return 0;
}

bool COppFrame::HasDocument(const char* caller)
{
    if (host_.HasDocument())
        return true;
    AppDebugTraceA("%s Exit No Doc \n", caller);
    return false;
}

COppFrame::Peer COppFrame::PeerOf(const CDevice* device)
{
    Peer peer;
    if (device) {
        peer.known = true;
        peer.address = device->m_address;
    }
    return peer;
}

CDevice* COppFrame::Find(const Peer& peer) { return peer.known ? host_.FindDevice(peer.address) : nullptr; }

CService* COppFrame::PushServiceOf(CDevice* device) { return device->FindService(kObjectPushClass, CString()); }

void COppFrame::ReportOppServerProgress(TransferProgress* record)
{
    if (!HasDocument("CMainFrame::ReportOppServerProgress"))
        return;
    _BD_ADDR peer{};
    CDevice* device = host_.ServerPeer(peer) ? host_.FindDevice(peer) : nullptr;
    m_server = PeerOf(device);
    if (!device) {
        AppDebugTraceA("%s(Line %d) WHAT NOW! \n", "CMainFrame::ReportOppServerProgress", __LINE__);
        return;
    }
    AppDebugTrace(L"%ls %ls \n", L"CMainFrame::ReportOppServerProgress", device->m_strDisplayName.GetString());
    m_strServerProgress = ProgressText(*record);
    // counted once, as its end gives one count back (the record may read 0 bytes twice)
    if (record->GetTransferred() == 0 && !m_bServerCounted)
        ObjectPushConnectedHelper(device, 1);
}

LRESULT COppFrame::OnObjectPushTransferCompleteSuccess(WPARAM wParam)
{
    return Complete(wParam, true);
}

LRESULT COppFrame::OnObjectPushTransferCompleteFailed(WPARAM wParam)
{
    return Complete(wParam, false);
}

LRESULT COppFrame::Complete(WPARAM wParam, bool success)
{
    const bool server = OppCompletionSide(wParam) == kOppServerSide;
    const uint32_t operation = OppCompletionOperation(wParam);
    if (!server && m_next.started && operation == m_next.operation) {
        // the running push's own completion never came: the next push's activity begins here
        m_running = ClientPush{};
        BeginNext();
    }
    // the completion of another push than the running one (an earlier push's, come again)
    // ends nothing of the running push
    if (!server && m_running.started && operation != m_running.operation)
        return 0;
    // found again after each step: the steps show popups and tell the views
    const Peer peer = server ? m_server : m_client;
    bool popup = false;
    if (server) {
        popup = m_bServerPopup;
        m_bServerPopup = false;
        ObjectPushDisconnectedHelper(Find(peer), 1);
    } else {
        popup = m_bClientPopup;
        m_bClientPopup = false;
        // the client operation has ended, whichever way: one that started and ended before
        // any link came up has no disconnected step to tell the user (a start that failed
        // posts its completion too, and its command told the failure)
        const bool started = std::exchange(m_running, ClientPush{}).started;
        if (!success && !peer.known && started)
            host_.MessageBox(host_.Text(IDS_OPP_SEND_FILES_FAILED), kBoxStyle);
    }
    if (CDevice* device = Find(peer))
        if (CService* service = PushServiceOf(device))
            service->m_nTransferResultId = success ? IDS_TRANSFER_COMPLETE_TITLE : IDS_TRANSFER_FAILED_TITLE;
    if (!server)
        host_.OppActivity(1, nullptr);
    host_.SetLocalPushServiceConnected(Find(peer), false);
    host_.BroadcastDeviceSnapshot();
    if (popup)
        host_.RemovePopup(server ? m_strServerPopup : m_strClientPopup);
    if (!server && m_next.started)
        BeginNext();
    return 0;
}

void COppFrame::BeginNext()
{
    const ClientPush next = std::exchange(m_next, ClientPush{});
    Began(next);
}

void COppFrame::ProgressPopupShown(bool server, const std::wstring& text)
{
    (server ? m_bServerPopup : m_bClientPopup) = true;
    (server ? m_strServerPopup : m_strClientPopup) = text;
}

void COppFrame::ObjectPushConnectedHelper(CDevice* device, int server)
{
    if (!device)
        return;
    if (!HasDocument("CMainFrame::ObjectPushConnectedHelper"))
        return;
    CService* service = PushServiceOf(device);
    host_.EnterRemoteDeviceState(device, true);
    if (server) {
        m_bServerCounted = true;
        return;
    }
    m_client = PeerOf(device);
    if (!service)
        return;
    service->m_bConnected = 1;
    host_.ServiceChanged(service);
    service->m_strConnectionText[0] = device->m_strDisplayName + L"-" + service->m_strName;
    host_.ShowPopup(host_.Text(IDS_OPP_CONNECTED), service->m_strConnectionText[0].GetString(), 5000);
    host_.CreateProgress();
}

void COppFrame::ObjectPushDisconnectedHelper(CDevice* device, int server)
{
    // the client push is over: its device is no longer the current one
    if (!server)
        m_client = Peer{};
    if (!device)
        return;
    if (!HasDocument("CMainFrame::ObjectPushDisconnectedHelper"))
        return;
    CService* service = PushServiceOf(device);
    // a server transfer counted only when its first report came at 0 bytes: other links share
    // the count, so an uncounted transfer must not take one away
    if (!server || m_bServerCounted)
        host_.EnterRemoteDeviceState(device, false);
    if (server) {
        m_bServerCounted = false;
        return;
    }
    if (!service)
        return;
    service->m_bConnected = 0;
    host_.ServiceChanged(service);
    const std::wstring text = service->m_strConnectionText[0].GetString();
    host_.RemovePopup(text);
    host_.ShowPopup(host_.Text(service->m_nTransferResultId ? service->m_nTransferResultId : DWORD(IDS_TRANSFER_COMPLETE_TITLE)),
                    text, 5000);
    host_.DestroyProgress();
}
