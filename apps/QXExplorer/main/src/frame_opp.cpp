// The frame's object-push commands and messages: the logic is COppFrame's (transfers/), served
// here by the frame, the object-push front end and the device states.
#include "main_frame.h"

#include "frame_stack.h"
#include "btcoreapi/app_debug.h"
#include "ftp_progress_dlg.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "qx_texts.h"
#include "seams/prompt.h"
#include "transfers/opp_frame.h"
#include "transfers/transfer_texts.h"
#include "window/command_reader.h"

#include "objectpush/op_manager.h"
#include "objectpush/op_profile.h"

// named: CMainFrame::FrameOpp, which has linkage, holds the host
namespace frameopp {

// The progress window of a push: window 360 of the object-push kind, its cancel to the frame.
class OppProgressDialog : public OppProgressWindow {
public:
    OppProgressDialog(HWND owner, CWnd* frame)
        : dialog_(owner ? CWnd::FromHandle(owner) : nullptr, CDlgFtpProgress::ObjectPush, frame)
    {
    }
    bool Create()
    {
        if (!dialog_.CreateModeless())
            return false;
        dialog_.ShowWindow(SW_SHOW);
        return true;
    }
    ~OppProgressDialog() override
    {
        if (dialog_.GetSafeHwnd())
            dialog_.DestroyWindow();
    }
    void HideCancel() override
    {
        if (CWnd* cancel = dialog_.GetDlgItem(IDCANCEL))
            cancel->ShowWindow(SW_HIDE);
    }
    void SetText(const std::wstring& text) override { dialog_.SetText(text.c_str()); }
    void SetRange(uint32_t maximum) override { dialog_.SetRange(maximum); }
    void SetPos(uint32_t position) override { dialog_.SetPos(position); }
    void UpdateSpeed(uint32_t bytes) override { dialog_.UpdateSpeed(bytes); }

private:
    CDlgFtpProgress dialog_;
};

class FrameOppHost : public OppFrameHost {
public:
    explicit FrameOppHost(CMainFrame& frame) : frame_(frame) {}

    CQXPushObjectProfile* Profile() { return frame_.Stack() ? frame_.Stack()->ObjectPush() : nullptr; }
    bool HasProfile() override { return Profile() != nullptr; }
    void CreateProfile() override
    {
        if (frame_.Stack())
            frame_.Stack()->StartObjectPush();
    }
    HRESULT ExchangeVCard(CDevice* device) override
    {
        return Profile() ? Profile()->ExchangeVCardWithDevice(device) : E_POINTER;
    }
    HRESULT SendToDevice(CDevice* device, bool card) override
    {
        return Profile() ? Profile()->SendFileToDevice(device, card ? TRUE : FALSE) : E_POINTER;
    }
    HRESULT SendPath(CDevice* device, const std::wstring& path) override
    {
        return Profile() ? Profile()->SendFileToDevice(device, path) : E_POINTER;
    }
    HRESULT SendDirectly(CDevice* device, const std::wstring& path) override
    {
        return Profile() ? Profile()->SendFileDirectly(device, path) : E_POINTER;
    }
    // Nothing to move: the front end's dialogs take the first registered shell view window as
    // their owner when they open (OpHost::ClientWindow, through the lookup that
    // InstallTransferDialogs installs), and the profile's window stays the frame, which its
    // posted messages must reach.
    void AimProfileAtShellView() override {}
    uint32_t ClientOperation() override { return Profile() ? Profile()->ClientOperation() : 0; }
    void AbortActiveTransfer() override
    {
        if (CQXPushObjectProfile* profile = Profile())
            profile->CancelClientOperation();
    }
    std::wstring LastFile() override { return Profile() ? Profile()->GetLastFileName() : std::wstring(); }
    std::wstring LastError() override { return Profile() ? Profile()->GetLastErrorText() : std::wstring(); }
    bool ServerPeer(_BD_ADDR& address) override
    {
        CQXPushObjectProfile* profile = Profile();
        return profile && profile->Manager() && SUCCEEDED(profile->Manager()->GetServerBDAddress(address.addr));
    }
    OppCommandSettings Settings() override
    {
        CQXSettings& settings = QXSettings();
        OppCommandSettings s;
        s.present = settings.GetObjectPushPage() != nullptr;
        s.allowPush = settings.IsObjectPushAllowed() != 0;
        s.outlook = settings.IsOutlookVCardEnabled() != 0;
        s.outlookExpress = settings.IsOutlookExpressVCardEnabled() != 0;
        return s;
    }
    CDevice* SelectedDevice() override { return frame_.GetSelectedDevice(); }
    // the send-to request's device and file are those of the command now running (none from the
    // menu)
    CDevice* SendToTarget() override
    {
        const qxwindow::DeviceCommand* target = frame_.RunningCommandTarget();
        return !target ? nullptr : FindDevice(target->address);
    }
    void SelectSendToTarget() override
    {
        if (const qxwindow::DeviceCommand* target = frame_.RunningCommandTarget())
            frame_.SelectCommandTarget(*target);
    }
    std::wstring KeptPath() override { return frame_.RunningCommandPath(); }
    bool HasDocument() override { return GetActiveDoc() != nullptr; }
    CDevice* FindDevice(const _BD_ADDR& address) override
    {
        CQXExplorerDoc* doc = GetActiveDoc();
        return doc ? doc->FindDevice(address) : nullptr;
    }
    void OppActivity(int32_t event, CDevice* device) override
    {
        if (!frame_.Stack())
            return;
        const int32_t state = event == 2 ? OPPSTATE_CONNECTED : event == 3 ? OPPSTATE_TRANSFER : OPPSTATE_IDLE;
        frame_.Stack()->States().EnterOppState(event, state, device);
    }
    void SetTrayIcon(bool connected) override
    {
        if (frame_.m_trayIcon.GetSafeHwnd())
            frame_.m_trayIcon.SetIcon(WORD(connected ? IDI_LOCAL_CONNECTED : IDI_LOCAL_IDLE), TRUE);
    }
    void EnterRemoteDeviceState(CDevice* device, bool connected) override
    {
        frame_.EnterRemoteDeviceState(device, connected ? int32_t(DEVICESTATE_CONNECTED) : int32_t(DEVICESTATE_DISCONNECTED), true);
    }
    void SetLocalPushServiceConnected(CDevice* device, bool connected) override
    {
        if (frame_.Stack())
            frame_.Stack()->States().SetLocalServiceConnected(device, 0x1105, connected);
    }
    void ServiceChanged(CService* service) override
    {
        if (CQXExplorerDoc* doc = GetActiveDoc())
            doc->UpdateAllViews(nullptr, LPARAM(HINT_SERVICE_CHANGED), service);
        frame_.BroadcastDeviceSnapshot();
    }
    void BroadcastDeviceSnapshot() override { frame_.BroadcastDeviceSnapshot(); }
    void ShowPopup(const std::wstring& title, const std::wstring& text, uint32_t ms) override
    {
        const CString body(text.c_str());
        frame_.PostPopupNotification(&body, int(ms & 0xFFFF), title.c_str());
    }
    void RemovePopup(const std::wstring& text) override { frame_.KillPopupNotification(text.c_str(), -1, false); }
    int MessageBox(const std::wstring& text, unsigned style) override
    {
        return seams::PromptMessageBox(frame_.GetSafeHwnd(), text.c_str(), TransferText(61314).c_str(), style);
    }
    std::wstring Text(unsigned id) override { return TransferText(id); }
    OppProgressWindow* Progress() override { return progress_.get(); }
    void CreateProgress() override
    {
        progress_.reset();
        auto dialog = std::make_unique<OppProgressDialog>(frame_.GetRegisteredClientWindow(), &frame_);
        if (dialog->Create())
            progress_ = std::move(dialog);
    }
    void DestroyProgress() override { progress_.reset(); }

private:
    CMainFrame& frame_;
    std::unique_ptr<OppProgressWindow> progress_;
};

} // namespace frameopp

