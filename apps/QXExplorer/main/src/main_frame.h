#pragma once
// The main window: hidden, it holds the tool bars, the panes, the status bar and the tray
// icon, answers the single-instance query and runs the close sequence.

#include <afxwin.h>

#include "frame_ftp.h"
#include "frame_ftp_adapter.h"
#include "main_window_records.h"
#include "registered_messages.h"
#include "roles/basic_printing_profile.h"
#include "sync_progress_dlg.h"
#include "popup_notifiers.h"
#include "qx_splitter_wnd.h"
#include "qx_taskbar_icon.h"
#include "true_color_toolbar.h"
#include "window/command_reader.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qxwindow {
struct Command;
}

class CQXExplorerDoc;
class COppFrame;
class CSyncFrame;
class OppProgressWindow;
class CDevice;
class CService;
class CFrameStack;
class CQXServiceListView;
class CDlgBppSendingProgress;
class CPrefPage;

// Told of the frame's state changes and of changes of its device list.
class IEventListener {
public:
    virtual void OnListChanged() = 0;
    virtual void OnStateChanged(void* state) = 0;

protected:
    ~IEventListener() = default;
};

class IEventProvider {
public:
    // A null listener is ignored; a listener may be added twice.
    virtual void AddListener(IEventListener* pListener) = 0;
    // Removes every entry equal to the listener.
    virtual void RemoveListener(IEventListener* pListener) = 0;
    // State changes with a state, list changes without one; in the order of adding.
    virtual void NotifyListeners(void* state) = 0;

protected:
    ~IEventProvider() = default;
};

// The sync library as the frame drives it: a client synchronisation is started, and the
// running one stopped (set_remote_addr, sync_client_req or sync_client_req_types, set_cancel_flag,
// force_disconnect; the user's Cancel with set_cancel_flag_of and force_disconnect_of, for one
// side), and its end's refused items counted (sync_client_refused) and outcome read
// (sync_client_outcome).
class IQXSyncSession {
public:
    virtual ~IQXSyncSession() = default;
    virtual void SetCancelFlag() = 0;
    virtual void ForceDisconnect() = 0;
    // The cancel and the transport's end of that side's session alone (1 client, 0 server);
    // the cancel answers false, and does nothing, when that side runs none.
    virtual bool SetCancelFlagOf(int side) = 0;
    virtual void ForceDisconnectOf(int side) = 0;
    virtual void SetRemoteAddress(const _BD_ADDR& address) = 0;
    // The saved favourite stores' items (itemTypes 0), or those PimLink item types with Outlook
    // for this session only. False when the library refused it: a synchronisation of either
    // side runs.
    virtual bool ClientRequest(uint32_t itemTypes) = 0;
    // The phone's items the PC's store refused in the client session that ended, taken.
    virtual int TakeRefusedItems() = 0;
    // How the last client session ended (sync_client_outcome): 0 completed, 1 failed, 2 cancelled.
    virtual int ClientOutcome() = 0;
};

// Who hears a request's answers: the view that sent it while it stays registered, nobody once it
// has gone (its handle is never used stale); the first view when no view asked (the menu, the
// tray, the timer).
struct FrameShellAsker {
    bool byView = false;
    HWND view = nullptr;
};

class CMainFrame : public CFrameWnd, public IEventProvider {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    void AddListener(IEventListener* pListener) override;
    void RemoveListener(IEventListener* pListener) override;
    void NotifyListeners(void* state) override;

    // 1 when the length is 4 or 16 and the bytes are not all zero.
    static int IsUuidSet(int nLength, const BYTE* pBytes);
    // Docks the bar at the top, one pixel right of and below the neighbour.
    void DockControlBarLeftOf(CControlBar* pBar, CControlBar* pLeftOf);
    // Replaces the view of pane (0, 0) by a new view of the class, same size and document.
    void SwitchPaneView(CSplitterWnd* pSplitter, CRuntimeClass* pViewClass);
    // The shell folder: the registered shell view told (status 9) and its window brought
    // forward, else Explorer started on the folder.
    void ShowShellFolder();
    int GetPrebootSwitch() const { return m_prebootSwitch; }
    // Always hidden: the framework never shows the frame.
    void ActivateFrame(int nCmdShow = -1) override;

