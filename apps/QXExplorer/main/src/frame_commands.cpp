// What other processes ask of the main window: WM_COPYDATA commands, the registration of their
// windows, the paired-device query through "DataMap", and the popup request slot and title
// that the frame's own handlers use.
#include "main_frame.h"

#include "btcoreapi/app_debug.h"
#include "frame_calls.h"
#include "frame_stack.h"
#include "filetransfer/ft_profile.h"
#include "pimlink/pim_types.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "registered_messages.h"
#include "roles/owner_messages.h"
#include "sender_answer.h"
#include "shell_ids.h"
#include "seams/clock.h"
#include "seams/prompt.h"
#include "window/command_reader.h"
#include "window/query_devices.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace {

enum : int { kFtpWaitAttempts = 100, kFtpWaitFirstDelayMs = 100 };

bool IsZeroAddress(const _BD_ADDR& address)
{
    static const _BD_ADDR zero{};
    return std::memcmp(address.addr, zero.addr, 6) == 0;
}

bool SameAsker(const FrameShellAsker& a, const FrameShellAsker& b)
{
    return a.byView == b.byView && a.view == b.view;
}

// Holds a Windows mutex for a scope.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) { ::WaitForSingleObject(mutex_, INFINITE); }
    ~MutexHold() { ::ReleaseMutex(mutex_); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    HANDLE mutex_;
};

// A command's record, posted by its key: kept until its message takes it, dropped at once when
// the post fails. A later command has a record of its own and takes nothing from it.
template <typename Record>
void PostKeyed(HWND window, UINT message, std::map<uint32_t, Record>& records, uint32_t& lastKey,
               const Record& record)
{
    const uint32_t key = ++lastKey;
    records[key] = record;
    if (!::PostMessageW(window, message, WPARAM(key), 0))
        records.erase(key);
}

// The record of that key, taken out; false for a made-up or spent key.
template <typename Record>
bool TakeKeyed(std::map<uint32_t, Record>& records, WPARAM key, Record& out)
{
    const auto it = records.find(uint32_t(key));
    if (it == records.end())
        return false;
    out = it->second;
    records.erase(it);
    return true;
}

} // namespace

void CMainFrame::PostFrameCommand(UINT id, LPARAM lParam) { PostMessageW(WM_COMMAND, id, lParam); }

bool CMainFrame::PostTargetedCommand(UINT id, LPARAM lParam, const qxwindow::DeviceCommand& target,
                                     const std::wstring& path, ShellAsker asker)
{
    if (!FindCommandDevice(target, asker))
        return false;
    PostKeyed(GetSafeHwnd(), WM_TARGETED_COMMAND, m_targetedCommands, m_nextCommandKey,
              TargetedCommand{id, lParam, target, path, asker});
    return true;
}

void CMainFrame::PostAskedCommand(UINT id, const ShellAsker& asker)
{
    PostKeyed(GetSafeHwnd(), WM_TARGETED_COMMAND, m_targetedCommands, m_nextCommandKey,
              TargetedCommand{id, 0, qxwindow::DeviceCommand{}, std::wstring(), asker, false});
}

CMainFrame::ShellAsker CMainFrame::RunningAsker() const
{
    return m_pRunningCommand ? m_pRunningCommand->asker : ShellAsker{};
}

uint32_t CMainFrame::HoldAsker(const ShellAsker& asker)
{
    if (!asker.byView)
        return 0;
    const uint32_t key = ++m_nextAskerKey ? m_nextAskerKey : ++m_nextAskerKey;
    m_heldAskers[key] = asker;
    return key;
}

CMainFrame::ShellAsker CMainFrame::HeldAsker(uint32_t key) const
{
    const auto it = m_heldAskers.find(key);
    return it != m_heldAskers.end() ? it->second : ShellAsker{true, nullptr};
}

void CMainFrame::ReleaseAsker(uint32_t key) { m_heldAskers.erase(key); }

bool CMainFrame::FindCommandDevice(const qxwindow::DeviceCommand& target, ShellAsker asker)
{
    // the device is only looked for when a command arrives: selected then, it were taken from
    // under a command already running in a modal loop (a Connect's reminder); the command
    // selects it when it runs
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc)
        return false;
    if (!doc->FindDevice(target.address)) {
        NotifyShellStatus(SHELLSTATUS_UNKNOWN_DEVICE, nullptr, asker);
        return false;
    }
    return true;
}

