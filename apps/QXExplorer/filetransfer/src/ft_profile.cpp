#include "filetransfer/ft_profile.h"

#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_provider.h"
#include "qx_document_model.h"
#include "qx_texts.h"
#include "roles/owner_messages.h"
#include "seams/clock.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

std::atomic<CQXFTProfile*> g_liveProfile{nullptr};
std::atomic<uintptr_t> g_nextProgressKey{0x46500001};

} // namespace

int64_t FtNowSeconds() { return int64_t(seams::NowMs() / 1000); }

CQXFTProfile::CQXFTProfile(HWND mainWindow, HWND viewWindow)
    : m_hWndParent(mainWindow), m_hWndView(viewWindow), m_nProgressKey(g_nextProgressKey++)
{
    m_Handler.eventMask = 0xC078;
    m_pFTManager = new (std::nothrow) CQXFTManager(this);
    CBtManagement::Instance().RegisterHandler(&m_Handler, this);
    SetUpProvider();
    m_pDragDropHelper = new (std::nothrow) CDragDropClipHelper();
    if (m_pDragDropHelper) {
        m_pDragDropHelper->m_pOwner = this;
        m_pDragDropHelper->m_nCF_BTLV = CLIPFORMAT(RegisterClipboardFormatW(kRemoteListClipFormat));
    }
    g_liveProfile = this;
}

CQXFTProfile::~CQXFTProfile()
{
    delete m_pLastTmpFolder;
    delete m_pTmpFolder;
    delete m_pDragDropHelper;
    delete m_pDropFolder;
    CBtManagement::Instance().UnregisterHandler(&m_Handler);
    // a request waiting for its answer is refused before the objects go
    m_queue.Close();
    delete m_pFTManager;
    m_pFTManager = nullptr;
    delete m_pPasteFolder;
    CQXFTProfile* self = this;
    g_liveProfile.compare_exchange_strong(self, nullptr);
}

CQXFTProfile* CQXFTProfile::Live() { return g_liveProfile; }

TransferProgress* CQXFTProfile::ProgressFromKey(uintptr_t key)
{
    CQXFTProfile* live = g_liveProfile;
    return live && key != 0 && key == live->m_nProgressKey ? &live->m_Progress : nullptr;
}

CQXFTFileFolder* CQXFTProfile::FolderFromKey(uintptr_t key) { return key ? CQXFTFileFolder::FromKey(key) : nullptr; }

void CQXFTProfile::SetUpProvider()
{
    if (!m_pFTManager)
        return;
    // the server's threads may be waiting on this thread: they are answered before it stops
    m_queue.Close();
    CQXFTProvider* provider = nullptr;
    if (FAILED(m_pFTManager->GetActiveProvider(&provider)) || !provider) {
        auto* made = new (std::nothrow) CQXFTProvider();
        if (made && SUCCEEDED(made->InitService(m_pFTManager)))
            m_pFTManager->SetActiveProvider(made);
        else
            delete made;
    } else {
        provider->InitService(m_pFTManager);
    }
    m_queue.Open();
}

void CQXFTProfile::MakeObjects()
{
    if (!m_pFTManager)
        return;
    m_queue.Close();
    // objects made again release the old ones first, with whatever phone was connected to them
    EndServerConnection();
    m_pFTManager->CreateObjects();
    m_queue.Open();
}

void CQXFTProfile::TellServerConnection(bool connected)
{
    m_bServerConnectionTold = connected;
    Post(regmsg::Id::WM_FTP_PROGRESS_UPDATE, 3, connected ? 1 : 0);
}

void CQXFTProfile::EndServerConnection()
{
    if (m_bServerConnectionTold)
        TellServerConnection(false);
}

void CQXFTProfile::Initialize(HWND mainWindow, HWND viewWindow)
{
    MakeObjects();
    m_hWndParent = mainWindow;
    m_hWndView = viewWindow;
    CBtManagement::Instance().RegisterHandler(&m_Handler, this);
    SetUpProvider();
}