struct CMainFrame::FrameOpp {
    explicit FrameOpp(CMainFrame& frame) : host(frame), opp(host) {}
    frameopp::FrameOppHost host;
    COppFrame opp;
};


COppFrame& CMainFrame::Opp()
{
    if (!m_pOpp)
        m_pOpp = std::make_shared<FrameOpp>(*this);
    return m_pOpp->opp;
}

void CMainFrame::OnCmdOppGetbusinesscard() { Opp().OnCmdOppGetbusinesscard(); }
void CMainFrame::OnCmdOppPutbusinesscard() { Opp().OnCmdOppPutbusinesscard(); }
void CMainFrame::OnCmdOppPutfile() { Opp().OnCmdOppPutfile(); }
void CMainFrame::OnCmdOppSetbusinesscard() { Opp().OnCmdOppSetbusinesscard(); }
void CMainFrame::OnCmdOppPushKeptFile()
{
    // only a push request carries a file; the bare command from elsewhere has none to send
    const std::wstring path = RunningCommandPath();
    if (!path.empty())
        Opp().OnCmdOppPushKeptFile(path);
}
void CMainFrame::OnCmdOppSendToDevice() { Opp().OnCmdOppSendToDevice(); }
void CMainFrame::OnCmdOppCancel() { Opp().OnCmdOppCancel(); }

void CMainFrame::PushContact(const std::string& entryId, const std::function<bool(_BD_ADDR&)>& chooseDevice)
{
    if (!m_pStack)
        return;
    if (!m_pStack->ObjectPush())
        m_pStack->StartObjectPush();
    CQXPushObjectProfile* profile = m_pStack->ObjectPush();
    AppDebugTrace(L"[commands] contact push: profile %d\n", profile ? 1 : 0);
    if (profile)
        Opp().OnAddinPushStarted(profile->PushContactToDevice(entryId.c_str(), chooseDevice));
}

LRESULT CMainFrame::OnObjectPushConnecting(WPARAM wParam, LPARAM) { return Opp().OnObjectPushConnecting(wParam); }
LRESULT CMainFrame::OnObjectPushDisconnect(WPARAM, LPARAM) { return Opp().OnObjectPushDisconnect(); }

LRESULT CMainFrame::OnObjectPushProgressUpdate(WPARAM wParam, LPARAM lParam)
{
    // lParam is the profile's key: a made-up or stale one names no record
    return Opp().OnObjectPushProgressUpdate(wParam, CQXPushObjectProfile::ProgressFromKey(uintptr_t(lParam)));
}

LRESULT CMainFrame::OnObjectPushTransferCompleteSuccess(WPARAM wParam, LPARAM)
{
    return Opp().OnObjectPushTransferCompleteSuccess(wParam);
}

LRESULT CMainFrame::OnObjectPushTransferCompleteFailed(WPARAM wParam, LPARAM)
{
    return Opp().OnObjectPushTransferCompleteFailed(wParam);
}

void CMainFrame::ObjectPushConnectedHelper(CDevice* device, int server) { Opp().ObjectPushConnectedHelper(device, server); }

void CMainFrame::ObjectPushDisconnectedHelper(CDevice* device, int server)
{
    Opp().ObjectPushDisconnectedHelper(device, server);
}