LRESULT CMainFrame::OnTargetedCommand(WPARAM key, LPARAM)
{
    TargetedCommand command{};
    if (!TakeKeyed(m_targetedCommands, key, command))
        return 0;
    // the selection may have moved since the post (a later command, the user): the command runs
    // for the device and service it was sent for, found again now, or not at all. "Send To"
    // selects its device only once its push has started: one refused (a push running) leaves
    // the selection where it is
    const bool found = !command.targeted                 ? true
                       : command.id == ID_SEND_TO_DEVICE ? FindCommandDevice(command.target, command.asker)
                                                         : SelectCommandTarget(command.target, command.asker) != 0;
    if (found) {
        // a command that runs inside this one (a modal loop) has its own, and gives this back
        const TargetedCommand* outer = std::exchange(m_pRunningCommand, &command);
        SendMessageW(WM_COMMAND, command.id, command.lParam);
        m_pRunningCommand = outer;
    } else if (command.id == ID_DEVICE_DISPLAY_SERVICES && m_pStack) {
        // a search that never runs has no end: the searches waiting for it (a cancelled search's
        // replay) start now
        m_pStack->Flow().Discovery().StartQueuedSearch();
    }
    return 0;
}

bool CMainFrame::VoiceAgentConnectRunning() const
{
    return m_pRunningCommand && m_pRunningCommand->id == ID_SERVICE_CONNECT &&
           m_pRunningCommand->target.serviceClass == kVoiceAgentServiceClass;
}

const qxwindow::DeviceCommand* CMainFrame::RunningCommandTarget() const
{
    return m_pRunningCommand ? &m_pRunningCommand->target : nullptr;
}

std::wstring CMainFrame::RunningCommandPath() const
{
    return m_pRunningCommand ? m_pRunningCommand->path : std::wstring();
}

bool CMainFrame::IsDiscoveryRunning()
{
    if (!m_pStack)
        return false;
    const int32_t state = m_pStack->States().GapState();
    return state == GAPSTATE_INQUIRY || state == GAPSTATE_NAME_DISCOVERY;
}

bool CMainFrame::IsServiceSearchRunning()
{
    if (!m_pStack)
        return false;
    const int32_t state = m_pStack->States().SdpState();
    return state == SDPSTATE_QUERY || state == SDPSTATE_CANCELLING;
}