    // -- members of the frame's own lifecycle --
    std::list<IEventListener*> m_listeners;
    int m_prebootSwitch = 0;
    CString m_strTrayText;
    CString m_strTrayText2;
    CString m_strNotifyTitle;
    CString m_strOppInProgress;
    CString m_strOppServerInProgress;
    CQXTaskbarIcon m_trayIcon;
    CWnd* m_pBipProgress = nullptr;          // imaging progress window, owned
    CSyncProgressDlg* m_pSyncProgress = nullptr;
    IQXSyncSession* m_pSync = nullptr;        // owned; set by the bring-up
    LONG m_bSyncRunning = 0;
    int m_nDeviceState = 0;
    CQXExplorerDoc* m_pActiveDoc = nullptr;
    CWnd* m_pFtpListView = nullptr;
    CStatusBar m_wndStatusBar;
    CSplitterWnd m_wndSplitter;
    CQXSplitterWnd m_wndRightSplitter;
    CTrueColorToolBar m_wndToolBar;
    CTrueColorToolBar m_wndFilterBar;
    CTrueColorToolBar m_wndDeviceBar;
    CTrueColorToolBar m_wndFtpBar;
    HANDLE m_hViewListMutex = nullptr;
    HANDLE m_hClientSetMutex = nullptr;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    afx_msg void OnClose();
    // True when prompts are open on this thread: the message is posted once, when the last of
    // them has ended, so a tear-down never runs under a prompt's caller. With `endPrompts` they
    // end as cancelled now; without, they keep the user's answer and the message waits for it.
    bool DeferWhileModal(UINT message, WPARAM wParam, LPARAM lParam, bool endPrompts = true);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg LRESULT OnIsAppStarted(WPARAM, LPARAM);
    afx_msg LRESULT OnTaskbarCreated(WPARAM, LPARAM);
    afx_msg LRESULT OnNotifyTaskbarIcon(WPARAM wParam, LPARAM);
    afx_msg void OnCmdTrayExit();
    afx_msg void OnCmdShowFolder();
    afx_msg void OnCmdTrayConfiguration();
    afx_msg void OnDropDownButton() {}
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateToolBar(CTrueColorToolBar& bar, UINT resource, UINT normal, UINT hot, UINT disabled);

    // ---- The stack: bring-up and tear-down, the local-device state, power (frame_stack.cpp,
    // frame_power.cpp). The logic lives in CFrameStack and the stack library it drives.
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnQueryEndSession();
    LRESULT OnLocalDeviceReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnLocalDeviceRemoved(WPARAM wParam, LPARAM lParam);
    // The device-notification listener's operations (its thread).
    void OnDeviceArrival();
    void OnDeviceRemoved();
    int EnterDeviceState(int32_t state);
    UINT GetIconIdFromState();
    CFrameStack* Stack() const { return m_pStack.get(); }

private:
    // Registered messages of the stack; true when `message` was one (result in *result).
    bool DispatchStackMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Any other registered message of the suite: the message map's, else the default
    // procedure's after the message's posted payload is freed. True when `message` was one.
    bool DispatchSuiteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    std::shared_ptr<CFrameStack> m_pStack;
    // ---- end of the stack's block

