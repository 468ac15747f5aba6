#pragma once
// The main program's file-transfer front end: connects to a remote device's file-transfer
// service, browses its folders, runs transfer commands, serves incoming requests with a
// permission prompt and turns every completion, progress report and disconnection into a
// registered message posted to the main window.
//
// Threads: the profile lives on the main window's thread. The event sinks and the stack
// callback hand every event to that thread, in order, through the profile's GuiQueue; a
// folder-creation request waits there for its answer. So every field below is touched on
// that thread only, apart from m_Progress (its own lock) and the lock counters of folders.
//
// lParam of the posted messages is never an address (a registered message may come from any
// process): WM_FTP_COMPLETE_SUCCESS carries a folder key (FolderFromKey), WM_FTP_PROGRESS_UPDATE
// with wParam 0 the profile's progress key (ProgressFromKey); WM_FTP_SVC_CONNECTED and
// WM_FTP_SVC_DISCONNECTED carry wParam 0 and, in lParam, the remote address as a posted
// payload the frame claims once (qxroles::ClaimPosted<_BD_ADDR>). A made-up or stale key
// resolves to null.

#include "bt_types.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_types.h"
#include "filetransfer/gui_queue.h"
#include "filetransfer/last_file_and_error.h"
#include "filetransfer/transfer_progress.h"
#include "registered_messages.h"
#include "roles/bt_management.h"
#include "transfers/drag_drop_clip_helper.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDevice;
class CService;
class CQXDocumentModel;
class CQXFTManager;
class CQXFTFile;
class CQXFTFileFolder;

class CQXFTProfile : public CQXClientCallback, public CQXOPFTLastFileAndError, public IDragDropOwner {
public:
    CQXFTProfile(HWND mainWindow, HWND viewWindow);
    ~CQXFTProfile() override;
    CQXFTProfile(const CQXFTProfile&) = delete;
    CQXFTProfile& operator=(const CQXFTProfile&) = delete;

    void Initialize(HWND mainWindow, HWND viewWindow);
    void Shutdown();

    // `request` (here and below): the number the frame gives a client operation as it starts,
    // which its completions carry: an Explorer request's serial for that request's own steps,
    // 0 for the main window's menu, drag and drop. `connection`: the frame's number for the
    // connection FTPSTATE_CONNECT starts, the wParam of its WM_FTP_CONNECTING,
    // WM_FTP_CONNECT_FAILED and WM_FTP_NO_SERVICE and the lParam of its WM_FTP_DISCONNECT, so
    // that a late one ends no later connection.
    int EnterFTPStateInternal(int state, CDevice* device, CService* service, int stateToRecord, uint32_t request = 0,
                              uint32_t connection = 0);
    // Each on the record of its side (bServer): the other side's is never read nor changed.
    void SetTransferMode(uint32_t mode, BOOL bServer);
    BOOL IsTransferModeSet(uint32_t mode, BOOL bServer) const;
    void ResetTransferMode(uint32_t resetMode, uint32_t setMode, BOOL bServer);

    HRESULT FT_Connect(CDevice* device, CService* service, uint32_t request = 0, uint32_t connection = 0);
    // `shownBefore`: the folder the window showed before this one was made current for the
    // browse (DoBrowse's); the current folder when null.
    HRESULT BrowseCurrentFolder(uint32_t request = 0, CQXFTFileFolder* shownBefore = nullptr);
    HRESULT DisconnectRemoteDevice();
    // Ends the link of this front end's own device, from the GUI queue; 0 without a device.
    int DisconnectConnected(int& posted);
    CDevice* GetActiveFtpDevice();