BOOL CMainFrame::OnCopyData(CWnd* sender, COPYDATASTRUCT* data)
{
    if (!data)
        return TRUE;
    // the code is the whole of dwData: a value beyond 32 bits is no code, not its low half
    if (data->dwData != ULONG_PTR(uint32_t(data->dwData))) {
        AppDebugTrace(L"[commands] code 0x%llX dropped (unknown code)\n", static_cast<unsigned long long>(data->dwData));
        return TRUE;
    }
    const uint32_t code = uint32_t(data->dwData);
    // the sender's buffer is read once, into a command of our own
    qxwindow::Command command;
    const qxwindow::ReadResult read = qxwindow::ReadCommand(
        code, static_cast<const uint8_t*>(data->lpData), data->lpData ? size_t(data->cbData) : 0, command);
    if (read != qxwindow::ReadResult::Ok) {
        AppDebugTrace(L"[commands] code %u with %u bytes dropped (%ls)\n", code, unsigned(data->cbData),
                      read == qxwindow::ReadResult::TooShort ? L"too short" : L"unknown code");
        return TRUE;
    }
    AppDebugTrace(L"%ls(Line %d) code %u\n", L"CMainFrame::OnCopyData", __LINE__, code);
    const qxwindow::DeviceCommand& device = command.device;
    const LPARAM self = LPARAM(GetSafeHwnd());
    // every answer of what this sender asks goes to its view, not to the first one registered
    const ShellAsker asker{sender != nullptr, sender ? sender->GetSafeHwnd() : nullptr};
    // the commands that first select their device, and the id each posts then
    struct Selected { uint32_t code; UINT id; LPARAM lParam; };
    const Selected selected[] = {
        {MWCMD_PUT_FILE, ID_PUT_FILE, self},           {MWCMD_PUT_BUSINESS_CARD, ID_PUT_BUSINESS_CARD, self},
        {MWCMD_GET_BUSINESS_CARD, ID_GET_BUSINESS_CARD, self}, {MWCMD_DEVICE_PROPERTIES, ID_DEVICE_PROPERTIES, 0},
        {MWCMD_PRINT_IMAGE, ID_PRINT_IMAGE, 0},        {MWCMD_SEND_IMAGE, ID_SEND_IMAGING, 0},
        {MWCMD_CANCEL_SYNCHRONIZE, ID_CANCEL_SYNC, 0},
    };
    for (const Selected& s : selected) {
        if (s.code == code) {
            PostTargetedCommand(s.id, s.lParam, device, std::wstring(), asker);
            return TRUE;
        }
    }
    switch (code) {
    case MWCMD_DISCOVER_DEVICES:
        m_bVoiceDiscovery = device.serviceClass == kVoiceAgentServiceClass;
        PostAskedCommand(ID_DEVICE_INQUIRY, asker);
        break;
    case MWCMD_CANCEL_DISCOVERY:
        if (IsDiscoveryRunning())
            PostFrameCommand(ID_DEVICE_INQUIRY_CANCEL);
        break;
    case MWCMD_DISCOVER_SERVICES: RequestServiceDiscovery(device, asker); break;
    case MWCMD_CANCEL_SERVICE_DISCOVERY: {
        // the asker's own request kept for the running search's end is dropped: it would run a
        // search nobody waits for
        const bool ownKept = m_pPendingSdpRequest && SameAsker(m_pendingSdpAsker, asker) &&
                             std::memcmp(m_pPendingSdpRequest->address.addr, device.address.addr, 6) == 0;
        if (ownKept) {
            delete std::exchange(m_pPendingSdpRequest, nullptr);
            m_pendingSdpAsker = ShellAsker{};
        }
        // a cancel for a device whose search is not the one running is refused here: the running
        // search goes on unannounced as ended, and the highlight stays on its device
        if (IsServiceSearchRunning() && !m_pStack->States().SearchesServicesOf(device.address)) {
            if (ownKept)
                NotifyShellStatus(SHELLSTATUS_SERVICE_SEARCH_ENDED, nullptr, asker);
            else
                AppDebugTrace(L"[commands] a service-search cancel for another device than the search's: refused\n");
        } else if (PostTargetedCommand(ID_DEVICE_SERVICES_CANCEL, 0, device, std::wstring(), asker)) {
            NotifyShellStatus(SHELLSTATUS_SERVICE_SEARCH_ENDED, nullptr, asker);
        }
        break;
    }
    case MWCMD_PAIR: RequestPairing(device, asker); break;
    case MWCMD_CONNECT_SERVICE: RequestServiceConnect(device, asker); break;
    case MWCMD_DISCONNECT_SERVICE: RequestServiceDisconnect(device, asker); break;
    case MWCMD_DISCOVER_NAMES:
        if (FindCommandDevice(device, asker)) {
            if (IsDiscoveryRunning())
                SendMessageW(WM_COMMAND, ID_DEVICE_INQUIRY_CANCEL, 0);
            PostTargetedCommand(ID_DEVICE_NAME_DISCOVERY, 0, device, std::wstring(), asker);
        }
        break;
    case MWCMD_CONFIGURATION: PostFrameCommand(ID_CONFIGURATION); break;
    case MWCMD_SHELL_FTP_REQUEST: return OnShellFtpRequest(command, sender ? sender->GetSafeHwnd() : nullptr) ? TRUE : FALSE;
    case MWCMD_DELETE_DEVICE: PostTargetedCommand(ID_DEVICE_DELETE, 0, device, std::wstring(), asker); break;
    case MWCMD_SYNCHRONIZE:
        // refused before any selection while a synchronisation runs
        if (m_pStack && m_pStack->SyncRunning())
            Sync().RefuseWhileRunning();
        else
            PostTargetedCommand(ID_SYNC, 0, device, std::wstring(), asker);
        break;
    case MWCMD_REPORT_STACK_STATE: PostFrameCommand(ID_REPORT_STACK_STATE); break;
    case MWCMD_UNHANDLED_20: PostFrameCommand(ID_UNHANDLED_32883); break;
    case MWCMD_OPEN_AUDIO_LINK: PostAudioLinkCommand(ID_OPEN_AUDIO_LINK); break;
    case MWCMD_CLOSE_AUDIO_LINK: PostAudioLinkCommand(ID_CLOSE_AUDIO_LINK); break;
    case MWCMD_CANCEL_FTP_OPERATION: OnShellFtpCancel(sender ? sender->GetSafeHwnd() : nullptr); break;
    case MWCMD_CANCEL_DISCOVERY_NO_NAMES:
        if (IsDiscoveryRunning())
            PostFrameCommand(ID_DEVICE_INQUIRY_CANCEL_NO_NAMES);
        break;
    case MWCMD_PLAYER_METADATA:
        CurrentFrameCalls().playerMetadata(command.metadata.data(), command.metadata.size());
        break;
    case MWCMD_PUSH_FILE_BY_PATH: OnPushFileByPath(device, asker); break;
    case MWCMD_SEND_TO_DEVICE: OnSendToDeviceRequest(command, asker); break;
    case MWCMD_ADDIN_REQUEST: OnAddinRequest(command.addin); break;
    default: break;
    }
    return TRUE;
}