    // ---- What other processes ask of the main window (WM_COPYDATA, the registration of their
    // windows, "DataMap"), the popup request slot and the title (frame_commands.cpp), and what
    // the window tells them (frame_notify.cpp).
public:
    afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
    afx_msg LRESULT OnQueryDevice(WPARAM wParam, LPARAM mode);
    afx_msg LRESULT OnRegisterWnd(WPARAM window, LPARAM kind);
    // WM_USER+7: the kept shell file-transfer request.
    LRESULT DispatchShellFtpRequest(WPARAM wParam, LPARAM lParam);
    using ShellAsker = FrameShellAsker;
    // `asker` hears "unknown device" when the device is gone. Who asked is always a copy: a
    // member read at the answer may by then name another request's view.
    int SelectCommandTarget(const qxwindow::DeviceCommand& record, ShellAsker asker = ShellAsker{});
    // Whether the document knows the command's device (else `asker` hears "unknown device");
    // nothing is selected.
    bool FindCommandDevice(const qxwindow::DeviceCommand& target, ShellAsker asker = ShellAsker{});
    // Posts the command with its own target, which is selected by address, class and name when
    // the command is dispatched: a command that came after it takes nothing from it, nor it from
    // a command running then. `path`, the file a push command sends, and `asker`, who hears its
    // answers, travel with it the same way. False when the device is not known.
    bool PostTargetedCommand(UINT id, LPARAM lParam, const qxwindow::DeviceCommand& target,
                             const std::wstring& path = std::wstring(), ShellAsker asker = ShellAsker{});
    // Posts a command that names no device with the view that asked for it.
    void PostAskedCommand(UINT id, const ShellAsker& asker);
    afx_msg LRESULT OnTargetedCommand(WPARAM key, LPARAM);
    // Who asked for the command now running (no view outside a posted command).
    ShellAsker RunningAsker() const;
    // An asker kept by number for a flow that answers later, until `ReleaseAsker` (0: no view
    // asked; a number not held is a view gone, answered nowhere).
    uint32_t HoldAsker(const ShellAsker& asker);
    ShellAsker HeldAsker(uint32_t key) const;
    void ReleaseAsker(uint32_t key);
    // The target and file of the targeted command now running; null outside one (a command from
    // the menu).
    const qxwindow::DeviceCommand* RunningCommandTarget() const;
    // The running command is the voice agent's Connect of a headset (no reminder for it).
    bool VoiceAgentConnectRunning() const;
    std::wstring RunningCommandPath() const;
    // True when the request goes on: its search's command posted, or the running search
    // cancelled for it and the request kept for its end (a request kept before is answered
    // "search ended" and dropped); false when it ended here (its device gone).
    bool RequestServiceDiscovery(const qxwindow::DeviceCommand& record, ShellAsker asker = ShellAsker{});
    // The request kept for the cancelled search's end, taken and run; false when none was kept,
    // or its search was not posted (its device gone).
    bool ReplayServiceSearch();
    // Keeps `record` (null: none) for the running search's end; the one kept before is dropped,
    // its view told the search ended.
    void KeepServiceSearch(std::unique_ptr<qxwindow::DeviceCommand> record, ShellAsker asker);
    void RequestPairing(const qxwindow::DeviceCommand& record, const ShellAsker& asker);
    void RequestServiceConnect(qxwindow::DeviceCommand record, const ShellAsker& asker);
    void RequestServiceDisconnect(qxwindow::DeviceCommand record, const ShellAsker& asker);
    // `asker`: the view that sent it, which hears of a refusal. False when refused (one is under
    // way): WM_COPYDATA is answered FALSE.
    bool OnShellFtpRequest(const qxwindow::Command& command, HWND asker);
    // A view's Cancel: the request that view sent ends (posted), whether it still waits for its
    // service or runs; another window's request, the menu's and the server's transfers go on.
    void OnShellFtpCancel(HWND view);
    // WM_SHELL_FTP_CANCEL: the front end's request of that number, or (0) the waiting one of
    // that wait number.
    afx_msg LRESULT OnShellFtpCancelPosted(WPARAM serial, LPARAM wait);
    // The box of a shell request the busy file transfer does not take.
    void ShowFtpBusy();
    // A shell request from its arrival until its last step (or a road that ends it first).
    bool ShellFtpRequestOpen();
    // 1 when the service was free at once; otherwise the wait runs from a timer and 0 is given.
    int StartShellFtpRequest();
    // The end of the frame's part of a request: dropped, or handed to the front end.
    void EndShellFtpWait();
    // The service the kept request names, found by address, class and name.
    CService* ShellFtpService();
    void OnPushFileByPath(const qxwindow::DeviceCommand& record, const ShellAsker& asker);
    void OnSendToDeviceRequest(const qxwindow::Command& command, const ShellAsker& asker);
    // An add-in request travels with its command in a record of its own (posted by key): a
    // second one arriving before the first runs takes nothing from it.
    void OnAddinRequest(const AddinRequest& request);
    afx_msg LRESULT OnAddinRequestPosted(WPARAM key, LPARAM);
    // The commands run with the posted request (the bare command from elsewhere has none).
    afx_msg void OnAddinPushItem();
    afx_msg void OnAddinSynchronize();
    // The Outlook contact of that entry id as a card over the device's object push.
    void PushContact(const std::string& entryId, const std::function<bool(_BD_ADDR&)>& chooseDevice);
    // The first window of the client-window set that still exists, or null.
    HWND GetRegisteredClientWindow();
    void SetPopupRequest(const wchar_t* title, int code, int parameter);
    bool TakePopupRequest(wchar_t title[64], int* code, int* parameter);
    void PostPopupNotification(const CString* text, int code, const wchar_t* title);
    // What each posted QXWM_APP_DOPOPUP_NOTIFICATION carries (a posted payload of its own, so a
    // second request never overwrites the first).
    struct PopupRequest {
        int code;
        CString title;
        CString text;
    };
    // The timer from which a busy service is waited for.
    static constexpr UINT_PTR kShellFtpWaitTimer = 0x7E01;
    // The timer that sends the snapshot a burst of found devices, services or names deferred.
    static constexpr UINT_PTR kSnapshotTimer = 0x7E02;
    static constexpr uint32_t kSnapshotDelayMs = 200;
    // Each send copies the whole snapshot between processes: the wait grows with its size, so
    // sending takes a bounded share of the GUI thread however many devices there are.
    static constexpr size_t kSnapshotBytesPerExtraMs = 2048;
    uint32_t SnapshotDelayMs() const;
    // The last snapshot's bytes, its storage kept for the next one; busy while a send of it waits.
    std::vector<uint8_t> m_snapshotBuffer;
    bool m_bSnapshotBufferBusy = false;
    void UpdateMainTitle(const CString& text);
    // Whether a device discovery (inquiry or its name pass) runs.
    bool IsDiscoveryRunning();
    bool IsServiceSearchRunning();

