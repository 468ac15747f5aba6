#include "main_frame.h"
#include "pref_page_host_adapter.h"
#include "profile_host_adapter.h"

#include "btcoreapi/app_debug.h"
#include "frame_calls.h"
#include "ftp_resource_ids.h"
#include "frontends_resource_ids.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "qx_image_lists.h"
#include "qx_resource_ids.h"
#include "qx_service_maps.h"
#include "qx_startup.h"
#include "shell_ids.h"
#include "qx_views.h"
#include "profiles/profile_ids.h"
#include "registered_messages.h"
#include "roles/security.h"
#include "seams/clock.h"
#include "seams/prompt.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CQXDeviceTreeView, CTreeView)
IMPLEMENT_DYNCREATE(CQXDeviceListView, CListView)
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

namespace {

const UINT WM_TASKBARCREATED = ::RegisterWindowMessageW(L"TaskbarCreated");

// The shell folder's namespace item.
const wchar_t kShellFolderItem[] = L"::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}";

HMODULE g_shellLanguage = nullptr;

bool LoadShellText(UINT id, CString& text)
{
    const wchar_t* resource = nullptr;
    const int length = g_shellLanguage ? LoadStringW(g_shellLanguage, id, reinterpret_cast<LPWSTR>(&resource), 0) : 0;
    if (length <= 0 || !resource)
        return false;
    text = CString(resource, length);
    return true;
}

// "BtFolderView_" + ShellLanguage + ".dll", or "QXVFPlugIn.dll" when there is no such value
// or library; both only by plain name from the program's folder.
HMODULE LoadShellLanguageLibrary()
{
    const std::wstring folder = ProgramFolder();
    const std::wstring tag = ReadProductText(L"ShellLanguage");
    HMODULE module = nullptr;
    if (!tag.empty())
        module = LoadProgramResourceLibrary(folder, L"BtFolderView_" + tag + L".dll");
    if (!module)
        module = LoadProgramResourceLibrary(folder, L"QXVFPlugIn.dll");
    return module;
}

void CloseValidHandle(HANDLE& handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = nullptr;
}

} // namespace

