#pragma once
// The main window's side of the file-transfer client: its state, the commands and messages of
// the connection, the progress display and the shell folder's requests carried out one step
// per completion. GUI thread only, except the state itself: it is the stack library's atomic,
// which the watchdog sets back to FTPUI_IDLE at any time, so every step reads it afresh.
//
// What it needs of the front end, its list view and the rest of the window goes through
// FtpFrameHost; the program's is over CQXFTProfile and CQXFtpListView, tests record each call.

#include "bt_types.h"
#include "qx_model_holders.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CDevice;
class CService;
class CQXFTFileFolder;
class TransferProgress;

class FtpFrameHost {
public:
    virtual ~FtpFrameHost() = default;

    // The front end.
    virtual bool HasProfile() = 0;
    // Makes the profile (main window and first shell view), or initialises the one there is.
    virtual void StartProfile() = 0;
    virtual void ShutdownProfile() = 0;
    // `request` (here and below): the number a client operation carries to its completions: the
    // open shell request's serial for that request's own steps, 0 for the menu, drag and drop.
    // `connection`: the number the connection's messages come back with (connecting, its
    // failure to connect, its end; 0 but for the connect).
    virtual int EnterFTPStateInternal(int code, CDevice* device, CService* service, int value, uint32_t request,
                                      uint32_t connection) = 0;
    virtual CDevice* ActiveFtpDevice() = 0;
    // A current folder that is locked or has an operation pending.
    virtual bool BrowseBlocked() = 0;
    virtual HRESULT Browse(CQXFTFileFolder* folder, int flag, uint32_t request) = 0;
    // `fetching`, when given, gets the names a started get fetches (those the prompts kept).
    virtual HRESULT GetSelectedFiles(CQXFTFileFolder* folder, const wchar_t* destination, uint32_t request,
                                     std::vector<std::wstring>* fetching) = 0;
    virtual HRESULT PutFile(uint32_t request) = 0;
    virtual HRESULT NewFolder(uint32_t request) = 0;
    virtual HRESULT UpFolder(uint32_t request) = 0;
    virtual HRESULT DeleteSelectedFiles(CQXFTFileFolder* folder, int confirm, uint32_t request) = 0;
    virtual HRESULT CopySelectedToClipboard(CQXFTFileFolder* folder, uint32_t request) = 0;
    // Returns when the drag has ended.
    virtual HRESULT DragSelectedOut(CQXFTFileFolder* folder, DWORD button, uint32_t request) = 0;
    virtual HRESULT PasteFromClipboard(int target, uint32_t request) = 0;
    // The kind of paste waiting for a folder change (1 or 2), 0 for none.
    virtual int PendingPaste() = 0;
    // Finishes a pending paste of that kind.
    virtual HRESULT FinishPaste(int kind) = 0;
    virtual void CancelOperation() = 0;
    // The client's connection attempt ends (the watchdog gave up on it).
    virtual void EndConnectAttempt() = 0;
    // That side's running transfer; nothing while that side is idle (never the other side's).
    virtual void AbortTransfer(bool server) = 0;
    virtual CQXFTFileFolder* CurrentRemoteFolder() = 0;
    virtual std::wstring LastFileName() = 0;
    virtual std::wstring LastErrorText() = 0;
    // The records a posted key names; null for a made-up or stale key.
    virtual TransferProgress* ProgressFromKey(uintptr_t key) = 0;
    virtual CQXFTFileFolder* FolderFromKey(uintptr_t key) = 0;

    // The list view (the second pane of the service splitter).
    virtual bool ListExists() = 0;
    virtual bool ListShown() = 0;
    virtual CQXFTFileFolder* MarkSelection() = 0;
    virtual CQXFTFileFolder* MarkFilesByName(const std::wstring& names) = 0;
    virtual CQXFTFileFolder* MarkFolderByPath(const std::wstring& path) = 0;
    virtual CQXFTFileFolder* ShownFolder() = 0;
    virtual void ShowFolder(CQXFTFileFolder* folder) = 0;
    // Forgets the shown folder and its items; a remembered local folder is listed again.
    virtual void ClearList() = 0;
    // The list pane and the file-transfer tool bar.
    virtual void ShowFtpPane(bool show) = 0;

    // The window and the document.
    virtual bool HasDocument() = 0;
    // The document's device of a service's address.
    virtual CDevice* DeviceOfService(CService* service) = 0;
    virtual CDevice* FindDevice(const _BD_ADDR& address) = 0;
    // The local file-transfer service, marked for the client device of the local server.
    virtual void MarkLocalFtpService(CDevice* client, bool connected) = 0;
    virtual void SendSnapshot() = 0;
    virtual void NotifyShellStatus(int code) = 0;
    virtual void SendListing(CQXFTFileFolder* folder) = 0;
    virtual void BrowseFailed(const std::wstring& path) = 0;
    virtual void RepaintServices() = 0;
    virtual void UpdateDocument(int hint) = 0;
    // Caption "Hint".
    virtual void MessageBox(const std::wstring& text, unsigned style) = 0;
    // A popup with a title string, shown `ms` milliseconds; RemovePopup takes one back.
    virtual void Popup(const std::wstring& text, unsigned titleId, unsigned ms) = 0;
    virtual void RemovePopup(const std::wstring& text) = 0;
    virtual void Post(unsigned message, uintptr_t wParam, uintptr_t lParam) = 0;
    virtual std::wstring Text(unsigned id) = 0;
    virtual void SetServerBusy(bool busy) = 0;

