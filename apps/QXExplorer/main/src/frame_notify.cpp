// What the main window tells the shell view and the voice agent: the device snapshot, status
// codes, the remote folder listing, the inbox path and a failed browse. Every send is bounded in
// time: a peer that stops answering never holds the GUI thread. A view's request is answered at
// the view that sent it; what no view asked for goes to the first registered view.
#include "main_frame.h"

#include "btcoreapi/app_debug.h"
#include "frame_stack.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_service_tables.h"
#include "qx_settings.h"
#include "qx_texts.h"
#include "seams/clock.h"
#include "seams/prompt.h"
#include "window/device_snapshot.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Long enough for a busy Explorer, short enough that a hung one is noticed.
enum : UINT { kPeerSendTimeoutMs = 5000 };

class ViewListHold {
public:
    explicit ViewListHold(HANDLE mutex) : mutex_(mutex) { ::WaitForSingleObject(mutex_, INFINITE); }
    ~ViewListHold() { ::ReleaseMutex(mutex_); }
    ViewListHold(const ViewListHold&) = delete;
    ViewListHold& operator=(const ViewListHold&) = delete;

private:
    HANDLE mutex_;
};

// The registered window, else the one found by title (kept for later sends).
HWND VoiceWindow(HWND& held, const wchar_t* title)
{
    if (!held)
        held = ::FindWindowW(nullptr, title);
    return held;
}

// The voice agent's window as the view-list mutex guards it. The mutex is given back before
// the caller sends: the agent's answer, or a message served while the send waits, may need it.
HWND HeldVoiceWindow(HANDLE mutex, HWND& held, const wchar_t* title)
{
    ViewListHold hold(mutex);
    return VoiceWindow(held, title);
}

} // namespace

bool CMainFrame::SendCopyData(HWND target, uint32_t code, const void* data, size_t size, LRESULT* reply)
{
    if (!target)
        return false;
    COPYDATASTRUCT cds = {};
    cds.dwData = code;
    cds.cbData = DWORD(size);
    cds.lpData = size ? const_cast<void*>(data) : nullptr;
    DWORD_PTR result = 0;
    // messages sent back to this window meanwhile are served while the send waits
    const LRESULT sent = ::SendMessageTimeoutW(target, WM_COPYDATA, WPARAM(GetSafeHwnd()), LPARAM(&cds),
                                               SMTO_NORMAL | SMTO_ABORTIFHUNG, kPeerSendTimeoutMs, &result);
    if (!sent) {
        AppDebugTrace(L"[notify] WM_COPYDATA %u to %p failed (%u)\n", code, static_cast<void*>(target),
                      unsigned(::GetLastError()));
        return false;
    }
    if (reply)
        *reply = LRESULT(result);
    return true;
}

void CMainFrame::PruneGoneViews()
{
    // a view's Explorer may end without unregistering: its entries go, and so does its part as
    // an asker, as if it had unregistered (a later window may come with its handle)
    for (auto view = m_shellViews.begin(); view != m_shellViews.end();) {
        if (::IsWindow(*view)) {
            ++view;
            continue;
        }
        const HWND gone = *view;
        view = m_shellViews.erase(view);
        ForgetAsker(gone);
    }
}

HWND CMainFrame::GetShellViewWindow()
{
    ViewListHold hold(m_hViewListMutex);
    PruneGoneViews();
    return m_shellViews.empty() ? nullptr : m_shellViews.front();
}

HWND CMainFrame::AnswerView(const ShellAsker& asker)
{
    if (!asker.byView)
        return GetShellViewWindow();
    ViewListHold hold(m_hViewListMutex);
    PruneGoneViews();
    const bool registered = asker.view && ::IsWindow(asker.view) &&
                            std::find(m_shellViews.begin(), m_shellViews.end(), asker.view) != m_shellViews.end();
    return registered ? asker.view : nullptr;
}

void CMainFrame::ForgetAsker(HWND view)
{
    // a later window may come with the same handle: it never hears the gone view's answers
    auto forget = [view](ShellAsker& asker) {
        if (asker.view == view)
            asker.view = nullptr;
    };
    for (ShellAsker* asker : {&m_shellFtpAsker, &m_ftpConnectionAsker, &m_pendingSdpAsker, &m_imagingAsker})
        forget(*asker);
    for (auto& held : m_heldAskers)
        forget(held.second);
    for (auto& posted : m_targetedCommands)
        forget(posted.second.asker);
}