HMODULE ShellLanguageLibrary() { return g_shellLanguage; }

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_SHOWWINDOW()
    ON_REGISTERED_MESSAGE(QXWM_APP_IS_APP_STARTED, &CMainFrame::OnIsAppStarted)
    ON_REGISTERED_MESSAGE(QXWM_TRAY_NOTIFY_TASKBAR_ICON, &CMainFrame::OnNotifyTaskbarIcon)
    ON_REGISTERED_MESSAGE(WM_TASKBARCREATED, &CMainFrame::OnTaskbarCreated)
    ON_COMMAND(ID_TRAY_EXIT, &CMainFrame::OnCmdTrayExit)
    ON_COMMAND(ID_TRAY_MY_QUILLFOLD, &CMainFrame::OnCmdShowFolder)
    ON_COMMAND(ID_TRAY_SHOW_APP, &CMainFrame::OnCmdShowFolder)
    ON_COMMAND(ID_TRAY_CONFIGURATION, &CMainFrame::OnCmdTrayConfiguration)
    ON_COMMAND(ID_VIEWS_DROPDOWN, &CMainFrame::OnDropDownButton)
    ON_COMMAND(ID_FILTER_DROPDOWN, &CMainFrame::OnDropDownButton)
    ON_WM_COPYDATA()
    ON_WM_TIMER()
    ON_REGISTERED_MESSAGE(WM_GUI_QXE_REGISTERWND, &CMainFrame::OnRegisterWnd)
    ON_REGISTERED_MESSAGE(WM_EXP_QXE_QUERYDEVICE, &CMainFrame::OnQueryDevice)
    ON_MESSAGE(WM_SHELL_FTP_REQUEST, &CMainFrame::DispatchShellFtpRequest)
    ON_MESSAGE(WM_TARGETED_COMMAND, &CMainFrame::OnTargetedCommand)
    ON_MESSAGE(WM_SHELL_FTP_CANCEL, &CMainFrame::OnShellFtpCancelPosted)
    ON_MESSAGE(WM_ADDIN_REQUEST, &CMainFrame::OnAddinRequestPosted)
    ON_COMMAND(ID_ADDIN_PUSH_ITEM, &CMainFrame::OnAddinPushItem)
    ON_COMMAND(ID_ADDIN_SYNCHRONIZE, &CMainFrame::OnAddinSynchronize)
    ON_COMMAND(ID_REPORT_STACK_STATE, &CMainFrame::OnReportStackState)
    ON_MESSAGE(WM_HELP, &CMainFrame::OnHelpInfo)
    ON_COMMAND(ID_CONTEXT_HELP_CMD, &CMainFrame::OnContextHelp)
    ON_COMMAND(ID_HELP_CMD, &CMainFrame::OnHelp)
    ON_COMMAND(ID_HELP_FINDER_CMD, &CMainFrame::OnHelpFinder)
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_MESSAGE(WM_QX_SHOW_FRAME, &CMainFrame::OnShowFrame)
    ON_COMMAND(ID_ADD_DEVICE, &CMainFrame::OnCmdAddDevice)
    ON_COMMAND_RANGE(ID_PTS_SIGNAL_2, ID_PTS_DIE_AUDIO, &CMainFrame::OnPtsCommand)
    ON_COMMAND(ID_CONFIGURATION, &CMainFrame::OnApplicationConfiguration)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_QUAXMGR, &CMainFrame::OnSettingsChangedQuaxMgr)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_LOCALDEVICE, &CMainFrame::OnSettingsChangedLocalDevice)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_SECURITY, &CMainFrame::OnSettingsChangedSecurity)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_PORTS, &CMainFrame::OnSettingsChangedPorts)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_FOLDERS, &CMainFrame::OnSettingsChangedFolders)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_OBJECTPUSH, &CMainFrame::OnSettingsChangedObjectPush)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_HANDSFREE, &CMainFrame::OnSettingsChangedHandsfree)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_BIP, &CMainFrame::OnSettingsChangedBasicImaging)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_PAN, &CMainFrame::OnSettingsChangedNetworking)
    ON_REGISTERED_MESSAGE(WM_SETTINGS_CHANGED_SYNC, &CMainFrame::OnSettingsChangedSync)
    ON_COMMAND_RANGE(ID_DEVICE_NAME_DISCOVERY, ID_DEVICE_INQUIRY, &CMainFrame::OnDeviceCommand)
    ON_REGISTERED_MESSAGE(QXWM_APP_DOPOPUP_NOTIFICATION, &CMainFrame::OnDoPopupNotification)
    ON_COMMAND_RANGE(ID_DEVICE_INQUIRY_CANCEL, ID_DEVICE_INQUIRY_CANCEL, &CMainFrame::OnDeviceCommand)
    ON_COMMAND_RANGE(ID_DEVICE_SERVICES_CANCEL, ID_DEVICE_SERVICES_CANCEL, &CMainFrame::OnDeviceCommand)
    ON_COMMAND_RANGE(ID_DEVICE_INQUIRY_CANCEL_NO_NAMES, ID_DEVICE_INQUIRY_CANCEL_NO_NAMES, &CMainFrame::OnDeviceCommand)
    // file transfer
    ON_COMMAND_RANGE(ID_FTP_BROWSE, ID_FTP_GET_FILE, &CMainFrame::OnFtpCommand)
    ON_COMMAND_RANGE(ID_FTP_NEW_FOLDER, ID_FTP_UP_FOLDER, &CMainFrame::OnFtpCommand)
    ON_COMMAND_RANGE(ID_FTP_CANCEL_OPERATION, ID_FTP_CANCEL_OPERATION, &CMainFrame::OnFtpCommand)
    ON_COMMAND_RANGE(ID_FTP_EDIT_COPY, ID_FTP_EDIT_COPY, &CMainFrame::OnFtpCommand)
    ON_COMMAND_RANGE(ID_FTP_EDIT_PASTE, ID_FTP_EDIT_PASTE, &CMainFrame::OnFtpCommand)
    ON_COMMAND(ID_APP_BLUETOOTH_INBOX, &CMainFrame::OnApplicationBluetoothinbox)
    ON_MESSAGE(CFrameFtp::WM_FTP_PASTE2, &CMainFrame::OnCmdFtpEditPaste2)
    ON_MESSAGE(CFrameFtp::WM_FTP_PASTE3, &CMainFrame::OnCmdFtpEditPaste3)
    ON_MESSAGE(CFrameFtp::WM_FTP_BROWSE_SELECTED, &CMainFrame::OnFtpBrowseSelected)
    ON_MESSAGE(CFrameFtp::WM_FTP_END_ATTEMPT, &CMainFrame::OnFtpEndAttempt)
    ON_MESSAGE(CQXFtpListView::kBeginDragMessage, &CMainFrame::OnFtpBeginDrag)
    ON_MESSAGE(CFrameFtp::WM_SHELL_FTP_DELETE, &CMainFrame::OnShellFtpDelete)
    ON_MESSAGE(CFrameFtp::WM_SHELL_FTP_GET, &CMainFrame::OnShellFtpGet)
    ON_MESSAGE(CFrameFtp::WM_SHELL_FTP_GET_FIRST, &CMainFrame::OnShellFtpGetFirst)
    ON_REGISTERED_MESSAGE(WM_FTP_CONNECTING, &CMainFrame::OnFTPConnecting)
    ON_REGISTERED_MESSAGE(WM_FTP_DISCONNECT, &CMainFrame::OnFTPDisconnect)
    ON_REGISTERED_MESSAGE(WM_FTP_PROGRESS_UPDATE, &CMainFrame::OnFTPProgressUpdate)
    ON_REGISTERED_MESSAGE(WM_FTP_COMPLETE_SUCCESS, &CMainFrame::OnFTPTransferCompleteSuccess)
    ON_REGISTERED_MESSAGE(WM_FTP_COMPLETE_FAILED, &CMainFrame::OnFTPTransferCompleteFailed)
    ON_REGISTERED_MESSAGE(WM_FTP_CONNECT_FAILED, &CMainFrame::OnFTPConnectFailed)
    ON_REGISTERED_MESSAGE(WM_FTP_NO_SERVICE, &CMainFrame::OnFTPNoService)
    ON_REGISTERED_MESSAGE(WM_FTP_SVC_CONNECTED, &CMainFrame::OnFTPSvcConnected)
    ON_REGISTERED_MESSAGE(WM_FTP_SVC_DISCONNECTED, &CMainFrame::OnFTPSvcDisconnected)
    ON_REGISTERED_MESSAGE(QXWM_DEVICE_SELECTION_CHANGED, &CMainFrame::OnDeviceSelectionChanged)
    ON_COMMAND_RANGE(ID_VIEW_SMALLICON, ID_VIEW_ARRANGE, &CMainFrame::OnViewStyle)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_SMALLICON, ID_VIEW_ARRANGE, &CMainFrame::OnUpdateViewStyle)
    ON_WM_INITMENUPOPUP()
    ON_UPDATE_COMMAND_UI_RANGE(ID_DEVICE_NAME_DISCOVERY, ID_DEVICE_INQUIRY, &CMainFrame::OnUpdateDeviceCommand)
    ON_UPDATE_COMMAND_UI(ID_DEVICE_INQUIRY_CANCEL, &CMainFrame::OnUpdateDeviceCommand)
    ON_UPDATE_COMMAND_UI(ID_DEVICE_SERVICES_CANCEL, &CMainFrame::OnUpdateDeviceCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_FTP_BROWSE, ID_FTP_GET_FILE, &CMainFrame::OnUpdateFtpCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_FTP_NEW_FOLDER, ID_FTP_UP_FOLDER, &CMainFrame::OnUpdateFtpCommand)
    ON_UPDATE_COMMAND_UI(ID_TRAY_SHOW_MESSAGES, &CMainFrame::OnUpdateShowMessages)
    ON_REGISTERED_MESSAGE(QXWM_POPUPNOTIFIER_NOTIFY, &CMainFrame::OnPopupNotifierNotify)
    ON_REGISTERED_MESSAGE(QXWM_APP_OPPPROGRESS_POPUP, &CMainFrame::OnOppProgressPopup)
    // object push (frame_opp.cpp)
    ON_COMMAND(ID_GET_BUSINESS_CARD, &CMainFrame::OnCmdOppGetbusinesscard)
    ON_COMMAND(ID_PUT_BUSINESS_CARD, &CMainFrame::OnCmdOppPutbusinesscard)
    ON_COMMAND(ID_PUT_FILE, &CMainFrame::OnCmdOppPutfile)
    ON_COMMAND(ID_SET_BUSINESS_CARD, &CMainFrame::OnCmdOppSetbusinesscard)
    ON_COMMAND(ID_PUSH_FILE_BY_PATH, &CMainFrame::OnCmdOppPushKeptFile)
    ON_COMMAND(ID_SEND_TO_DEVICE, &CMainFrame::OnCmdOppSendToDevice)
    ON_COMMAND(ID_OPP_CANCEL, &CMainFrame::OnCmdOppCancel)
    ON_REGISTERED_MESSAGE(WM_OPP_CONNECTING, &CMainFrame::OnObjectPushConnecting)
    ON_REGISTERED_MESSAGE(WM_OPP_DISCONNECT, &CMainFrame::OnObjectPushDisconnect)
    ON_REGISTERED_MESSAGE(WM_OPP_PROGRESS_UPDATE, &CMainFrame::OnObjectPushProgressUpdate)
    ON_REGISTERED_MESSAGE(WM_OPP_COMPLETE_SUCCESS, &CMainFrame::OnObjectPushTransferCompleteSuccess)
    ON_REGISTERED_MESSAGE(WM_OPP_COMPLETE_FAILED, &CMainFrame::OnObjectPushTransferCompleteFailed)
    // synchronisation (frame_sync.cpp)
    ON_COMMAND(ID_SYNC, &CMainFrame::OnCmdSync)
    ON_COMMAND(ID_CANCEL_SYNC, &CMainFrame::OnCmdCancelSync)
    ON_REGISTERED_MESSAGE(WM_SYNC_RESPONDER_CONNECTED, &CMainFrame::OnSyncResponderConnected)
    ON_REGISTERED_MESSAGE(WM_SYNC_RESPONDER_DISCONNECTED, &CMainFrame::OnSyncResponderDisconnected)
    ON_REGISTERED_MESSAGE(WM_SYNC_RESPONDER_SERVER_CONNECTED, &CMainFrame::OnSyncResponderServerConnected)
    ON_REGISTERED_MESSAGE(WM_SYNC_RESPONDER_SERVER_DISCONNECTED, &CMainFrame::OnSyncResponderServerDisconnected)
    ON_REGISTERED_MESSAGE(WM_SYNC_RESPONDER_STATUS, &CMainFrame::OnSyncResponderStatus)
    ON_COMMAND(ID_SEND_IMAGING, &CMainFrame::OnCmdSendImaging)
    ON_COMMAND(ID_BIP_CANCEL, &CMainFrame::OnCmdCancelImaging)
    ON_COMMAND(ID_OPEN_AUDIO_LINK, &CMainFrame::OnCmdOpenAudioLink)
    ON_COMMAND(ID_CLOSE_AUDIO_LINK, &CMainFrame::OnCmdCloseAudioLink)
    ON_COMMAND(ID_PRINT_IMAGE, &CMainFrame::OnCmdPrintImage)
    ON_COMMAND_RANGE(ID_SERVICE_CONNECT, ID_SERVICE_DISCONNECT, &CMainFrame::OnProfileCommand)
    ON_COMMAND_RANGE(ID_SERVICE_SET_AS_DEFAULT, ID_SERVICE_SET_AS_DEFAULT, &CMainFrame::OnProfileCommand)