void CQXFTProfile::Shutdown()
{
    CBtManagement::Instance().UnregisterHandler(&m_Handler);
    // no completion comes after the objects go: what was running ends here
    EndOperation(FALSE);
    EndOperation(TRUE);
    EndServerConnection();
    if (m_pFTManager) {
        m_queue.Close();
        m_pFTManager->ReleaseObjects();
        m_queue.Open();
    }
}

void CQXFTProfile::Post(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    qxroles::PostValueToOwner(qxroles::OwnerWindow(m_hWndParent), message, wParam, lParam);
}

void CQXFTProfile::ArmTimer(UINT_PTR id, unsigned ms) { SetTimer(m_queue.Window(), id, ms, &CQXFTProfile::TimerCallback); }

void CQXFTProfile::KillTimerId(UINT_PTR id) { KillTimer(m_queue.Window(), id); }

void CQXFTProfile::StopWaitTimer(BOOL server)
{
    SideRecord& side = Side(server);
    if (side.waitTimer) {
        KillTimerId(side.waitTimer);
        side.waitTimer = 0;
    }
}

int CQXFTProfile::EnterFTPStateInternal(int state, CDevice* device, CService* service, int stateToRecord,
                                        uint32_t request, uint32_t connection)
{
    switch (state) {
    case FTPSTATE_IDLE:
    case FTPSTATE_BROWSE_PENDING:
    case FTPSTATE_TRANS_PENDING: m_nFtpState = stateToRecord; return 1;
    case FTPSTATE_CONNECT:
        if (device && service && SUCCEEDED(FT_Connect(device, service, request, connection)))
            return 1;
        // the window hears of a connection that could not even start as of one that failed
        Post(regmsg::Id::WM_FTP_CONNECT_FAILED, connection, 0);
        return 0;
    case FTPSTATE_DISCONNECT:
        if (FAILED(DisconnectRemoteDevice()))
            return 0;
        m_nFtpState = stateToRecord;
        return 1;
    default: return 0;
    }
}

void CQXFTProfile::SetTransferMode(uint32_t mode, BOOL bServer)
{
    uint32_t& word = Side(bServer).mode;
    word = mode != TRANS_NONE ? word | mode : uint32_t(TRANS_NONE);
}

BOOL CQXFTProfile::IsTransferModeSet(uint32_t mode, BOOL bServer) const
{
    const uint32_t word = Side(bServer).mode;
    return mode != TRANS_NONE ? (word & mode) == mode : word == TRANS_NONE;
}

void CQXFTProfile::ResetTransferMode(uint32_t resetMode, uint32_t setMode, BOOL bServer)
{
    uint32_t& word = Side(bServer).mode;
    if ((word & resetMode) == resetMode)
        word = TRANS_NONE;
    word |= setMode;
}

HRESULT CQXFTProfile::FT_Connect(CDevice* device, CService* service, uint32_t request, uint32_t connection)
{
    if (!m_pFTManager)
        return E_POINTER;
    // a client that could not be made before (its library not yet registered when the program
    // started) is made again when the user connects
    if (!m_pFTManager->HasClient()) {
        MakeObjects();
        SetUpProvider();
    }
    TakeRequest(request);
    SetTransferMode(TRANS_NONE, FALSE);
    EmptyLastFileAndError();
    auto* ftDevice = new (std::nothrow) CQXFTDevice(device, service, m_pFTManager);
    if (!ftDevice)
        return E_OUTOFMEMORY;
    // numbered before the client is asked: its first event may come before Connect returns. A
    // connect the client refused starts nothing, and a late event of the connection before is
    // still that one's.
    const uint32_t before = m_pFTManager->Connection();
    m_pFTManager->SetConnection(connection);
    HRESULT hr = m_pFTManager->SetActiveDevice(ftDevice);
    if (FAILED(hr)) {
        delete ftDevice;
    } else {
        hr = ftDevice->ConnectAndBrowse();
        if (hr == E_PENDING)
            hr = S_OK;
    }
    if (FAILED(hr)) {
        m_pFTManager->SetConnection(before);
        SetLastFileAndError(L"<root>", hr);
        return hr;
    }
    m_pFTManager->SetRemoteFolder(ftDevice->m_pRootFolder);
    m_bBrowsePending = 1;
    m_nFtpState = FTPSTATE_BROWSE_PENDING;
    m_bDisconnectPosted = 0;
    return hr;
}