int CMainFrame::SelectCommandTarget(const qxwindow::DeviceCommand& record, ShellAsker asker)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc)
        return 0;
    CDevice* device = doc->FindDevice(record.address);
    if (!device) {
        NotifyShellStatus(SHELLSTATUS_UNKNOWN_DEVICE, nullptr, asker);
        return 0;
    }
    // highlighted in the tree as in the document: the device menu then acts on what it shows
    ShowDeviceInTree(device);
    CDevice* selected = doc->GetSelectedDevice();
    if (!selected)
        return 0;
    CService* service = nullptr;
    switch (record.serviceClass) {
    case 0: break;
    case kVoiceAgentServiceClass: service = selected->FindService(0x1108, CString(record.text.c_str())); break;
    // the snapshot names the two AV remote control roles crosswise; undo that here
    case 0x110E: service = selected->FindService(0x110C, L""); break;
    case 0x110C: service = selected->FindService(0x110E, L""); break;
    default: service = selected->FindService(record.serviceClass, CString(record.text.c_str())); break;
    }
    m_pSelectedService = service;
    return 1;
}

CService* CMainFrame::SelectedService()
{
    // compared by address only: the object may be gone with its device
    CQXExplorerDoc* doc = m_pSelectedService ? GetActiveDoc() : nullptr;
    bool held = false;
    if (doc) {
        std::lock_guard<std::recursive_mutex> guard(doc->Lock());
        POSITION position = nullptr;
        CString key;
        for (bool first = true; !held && (first || position); first = false) {
            CDevice* device = nullptr;
            doc->GetNextDevice(position, device, key);
            for (POSITION s = device ? device->m_services.GetHeadPosition() : nullptr; s && !held;)
                held = device->m_services.GetNext(s) == m_pSelectedService;
        }
    }
    if (!held)
        m_pSelectedService = nullptr;
    return m_pSelectedService;
}

void CMainFrame::ForgetService(const CService* service)
{
    if (service && m_pSelectedService == service)
        m_pSelectedService = nullptr;
}

void CMainFrame::KeepServiceSearch(std::unique_ptr<qxwindow::DeviceCommand> record, ShellAsker asker)
{
    std::unique_ptr<qxwindow::DeviceCommand> replaced(std::exchange(m_pPendingSdpRequest, record.release()));
    const ShellAsker replacedAsker = std::exchange(m_pendingSdpAsker, m_pPendingSdpRequest ? asker : ShellAsker{});
    // the replaced request's view stops waiting, unless it is the view asking again; told once
    // the new one is kept, as the send serves messages, another request among them
    if (replaced && !SameAsker(replacedAsker, asker))
        NotifyShellStatus(SHELLSTATUS_SERVICE_SEARCH_ENDED, nullptr, replacedAsker);
}

bool CMainFrame::RequestServiceDiscovery(const qxwindow::DeviceCommand& record, ShellAsker asker)
{
    delete m_pCurrentSdpRequest;
    m_pCurrentSdpRequest = nullptr;
    if (IsDiscoveryRunning())
        SendMessageW(WM_COMMAND, ID_DEVICE_INQUIRY_CANCEL, 0);
    if (IsServiceSearchRunning()) {
        // the running search's own cancel, whatever is selected; the request is run at that
        // search's end (ReplayServiceSearch), in the place of one kept before
        m_pStack->Flow().Discovery().CancelRunningServiceSearch();
        KeepServiceSearch(std::make_unique<qxwindow::DeviceCommand>(record), asker);
        return true;
    }
    // no search runs: a request kept for one is over
    KeepServiceSearch(nullptr, asker);
    m_pCurrentSdpRequest = new qxwindow::DeviceCommand(record);
    m_nSdpResultCount = 0;
    m_bVoiceServiceDiscovery = record.serviceClass == kVoiceAgentServiceClass;
    if (FindCommandDevice(record, asker))
        return PostTargetedCommand(ID_DEVICE_DISPLAY_SERVICES, 0, record, std::wstring(), asker);
    CString text, caption;
    text.LoadString(IDS_DEVICE_GONE);
    caption.LoadString(IDS_HINT);
    // a request of the shell's view waits in its send for this handler: it is answered first
    AnswerWaitingSender();
    seams::PromptMessageBox(::GetForegroundWindow(), text, caption, MB_TOPMOST);
    NotifyShellStatus(SHELLSTATUS_DEVICE_GONE, nullptr, asker);
    return false;
}

bool CMainFrame::ReplayServiceSearch()
{
    // taken before it runs: what it sends serves messages, a new request that is kept among them
    std::unique_ptr<qxwindow::DeviceCommand> record(std::exchange(m_pPendingSdpRequest, nullptr));
    const ShellAsker asker = std::exchange(m_pendingSdpAsker, ShellAsker{});
    if (!record)
        return false;
    if (IsZeroAddress(record->address)) {
        NotifyShellStatus(SHELLSTATUS_SERVICE_SEARCH_ENDED, nullptr, asker);
        return false;
    }
    return RequestServiceDiscovery(*record, asker);
}