    // What the window sends.
    HWND GetShellViewWindow();
    void SendDeviceSnapshot(HWND target);
    void BroadcastDeviceSnapshot();
    // The snapshot after a found device, service or name: sent SnapshotDelayMs() later on the
    // clock seam, one for all found meanwhile (each is a record of every device), and before any
    // other status the view hears.
    void DeferDeviceSnapshot();
    // A device, service or name found (statuses 0, 1, 2): its snapshot may be deferred.
    static bool IsFoundStatus(int code);
    HWND AnswerView(const ShellAsker& asker);
    // A view's last registration went: no answer is sent to its handle any more.
    void ForgetAsker(HWND view);
    // Drops the views whose windows are gone, each forgotten as an asker; under m_hViewListMutex.
    void PruneGoneViews();
    // The open request's asker, and the one whose request made the running connection.
    ShellAsker m_shellFtpAsker;
    ShellAsker m_ftpConnectionAsker;
    // To `asker`'s view (the first view when no view asked), then to the voice agent.
    void NotifyShellStatus(int code, const int* args, ShellAsker asker = ShellAsker{});
    // The same to each asker's view, once to a view named twice, and once to the voice agent.
    void NotifyShellViews(int code, const std::vector<ShellAsker>& askers);
    // One status to that view alone.
    void SendShellStatus(HWND view, int code);
    LRESULT NotifyVoiceAgent(int* record, int code);
    void NotifyVoiceAgentAudio(int code, int* record);
    // One entry of the remote folder as the file-transfer front end gives it.
    struct FolderEntry {
        DWORD attributes = 0;
        CString name;
        DWORD date = 0;  // yyyymmdd
        DWORD time = 0;  // hhmmss
        DWORD size = 0;
    };
    void SendFolderListing(const std::vector<FolderEntry>& folder);
    void SendInboxPath();
    void GUI_FTPNotifyBrowseFail(CString path);
    afx_msg void OnReportStackState();
    // A WM_COPYDATA to another process's window, bounded in time; false when it failed or the
    // window did not answer in time (a hung peer never hangs this thread).
    bool SendCopyData(HWND target, uint32_t code, const void* data, size_t size, LRESULT* reply = nullptr);