HRESULT CQXFTProfile::BrowseCurrentFolder(uint32_t request, CQXFTFileFolder* shownBefore)
{
    TakeRequest(request);
    EmptyLastFileAndError();
    if (!m_pFTManager)
        return E_POINTER;
    CQXFTFileFolder* folder = nullptr;
    CQXFTDevice* device = nullptr;
    bool deviceBrowse = false;
    if (FAILED(m_pFTManager->GetRemoteFolder(&folder)) || !folder) {
        HRESULT hr = m_pFTManager->GetActiveDevice(&device);
        if (FAILED(hr))
            return hr;
        folder = device->m_pRootFolder;
        if (!folder)
            return E_POINTER;
        deviceBrowse = true;
    }
    SetTransferMode(TRANS_NONE, FALSE);
    SetLastFileName(folder->m_strName.c_str());
    if (folder->IsLocked()) {
        ArmTimer(ID_FTP_BROWSE_RETRY_TIMER, kBrowseRetryMs);
        m_nRetryTimer = ID_FTP_BROWSE_RETRY_TIMER;
        return S_OK;
    }
    HRESULT hr = S_OK;
    if (!m_bBrowsePending) {
        if (!deviceBrowse || folder->GetCount() > 0)
            hr = folder->Lock() ? folder->DoBrowse(0, shownBefore) : E_UNEXPECTED;
        else
            hr = device->ConnectAndBrowse();
        if (hr == E_PENDING) {
            m_bBrowsePending = 1;
            m_nFtpState = FTPSTATE_BROWSE_PENDING;
            return S_OK;
        }
    }
    m_bBrowsePending = 0;
    m_nFtpState = FTPSTATE_IDLE;
    folder->Unlock();
    if (FAILED(hr))
        SetLastErrorFromHR(hr);
    return hr;
}

HRESULT CQXFTProfile::DisconnectRemoteDevice()
{
    if (!m_pFTManager)
        return E_POINTER;
    CQXFTDevice* device = nullptr;
    HRESULT hr = m_pFTManager->GetActiveDevice(&device);
    if (FAILED(hr)) {
        SetLastErrorFromHR(hr);
        return hr;
    }
    hr = device->Disconnect();
    if (FAILED(hr))
        SetLastErrorFromHR(hr);
    return hr;
}

int CQXFTProfile::DisconnectConnected(int& posted)
{
    CQXFTDevice* device = nullptr;
    if (m_pFTManager && SUCCEEDED(m_pFTManager->GetActiveDevice(&device)) && device && device->Address()) {
        // this front end's own link ends, named by its device: the window's Disconnect acts on
        // whatever device the window has selected by then, which may be another one's call or
        // keyboard
        _BD_ADDR address{};
        std::memcpy(address.addr, device->Address(), 6);
        m_queue.Post([this, address] {
            CQXFTDevice* active = nullptr;
            if (m_pFTManager && SUCCEEDED(m_pFTManager->GetActiveDevice(&active)) && active && active->Address() &&
                std::memcmp(active->Address(), address.addr, 6) == 0)
                EnterFTPStateInternal(FTPSTATE_DISCONNECT, nullptr, nullptr, FTPSTATE_DISCONNECT);
        });
        posted = 1;
        return 1;
    }
    posted = 0;
    return 0;
}

CDevice* CQXFTProfile::GetActiveFtpDevice()
{
    CQXFTDevice* device = nullptr;
    if (m_pFTManager && SUCCEEDED(m_pFTManager->GetActiveDevice(&device)) && device)
        return device->m_pDevice;
    return nullptr;
}