END_MESSAGE_MAP()

CMainFrame::CMainFrame()
{
    AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::CMainFrame", __LINE__);
    m_prebootSwitch = ReadProductDword(L"prebootSwitch") != 0;
    m_strTrayText.LoadString(IDS_TRAY_TEXT);
    m_strTrayText2.LoadString(IDS_TRAY_TEXT);
    m_strNotifyTitle.LoadString(IDS_NOTIFY_TITLE);
    m_strOppInProgress.LoadString(IDS_OPP_IN_PROGRESS);
    m_strOppServerInProgress.LoadString(IDS_OPP_SERVER_IN_PROGRESS);
    m_hViewListMutex = ::CreateMutexW(nullptr, FALSE, nullptr);
    m_hClientSetMutex = ::CreateMutexW(nullptr, FALSE, nullptr);
    if (!g_shellLanguage) {
        g_shellLanguage = LoadShellLanguageLibrary();
        SetShellTextLoader(g_shellLanguage ? &LoadShellText : nullptr);
    }
    // no audio stream delay is known before a profile reports one
    WriteNeedDelay(0);
}

CMainFrame::~CMainFrame()
{
    RemoveTransferDialogs(this);
    if (g_shellLanguage) {
        SetShellTextLoader(nullptr);
        ::FreeLibrary(g_shellLanguage);
        g_shellLanguage = nullptr;
    }
    m_strTrayText.Empty();
    // the periodic inquiry's callback must not find the frame gone
    if (m_hInquiryTimer && CurrentFrameCalls().deleteInquiryTimer(m_hInquiryTimer))
        m_hInquiryTimer = nullptr;
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::~CMainFrame", __LINE__);
    CloseValidHandle(m_hViewListMutex);
    CloseValidHandle(m_hClientSetMutex);
    delete m_pSync;
}