    void Wait(BOOL bWait, int32_t nDevType, long lStatus, int nWait);
    int ProgressUpdate(int32_t nDevType, const wchar_t* name, long done, long total);
    // The user's Cancel: the client's transfer (or a long wait for it) only; nothing while the
    // client is idle.
    void OnCancelOperation();
    // The client's running transfer is aborted (its file named); nothing while the client is idle.
    void AbortClientTransfer() { AbortTransferOf(FALSE); }
    // The server's transfer only: a phone's upload or download, never the user's own; nothing
    // while the server is idle.
    void AbortServerTransfer() { AbortTransferOf(TRUE); }
    void FTTimerProc(UINT_PTR id, HWND window, UINT message, DWORD time);
    static void CALLBACK TimerCallback(HWND window, UINT message, UINT_PTR id, DWORD time);

    HRESULT PermissionToReceive(long& request, const wchar_t* name);
    HRESULT SendPermissionResponse(int accept);

    void QXClientCallback(const BtEvent* event) override;

    // The user's transfer commands. Results: 1 means nothing was done (nothing marked, the
    // user declined or cancelled), which the main window does not report as a failure.
    HRESULT FT_Browse(CQXFTFileFolder* folder, int onlyMarked, uint32_t request = 0);
    HRESULT FT_UpFolder(uint32_t request = 0);
    HRESULT FT_PutFile(uint32_t request = 0);
    HRESULT FT_PutSelectedFiles(CQXFTFileFolder* localFolder, uint32_t request);
    // `fetching`, when given, gets the names the started get fetches: the marked ones the
    // replace prompts kept (a name skipped there stays out even though its local file exists).
    HRESULT FT_GetSelectedFiles(CQXFTFileFolder* folder, const wchar_t* destination, uint32_t request = 0,
                                std::vector<std::wstring>* fetching = nullptr);
    HRESULT FT_DelSelectedFiles(CQXFTFileFolder* folder, int confirm, uint32_t request = 0);
    HRESULT FT_NewFolder(uint32_t request = 0);
    // One item of the client's running put left out while the others go on (a path of the
    // pasted list that could not be read, a local file the client could not open): recorded,
    // and the put's end is a failure naming it with every other item left out. False, and
    // nothing recorded, when no put of the client runs.
    bool LeaveOutOfPut(const std::wstring& name, HRESULT error);
    HRESULT SelectTransferFolder();
    HRESULT GetNewFTPFileFolder(int& chosen, CQXFTFileFolder** folder);
    // The replace prompt; nonzero to skip. state: 0 ask, 1 stop asking (replace all or give
    // up, told apart by the result).
    int FileExists(int32_t& state, const std::wstring& name, BOOL local, BOOL isFolder);
    static int SubfolderExists(const CQXFTFileFolder* folder, const std::wstring& name);
    // After a get: the fetched files get the remote modification time (universal time).
    virtual void FixupFiletimes();

    // The clipboard and drag-and-drop. The temporary folder is "QXExplorer\temp" under the
    // user's local application data (only that user reads it).
    HRESULT GetTmpDirName(std::wstring& path) override;
    HRESULT CreateTmpFolder();
    HRESULT CleanTempFolder();
    HRESULT CopySelectedToClipboard(CQXFTFileFolder* folder, uint32_t request = 0);
    // Drags the marked entries of `folder` out of the remote list: they are fetched into the
    // temporary folder as a copy fetches them (the clipboard is left alone) and the data object
    // offers the same drop list; a drop waits until the fetch has ended. `button` is the mouse
    // button that started the drag (MK_LBUTTON or MK_RBUTTON). Returns when the drag has ended.
    HRESULT DragSelectedOut(CQXFTFileFolder* folder, DWORD button, uint32_t request = 0);
    // The fetched files offered on the clipboard; a failure (nothing fetched, the clipboard held
    // by another program) is recorded and returned.
    virtual HRESULT CopyTmpDirToClipboard();
    HRESULT CopyTmpDirToDropfiles(const wchar_t* folderPath, HGLOBAL& block) override;
    // target: the drop list's first path names the remote folder to paste into ("." for the
    // current one); the main window's paste passes 0.
    HRESULT PasteFromClipboard(int target, uint32_t request = 0);
    // `asked`, when given, gets the folder the replace prompts look in (the current one).
    HRESULT GetFilesFromHGlobal(HGLOBAL block, CQXFTFileFolder** collection, int target,
                                CQXFTFolderRef* asked = nullptr);
    virtual void ContinuePaste();
    HRESULT PasteFromClipboard2();
    HRESULT PasteFromClipboard3();
    HRESULT DropFinish(CQXFTFileFolder* folder);
    HRESULT DoTransfer(CQXFTFileFolder* folder, uint32_t request);
    // What the data object asks of its owner on a drop: the list is read as a paste without a
    // target folder and kept until it is sent; nothing left (every file skipped at the replace
    // prompt, or the prompt cancelled) sends nothing and gives 1, not a failure. A path that
    // could not be read is told as a paste's is (TellUnreadPath): the drop's failure box names
    // it and its error (DropFailure).
    HRESULT ReadDroppedFiles(HGLOBAL block) override;
    HRESULT SendDroppedFiles() override;
    void DropFailure(HRESULT failure, std::wstring& file, std::wstring& error) override;
    void ClearDragScratch() override;
    // The remote list's window takes drops from Explorer (RegisterDragDrop: OLE must be up).
    HRESULT RegisterDropTarget(HWND list);