void CQXFTProfile::EndOperation(BOOL server)
{
    StopWaitTimer(server);
    if (!server) {
        if (m_nRetryTimer) {
            KillTimerId(m_nRetryTimer);
            m_nRetryTimer = 0;
        }
        m_bBrowsePending = 0;
        m_bClientRefused = false;
        CQXFTFileFolder* current = nullptr;
        if (m_pFTManager && SUCCEEDED(m_pFTManager->GetRemoteFolder(&current)) && current)
            current->Unlock();
        // a browse ended without its listing (a cancelled wait) has no target left: the next
        // listing, a new folder's, is not read into the folder that browse was for
        CQXFTFileFolder* unlisted = nullptr;
        if (m_pFTManager)
            (void)m_pFTManager->TakeBrowseTarget(unlisted);
    }
    SetTransferMode(TRANS_NONE, server);
    (server ? m_bAbortServerTrans : m_bAbortTrans) = 0;
}

void CQXFTProfile::ReturnToParentAfterRefusal(long status)
{
    int posted = 0;
    CQXFTFileFolder* current = nullptr;
    if (FAILED(m_pFTManager->GetRemoteFolder(&current)) || !current) {
        if (!DisconnectConnected(posted))
            AppDebugTrace(L"CQXFTProfile::Wait - DisconnectConnected failed\n");
        return;
    }
    current->Unlock();
    HRESULT hr = S_OK;
    if (current->m_pParent) {
        hr = m_pFTManager->SetRemoteFolder(current->m_pParent);
        if (SUCCEEDED(hr))
            hr = BrowseCurrentFolder(m_nClientRequest);
    } else if (status == BTFX_STATUS_BADNAME) {
        hr = BrowseCurrentFolder(m_nClientRequest);
    }
    if (FAILED(hr) && !DisconnectConnected(posted))
        AppDebugTrace(L"CQXFTProfile::Wait - DisconnectConnected failed\n");
}

