#pragma once
// The main frame's side of object push: the push commands, the handlers of the "WM_OPP_"
// messages and the connected and disconnected steps of a push (client: the PC pushes; server:
// a device pushes to the PC, wParam 3). GUI thread only. What it needs of the frame, the
// object-push front end and the progress dialog goes through `OppFrameHost`.

#include "bt_types.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

class CDevice;
class CService;
class TransferProgress;

// The progress dialog of a push (template 360).
class OppProgressWindow {
public:
    virtual ~OppProgressWindow() = default;
    virtual void HideCancel() = 0;                       // its button 1
    virtual void SetText(const std::wstring& text) = 0;  // static 1148
    virtual void SetRange(uint32_t maximum) = 0;         // bar 1147, PBM_SETRANGE32
    virtual void SetPos(uint32_t position) = 0;
    virtual void UpdateSpeed(uint32_t bytes) = 0;
};

struct OppCommandSettings {
    bool present = false; // the object-push settings page exists
    bool allowPush = false;
    bool outlook = false;
    bool outlookExpress = false;
};

class OppFrameHost {
public:
    virtual ~OppFrameHost() = default;

    // The object-push front end.
    virtual bool HasProfile() = 0;
    virtual void CreateProfile() = 0;
    virtual HRESULT ExchangeVCard(CDevice* device) = 0;
    virtual HRESULT SendToDevice(CDevice* device, bool businessCard) = 0;
    virtual HRESULT SendPath(CDevice* device, const std::wstring& path) = 0;
    virtual HRESULT SendDirectly(CDevice* device, const std::wstring& path) = 0;
    // The profile's notification window becomes the first registered shell view window.
    virtual void AimProfileAtShellView() = 0;
    // Aborts the active device's running object, when there is one.
    virtual void AbortActiveTransfer() = 0;
    // The number of the client push opened last (its completion carries it); 0 for none.
    virtual uint32_t ClientOperation() = 0;
    virtual std::wstring LastFile() = 0;
    virtual std::wstring LastError() = 0;
    // The peer of the object-push server's connection; false when it cannot be read.
    virtual bool ServerPeer(_BD_ADDR& address) = 0;
    virtual OppCommandSettings Settings() = 0;

    // Devices and the frame.
    virtual CDevice* SelectedDevice() = 0;
    // The device of the send-to request's kept address, the selection left as it is; null when
    // there is none.
    virtual CDevice* SendToTarget() = 0;
    // Selects that device with class 0x1105: once its push has started, never for a refused one.
    virtual void SelectSendToTarget() = 0;
    virtual std::wstring KeptPath() = 0;
    virtual bool HasDocument() = 0;
    virtual CDevice* FindDevice(const _BD_ADDR& address) = 0;
    // The object-push activity (events 1 idle, 2 connected, 3 transfer).
    virtual void OppActivity(int32_t event, CDevice* device) = 0;
    // The tray icon of a connected (216) or idle (217) local device.
    virtual void SetTrayIcon(bool connected) = 0;
    // The remote device's state machine: DEVICESTATE_CONNECTED (the connection counted) or
    // DEVICESTATE_DISCONNECTED (uncounted), with views and snapshot.
    virtual void EnterRemoteDeviceState(CDevice* device, bool connected) = 0;
    // The local 0x1105 service for that device (the device may be missing).
    virtual void SetLocalPushServiceConnected(CDevice* device, bool connected) = 0;
    // A service's look changed: service list, views (hint 5), snapshot.
    virtual void ServiceChanged(CService* service) = 0;
    virtual void BroadcastDeviceSnapshot() = 0;
    virtual void ShowPopup(const std::wstring& title, const std::wstring& text, uint32_t ms) = 0;
    virtual void RemovePopup(const std::wstring& text) = 0;
    virtual int MessageBox(const std::wstring& text, unsigned style) = 0;
    virtual std::wstring Text(unsigned id) = 0;

    // The progress dialog; null when there is none.
    virtual OppProgressWindow* Progress() = 0;
    virtual void CreateProgress() = 0; // a remaining one is destroyed first
    virtual void DestroyProgress() = 0;
};

class COppFrame {
public:
    explicit COppFrame(OppFrameHost& host) : host_(host) {}

    void OnCmdOppGetbusinesscard();
    void OnCmdOppPutbusinesscard();
    void OnCmdOppPutfile();
    void OnCmdOppSetbusinesscard();
    void OnCmdOppPushKeptFile(const std::wstring& path);
    void OnCmdOppSendToDevice();
    void OnCmdOppCancel();
    // The add-in's push, which the front end starts with a chooser of its own: `hr` is its
    // start's result. The front end told the busy text itself and a cancel is no failure;
    // another failure is shown once, and a started push is told as the frame's own are.
    void OnAddinPushStarted(HRESULT hr);