void CMainFrame::SendDeviceSnapshot(HWND target)
{
    if (!target) {
        CString text, caption;
        text.LoadString(IDS_CANT_SEND_COPYDATA);
        caption.LoadString(IDS_HINT);
        seams::PromptMessageBox(GetSafeHwnd(), text, caption, MB_TOPMOST);
        return;
    }
    qxwindow::SnapshotSource source;
    source.document = GetActiveDoc();
    source.deviceFilter = QXSettings().GetDeviceFilter();
    source.avRemoteControlText = QXLoadString(IDS_SVC_AV_REMOTE);
    source.avrcpTargetText.LoadString(IDS_AVRCP_TARGET);
    qxwindow::LocalAdapterSnapshot local;
    if (m_pStack && m_pStack->States().LocalDeviceInfo()) {
        local.device = &m_pStack->LocalDevice();
        local.connected = m_pStack->BringUpAdapter().NumLinks() > 0;
        CPrefLocalDevice* page = QXSettings().GetLocalDevicePage();
        local.classOfDevice = page ? page->m_nClassOfDevice : 0;
        local.state = uint32_t(m_pStack->States().DeviceState());
        local.addressText = QXSettings().GetLocalDeviceAddress();
        local.name = QXSettings().GetLocalDeviceName();
        source.local = &local;
    }
    // a send that waits serves messages sent meanwhile, which may ask for a snapshot of their own
    std::vector<uint8_t> nested;
    std::vector<uint8_t>& snapshot = m_bSnapshotBufferBusy ? nested : m_snapshotBuffer;
    const bool outer = !m_bSnapshotBufferBusy;
    m_bSnapshotBufferBusy = true;
    qxwindow::BuildDeviceSnapshot(source, snapshot);
    SendCopyData(target, MWNOTIFY_DEVICE_SNAPSHOT, snapshot.data(), snapshot.size());
    if (outer)
        m_bSnapshotBufferBusy = false;
}

bool CMainFrame::IsFoundStatus(int code)
{
    return code == SHELLSTATUS_DEVICE_FOUND || code == SHELLSTATUS_SERVICE_FOUND || code == SHELLSTATUS_NAME_RESOLVED;
}

uint32_t CMainFrame::SnapshotDelayMs() const
{
    return kSnapshotDelayMs + uint32_t(m_snapshotBuffer.size() / kSnapshotBytesPerExtraMs);
}

void CMainFrame::DeferDeviceSnapshot()
{
    if (m_bSnapshotDeferred)
        return;
    m_bSnapshotDeferred = true;
    const uint32_t delay = SnapshotDelayMs();
    m_snapshotDue = seams::NowMs() + delay;
    SetTimer(kSnapshotTimer, delay, nullptr);
}

void CMainFrame::BroadcastDeviceSnapshot()
{
    // this one tells what a deferred one would
    if (m_bSnapshotDeferred) {
        m_bSnapshotDeferred = false;
        KillTimer(kSnapshotTimer);
    }
    if (HWND view = GetShellViewWindow())
        SendDeviceSnapshot(view);
    if (HWND agent = HeldVoiceWindow(m_hViewListMutex, m_hVoiceAgent, kVoiceAgentWindowTitle))
        SendDeviceSnapshot(agent);
    NotifyListeners(nullptr);
}

void CMainFrame::SendShellStatus(HWND view, int code)
{
    ShellStatusCode status;
    status.setU32(ShellStatusCode::kCode, uint32_t(code));
    SendCopyData(view, MWNOTIFY_STATUS, status.raw, sizeof status.raw);
}

void CMainFrame::NotifyShellStatus(int code, const int* args, ShellAsker asker)
{
    // the view has the devices as they are before it hears of another step
    if (m_bSnapshotDeferred && !IsFoundStatus(code))
        BroadcastDeviceSnapshot();
    if (HWND view = AnswerView(asker))
        SendShellStatus(view, code);
    int record[3] = {};
    if (args)
        std::memcpy(record, args, sizeof record);
    NotifyVoiceAgent(args ? record : nullptr, code);
}

void CMainFrame::NotifyShellViews(int code, const std::vector<ShellAsker>& askers)
{
    if (m_bSnapshotDeferred && !IsFoundStatus(code))
        BroadcastDeviceSnapshot();
    // each view is found before any is sent to: a send serves messages, a view's going among them
    std::vector<HWND> views;
    for (const ShellAsker& asker : askers) {
        const HWND view = AnswerView(asker);
        if (view && std::find(views.begin(), views.end(), view) == views.end())
            views.push_back(view);
    }
    for (const HWND view : views)
        SendShellStatus(view, code);
    NotifyVoiceAgent(nullptr, code);
}