    // The document the permission prompt looks devices up in (the main window's active one).
    void SetDocument(CQXDocumentModel* document) { m_pDocument = document; }
    CQXDocumentModel* Document() const { return m_pDocument; }
    CQXFTManager* Manager() const { return m_pFTManager; }
    GuiQueue& Queue() { return m_queue; }

    // The frame's side of the posted keys; null for a made-up or stale one. GUI thread.
    static TransferProgress* ProgressFromKey(uintptr_t key);
    static CQXFTFileFolder* FolderFromKey(uintptr_t key);
    // The live profile, or null.
    static CQXFTProfile* Live();

    _BtHandler m_Handler{};
    // The remote list's data object and drop target; its owner is this profile.
    CDragDropClipHelper* m_pDragDropHelper = nullptr;
    std::wstring m_strPasteReturnPath;
    // 1: a paste waits for its target's listing, 2: for the starting folder's listing
    int32_t m_nPastePending = 0;
    int32_t m_bChangeDirOk = 0;
    CQXFTFileFolder* m_pPasteFolder = nullptr;
    int32_t m_nFtpState = FTPSTATE_IDLE;
    HWND m_hWndParent;
    HWND m_hWndView;
    // What one side's operation keeps: the user's (client) and a phone's (server) run side by
    // side, and neither's progress, end or cancel reads or clears the other's.
    struct SideRecord {
        uint32_t mode = TRANS_NONE;  // TRANS_CLIENT_* or TRANS_SERVER_* bits
        UINT_PTR waitTimer = 0;      // the wait's "too long" timer while armed
        int64_t waitStart = 0;       // FtNowSeconds() of the last wait
        int32_t devType = 0;         // the code of the side's last wait or end
    };
    SideRecord m_client;
    SideRecord m_server;
    SideRecord& Side(BOOL server) { return server ? m_server : m_client; }
    const SideRecord& Side(BOOL server) const { return server ? m_server : m_client; }
    UINT_PTR m_nRetryTimer = 0;
    int32_t m_bBrowsePending = 0;
    // True while a command of the user's is between its entry and its end (its prompts open).
    bool CommandOpen() const { return m_nCommandsOpen > 0; }
    int32_t m_bLastWait = 0;
    // Each side's own: a cancel of the user's transfer never marks a phone's upload as
    // aborted, nor the reverse.
    int32_t m_bAbortTrans = 0;        // the client's
    int32_t m_bAbortServerTrans = 0;  // the server's
    int32_t m_bDisconnectPosted = 0;
    std::wstring m_strTransferFolder;
    CQXFTManager* m_pFTManager = nullptr;
    CQXFTFolderRef m_pSelectedFolder;
    // Its key: what is posted, since the folder may be gone by then (a re-listed parent).
    uintptr_t m_nSelectedKey = 0;
    CQXFTFileFolder* m_pTmpFolder = nullptr;
    CQXFTFileFolder* m_pLastTmpFolder = nullptr;
    // The client's progress (posted by key) and the server's; a cancel names the file of its
    // own side.
    TransferProgress m_Progress;
    TransferProgress m_ServerProgress;
    // The running client operation's request, given by the frame as the operation started;
    // its completions carry it (FtFailedWParam).
    uint32_t m_nClientRequest = 0;
    uint32_t m_nPasteRequest = 0;  // a paste's, kept across its folder changes
    // An item of the client's running request refused (by the client, or a name Windows cannot
    // take) while others went: the end of what was queued is told as failed, not as done.
    bool m_bClientRefused = false;
    // The items of the command refused so far, every one named by the end's report.
    std::vector<std::wstring> m_refusedItems;
    // The first path of the pasted or dropped list read last that could not be read (over 259
    // units, gone), with its error: the paste's or the drop's end tells it, once.
    std::wstring m_unreadPath;
    HRESULT m_unreadError = S_OK;
    // While the server sink asks: the requesting device as read when the request came (the
    // server is not called while its thread waits for the answer).
    const _BD_ADDR* m_pRequestPeer = nullptr;

private:
    // A phone's connection to the server was told to the frame ((3, 1)) and its end not yet.
    bool m_bServerConnectionTold = false;
    // The frame hears whether a phone is connected to the server (WM_FTP_PROGRESS_UPDATE (3, 1)
    // or (3, 0)).
    void TellServerConnection(bool connected);
    // The server object goes: a phone still connected to it hears no disconnect from it, so
    // the frame is told that connection's end here, as its link loss tells it; nothing when
    // no phone is connected.
    void EndServerConnection();
    // A command's hold on the client from its entry to its end (its return), across every
    // prompt it asks and the step that starts its request: while one is held the client is
    // busy, so a command started under the prompt is refused and the held one never meets
    // another's request. The request it started keeps the client busy by its own mode.
    class CommandHold {
    public:
        CommandHold() = default;
        ~CommandHold()
        {
            if (open_)
                --*open_;
        }
        CommandHold(const CommandHold&) = delete;
        CommandHold& operator=(const CommandHold&) = delete;