    LRESULT OnObjectPushConnecting(WPARAM wParam);
    LRESULT OnObjectPushDisconnect();
    // progress: the profile's record (null: nothing).
    LRESULT OnObjectPushProgressUpdate(WPARAM wParam, TransferProgress* progress);
    LRESULT OnObjectPushTransferCompleteSuccess(WPARAM wParam);
    LRESULT OnObjectPushTransferCompleteFailed(WPARAM wParam);

    void ObjectPushConnectedHelper(CDevice* device, int server);
    void ObjectPushDisconnectedHelper(CDevice* device, int server);
    void ReportOppServerProgress(TransferProgress* progress);

    // The 74-character progress text of a record ("Sending File %s (%lu Bytes of %lu Transferred)").
    std::wstring ProgressText(TransferProgress& progress);
    // The progress popup of the server (or client) side shows that text: the side's completion
    // takes it back.
    void ProgressPopupShown(bool server, const std::wstring& text);

    // The devices of the running client and server pushes, found again by address at each
    // use (a device may leave the document between two messages); null when none or gone.
    CDevice* ClientDevice() { return Find(m_client); }
    CDevice* ServerDevice() { return Find(m_server); }

    std::wstring m_strClientProgress;
    std::wstring m_strServerProgress;
    bool m_bClientPopup = false;
    bool m_bServerPopup = false;
    std::wstring m_strClientPopup;
    std::wstring m_strServerPopup;

private:
    struct Peer {
        bool known = false;
        _BD_ADDR address{};
    };
    static Peer PeerOf(const CDevice* device);
    CDevice* Find(const Peer& peer);
    LRESULT Complete(WPARAM wParam, bool success);
    // The push commands' common road: nothing without a selected device and front end; a
    // failure other than a cancelled choice is shown.
    void SendToSelected(const std::function<HRESULT(CDevice*)>& send);
    // Every push command's start: nothing without a device; a command the front end refuses
    // because a push is open shows the busy text; another failure goes to `report`; a started
    // push becomes the activity's device (found again: a chooser may have run).
    void Start(CDevice* device, const std::function<HRESULT(CDevice*)>& start, const std::function<void(HRESULT)>& report);
    void ReportSendFailure(HRESULT hr);
    // The business-card failure text `textId` with the front end's last file and error (a
    // cancelled card choice shows nothing).
    void ReportCardFailure(unsigned textId, HRESULT hr);
    // Whether the frame has its document; without one, `caller`'s exit is traced.
    bool HasDocument(const char* caller);
    static CService* PushServiceOf(CDevice* device);
    OppFrameHost& host_;
    Peer m_client;
    Peer m_server;
    // the server's connected step ran for this transfer (its disconnected step undoes only that)
    bool m_bServerCounted = false;
    // A client push started (its start succeeded) and not yet completed: only such a push's
    // failed completion is told here; a start that failed was told by its command already.
    struct ClientPush {
        bool started = false;
        uint32_t operation = 0; // the front end's number, which its completion carries
        bool activity = false;  // its start begins the activity (the add-in's push does not)
        Peer peer;
    };
    // the push whose activity runs; its completion is the one with its number
    ClientPush m_running;
    // a push the front end took while the running one's completion was still on its way
    ClientPush m_next;
    // A push has started: it runs, or waits for the running push's completion.
    void Began(const ClientPush& push);
    void BeginNext();
};

// What the front end's push commands return while a push is open (they refuse the command).
inline HRESULT OppClientBusy() { return HRESULT_FROM_WIN32(ERROR_BUSY); }

// The server's wParam of the completion and progress messages.
constexpr WPARAM kOppServerSide = 3;

// WM_OPP_COMPLETE_SUCCESS's and WM_OPP_COMPLETE_FAILED's wParam: the side in the low byte (3 the
// server; 0 the client, 1 a card exchange whose card had begun to arrive) and, for the client,
// above it the number of the client push it ends (OppFrameHost::ClientOperation; 0: none). The
// frame ends a push's activity only at a completion of that push's number.
constexpr WPARAM OppCompletionWParam(uint32_t side, uint32_t operation)
{
    return side == kOppServerSide ? kOppServerSide : WPARAM(side & 0xFF) | WPARAM(operation & 0xFFFFFFu) << 8;
}
constexpr uint32_t OppCompletionSide(WPARAM wParam) { return uint32_t(wParam & 0xFF); }
constexpr uint32_t OppCompletionOperation(WPARAM wParam) { return uint32_t(wParam >> 8) & 0xFFFFFFu; }
