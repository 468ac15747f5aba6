// The frame's synchronisation messages and commands: the logic is CSyncFrame's (transfers/),
// served here by the frame, its progress dialog and the sync library's session.
#include "main_frame.h"

#include "frame_calls.h"
#include "frame_stack.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "roles/owner_messages.h"
#include "sender_answer.h"
#include "seams/prompt.h"
#include "shell_ids.h"
#include "transfers/sync_frame.h"
#include "transfers/transfer_texts.h"

#include <cstring>

// named: CMainFrame::FrameSync, which has linkage, holds the host
namespace framesync {

class FrameSyncHost : public SyncFrameHost {
public:
    explicit FrameSyncHost(CMainFrame& frame) : frame_(frame) {}

    bool HasDocument() override { return GetActiveDoc() != nullptr; }
    CDevice* FindDevice(const _BD_ADDR& address) override
    {
        CQXExplorerDoc* doc = GetActiveDoc();
        return doc ? doc->FindDevice(address) : nullptr;
    }
    void BroadcastDeviceSnapshot() override { frame_.BroadcastDeviceSnapshot(); }
    void SaveDocument() override
    {
        if (CQXExplorerDoc* doc = GetActiveDoc())
            doc->SaveModified();
    }
    void SetLocalSyncServiceConnected(CDevice* device, bool connected) override
    {
        if (frame_.Stack())
            frame_.Stack()->States().SetLocalServiceConnected(device, 0x1104, connected);
    }
    bool HasProgress() override { return frame_.m_pSyncProgress && frame_.m_pSyncProgress->GetSafeHwnd(); }
    void ShowProgress() override { frame_.m_pSyncProgress->ShowForSync(); }
    void HideProgress() override
    {
        frame_.m_pSyncProgress->ResetStatus();
        frame_.m_pSyncProgress->ShowWindow(SW_HIDE);
    }
    void ProgressStatus(int32_t code) override { frame_.m_pSyncProgress->SetSyncStatus(int(code)); }
    bool HasSession() override { return frame_.m_pSync != nullptr; }
    void SetRemoteAddress(const _BD_ADDR& address) override { frame_.m_pSync->SetRemoteAddress(address); }
    bool StartClientSync(uint32_t itemTypes) override { return frame_.m_pSync->ClientRequest(itemTypes); }
    bool SetCancelFlag(Side side) override { return frame_.m_pSync->SetCancelFlagOf(int(side)); }
    void ForceDisconnect(Side side) override { frame_.m_pSync->ForceDisconnectOf(int(side)); }
    int TakeRefusedItems() override { return frame_.m_pSync->TakeRefusedItems(); }
    int ClientOutcome() override { return frame_.m_pSync->ClientOutcome(); }
    void ClickOutlookPrompt() override
    {
        if (frame_.Stack())
            frame_.Stack()->DiscoveryHost().ClickOutlookPrompt();
    }
    void Tell(unsigned textId) override { Hint(TransferText(textId).c_str()); }
    void TellCount(unsigned textId, int count) override
    {
        CString text;
        text.Format(TransferText(textId).c_str(), count);
        Hint(text);
    }
    CService* SelectedListService() override
    {
        // the selection of the service list view, when the list pane shows it
        return frame_.Stack() && frame_.Stack()->DiscoveryHost().ListShowsServices() ? frame_.SelectedService()
                                                                                      : nullptr;
    }
    long& RunningFlag() override { return frame_.m_bSyncRunning; }

private:
    void Hint(const wchar_t* text)
    {
        AnswerWaitingSender();
        CString caption;
        caption.LoadString(IDS_HINT);
        seams::PromptMessageBox(frame_.GetSafeHwnd(), text, caption, MB_ICONEXCLAMATION | MB_TOPMOST);
    }

    CMainFrame& frame_;
};

// The remote address of the glue's device record: borrowed during its send, never an address
// taken from the message itself (any process may send a made-up value).
bool SyncRecordAddress(WPARAM wParam, LPARAM lParam, _BD_ADDR& address)
{
    for (uintptr_t key : {uintptr_t(lParam), uintptr_t(wParam)}) {
        size_t size = 0;
        const void* record = qxroles::BorrowSent(key, &size);
        if (record && size >= sizeof address.addr) {
            memcpy(address.addr, record, sizeof address.addr);
            return true;
        }
    }
    return false;
}

} // namespace framesync

struct CMainFrame::FrameSync {
    explicit FrameSync(CMainFrame& frame) : host(frame), sync(host) {}
    framesync::FrameSyncHost host;
    CSyncFrame sync;
};

CSyncFrame& CMainFrame::Sync()
{
    if (!m_pSyncFrame)
        m_pSyncFrame = std::make_shared<FrameSync>(*this);
    return m_pSyncFrame->sync;
}

int CMainFrame::SetSyncServiceConnected(const _BD_ADDR* address, int connected)
{
    return Sync().SetSyncServiceConnected(address, connected);
}

LRESULT CMainFrame::OnSyncResponderConnected(WPARAM wParam, LPARAM lParam)
{
    _BD_ADDR address{};
    return Sync().OnSyncResponderConnected(framesync::SyncRecordAddress(wParam, lParam, address) ? &address : nullptr);
}

LRESULT CMainFrame::OnSyncResponderDisconnected(WPARAM wParam, LPARAM lParam)
{
    _BD_ADDR address{};
    return Sync().OnSyncResponderDisconnected(framesync::SyncRecordAddress(wParam, lParam, address) ? &address : nullptr);
}

LRESULT CMainFrame::OnSyncResponderServerConnected(WPARAM wParam, LPARAM lParam)
{
    _BD_ADDR address{};
    return Sync().OnSyncResponderServerConnected(framesync::SyncRecordAddress(wParam, lParam, address) ? &address : nullptr);
}

LRESULT CMainFrame::OnSyncResponderServerDisconnected(WPARAM wParam, LPARAM lParam)
{
    _BD_ADDR address{};
    return Sync().OnSyncResponderServerDisconnected(framesync::SyncRecordAddress(wParam, lParam, address) ? &address : nullptr);
}

LRESULT CMainFrame::OnSyncResponderStatus(WPARAM wParam, LPARAM) { return Sync().OnSyncResponderStatus(wParam); }

void CMainFrame::OnCmdSync() { Sync().OnCmdSync(); }

void CMainFrame::OnCmdCancelSync()
{
    // the shell's Cancel names its device; the progress window's is the running session's, also
    // when it comes inside another command's modal step (whose device is not the session's)
    const qxwindow::DeviceCommand* target = RunningCommandTarget();
    const bool shellCancel = m_pRunningCommand && m_pRunningCommand->id == ID_CANCEL_SYNC;
    Sync().OnCmdCancelSync(shellCancel && target ? &target->address : nullptr);
}

void CMainFrame::HideSyncProgress()
{
    if (m_pSyncProgress && m_pSyncProgress->GetSafeHwnd()) {
        m_pSyncProgress->ResetStatus();
        m_pSyncProgress->ShowWindow(SW_HIDE);
    }
    // the end of a synchronisation may be lost with the adapter: the next "Sync..." must not be
    // refused as running
    m_bSyncRunning = 0;
}