void CMainFrame::RequestPairing(const qxwindow::DeviceCommand& record, const ShellAsker& asker)
{
    const bool forVoiceAgent = record.serviceClass == kVoiceAgentServiceClass;
    if (forVoiceAgent) {
        m_strVoicePairName = CString(record.text.substr(0, 89).c_str());
        m_voicePairAddress = record.address;
        m_bVoicePairing = true;
    }
    if (FindCommandDevice(record, asker)) {
        if (IsDiscoveryRunning())
            SendMessageW(WM_COMMAND, ID_DEVICE_INQUIRY_CANCEL, 0);
        PostTargetedCommand(ID_DEVICE_PAIR, 0, record, std::wstring(), asker);
    } else if (forVoiceAgent) {
        int notify[3] = {0, 0, 0};
        NotifyVoiceAgent(notify, SHELLSTATUS_TRUST_DONE);
    }
}

void CMainFrame::RequestServiceConnect(qxwindow::DeviceCommand record, const ShellAsker& asker)
{
    // the voice agent's connect keeps its class in the posted record: the command runs for the
    // headset service and skips the reminder, and no other command's does (VoiceAgentConnectRunning)
    const bool forVoiceAgent = record.serviceClass == kVoiceAgentServiceClass;
    if (FindCommandDevice(record, asker)) {
        PostTargetedCommand(ID_SERVICE_CONNECT, 0, record, std::wstring(), asker);
    } else if (forVoiceAgent) {
        int notify[5] = {0, 0, 0, 0, 0};
        std::memcpy(reinterpret_cast<uint8_t*>(notify) + VoiceAgentAudioNotify::kAddress, record.address.addr, 6);
        NotifyVoiceAgentAudio(SHELLSTATUS_HEADSET_CONNECTION, notify);
    }
}

void CMainFrame::RequestServiceDisconnect(qxwindow::DeviceCommand record, const ShellAsker& asker)
{
    if (record.serviceClass == kVoiceAgentServiceClass)
        record.serviceClass = 0x1108;
    PostTargetedCommand(ID_SERVICE_DISCONNECT, 0, record, std::wstring(), asker);
}

void CMainFrame::ShowFtpBusy()
{
    CString text, caption;
    text.LoadString(IDS_FTP_BUSY);
    caption.LoadString(IDS_HINT);
    seams::PromptMessageBox(GetSafeHwnd(), text, caption, MB_ICONEXCLAMATION | MB_TOPMOST);
}

bool CMainFrame::ShellFtpRequestOpen()
{
    CFrameFtp* ftp = Ftp();
    return m_bShellRequestOpen || (ftp && ftp->ShellRequest().operation >= 0);
}

bool CMainFrame::OnShellFtpRequest(const qxwindow::Command& command, HWND asker)
{
    // one request at a time, from its arrival to its last step: a second one would be carried
    // out by the first one's connection, on the first one's device
    if (ShellFtpRequestOpen()) {
        AppDebugTrace(L"[commands] shell file-transfer request refused: one is under way\n");
        // answered refused: the view ends what it set for this request (a drop takes its list
        // back off the clipboard, a listing its wait). No "ended" status: the view may be the
        // one whose request is under way, and that status would end its running wait.
        AnswerWaitingSender(FALSE);
        ShowFtpBusy();
        return false;
    }
    ++m_nShellWaitSerial;
    m_bShellRequestOpen = true;
    // its answers go to the view that sent it, not to the first one registered; a sender that
    // names no window is answered where every request was before, at the first view
    m_shellFtpAsker = ShellAsker{asker != nullptr, asker};
    m_shellFtpRequest = command.ftp;
    m_strShellFtpText = CString(command.ftpText.c_str());
    PostMessageW(WM_SHELL_FTP_REQUEST, 0, 0);
    return true;
}

void CMainFrame::EndShellFtpWait()
{
    KillTimer(kShellFtpWaitTimer);
    m_nFtpWaitAttempt = -1;
    m_bShellRequestOpen = false;
}

LRESULT CMainFrame::DispatchShellFtpRequest(WPARAM, LPARAM)
{
    // its view cancelled it before it came here
    if (!m_bShellRequestOpen)
        return 0;
    m_bShellRequestInProgress = false;
    m_nShellFtpOperation = int32_t(m_shellFtpRequest.u32(ShellFtpRequest::kOperation));
    if (m_nShellFtpOperation < 0 || m_nShellFtpOperation > 7 ||
        (m_nShellFtpOperation == 6 && !::IsClipboardFormatAvailable(CF_HDROP))) {
        EndShellFtpWait();
        return 0;
    }
    const std::wstring names =
        m_shellFtpRequest.u32(ShellFtpRequest::kTextAppended) == 1
            ? std::wstring(m_strShellFtpText.GetString())
            : mainwnd::ReadTextField(m_shellFtpRequest.at(ShellFtpRequest::kNames), ShellFtpRequest::kNamesUnits);
    m_pendingFtpRequest = FtpShellRequest{
        mainwnd::ReadTextField(m_shellFtpRequest.at(ShellFtpRequest::kRemotePath), ShellFtpRequest::kRemotePathUnits),
        names, m_nShellFtpOperation, m_shellFtpRequest.u32(ShellFtpRequest::kArgument)};
    StartShellFtpRequest();
    return 0;
}