void CMainFrame::AddListener(IEventListener* pListener)
{
    if (pListener)
        m_listeners.push_back(pListener);
}

void CMainFrame::RemoveListener(IEventListener* pListener)
{
    if (pListener)
        m_listeners.remove(pListener);
}

void CMainFrame::NotifyListeners(void* state)
{
    for (IEventListener* listener : m_listeners) {
        if (state)
            listener->OnStateChanged(state);
        else
            listener->OnListChanged();
    }
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    cs.style = WS_OVERLAPPEDWINDOW;
    ServiceIndexMap().CreateLabelMap();
    // a device's trust is the stack's, asked once per device until a change clears it
    SetTrustQuery([](const _BD_ADDR& address) -> BOOL { return TheSecurity().QXSEC_IsDeviceTrusted(address); });
    InstallPrefPageHost();
    return TRUE;
}

BOOL CMainFrame::CreateToolBar(CTrueColorToolBar& bar, UINT resource, UINT normal, UINT hot, UINT disabled)
{
    if (!bar.CreateEx(this, TBSTYLE_FLAT, 0x50402834, CRect(1, 1, 1, 1), AFX_IDW_TOOLBAR) || !bar.LoadToolBar(resource))
        return FALSE;
    bar.ModifyStyle(0, TBSTYLE_FLAT);
    // a list that does not load leaves the following ones unset
    bar.SetBitmapImageList(TB_SETIMAGELIST, normal) && bar.SetBitmapImageList(TB_SETHOTIMAGELIST, hot) &&
        bar.SetBitmapImageList(TB_SETDISABLEDIMAGELIST, disabled);
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpcs)
{
    AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::OnCreate", __LINE__);
    if (CFrameWnd::OnCreate(lpcs) == -1)
        return -1;
    InstallTransferDialogs(this);
    EnableDocking(CBRS_ALIGN_ANY);

    if (!CreateToolBar(m_wndToolBar, IDR_TOOLBAR_MAIN, IDB_TOOLBAR_MAIN, IDB_TOOLBAR_MAIN_HOT, IDB_TOOLBAR_MAIN_OFF) ||
        !CreateToolBar(m_wndFilterBar, IDR_TOOLBAR_FILTER, IDR_TOOLBAR_FILTER, IDR_TOOLBAR_FILTER, IDR_TOOLBAR_FILTER) ||
        !CreateToolBar(m_wndDeviceBar, IDR_TOOLBAR_DEVICE, IDB_TOOLBAR_DEVICE, IDB_TOOLBAR_DEVICE_HOT,
                       IDB_TOOLBAR_DEVICE_OFF)) {
        AppDebugTrace(L"Failed to create toolbar\n");
        return -1;
    }
    m_wndToolBar.AttachDropDownMenu(this, ID_VIEWS_DROPDOWN, IDR_MENU_VIEWS);
    m_wndFilterBar.AttachDropDownMenu(this, ID_FILTER_DROPDOWN, IDR_MENU_DEVICE_FILTER);
    m_wndDeviceBar.SetButtonStyle(3, m_wndDeviceBar.GetButtonStyle(3) | TBSTYLE_CHECK);
    if (!CreateToolBar(m_wndFtpBar, IDR_TOOLBAR_FTP, IDB_TOOLBAR_FTP, IDB_TOOLBAR_FTP_HOT, IDB_TOOLBAR_FTP_OFF)) {
        AppDebugTrace(L"Failed to create toolbar FTP\n");
        return -1;
    }

    static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_LOCAL, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                                      ID_INDICATOR_SCRL};
    if (!m_wndStatusBar.Create(this, 0x50008200, AFX_IDW_STATUS_BAR)) {
        AppDebugTrace(L"Failed to create status bar\n");
        return -1;
    }
    if (!m_wndStatusBar.SetIndicators(indicators, 5)) {
        AppDebugTrace(L"Failed: m_wndStatusBar.SetIndicators() \n");
        return -1;
    }

    for (CControlBar* bar : {static_cast<CControlBar*>(&m_wndToolBar), static_cast<CControlBar*>(&m_wndFilterBar),
                             static_cast<CControlBar*>(&m_wndDeviceBar), static_cast<CControlBar*>(&m_wndFtpBar)})
        bar->EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&m_wndToolBar);
    DockControlBarLeftOf(&m_wndFilterBar, &m_wndToolBar);
    DockControlBarLeftOf(&m_wndDeviceBar, &m_wndFilterBar);
    DockControlBarLeftOf(&m_wndFtpBar, &m_wndDeviceBar);
    ShowControlBar(&m_wndFtpBar, FALSE, FALSE);

    // the tray icon of the state "no local device"
    m_trayIcon.m_pMainWnd = this;
    if (m_trayIcon.Create(IDI_TRAY_NO_DEVICE)) {
        m_trayIcon.SetIcon(WORD(IDI_TRAY_NO_DEVICE), FALSE);
        m_trayIcon.SetTooltipText(m_strTrayText, FALSE);
        m_trayIcon.Show();
    }

    // owned by the shell view when one is registered; its cancel comes here
    const HWND view = GetShellViewWindow();
    m_pSyncProgress = new CSyncProgressDlg(view ? CWnd::FromHandle(view) : nullptr, this);
    if (!m_pSyncProgress->Create(IDD_SYNC_PROGRESS, this)) {
        delete m_pSyncProgress;
        m_pSyncProgress = nullptr;
    }

    // the firmware-update device: failures are traced, the frame is created anyway
    HANDLE dfu = ::CreateFileW(L"\\\\.\\VeltoraDfu0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (dfu == INVALID_HANDLE_VALUE) {
        AppDebugTrace(L"create file failed(%d)\n", int(::GetLastError()));
    } else {
        DWORD returned = 0;
        if (!::DeviceIoControl(dfu, 0x220028, nullptr, 0, nullptr, 0, &returned, nullptr))
            AppDebugTrace(L"DeviceIoControl failed\n");
        ::CloseHandle(dfu);
    }
    return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::OnCreateClient", __LINE__);
    CQXImageLists::CreateLargeDeviceList();
    CQXImageLists::CreateSmallDeviceList();
    CQXImageLists::CreateLargeServiceList();
    CQXImageLists::CreateSmallServiceList();
    if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST))
        return FALSE;
    if (!m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(CQXDeviceTreeView), CSize(300, 300), pContext) ||
        !m_wndRightSplitter.CreateStatic(&m_wndSplitter, 2, 1, WS_CHILD | WS_VISIBLE, m_wndSplitter.IdFromRowCol(0, 1))) {
        m_wndSplitter.DestroyWindow();
        return FALSE;
    }
    if (!m_wndRightSplitter.CreateView(0, 0, RUNTIME_CLASS(CQXDeviceListView), CSize(100, 100), pContext) ||
        !m_wndRightSplitter.CreateView(1, 0, RUNTIME_CLASS(CQXFtpListView), CSize(100, 100), pContext)) {
        m_wndRightSplitter.DestroyWindow();
        return FALSE;
    }
    m_pFtpListView = m_wndRightSplitter.GetPane(1, 0);
    // the remote folder's row shows only while a file-transfer connection exists
    m_wndRightSplitter.HideRow(1);
    return TRUE;
}