    // The progress display: the status bar's bar and the progress window (template 360).
    virtual bool ProgressBarExists() = 0;
    virtual void CreateProgressBar(const std::wstring& text) = 0;
    virtual void UpdateProgressBar(uint32_t range, uint32_t position, const std::wstring& text) = 0;
    virtual bool ProgressDialogExists() = 0;
    // Creates it without a parent when missing, sets its text and shows it topmost.
    virtual void ShowProgressDialog(const std::wstring& text) = 0;
    virtual void UpdateProgressDialog(uint32_t range, uint32_t position, const std::wstring& text, uint32_t bytes) = 0;
    virtual void DestroyProgress() = 0;
};

// The frame's shell request as the file-transfer steps read it.
struct FtpShellRequest {
    std::wstring path;   // remote folder below the service's root, "" for the root
    std::wstring names;  // "*"-separated
    int operation = -1;  // 0 to 7; -1 while the work came from the menu
    uint32_t argument = 0;
};

// Completion titles by the low 16 bits of a failed transfer's status.
unsigned FtpCompletionTitle(uint32_t status);

// Holds the file-transfer device: it learns when that device leaves the document.
class CFrameFtp : private IQXModelHolder {
public:
    CFrameFtp(std::atomic<int32_t>& state, FtpFrameHost& host);
    ~CFrameFtp();
    CFrameFtp(const CFrameFtp&) = delete;
    CFrameFtp& operator=(const CFrameFtp&) = delete;

    int32_t State() const { return state_.load(); }
    // FTPUI_DISCONNECTING acts only on a link there is, and with a service only on that
    // service's device: another device's disconnect, or one with nothing connected, is no step.
    void EnterFtpState(int32_t next, CService* service);
    // The link to that device ends; another device's link, or none, is left as it is.
    void Disconnect(const _BD_ADDR& address);
    CDevice* FtpDevice() const { return device_; }
    void ForgetDevice() { device_ = nullptr; }
    bool ProgressSeen() const { return progressSeen_; }
    // A transfer of the client folder keeps Browse waiting.
    bool BrowseBlocked() { return host_.HasProfile() && host_.BrowseBlocked(); }
    // The selection moved (or is refreshed): the remote folder's row and the tool bar show while
    // the file-transfer device is the selected one and connected or busy, else they hide.
    void FollowSelection(const CDevice* selected);

    // The menu and tool bar's commands (and the list view's WM_USER+346).
    void OnCmdFtpBrowse();
    void OnCmdFtpGetfile();
    void OnCmdFtpSendfile();
    void OnCmdFtpNewFolder();
    void OnCmdFtpUpFolder();
    void OnCmdFtpDeleteFile();
    void OnCmdFtpCancel();
    void OnCmdFtpCancelTransfer();
    void OnCmdFtpEditCopy();
    void OnCmdFtpEditPaste();
    LRESULT OnCmdFtpEditPaste2();
    LRESULT OnCmdFtpEditPaste3();
    LRESULT OnFtpBrowseSelected();
    // The list view's drag of its selection (wParam the button that started it): the entries
    // go out as a copy would fetch them.
    LRESULT OnFtpBeginDrag(WPARAM button);

    // The shell folder's request: kept by the window, its operation started here. Each gets a
    // number of its own, which the connection made for it takes too.
    void SetShellRequest(const FtpShellRequest& request);
    const FtpShellRequest& ShellRequest() const { return shell_; }
    // The open request's number; 0 while none is open.
    uint32_t ShellSerial() const { return shell_.operation >= 0 ? serial_ : 0; }
    // The number of the last connection started (or tried).
    uint32_t Connection() const { return link_; }
    // Ends that request, its running transfer and the link made for it; any other request,
    // transfer or link is left as it is.
    void CancelShellRequest(uint32_t serial);
    int ShellStage() const { return stage_; }
    LRESULT OnShellFtpDelete(WPARAM wParam);
    LRESULT OnShellFtpGet();
    LRESULT OnShellFtpGetFirst();
    void ContinueShellFtpRequest(CQXFTFileFolder* folder);

    // The front end's messages.
    // wParam (connecting), lParam (disconnect): the number of the connection the message is
    // for; another's (one given up since) changes nothing.
    LRESULT OnFTPConnecting(WPARAM connection);
    LRESULT OnFTPDisconnect(LPARAM connection);
    // The watchdog's end of the connection attempt numbered `connection`; nothing to another.
    LRESULT OnFtpEndAttempt(WPARAM connection);
    LRESULT OnFTPProgressUpdate(WPARAM wParam, LPARAM lParam);
    LRESULT OnFTPTransferCompleteSuccess(WPARAM wParam, LPARAM lParam);
    LRESULT OnFTPTransferCompleteFailed(WPARAM wParam, LPARAM lParam);
    // wParam: the number of the connection that failed; another's (one given up since) is no step.
    LRESULT OnFTPConnectFailed(WPARAM connection);
    LRESULT OnFTPNoService(WPARAM connection);
    LRESULT OnFTPSvcConnected(LPARAM lParam, bool connected);