CService* CMainFrame::ShellFtpService()
{
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc)
        return nullptr;
    _BD_ADDR address;
    std::memcpy(address.addr, m_shellFtpRequest.at(ShellFtpRequest::kAddress), 6);
    CDevice* device = doc->FindDevice(address);
    if (!device)
        return nullptr;
    const CString name(mainwnd::ReadTextField(m_shellFtpRequest.at(ShellFtpRequest::kServiceName),
                                              ShellFtpRequest::kServiceNameUnits)
                           .c_str());
    return device->FindService(m_shellFtpRequest.u16(ShellFtpRequest::kServiceClass), name);
}

int CMainFrame::StartShellFtpRequest()
{
    if (!m_bShellRequestOpen)
        ++m_nShellWaitSerial;
    m_bShellRequestOpen = true;
    // copied here: once the wait has ended, the status's send may take another view's request
    const ShellAsker asker = m_shellFtpAsker;
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc) {
        EndShellFtpWait();
        NotifyShellStatus(SHELLSTATUS_FTP_ENDED, nullptr, asker);
        return 0;
    }
    _BD_ADDR address;
    std::memcpy(address.addr, m_shellFtpRequest.at(ShellFtpRequest::kAddress), 6);
    CDevice* device = doc->FindDevice(address);
    if (!device) {
        EndShellFtpWait();
        NotifyShellStatus(SHELLSTATUS_UNKNOWN_DEVICE, nullptr, asker);
        return 0;
    }
    CService* service = ShellFtpService();
    ShowDeviceInTree(device);
    m_pSelectedService = service;
    if (!service) {
        // the device no longer lists the service: the view stops waiting at once
        EndShellFtpWait();
        NotifyShellStatus(SHELLSTATUS_FTP_ENDED, nullptr, asker);
        return 0;
    }
    // a busy service is waited for from a timer, so that the events that free it are handled
    m_nFtpWaitAttempt = 0;
    ContinueShellFtpWait();
    return m_nFtpWaitAttempt < 0 ? 1 : 0;
}

void CMainFrame::ContinueShellFtpWait()
{
    // the request's own service, whatever is selected meanwhile, and its view, copied before
    // the wait ends
    CService* service = ShellFtpService();
    const ShellAsker asker = m_shellFtpAsker;
    const bool serviceGone = !service;
    CFrameFtp* ftp = Ftp();
    // a connection still being made or ended is waited for too: started then, the request
    // would be dropped without an answer
    const int32_t state = ftp ? ftp->State() : FTPUI_NONE;
    const bool transferBusy = state != FTPUI_NONE && state != FTPUI_IDLE;
    if (serviceGone || (!service->m_bConnected && !transferBusy)) {
        EndShellFtpWait();
        // the front end holds the request from here to its last step
        if (!serviceGone && ftp && ftp->State() == FTPUI_IDLE) {
            AppDebugTrace(L"[commands] shell file-transfer request %d starts\n", m_nShellFtpOperation);
            // the connection's statuses, listing and end are the asker's
            m_ftpConnectionAsker = asker;
            ftp->SetShellRequest(m_pendingFtpRequest);
            ftp->EnterFtpState(FTPUI_CONNECTING, service);
            return;
        }
        // a request that cannot start is answered: the view stops waiting at once
        AppDebugTrace(L"[commands] shell file-transfer request %d cannot start\n", m_nShellFtpOperation);
        NotifyShellStatus(SHELLSTATUS_FTP_ENDED, nullptr, asker);
        return;
    }
    if (m_nFtpWaitAttempt >= kFtpWaitAttempts) {
        EndShellFtpWait();
        // the view stops waiting for the dropped request's answer
        NotifyShellStatus(SHELLSTATUS_FTP_ENDED, nullptr, asker);
        ShowFtpBusy();
        return;
    }
    // 100 ms after the first attempt, 1 ms less after each following one
    m_ftpWaitDue = seams::NowMs() + uint64_t(kFtpWaitFirstDelayMs - m_nFtpWaitAttempt);
    ++m_nFtpWaitAttempt;
    SetTimer(kShellFtpWaitTimer, 1, nullptr);
}