LRESULT CMainFrame::NotifyVoiceAgent(int* record, int code)
{
    if (code == SHELLSTATUS_DISCOVERY_ENDED && !record)
        return 0;
    if (code == SHELLSTATUS_TRUST_DONE) {
        if (!record)
            return 0;
        // the window-message interface sets these under the view-list mutex
        ViewListHold hold(m_hViewListMutex);
        m_bVoicePairing = false;
        m_voicePairAddress = _BD_ADDR{};
        m_strVoicePairName.Empty();
    }
    int local[3] = {0, 1, 0};
    if (!record)
        record = local;
    record[0] = code;
    VoiceAgentNotify notify;
    for (int i = 0; i < 3; ++i)
        notify.setU32(size_t(i) * 4, uint32_t(record[i]));
    LRESULT reply = 0;
    if (HWND agent = HeldVoiceWindow(m_hViewListMutex, m_hVoiceAgent, kVoiceAgentWindowTitle))
        SendCopyData(agent, MWNOTIFY_STATUS, notify.raw, sizeof notify.raw, &reply);
    return reply;
}

void CMainFrame::NotifyVoiceAgentAudio(int code, int* record)
{
    int local[5] = {};
    if (!record)
        record = local;
    record[0] = code;
    VoiceAgentAudioNotify notify;
    std::memcpy(notify.raw, record, sizeof notify.raw);
    notify.setU32(VoiceAgentAudioNotify::kCode, uint32_t(code));
    notify.setU16(VoiceAgentAudioNotify::kZero, 0);
    if (HWND audio = VoiceWindow(m_hVoiceAgentAudio, kVoiceAgentAudioWindowTitle))
        SendCopyData(audio, MWNOTIFY_STATUS, notify.raw, sizeof notify.raw);
}

void CMainFrame::SendFolderListing(const std::vector<FolderEntry>& folder)
{
    HWND view = AnswerView(m_ftpConnectionAsker);
    if (!view)
        return;
    std::vector<uint8_t> bytes(folder.size() * sizeof(ShellFileEntry), 0);
    uint8_t* p = bytes.data();
    for (const FolderEntry& entry : folder) {
        using E = ShellFileEntry;
        bytes::WriteLE32(p + E::kAttributes, entry.attributes);
        mainwnd::WriteTextField(p + E::kName, E::kNameUnits,
                                std::wstring_view(entry.name.GetString(), size_t(entry.name.GetLength())));
        bytes::WriteLE32(p + E::kIsFolder, (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0);
        bytes::WriteLE32(p + E::kDate, entry.date);
        bytes::WriteLE32(p + E::kTime, entry.time);
        bytes::WriteLE32(p + E::kSize, entry.size);
        p += sizeof(E);
    }
    SendCopyData(view, MWNOTIFY_FOLDER_LISTING, bytes.data(), bytes.size());
}

void CMainFrame::SendInboxPath()
{
    if (!IsServerServiceOffered(0x1105))
        return;
    HWND view = GetShellViewWindow();
    if (!view)
        return;
    const CString inbox = QXSettings().GetObjectPushInbox();
    SendCopyData(view, MWNOTIFY_INBOX_PATH, inbox.GetString(), (size_t(inbox.GetLength()) + 1) * 2);
}

void CMainFrame::GUI_FTPNotifyBrowseFail(CString path)
{
    // where the connection's statuses went: its asking view, else the first view (the menu)
    HWND client = AnswerView(m_ftpConnectionAsker);
    AppDebugTrace(L"%ls handle = %p\n", L"CMainFrame::GUI_FTPNotifyBrowseFail", static_cast<void*>(client));
    if (client)
        SendCopyData(client, MWNOTIFY_BROWSE_FAILED, path.GetString(), (size_t(path.GetLength()) + 1) * 2);
}

void CMainFrame::OnReportStackState()
{
    const bool up = m_pStack && m_pStack->BringUp().StackUp();
    const int code = up ? SHELLSTATUS_STACK_UP : SHELLSTATUS_STACK_DOWN;
    NotifyShellStatus(code, nullptr);
    // the voice agent hears the answer a second time, straight
    VoiceAgentNotify notify;
    notify.clear();
    notify.setU32(VoiceAgentNotify::kCode, uint32_t(code));
    notify.setU32(VoiceAgentNotify::kFirst, 1);
    if (HWND agent = HeldVoiceWindow(m_hViewListMutex, m_hVoiceAgent, kVoiceAgentWindowTitle))
        SendCopyData(agent, MWNOTIFY_STATUS, notify.raw, sizeof notify.raw);
}