void CMainFrame::ActivateFrame(int) { CFrameWnd::ActivateFrame(SW_HIDE); }

void CMainFrame::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CFrameWnd::OnShowWindow(bShow, nStatus);
    m_pActiveDoc = static_cast<CQXExplorerDoc*>(GetActiveDocument());
}

// The running main window answers with the message's own number.
LRESULT CMainFrame::OnIsAppStarted(WPARAM, LPARAM) { return LRESULT(QXWM_APP_IS_APP_STARTED); }

LRESULT CMainFrame::OnTaskbarCreated(WPARAM, LPARAM)
{
    if (m_trayIcon.OnTaskbarCreated())
        AppDebugTrace(L"[task bar icon message] Success\n");
    else
        AppDebugTrace(L"[task bar icon message] error Code = %d\n", int(::GetLastError()));
    return 0;
}

LRESULT CMainFrame::OnNotifyTaskbarIcon(WPARAM wParam, LPARAM)
{
    if (!wParam)
        return -1;
    AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::OnNotifyTaskbarIcon", __LINE__);
    return 0;
}

void CMainFrame::OnCmdTrayExit() { PostMessage(WM_CLOSE); }

void CMainFrame::OnCmdShowFolder() { ShowShellFolder(); }

void CMainFrame::OnCmdTrayConfiguration() { PostMessage(WM_COMMAND, ID_CONFIGURATION); }