void CMainFrame::OnTimer(UINT_PTR id)
{
    if (id == kShellFtpWaitTimer) {
        if (m_nFtpWaitAttempt >= 0 && seams::NowMs() >= m_ftpWaitDue)
            ContinueShellFtpWait();
        return;
    }
    if (id == kSnapshotTimer) {
        if (!m_bSnapshotDeferred)
            KillTimer(kSnapshotTimer);
        else if (seams::NowMs() >= m_snapshotDue)
            BroadcastDeviceSnapshot();
        return;
    }
    CFrameWnd::OnTimer(id);
}

void CMainFrame::OnPushFileByPath(const qxwindow::DeviceCommand& record, const ShellAsker& asker)
{
    // the file travels with the command: a second request before it runs sends its own file
    PostTargetedCommand(ID_PUSH_FILE_BY_PATH, LPARAM(GetSafeHwnd()), record, record.text, asker);
}

void CMainFrame::OnSendToDeviceRequest(const qxwindow::Command& command, const ShellAsker& asker)
{
    qxwindow::DeviceCommand target;
    target.address = command.sendAddress;
    target.serviceClass = 0x1105;
    PostTargetedCommand(ID_SEND_TO_DEVICE, LPARAM(GetSafeHwnd()), target, command.sendPath, asker);
}

void CMainFrame::OnAddinRequest(const AddinRequest& request)
{
    const int32_t kind = int32_t(request.u32(AddinRequest::kRequest));
    if (kind != ADDIN_PUSH_ITEM && kind != ADDIN_SYNCHRONIZE)
        return;
    PostKeyed(GetSafeHwnd(), WM_ADDIN_REQUEST, m_addinRequests, m_nextAddinKey, request);
}

LRESULT CMainFrame::OnAddinRequestPosted(WPARAM key, LPARAM)
{
    AddinRequest request{};
    if (!TakeKeyed(m_addinRequests, key, request))
        return 0;
    const UINT id =
        int32_t(request.u32(AddinRequest::kRequest)) == ADDIN_PUSH_ITEM ? ID_ADDIN_PUSH_ITEM : ID_ADDIN_SYNCHRONIZE;
    // a request that comes inside this one (the chooser's loop) runs with its own, and gives
    // this one back
    const AddinRequest* outer = std::exchange(m_pRunningAddin, &request);
    SendMessageW(WM_COMMAND, id, LPARAM(GetSafeHwnd()));
    m_pRunningAddin = outer;
    return 0;
}

namespace {

// The add-in's window owns the chooser only when it is a window; the number came from another
// process and is never used as anything else.
HWND ChooserOwner(const AddinRequest& request)
{
    const HWND window = HWND(uintptr_t(request.u32(AddinRequest::kOwnerWindow)));
    return window && ::IsWindow(window) ? window : nullptr;
}

// The PimLink item type of the add-in's Outlook folder type (0 mail, 1 calendar, 2 contacts,
// 5 notes); 0 for any other folder.
uint32_t AddinFolderItemType(int32_t folderType)
{
    switch (folderType) {
    case 0: return ITEM_INBOX;
    case 1: return ITEM_CALENDAR;
    case 2: return ITEM_CONTACTS;
    case 5: return ITEM_NOTES;
    default: return 0;
    }
}

} // namespace

void CMainFrame::OnAddinPushItem()
{
    if (!m_pRunningAddin)
        return;
    const AddinRequest request = *m_pRunningAddin;
    // a busy push is the front end's to refuse, in words: the frame's push state lags behind it
    const uint8_t* id = request.at(AddinRequest::kEntryId);
    const std::string entryId(reinterpret_cast<const char*>(id),
                              strnlen(reinterpret_cast<const char*>(id), AddinRequest::kEntryIdBytes));
    const HWND owner = ChooserOwner(request);
    // the push is open from here: the chooser runs inside it
    CurrentFrameCalls().pushContact(entryId, [this, owner](_BD_ADDR& address) {
        if (!CurrentFrameCalls().chooseDevice(owner, address) || IsZeroAddress(address))
            return false;
        CQXExplorerDoc* doc = GetActiveDoc();
        return doc && doc->FindDevice(address);
    });
}

void CMainFrame::OnAddinSynchronize()
{
    if (!m_pRunningAddin)
        return;
    const AddinRequest request = *m_pRunningAddin;
    if (m_pStack && m_pStack->SyncRunning()) {
        Sync().RefuseWhileRunning();
        return;
    }
    // the folder's items with Outlook for this session only: the user's saved favourite stores,
    // which phone-started sessions use, are never rewritten for it
    const uint32_t itemType = AddinFolderItemType(int32_t(request.u32(AddinRequest::kItemType)));
    if (!itemType) {
        AppDebugTrace(L"[commands] add-in synchronisation: a folder of no synchronised kind; nothing asked\n");
        return;
    }
    _BD_ADDR address{};
    if (!CurrentFrameCalls().chooseDevice(ChooserOwner(request), address) || IsZeroAddress(address))
        return;
    CurrentFrameCalls().startClientSync(address, itemType);
}