void CQXFTProfile::Wait(BOOL bWait, int32_t nDevType, long lStatus, int nWait)
{
    AppDebugTrace(L"CQXFTProfile::Wait(%d, %08x, %ld, %d)\n", bWait, unsigned(nDevType), lStatus, nWait);
    const int32_t type = TransferTypeOf(nDevType);
    const BOOL server = DeviceTypeOf(nDevType) == QXFTP_Server;
    SideRecord& side = Side(server);
    side.devType = nDevType;
    StopWaitTimer(server);
    m_bLastWait = bWait;
    if (bWait) {
        side.waitTimer = server ? ID_FTP_SERVER_WAIT_TOO_LONG_TIMER : ID_FTP_WAIT_TOO_LONG_TIMER;
        ArmTimer(side.waitTimer, kWaitTooLongMs);
        side.waitStart = FtNowSeconds();
        return;
    }
    const uintptr_t completion = FtFailedWParam(server, m_nClientRequest);
    const int32_t aborted = server ? m_bAbortServerTrans : m_bAbortTrans;
    CQXFTFileFolder* current = nullptr;
    if (server && IsTransferModeSet(TRANS_NONE, TRUE)) {
        // a phone's end with nothing of the server's running (a refused request, its link lost):
        // the user's browse, connection and folder are not its to end or to report
        EndOperation(TRUE);
        return;
    }
    if (IsTransferModeSet(TRANS_NONE, server)) {
        if (lStatus == BTFX_STATUS_SUCCESS) {
            if (!m_bBrowsePending)
                return;
            if (m_pFTManager && SUCCEEDED(m_pFTManager->GetRemoteFolder(&current)) && current) {
                current->Unlock();
                m_pSelectedFolder = current;
                m_nSelectedKey = current->Key();
            }
            Post(regmsg::Id::WM_FTP_COMPLETE_SUCCESS, completion, m_nSelectedKey);
            if (FAILED(BrowseCurrentFolder(m_nClientRequest))) {
                m_bBrowsePending = 0;
                m_nFtpState = FTPSTATE_IDLE;
            }
        } else if (lStatus == BTFX_STATUS_CONNECTIONLOST) {
            Post(regmsg::Id::WM_FTP_DISCONNECT, m_nFtpState == FTPSTATE_DISCONNECT ? 0 : 3,
                 m_pFTManager ? m_pFTManager->Connection() : 0u);
            EndOperation(server);
            m_bBrowsePending = 0;
            m_nFtpState = FTPSTATE_IDLE;
            m_bDisconnectPosted = 1;
        } else if (m_bBrowsePending && (lStatus == BTFX_STATUS_NOTALLOWED || lStatus == BTFX_STATUS_UNAUTHORIZED ||
                                        lStatus == BTFX_STATUS_BADNAME)) {
            Post(regmsg::Id::WM_FTP_COMPLETE_FAILED, completion, uintptr_t(lStatus));
            EndOperation(server);
            m_bBrowsePending = 0;
            m_nFtpState = FTPSTATE_IDLE;
            // a refused SETPATH has put the folder shown before back: the device is there
            if (m_pFTManager && !m_pFTManager->TakeFolderPutBack())
                ReturnToParentAfterRefusal(lStatus);
        } else if (m_bBrowsePending) {
            // a failed connect or listing: the browse ends as failed instead of staying pending
            Post(regmsg::Id::WM_FTP_COMPLETE_FAILED, completion, uintptr_t(lStatus));
            EndOperation(server);
            m_nFtpState = FTPSTATE_IDLE;
        }
        return;
    }
    if (lStatus != BTFX_STATUS_SUCCESS) {
        // a failed or cancelled get leaves no file times for the next success to set; a
        // phone's transfer to the PC failing meanwhile is not the get's
        if (!server) {
            delete m_pLastTmpFolder;
            m_pLastTmpFolder = nullptr;
        }
        if (!aborted)
            Post(regmsg::Id::WM_FTP_COMPLETE_FAILED, completion, uintptr_t(lStatus));
        else if (server)
            Post(regmsg::Id::WM_FTP_COMPLETE_SUCCESS, completion, 0);
        else
            Post(regmsg::Id::WM_FTP_COMPLETE_FAILED, completion, 0);
        if (IsTransferModeSet(TRANS_CLIENT_NEWFOLDER, server)) {
            EndOperation(server);
            return;
        }
    } else if (server) {
        Post(regmsg::Id::WM_FTP_COMPLETE_SUCCESS, completion, 0);
    } else {
        if (!aborted && type != FT_TYPE_LISTING)
            FixupFiletimes();
        const bool had = m_pFTManager && SUCCEEDED(m_pFTManager->GetRemoteFolder(&current)) && current;
        if (had) {
            current->Unlock();
            m_pSelectedFolder = current;
            m_nSelectedKey = current->Key();
        }
        // a Copy is done once the clipboard holds its files: one that could not be set is told
        // as failed, not as done with the clipboard still holding what it held; a Copy with a
        // refused file failed, and leaves the clipboard as it was
        const HRESULT written = IsTransferModeSet(TRANS_TOCLIPBOARD, FALSE) && !aborted && !m_bClientRefused
                                    ? CopyTmpDirToClipboard()
                                    : S_OK;
        // a file the request refused is told: the others that went are not all it asked for
        if (FAILED(written) || m_bClientRefused)
            Post(regmsg::Id::WM_FTP_COMPLETE_FAILED, completion, uintptr_t(BTFX_STATUS_FAILED));
        else
            Post(regmsg::Id::WM_FTP_COMPLETE_SUCCESS, completion, had && !current->m_bInvalid ? current->Key() : 0);
    }
    // a drag out waiting for its files may drop them now; a phone's end is no end of the drag
    if (m_pDragDropHelper && !server)
        m_pDragDropHelper->EndDrag();
    EndOperation(server);
}