void CMainFrame::ShowShellFolder()
{
    if (HWND view = GetShellViewWindow()) {
        SendShellStatus(view, SHELLSTATUS_UNKNOWN_DEVICE);  // the view shows its devices afresh
        const HWND parent = ::GetParent(view);
        if (parent && ::IsWindow(parent)) {
            ::SetForegroundWindow(parent);
            ::ShowWindow(parent, SW_RESTORE);
        }
        return;
    }
    CurrentFrameCalls().shellExecute(nullptr, nullptr, L"Explorer", kShellFolderItem, SW_SHOWNORMAL);
    seams::SleepMs(1000);
}

bool CMainFrame::DeferWhileModal(UINT message, WPARAM wParam, LPARAM lParam, bool endPrompts)
{
    if (seams::ModalDepth() == 0)
        return false;
    AppDebugTrace(L"[modal] message %04X waits for %d prompt(s) to end\n", message, seams::ModalDepth());
    // kept once, however often a prompt's loop hands the message back, and posted once when the
    // last prompt has ended: posted again at once, it came back in the same loop for ever
    const HWND self = GetSafeHwnd();
    seams::PostWhenPromptsEnd(message, [self, message, wParam, lParam] { ::PostMessageW(self, message, wParam, lParam); });
    if (endPrompts)
        seams::EndOpenPrompts();
    return true;
}