LRESULT CMainFrame::OnQueryDevice(WPARAM, LPARAM mode)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    if (!doc)
        return 0;
    if (mode == QUERYDEVICE_COUNT)
        return LRESULT(qxwindow::CountQueryDevices(*doc));
    HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, kQueryDeviceMappingName);
    if (!mapping)
        return 0;
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (view) {
        // never past the mapped view, whatever the other side counted
        MEMORY_BASIC_INFORMATION info = {};
        const size_t capacity = ::VirtualQuery(view, &info, sizeof info) ? size_t(info.RegionSize) : 0;
        const size_t written = qxwindow::WriteQueryDevices(*doc, static_cast<uint8_t*>(view), capacity);
        AppDebugTrace(L"[commands] DataMap: %u records in %u bytes\n", unsigned(written), unsigned(capacity));
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(mapping);
    return 0;
}

LRESULT CMainFrame::OnRegisterWnd(WPARAM wParam, LPARAM kind)
{
    const HWND window = HWND(wParam);
    switch (kind) {
    case REGWND_SHELL_VIEW: {
        {
            MutexHold views(m_hViewListMutex);
            // the front ends ask for a live view at each use (GetRegisteredClientWindow)
            m_shellViews.push_back(window);
            MutexHold clients(m_hClientSetMutex);
            m_clientWindows[window] = 1;
        }
        SendInboxPath();
        BroadcastDeviceSnapshot();
        break;
    }
    case REGWND_VOICE_AGENT: m_hVoiceAgent = window; break;
    case REGWND_VOICE_AGENT_GONE: m_hVoiceAgent = nullptr; break;
    case REGWND_VOICE_AGENT_AUDIO: m_hVoiceAgentAudio = window; break;
    case REGWND_VOICE_AGENT_AUDIO_GONE: m_hVoiceAgentAudio = nullptr; break;
    default: {
        MutexHold views(m_hViewListMutex);
        const auto it = std::find(m_shellViews.begin(), m_shellViews.end(), window);
        if (it != m_shellViews.end())
            m_shellViews.erase(it);
        if (std::find(m_shellViews.begin(), m_shellViews.end(), window) == m_shellViews.end())
            ForgetAsker(window);
        if (window) {
            MutexHold clients(m_hClientSetMutex);
            m_clientWindows.erase(window);
        }
        break;
    }
    }
    return 1;
}

HWND CMainFrame::GetRegisteredClientWindow()
{
    MutexHold clients(m_hClientSetMutex);
    for (auto entry = m_clientWindows.begin(); entry != m_clientWindows.end();) {
        if (::IsWindow(entry->first))
            return entry->first;
        // gone without unregistering; a new window may come with the same handle
        entry = m_clientWindows.erase(entry);
    }
    return nullptr;
}

void CMainFrame::SetPopupRequest(const wchar_t* title, int code, int parameter)
{
    std::lock_guard<std::mutex> guard(m_popupLock);
    m_bPopupPending = true;
    m_nPopupCode = code;
    m_nPopupParameter = parameter;
    wcsncpy(m_popupTitle, title ? title : L"", 63);
    m_popupTitle[63] = 0;
}

bool CMainFrame::TakePopupRequest(wchar_t title[64], int* code, int* parameter)
{
    std::lock_guard<std::mutex> guard(m_popupLock);
    if (!m_bPopupPending)
        return false;
    *code = m_nPopupCode;
    *parameter = m_nPopupParameter;
    wcsncpy(title, m_popupTitle[0] ? m_popupTitle : m_strNotifyTitle.GetString(), 63);
    title[63] = 0;
    m_bPopupPending = false;
    return true;
}

void CMainFrame::PostPopupNotification(const CString* text, int code, const wchar_t* title)
{
    if (text)
        m_strPopupText = *text;
    SetPopupRequest(title, code, text ? 1 : 0);
    auto payload = std::make_unique<qxroles::Posted<PopupRequest>>(
        PopupRequest{code, CString(title ? title : L""), text ? *text : CString()});
    qxroles::PostToOwner(qxroles::OwnerWindow(GetSafeHwnd()), regmsg::Id::QXWM_APP_DOPOPUP_NOTIFICATION, WPARAM(code),
                         std::move(payload));
}

void CMainFrame::UpdateMainTitle(const CString&)
{
    // the other programs find the window by this title alone
    SetWindowTextW(kMainWindowTitle);
}