    void InitializeFtpProgressBar(TransferProgress& progress);
    void FtpObjectDisconnectedHelper(CDevice* device);

    // WM_USER numbers of the steps the window posts to itself.
    enum : UINT {
        WM_SHELL_FTP_DELETE = WM_USER + 12,
        WM_SHELL_FTP_GET = WM_USER + 13,
        WM_SHELL_FTP_GET_FIRST = WM_USER + 14,
        WM_FTP_PASTE2 = WM_USER + 16,
        WM_FTP_PASTE3 = WM_USER + 17,
        WM_FTP_BROWSE_SELECTED = WM_USER + 346,
        // posted by the watchdog's thread: the client's stuck connection attempt ends here
        WM_FTP_END_ATTEMPT = WM_USER + 348,
    };

private:
    void OnDeviceRemoved(CDevice* device) override;
    bool Ready(bool needList);
    // Ready, else an open shell request ends here and the user is told (a step that starts
    // nothing and leaves the request open has every later shell request refused as busy).
    bool ReadyOrEndRequest(bool needList);
    void FillDevice(int line);
    // Whether a connection's message names the current connection; another's is traced.
    bool IsCurrentConnection(WPARAM connection, const wchar_t* message) const;
    // What a step works for, taken before its prompt: the request (0 for the menu's) and the link.
    struct StepOwner {
        uint32_t request;
        uint32_t link;
    };
    StepOwner Owner() const { return {ShellSerial(), link_}; }
    // The menu's: no request, and no link an open request made.
    StepOwner MenuOwner() const;
    // True once for the step ContinueShellFtpRequest posted as that command: the command the
    // menu sends beside it is the menu's own.
    bool TakePostedStep(UINT command);
    // The step's request ends, and its link when that still is the one connected; a request or
    // link that came under the step's prompt is another's and stays. The request's view hears
    // status 8 once: from the link's end, or here when no link end is coming.
    void Disconnect(const StepOwner& owner);
    void Disconnect() { Disconnect(Owner()); }
    // A request's step (owner.request nonzero) ends its request and the link it ran on
    // (owner.link), when that still is the one connected: always a link the request made, as a
    // request starts only with nothing connected and ends when its link does. The menu's step
    // (request 0) ends nothing: a connection of the user's own stays.
    void EndShellRequest(const StepOwner& owner);
    // The menu's command the client took (anything but its refusal beside a running request)
    // ends the shell request `open` as it started; one refused, here or by the client, gives up
    // nothing of it, and a request that came under the command's prompt is another's.
    void EndRequestTakenOver(uint32_t open, HRESULT hr);
    // A request's step that started nothing (S_FALSE) or failed, refused as busy too, ends its
    // request and link (its view hears it as the link ends; kept open, it waited for a
    // completion that never comes), and shows the failure but for a refusal the front end told.
    void EndStepUnlessStarted(const StepOwner& owner, HRESULT hr, unsigned failedId, bool error = true);
    void MarkFtpService(CDevice* device, bool connected);
    std::wstring ProgressText(TransferProgress& progress, std::wstring* name);
    void ShowFailure(unsigned id, const std::wstring& first, const std::wstring& second);
    void ShowFailure(unsigned id, const std::wstring& first);
    // A client command's failure `hr` told by the last file (and, with `error`, the last error);
    // nothing for a success, nor for a refusal beside the client's running request
    // (kFtClientBusy): that was told as it was refused, and the last file and error are still
    // the running request's.
    void ShowCommandFailure(HRESULT hr, unsigned id, bool error = true);
    void NothingMarked();
    // The request's names and, for a copy or move, the local destination in front of them.
    std::vector<std::wstring> ShellNames(std::wstring* destination);
    static std::wstring Join(const std::vector<std::wstring>& names);

    std::atomic<int32_t>& state_;
    FtpFrameHost& host_;
    CDevice* device_ = nullptr;
    bool progressSeen_ = false;
    FtpShellRequest shell_;
    int stage_ = 0;
    uint32_t lastSerial_ = 0;
    uint32_t serial_ = 0;  // the shell request's
    // read by the watchdog's thread too (the attempt its end is for)
    std::atomic<uint32_t> link_{0}; // the link's: its request's number, a number of its own for the menu's
    // the command now in the queue that is the shell request's step, not the menu's (0: none)
    UINT postedStep_ = 0;
    // the local folder a move's get filled and the names that get fetched (those its replace
    // prompts kept): its delete takes only those of them that arrived there
    std::wstring moveDestination_;
    std::vector<std::wstring> moveFetched_;
};