int CQXFTProfile::ProgressUpdate(int32_t nDevType, const wchar_t* name, long done, long total)
{
    const int32_t type = TransferTypeOf(nDevType), device = DeviceTypeOf(nDevType);
    const std::wstring file = name ? name : L"";
    if (file.empty() && device == QXFTP_Server && total == -1) {
        TellServerConnection(done == 0);
        // a phone connected or its link ended: nothing of the server's runs (its wait neither)
        EndOperation(TRUE);
        return 0;
    }
    StopWaitTimer(device == QXFTP_Server);
    const int32_t listingType = file == L"index_s.xml" ? int32_t(FT_TYPE_LISTING) : type;
    const bool smallListing = listingType == FT_TYPE_LISTING && total < kListingProgressFloor;
    if (device == QXFTP_FileFolder) {
        if (smallListing)
            return 0;
        if (type != FT_TYPE_LISTING) {
            if (type > 0)
                ResetTransferMode(TRANS_CLIENT_PUT, TRANS_CLIENT_GET, FALSE);
            else
                ResetTransferMode(TRANS_CLIENT_GET, TRANS_CLIENT_PUT, FALSE);
        }
    } else if (device == QXFTP_Server) {
        if (type > 0)
            ResetTransferMode(TRANS_SERVER_RECEIVES, TRANS_SERVER_SENDS, TRUE);
        else
            ResetTransferMode(TRANS_SERVER_SENDS, TRANS_SERVER_RECEIVES, TRUE);
        if (smallListing)
            return 0;
    }
    TransferProgress& progress = device == QXFTP_Server ? m_ServerProgress : m_Progress;
    progress.SetFileName(file);
    progress.SetTotal(uint32_t(total));
    progress.SetTransferred(uint32_t(done));
    progress.SetSending((Side(device == QXFTP_Server).mode & TRANS_PUT) != 0, TransferProgress::FLAG_FILE_TRANSFER);
    if (device != QXFTP_Server)
        Post(regmsg::Id::WM_FTP_PROGRESS_UPDATE, 0, m_nProgressKey);
    return 0;
}

void CQXFTProfile::OnCancelOperation()
{
    if (!IsTransferModeSet(TRANS_NONE, FALSE)) {
        AbortClientTransfer();
        return;
    }
    // the client waits for a listing or connection: a long wait ends as cancelled, and no
    // folder whose listing never came is shown; a phone's wait is not the user's to end
    const bool runLong = FtNowSeconds() - m_client.waitStart >= int64_t(kWaitRunsLongSeconds);
    if (!runLong || !m_client.waitTimer)
        return;
    StopWaitTimer(FALSE);
    Post(regmsg::Id::WM_FTP_COMPLETE_FAILED, FtFailedWParam(false, m_nClientRequest), 0);
    EndOperation(FALSE);
    m_nFtpState = FTPSTATE_IDLE;
}

void CQXFTProfile::AbortTransferOf(BOOL server)
{
    if (!m_pFTManager || IsTransferModeSet(TRANS_NONE, server))
        return;
    int32_t& aborted = server ? m_bAbortServerTrans : m_bAbortTrans;
    // marked first: a client that cannot be reached ends the wait within the call, as cancelled
    aborted = 1;
    const std::wstring name = (server ? m_ServerProgress : m_Progress).GetFileName();
    // S_OK: the cancel is under way, ending the running file now or, kept for the next file,
    // failing that one and dropping the link; either end is told as cancelled. Any other answer
    // is a cancel the library refused: it came once the transfer had its end (the last fetch
    // committed, nothing more to run), and the operation ends as it ends and is told so, its
    // file times and clipboard step included
    if (m_pFTManager->AbortTransfer(name.c_str(), server) != S_OK)
        aborted = 0;
}

void CALLBACK CQXFTProfile::TimerCallback(HWND window, UINT message, UINT_PTR id, DWORD time)
{
    if (CQXFTProfile* live = g_liveProfile)
        live->FTTimerProc(id, window, message, time);
}