    // State of the command interface (GUI thread only unless said).
    qxwindow::DeviceCommand* m_pCurrentSdpRequest = nullptr;   // null when empty
    qxwindow::DeviceCommand* m_pPendingSdpRequest = nullptr;
    ShellAsker m_pendingSdpAsker;  // who asked for the pending search
    int m_nSdpResultCount = 0;
    struct TargetedCommand {
        UINT id;
        LPARAM lParam;
        qxwindow::DeviceCommand target;
        std::wstring path;
        ShellAsker asker;
        bool targeted = true;  // else it names no device and selects nothing
    };
    std::map<uint32_t, TargetedCommand> m_targetedCommands;
    const TargetedCommand* m_pRunningCommand = nullptr;
    uint32_t m_nextCommandKey = 0;
    std::map<uint32_t, ShellAsker> m_heldAskers;
    uint32_t m_nextAskerKey = 0;
    // the headset each posted audio-link command of the voice agent is for, by its key
    std::map<uint32_t, _BD_ADDR> m_audioLinkTargets;
    ShellFtpRequest m_shellFtpRequest{};
    CString m_strShellFtpText;
    int m_nShellFtpOperation = 0;
    bool m_bShellRequestInProgress = false;
    // the request arrived and is not yet handed to the front end (or dropped)
    bool m_bShellRequestOpen = false;
    // counts the waits: a Cancel posted for one never ends the next
    uint32_t m_nShellWaitSerial = 0;
    FtpShellRequest m_pendingFtpRequest;
    std::map<uint32_t, AddinRequest> m_addinRequests;
    uint32_t m_nextAddinKey = 0;
    const AddinRequest* m_pRunningAddin = nullptr;
    bool m_bVoiceDiscovery = false;
    bool m_bVoiceServiceDiscovery = false;
    bool m_bVoicePairing = false;
    _BD_ADDR m_voicePairAddress{};
    CString m_strVoicePairName;
    HWND m_hVoiceAgent = nullptr;
    HWND m_hVoiceAgentAudio = nullptr;
    std::vector<HWND> m_shellViews;            // under m_hViewListMutex
    std::map<HWND, int> m_clientWindows;       // under m_hClientSetMutex
    // The one selected service: a click in the service list or the last command's selection
    // names it, the service commands read it through SelectedService().
    CService* m_pSelectedService = nullptr;
    // The service the last selection named while a device of the document still holds it.
    CService* SelectedService();
    // A click in the service list (null: none, as when another device is shown).
    void SetSelectedService(CService* service) { m_pSelectedService = service; }
    // The service is about to be deleted: no longer the selected one.
    void ForgetService(const CService* service);

private:
    void PostFrameCommand(UINT id, LPARAM lParam = 0);
    void ContinueShellFtpWait();
    afx_msg void OnTimer(UINT_PTR id);
    // the busy service's wait: the next attempt and when it is due on the clock seam
    int m_nFtpWaitAttempt = -1;
    uint64_t m_ftpWaitDue = 0;
    bool m_bSnapshotDeferred = false;
    uint64_t m_snapshotDue = 0;
    std::mutex m_popupLock;
    bool m_bPopupPending = false;
    int m_nPopupCode = 0;
    int m_nPopupParameter = 0;
    wchar_t m_popupTitle[64] = {};
    CString m_strPopupText;
    // ---- end of the command interface's block

    // ---- Help, the size handler, Add Device, the hands-free test commands (frame_small_commands.cpp),
    // the device chooser and the access prompt's owner (frame_dialogs.cpp).
public:
    afx_msg LRESULT OnHelpInfo(WPARAM, LPARAM);
    afx_msg void OnContextHelp();
    afx_msg void OnHelp();
    afx_msg void OnHelpFinder();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    // The minimum tracking size the window reports; nothing changes it.
    int m_nMinTrackWidth = 0;
    int m_nMinTrackHeight = 0;
    afx_msg void OnCmdAddDevice();
    // Before a serial-port client connects (frame_dialogs.cpp): 0 when its service instance exists
    // and is disabled (its port and "Access Denied" shown for 10 s), else 1; without an instance
    // "Connect On Open" is asked (owned by the first registered client window) and Yes sets the
    // service's connect-on-open word (`m_dwReserved`) to 1.
    int ConfirmConnectOnOpen(CService* service);
    // The same for dial-up and fax clients, without the question.
    int CheckPortService(CService* service);
    afx_msg void OnPtsCommand(UINT id);
    // The tray's command that shows the frame sets this while it does; otherwise a size change
    // hides the frame again.
    bool m_bShowingFrame = false;
    afx_msg LRESULT OnShowFrame(WPARAM, LPARAM);
    // The title is always the one other programs look for, whatever the document.
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    // The help file of the product key, or "lumeway user guide.chm".
    static CString HelpFileName();

private:
    int CheckPortInstance(CService* service, bool askWithoutInstance);