    private:
        friend class CQXFTProfile;
        int32_t* open_ = nullptr;
    };
    // `hold` takes the client (it holds it at most once).
    void Hold(CommandHold& hold);
    // What a command does first: kFtClientBusy (the user told) while the client is busy, else
    // the client held by `hold` until the command returns.
    HRESULT TakeClient(CommandHold& hold);
    // What each transfer command does first: TakeClient, then no mode, no last file or error;
    // E_POINTER without the manager.
    HRESULT BeginCommand(CommandHold& hold);
    // The client runs a request (a transfer, a delete, a new folder, a browse or a paste's step)
    // or a command is open: its mode, abort flag, temporary folder and selection are its own
    // until it ends.
    bool ClientBusy() const;
    // kFtClientBusy with the user told when the client is busy, else S_OK; touches nothing.
    HRESULT RefuseWhileBusy();
    // A client operation starts: it takes the request the frame gave it.
    void TakeRequest(uint32_t request) { m_nClientRequest = request; }
    // BeginCommand for a command on the current remote folder, which it reads.
    HRESULT BeginFolderCommand(CommandHold& hold, CQXFTFileFolder*& current);
    // BeginCommand for a command on the marked entries of `folder` (E_INVALIDARG without one):
    // no abort asked, and the current remote folder.
    HRESULT BeginSelectionCommand(CommandHold& hold, CQXFTFileFolder* folder, CQXFTFileFolder*& current);
    // The current remote folder: E_POINTER without the manager, any other failure recorded.
    HRESULT CurrentFolder(CQXFTFileFolder*& current);
    // Walks the marked entries of `folder` in order, unmarking each; copies of those `admit`
    // lets in go into `selection` (made at the first, owning them, so a listing that frees the
    // folder's entries under a later prompt leaves it whole), the first one's name becoming the
    // last file name. E_OUTOFMEMORY stops the walk, keeping what was taken; later entries stay
    // marked. `admit` asks no question: the walk holds the folder's own entries.
    HRESULT TakeMarked(CQXFTFileFolder* folder, const std::function<bool(CQXFTFile&)>& admit,
                       std::unique_ptr<CQXFTFileFolder>& selection);
    // After a prompt: true when `started` is still the current remote folder; otherwise the
    // command ends with a message (a listing or "Up" under the prompt moved or freed it).
    bool StillCurrent(const CQXFTFolderRef& started);
    // A name from the device reaches a local path only as a plain file name: another is
    // recorded as refused (E_INVALIDARG) and left out.
    bool AdmitsLocalName(const CQXFTFile& entry);
    // Adds `name` to the command's refused items; the last file becomes all of their names.
    void RecordRefusedItem(const std::wstring& name, HRESULT error);
    // Sets `mode` and hands `selection` to `on`: E_PENDING while it runs (an item refused then
    // makes its end a failure naming it); a request that did not start leaves no mode and
    // records its failure.
    HRESULT StartTransfer(uint32_t mode, CQXFTFileFolder* on,
                          HRESULT (CQXFTFileFolder::*transfer)(CQXFTFileFolder*, int&, std::vector<std::wstring>*),
                          CQXFTFileFolder* selection, uint32_t request);
    // A put of `local`'s entries into `current` (nothing to do without entries); S_OK while it
    // runs.
    HRESULT PutInto(CQXFTFileFolder* current, CQXFTFileFolder* local, uint32_t request);
    // A path of a pasted or dropped list skipped unread: recorded, the first kept for the end.
    void SkipUnreadPath(const std::wstring& path, HRESULT error);
    // The end of a paste or a drop, `sent` being its put's result (1: nothing left to send). A
    // path skipped unread makes the running put end as failed, or is itself the failure when
    // nothing was sent; it becomes the last file either way, and is told no more after.
    HRESULT TellUnreadPath(HRESULT sent);
    // A get of `selection` from `from`; while it runs the selection is kept for FixupFiletimes.
    HRESULT StartFetch(uint32_t mode, CQXFTFileFolder* from, std::unique_ptr<CQXFTFileFolder> selection,
                       uint32_t request);
    // The marked entries of `folder` fetched into the emptied temporary folder with `mode`.
    HRESULT FetchSelectedToTemp(CQXFTFileFolder* folder, uint32_t mode, uint32_t request);
    void Post(regmsg::Id message, uintptr_t wParam, uintptr_t lParam);
    void SetUpProvider();
    // The manager's two objects made (again), the profile's queue closed meanwhile.
    void MakeObjects();
    void ArmTimer(UINT_PTR id, unsigned ms);
    void KillTimerId(UINT_PTR id);
    // The side's wait timer stops, if armed.
    void StopWaitTimer(BOOL server);
    void OnLinkDisconnect();
    void ReturnToParentAfterRefusal(long status);
    // The one end of an operation of the client (or the server) side, whatever ended it (a
    // failure at once, the end's report, a cancel, the objects' release): its timers stop, its
    // browse mark, mode and abort request clear and the current folder is unlocked (client).
    // The connection's state (m_nFtpState) is the caller's: a disconnect asked stays asked.
    void EndOperation(BOOL server);
    // That side's running transfer aborted, by its own progress name; nothing while it is idle.
    void AbortTransferOf(BOOL server);

    GuiQueue m_queue;
    CQXDocumentModel* m_pDocument = nullptr;
    uintptr_t m_nProgressKey;
    // a dropped list between its reading and its sending, and the folder its prompts looked in
    CQXFTFileFolder* m_pDropFolder = nullptr;
    CQXFTFolderRef m_dropAsked;
    // the commands between their entry and their end (CommandHold)
    int32_t m_nCommandsOpen = 0;
};

// Seconds on the clock seam: the 30-second rule of the cancel command.
int64_t FtNowSeconds();