void CMainFrame::OnClose()
{
    AppDebugTrace(L"%ls(Line %d)  \n", L"CMainFrame::OnClose", __LINE__);
    // tray Exit and the end of the session: the document, the frame and the front ends go
    if (DeferWhileModal(WM_CLOSE, 0, 0))
        return;
    FrameCalls& calls = CurrentFrameCalls();
    if (m_prebootSwitch) {
        const uint8_t on = 1;
        calls.sendHciCommand(0xFCFE, &on, 1);
    }
    CloseBipProgress();
    CloseBppProgress();
    calls.enableGlobalHandlerUnregister();
    if (m_pSync && m_bSyncRunning) {
        m_pSync->SetCancelFlag();
        m_pSync->ForceDisconnect();
    }
    const int sleeps = WaitForGlobalHandlerUnregister();
    AppDebugTrace(L">>>>>> loop out(%d)\n", sleeps);
    // the whole tear-down runs before the close goes on
    SendMessage(QXWM_APP_DEVICE_REMOVED, 0, 0);
    m_trayIcon.Hide();
    WriteQxeReady(0);
    if (m_pSyncProgress) {
        m_pSyncProgress->DestroyWindow();
        delete m_pSyncProgress;
        m_pSyncProgress = nullptr;
    }
    // the archive is saved once here; a save that fails has told the user, and the frame goes
    // anyway: kept open after the tear-down above, it was a process with no window, no tray icon
    // and no Bluetooth that only the task manager could end
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this))
        AppDebugTrace(L"[close] the archive was not saved; closing anyway\n");
    // closing the document destroys its frames, this one too
    if (doc)
        doc->OnCloseDocument();
    else
        DestroyWindow();
}