    // ---- The configuration sheet and the handlers of its pages' change messages
    // (frame_settings.cpp).
public:
    afx_msg void OnApplicationConfiguration();
    // The sheet at the page of a profile type (a template id of the settings pages; 0 none).
    void DisplayServiceProperty(UINT pageTemplateId);
    afx_msg LRESULT OnSettingsChangedQuaxMgr(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedLocalDevice(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedSecurity(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedPorts(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedFolders(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedObjectPush(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedHandsfree(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedBasicImaging(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedNetworking(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsChangedSync(WPARAM, LPARAM);
    bool m_bConfigurationOpen = false;
    HANDLE m_hInquiryTimer = nullptr;      // the periodic inquiry's timer-queue timer
    uint32_t m_nInquiryPeriodMs = 0;
    uint32_t m_lastGroupNetwork = 0;
    uint32_t m_lastAccessPoint = 0;
    // Kept by the file-transfer server's progress handler while it serves a transfer.
    bool m_bFtpServerBusy = false;

    // ---- Remote devices, discovery and pairing (frame_discovery.cpp): the logic is
    // CDiscoveryFlow's, which CFrameStack owns.
public:
    // The device selected in the active view (the document's selection until the views hold
    // devices); the device tool bar follows it.
    CDevice* GetSelectedDevice();
    // Highlights the device in the tree, which selects it in the document as a click does; a
    // device the tree does not show (filtered out) is selected in the document all the same.
    // The one way the frame's own steps move the selection: the device commands then act on
    // what the window highlights.
    void ShowDeviceInTree(CDevice* device);
    int EnterRemoteDeviceState(CDevice* device, int32_t state, bool notify);
    CService* GetServiceDromDoc(const _BD_ADDR& address, const CString& name);
    void DisconnectAllDevices();
    afx_msg void OnDeviceCommand(UINT id);
    afx_msg void OnCmdDeviceProperties();
    // QXWM_APP_DOPOPUP_NOTIFICATION: the request's text in the icon's balloon, when the user
    // has "Show Application Messages" on; cut to 255 characters.
    afx_msg LRESULT OnDoPopupNotification(WPARAM wParam, LPARAM lParam);

private:
    // The flow's registered messages, with the shell status and snapshot that follow some of
    // them; true when `id` was one.
    bool DispatchDiscoveryMessage(regmsg::Id id, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // ---- The views and menus (frame_views.cpp, frame_menus.cpp): the first row of the right
    // splitter follows the selection, the context menus' rules and the commands' update handlers.
public:
    afx_msg LRESULT OnDeviceSelectionChanged(WPARAM wParam, LPARAM lParam);
    // The view in the first row of the right-hand splitter, or null.
    CView* GetListPane();
    // That view when it is the service list, else null.
    CQXServiceListView* GetServiceListView();
    afx_msg void OnViewStyle(UINT id);
    afx_msg void OnUpdateViewStyle(CCmdUI* pCmdUI);
    afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    void InitMenuPopupDevice(CMenu* menu, CDevice* device);
    void InitMenuPopupService(CMenu* menu, CService* service);
    afx_msg void OnUpdateDeviceCommand(CCmdUI* pCmdUI);
    afx_msg void OnUpdateFtpCommand(CCmdUI* pCmdUI);
    afx_msg void OnUpdateShowMessages(CCmdUI* pCmdUI);
    // The popup-notifier windows (frame_popups.cpp): QXWM_POPUPNOTIFIER_NOTIFY acts only on one
    // of the list; the object-push progress (lParam a posted CString) becomes a notification.
    afx_msg LRESULT OnPopupNotifierNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnOppProgressPopup(WPARAM wParam, LPARAM lParam);
    // Closes the notifier of the text built as the balloon builds it (stringId -1: the text
    // alone); only with "Show Application Messages" on or `force`. True when one was closed.
    bool KillPopupNotification(const CString& text, int stringId, bool force);
    CPopupNotifierList m_popupNotifiers;
    // ---- Object push (frame_opp.cpp): the logic is COppFrame's (transfers/).
public:
    afx_msg void OnCmdOppGetbusinesscard();
    afx_msg void OnCmdOppPutbusinesscard();
    afx_msg void OnCmdOppPutfile();
    afx_msg void OnCmdOppSetbusinesscard();
    afx_msg void OnCmdOppPushKeptFile();
    afx_msg void OnCmdOppSendToDevice();
    afx_msg void OnCmdOppCancel();
    afx_msg LRESULT OnObjectPushConnecting(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnObjectPushDisconnect(WPARAM, LPARAM);
    afx_msg LRESULT OnObjectPushProgressUpdate(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnObjectPushTransferCompleteSuccess(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnObjectPushTransferCompleteFailed(WPARAM wParam, LPARAM);
    void ObjectPushConnectedHelper(CDevice* device, int server);
    void ObjectPushDisconnectedHelper(CDevice* device, int server);
    COppFrame& Opp();

private:
    struct FrameOpp;
    std::shared_ptr<FrameOpp> m_pOpp;
    // ---- end of the object push block

    // ---- Synchronisation (frame_sync.cpp): the logic is CSyncFrame's (transfers/).
public:
    int SetSyncServiceConnected(const _BD_ADDR* address, int connected);
    afx_msg LRESULT OnSyncResponderConnected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncResponderDisconnected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncResponderServerConnected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncResponderServerDisconnected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSyncResponderStatus(WPARAM wParam, LPARAM);
    afx_msg void OnCmdSync();
    afx_msg void OnCmdCancelSync();
    // FrontOp::HideSyncProgress: the progress dialog emptied and hidden, the running flag cleared
    void HideSyncProgress();
    CSyncFrame& Sync();

private:
    struct FrameSync;
    std::shared_ptr<FrameSync> m_pSyncFrame;
    // ---- end of the synchronisation block
    // ---- Imaging, printing and the headset gateway's audio link (frame_imaging.cpp,
    // frame_printing.cpp): the front ends' messages carry payload keys.
public:
    afx_msg void OnCmdSendImaging();
    afx_msg void OnCmdCancelImaging();
    afx_msg void OnCmdOpenAudioLink();
    afx_msg void OnCmdCloseAudioLink();
    void PostAudioLinkCommand(UINT id);
    // The headset the running audio-link command was posted for; false for one that names none.
    bool TakeAudioLinkTarget(_BD_ADDR& headset);
    afx_msg void OnCmdPrintImage();
    _BD_ADDR m_imagingTarget{};  // the picture being sent goes there
    ShellAsker m_imagingAsker;   // and who asked for it
    // the push the imaging "in use" mark and the progress window are for (0: none): a step of
    // another push, or one handled after its push ended, acts on neither
    uint32_t m_imagingPush = 0;
    // 0 idle, 1 choosing the file or connecting, 2 pushing, 3 disconnecting: a job runs from
    // the command's entry to its connection's end, and a Print meanwhile is refused
    int m_nPrintingState = 0;
    CDlgBppSendingProgress* m_pBppProgress = nullptr;
    std::unique_ptr<qxroles::CQXBasicPrintingProfile> m_pbasicPrintProfile;
    void CloseBipProgress();
    // The picture push's one end, whatever ended it (a disconnect, an abort, the adapter's
    // removal): the target's imaging service is free again and the progress dialog goes.
    void EndImagingConnection(const _BD_ADDR& target);
    void CloseBppProgress();
    // FrontOp::StopPrinting: the printing front end goes, and its job with it.
    void StopPrinting();

private:
    bool DispatchFrontEndMessage(regmsg::Id id, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A front end's new connection is the frame's only while its device's service is in the
    // document; one the frame cannot claim is closed (`close`) at once: nothing would be sent
    // on it, no dialog offers a cancel, and the next command would be refused as under way.
    bool ClaimFrontEndConnection(CService* service, const std::function<void()>& close);
    // Asks the printing front end to end the connection of `job`: the job under way ends with
    // the disconnection, at once when none was started; an earlier job's end leaves it alone.
    void EndPrintConnection(uint32_t job);
    // The service of the device the imaging connect marked: 0x111A, else 0x111B.
    CService* ImagingService(const _BD_ADDR& address);
    LRESULT OnBipInitiatorConnected(LPARAM lParam);
    LRESULT OnBipInitiatorUpdate(LPARAM lParam);
    LRESULT OnBipInitiatorSendThumbnail(LPARAM lParam);
    LRESULT OnBipInitiatorSendFileComplete(LPARAM lParam);
    LRESULT OnBipInitiatorDisconnected(LPARAM lParam);
    LRESULT OnBipInitiatorAbort(WPARAM reason, LPARAM lParam);
    LRESULT OnBipInitiatorConnectFailed();
    LRESULT OnBppSenderConnected(LPARAM lParam);
    LRESULT OnBppUpdateProgress(WPARAM offset, LPARAM total);
    LRESULT OnBppSenderComplete(uint32_t job);
    LRESULT OnBppSenderDisconnected(LPARAM lParam);
    LRESULT OnBppSenderAbort(uint32_t job);
    LRESULT OnAborteBppSending();
    LRESULT OnBppPrinterDisconnected(LPARAM lParam);
    // ---- end of the imaging and printing block
    // ---- Profile events, service enabling, incoming connections, hands-free and headset
    // handling, audio switching (frame_profiles.cpp): the logic is qxprofiles::CProfileFlow's.
public:
    // Commands 32792 (Connect), 32793 (Disconnect) and 32821 (Set as default).
    afx_msg void OnProfileCommand(UINT id);

private:
    // The profile area's registered messages; true when `id` was one.
    bool DispatchProfileMessage(regmsg::Id id, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    // Runs the sheet (at `page`, -1 for the first) with its owner; posts the changed pages'
    // messages and marks the document; true when it ran.
    // The sheet, then each changed page's change in page order, then the save, the snapshot when
    // `broadcast`, and the inbox path to the view. Cancelled, the pages go back to what they held
    // and nothing follows. False while a sheet is open.
    bool RunSettingsSheet(int page, bool broadcast);
    // A server's page changed while it serves: the page's values put back and the box shown.
    void RefuseWhileServerBusy(CPrefPage* page, UINT textId);

    // ---- File transfer (frame_ftp_messages.cpp): the logic is CFrameFtp's (frame_ftp.cpp) over
    // FrameFtpAdapter, on the stack library's file-transfer state.
public:
    // Null until the stack's part of the frame exists.
    CFrameFtp* Ftp();
    // The file-transfer part once made (any thread); null before.
    const CFrameFtp* FtpIfMade() const { return m_pFtp.get(); }
    // The file-transfer state the menus and tool bars follow (FTPUI_NONE without a stack).
    int FtpUiState();
    FrameFtpAdapter* FtpHost() { return m_pFtpHost.get(); }
    afx_msg void OnFtpCommand(UINT id);
    afx_msg LRESULT OnCmdFtpEditPaste2(WPARAM, LPARAM);
    afx_msg LRESULT OnCmdFtpEditPaste3(WPARAM, LPARAM);
    afx_msg LRESULT OnFtpBrowseSelected(WPARAM, LPARAM);
    afx_msg LRESULT OnFtpBeginDrag(WPARAM, LPARAM);
    afx_msg LRESULT OnShellFtpDelete(WPARAM, LPARAM);
    afx_msg LRESULT OnShellFtpGet(WPARAM, LPARAM);
    afx_msg LRESULT OnShellFtpGetFirst(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPConnecting(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPDisconnect(WPARAM, LPARAM);
    afx_msg LRESULT OnFtpEndAttempt(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPProgressUpdate(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPTransferCompleteSuccess(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPTransferCompleteFailed(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPConnectFailed(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPNoService(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPSvcConnected(WPARAM, LPARAM);
    afx_msg LRESULT OnFTPSvcDisconnected(WPARAM, LPARAM);
    afx_msg void OnApplicationBluetoothinbox();

private:
    std::unique_ptr<FrameFtpAdapter> m_pFtpHost;
    std::unique_ptr<CFrameFtp> m_pFtp;
};

// The frame's transfer prompts (375, 376, 377, 381) into the front ends' seams, and the frame's
// first registered shell view window as the owner of the front ends' dialogs; the frame lets
// go of that role when it is destroyed.
void InstallTransferDialogs(CMainFrame* frame);
void RemoveTransferDialogs(CMainFrame* frame);

// The shell language library of the frame (its device-type texts); null when none loaded.
HMODULE ShellLanguageLibrary();