void CQXFTProfile::FTTimerProc(UINT_PTR id, HWND, UINT, DWORD)
{
    if (m_nRetryTimer && m_nRetryTimer == id) {
        KillTimerId(m_nRetryTimer);
        m_nRetryTimer = 0;
    }
    if (id == ID_FTP_BROWSE_RETRY_TIMER) {
        m_bBrowsePending = 1;
        m_nFtpState = FTPSTATE_BROWSE_PENDING;
        BrowseCurrentFolder(m_nClientRequest);
    } else if (id == ID_FTP_WAIT_TOO_LONG_TIMER || id == ID_FTP_SERVER_WAIT_TOO_LONG_TIMER) {
        StopWaitTimer(id == ID_FTP_SERVER_WAIT_TOO_LONG_TIMER);
    }
}

HRESULT CQXFTProfile::PermissionToReceive(long& request, const wchar_t* name)
{
    CQXFTProvider* provider = nullptr;
    if (!m_pFTManager || FAILED(m_pFTManager->GetActiveProvider(&provider)))
        return E_NOINTERFACE;
    CDevice* device = nullptr;
    _BD_ADDR address{};
    if (m_pDocument) {
        if (m_pRequestPeer)
            address = *m_pRequestPeer;
        else if (FAILED(m_pFTManager->GetServerBDAddress(address.addr)))
            address = _BD_ADDR{};
        device = m_pDocument->GetDevice(address);
    }
    const std::wstring file = name ? name : L"";
    const long kind = request >> 28;
    FtDialogs& dialogs = CurrentFtDialogs();
    if (kind == FT_TYPE_CREATE_FOLDER) {
        if (device && device->m_bAlwaysAllowCreateFolder)
            request = 1;
        else
            request = dialogs.AskCreateFolder(device, file, 10, GetRegisteredClientWindow()) == IDOK ? 1 : 0;
        return S_OK;
    }
    if (device && device->m_bAlwaysAllowFileTransfer)
        return SendPermissionResponse(1);
    const unsigned textId = (kind & 2) ? IDS_FT_ASK_DELETE : (kind & 1) ? IDS_FT_ASK_GET : IDS_FT_ASK_PUT;
    const INT_PTR answer =
        dialogs.AskTransfer(GetRegisteredClientWindow(), QXLoadString(textId).GetString(), file, 10);
    switch (answer) {
    case IDYES: return SendPermissionResponse(1);
    case IDYESTOALL_DEVICE:
        // the device may have been deleted while the prompt waited
        if (CDevice* now = m_pDocument ? m_pDocument->FindDevice(address) : nullptr)
            now->m_bAlwaysAllowFileTransfer = 1;
        return SendPermissionResponse(1);
    default:
        // IDNO, and a prompt that closed otherwise: refused, never left waiting
        return SendPermissionResponse(0);
    }
}

HRESULT CQXFTProfile::SendPermissionResponse(int accept)
{
    if (!m_pFTManager)
        return E_FAIL;
    HRESULT hr = m_pFTManager->PermissionResponse(accept);
    if (accept && SUCCEEDED(hr))
        SetTransferMode(TRANS_SERVER_RECEIVES, TRUE);
    return hr;
}

void CQXFTProfile::QXClientCallback(const BtEvent* event)
{
    if (!event)
        return;
    if (event->eType != BTEVENT_LINK_DISCONNECT) {
        AppDebugTrace(L"CQXFTProfile::QXClientCallback - event %d\n", int(event->eType));
        return;
    }
    // the stack's thread: the profile is the GUI thread's
    m_queue.Post([this] { OnLinkDisconnect(); });
}

void CQXFTProfile::OnLinkDisconnect()
{
    if (m_bDisconnectPosted)
        return;
    // only a made connection loses its link: one still being made reports its own end through
    // the client object, and with none a link that ends (the phone's service search, another
    // device) is nobody's; told then, its disconnect ended the next request as it began
    CQXFTDevice* device = nullptr;
    if (!m_pFTManager || FAILED(m_pFTManager->GetActiveDevice(&device)) || !device || !device->m_pDevice ||
        !device->m_bConnectionMade || device->IsDeviceConnected(device->Address()))
        return;
    device->m_bConnected = 0;
    Post(regmsg::Id::WM_FTP_DISCONNECT, 0, m_pFTManager->Connection());
    m_bDisconnectPosted = 1;
}