int CMainFrame::IsUuidSet(int nLength, const BYTE* pBytes)
{
    if ((nLength != 4 && nLength != 16) || !pBytes)
        return 0;
    return std::any_of(pBytes, pBytes + nLength, [](BYTE b) { return b != 0; }) ? 1 : 0;
}

void CMainFrame::DockControlBarLeftOf(CControlBar* pBar, CControlBar* pLeftOf)
{
    RecalcLayout(TRUE);
    CRect rect;
    pLeftOf->GetWindowRect(&rect);
    rect.OffsetRect(1, 1);
    DockControlBar(pBar, AFX_IDW_DOCKBAR_TOP, &rect);
}

void CMainFrame::SwitchPaneView(CSplitterWnd* pSplitter, CRuntimeClass* pViewClass)
{
    auto* old = DYNAMIC_DOWNCAST(CView, pSplitter->GetPane(0, 0));
    if (!old) {
        AppDebugTrace(L"Unable to switch: pane (%d,%d) is not a view\n", 0, 0);
        return;
    }
    CRect rect;
    old->GetWindowRect(&rect);
    const bool wasActive = GetActiveView() == old;
    CCreateContext context;
    context.m_pNewViewClass = pViewClass;
    context.m_pCurrentDoc = old->GetDocument();
    context.m_pCurrentFrame = this;
    if (wasActive)
        SetActiveView(nullptr, FALSE);
    old->DestroyWindow();
    if (!pSplitter->CreateView(0, 0, pViewClass, rect.Size(), &context))
        return;
    auto* view = DYNAMIC_DOWNCAST(CView, pSplitter->GetPane(0, 0));
    if (!view)
        return;
    if (wasActive)
        SetActiveView(view);
    view->OnInitialUpdate();
    pSplitter->RecalcLayout();
    if (CFrameWnd* frame = view->GetParentFrame())
        frame->ShowWindow(SW_HIDE);
}
