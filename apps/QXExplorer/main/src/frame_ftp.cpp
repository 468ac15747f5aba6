#include "frame_ftp.h"

#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_types.h"
#include "filetransfer/transfer_progress.h"
#include "ftp_resource_ids.h"
#include "qx_device.h"
#include "qx_service.h"
#include "qx_texts.h"
#include "roles/owner_messages.h"
#include "stack/bring_up.h"

#include <afxwin.h>

#include <algorithm>
#include <cstring>

namespace {

enum : int { kTimeoutStatus = 11, kPopupMs = 5000, kDocumentHintService = 5 };
// The commands a shell request's step posts: the menu's Send file, New folder and Paste.
enum : UINT { ID_FTP_SEND_FILE_STEP = 32795, ID_FTP_NEW_FOLDER_STEP = 32850, ID_FTP_PASTE_STEP = ID_FTP_EDIT_PASTE };

// A client completion's wParam names the request its transfer was started for (0: none).
bool NamesRequest(uintptr_t wParam, uint32_t serial)
{
    return FtFailedRequest(wParam) == FtFailedRequest(FtFailedWParam(false, serial));
}

std::wstring Formatted(const std::wstring& format, const std::wstring& first, const std::wstring& second)
{
    CString text;
    text.Format(format.c_str(), first.c_str(), second.c_str());
    return std::wstring(text.GetString());
}

bool IsLocalFolder(const std::wstring& path)
{
    // a drive or a share, never a relative path the program's folder would resolve
    const bool absolute = (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
                          (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
    const DWORD attributes = absolute ? ::GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameDevice(const CDevice* device, const _BD_ADDR& address)
{
    return device && std::memcmp(device->m_address.addr, address.addr, 6) == 0;
}

bool IsLocalFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

unsigned FtpCompletionTitle(uint32_t status)
{
    switch (status & 0xFFFF) {
    case 5: return IDS_FTP_STATUS_ABORTED;
    case 7: return IDS_FTP_STATUS_NO_OBJECT;
    case 8: return IDS_FTP_STATUS_NOT_ALLOWED;
    case 9: return IDS_FTP_STATUS_NOT_AUTHORIZED;
    case 10: return IDS_FTP_STATUS_NOT_FOUND;
    case kTimeoutStatus: return IDS_FTP_STATUS_TIMEOUT;
    default: return IDS_FTP_STATUS_UNSPECIFIED;
    }
}

void CFrameFtp::FillDevice(int line)
{
    if (!device_)
        device_ = host_.ActiveFtpDevice();
    AppDebugTrace(L"CMainFrame::special EnterFtpState(%d, x), m_stateFTP = %d m_pFtpDevice = %lu\n", line,
                  int(state_.load()), static_cast<unsigned long>(device_ != nullptr));
}

void CFrameFtp::MarkFtpService(CDevice* device, bool connected)
{
    if (CService* service = device->FindService(0x1106, CString()))
        service->m_bConnected = connected ? 1 : 0;
    host_.SendSnapshot();
}

void CFrameFtp::EnterFtpState(int32_t next, CService* service)
{
    const unsigned serviceClass = service ? service->m_wServiceClass : 0u;
    AppDebugTrace(L"%ls Enter New State(%d) Service(0x%08X) \n", L"CMainFrame::EnterFtpState", int(next), serviceClass);
    const int32_t now = state_.load();
    switch (next) {
    case FTPUI_NONE:
        if (!host_.HasProfile())
            break;
        if (now == FTPUI_IDLE) {
            host_.ShutdownProfile();
            device_ = nullptr;
        } else if (now == FTPUI_BUSY) {
            EnterFtpState(FTPUI_CANCEL, service);
            return;
        }
        break;
    case FTPUI_IDLE:
        if (now == FTPUI_NONE) {
            host_.StartProfile();
            device_ = nullptr;
        } else if (now == FTPUI_DISCONNECTED) {
            device_ = nullptr;
        } else {
            AppDebugTrace(L"%ls INVALID TRANSITION STATE State(%d) Service(0x%08X) \n", L"CMainFrame::EnterFtpState", 1,
                          serviceClass);
        }
        break;
    case FTPUI_CONNECTING: {
        if (!service || !host_.HasProfile() || now != FTPUI_IDLE)
            return;
        device_ = host_.DeviceOfService(service);
        // a shell request's connection is that request's; one of the menu's has a number of its
        // own. Taken before the connect: a connect that could not start is told under it.
        link_ = shell_.operation >= 0 ? serial_ : ++lastSerial_;
        // the connection's browse is the open request's (its first step), else the menu's
        if (!host_.EnterFTPStateInternal(1, device_, service, 1, shell_.operation >= 0 ? serial_ : 0u, link_)) {
            AppDebugTrace(L"CMainFrame::EnterFtpState(%d, *), m_stateFTP = %d\n", 2, int(now));
            return;
        }
        break;
    }
    case FTPUI_CONNECTED:
        if (now == FTPUI_BUSY || now == FTPUI_CONNECTED)
            break;
        FillDevice(3);
        if (device_)
            MarkFtpService(device_, true);
        break;
    case FTPUI_BUSY:
        if (now != FTPUI_CONNECTED)
            return;
        break;
    case FTPUI_DISCONNECTING:
        // with nothing connected there is nothing to end: left "disconnecting", every later
        // connect and request waited for the watchdog
        if (now == FTPUI_NONE || now == FTPUI_IDLE || now == FTPUI_DISCONNECTED)
            return;
        FillDevice(5);
        // a service names its device: another device's disconnect leaves this link as it is
        if (service && !SameDevice(device_, service->m_address))
            return;
        if (device_ && !host_.EnterFTPStateInternal(8, device_, service, 8, 0, 0)) {
            AppDebugTrace(L"CMainFrame::EnterFtpState(%d, x), m_stateFTP = %d\n", 5, int(now));
            return;
        }
        break;
    case FTPUI_DISCONNECTED:
        if (now != FTPUI_DISCONNECTED) {
            if (progressSeen_) {
                FtpObjectDisconnectedHelper(device_);
                progressSeen_ = false;
            } else if (device_) {
                MarkFtpService(device_, false);
            }
            state_ = FTPUI_DISCONNECTED;
            EnterFtpState(FTPUI_IDLE, nullptr);
            return;
        }
        break;
    case FTPUI_CANCEL:
        if (!host_.HasProfile())
            return;
        if (now == FTPUI_BUSY) {
            host_.CancelOperation();
            state_ = FTPUI_CONNECTED;
        }
        if (state_.load() == FTPUI_CONNECTED) {
            if (!service) {
                state_ = FTPUI_IDLE;
                return;
            }
            if (!device_)
                device_ = host_.ActiveFtpDevice();
            if (!host_.EnterFTPStateInternal(8, device_, service, 8, 0, 0)) {
                AppDebugTrace(L"CMainFrame::EnterFtpState(%d, x), m_stateFTP = %d\n", 7, int(state_.load()));
                return;
            }
        }
        break;
    default:
        AppDebugTrace(L"Exit CMainFrame::EnterFtpState(%d, %08x)\n", int(next), serviceClass);
        return;
    }
    AppDebugTrace(L"%ls(Line %d) Exit \n", L"CMainFrame::EnterFtpState", __LINE__);
    state_ = next;
}

void CFrameFtp::FollowSelection(const CDevice* selected)
{
    if (!device_)
        return;
    const int32_t now = state_.load();
    if (device_ != selected) {
        // an open shell request owns the pane from its arrival to its end: its next step runs on
        // its own device, whichever the user or another command selects meanwhile
        if (shell_.operation < 0)
            host_.ShowFtpPane(false);
    } else if (now == FTPUI_CONNECTED || now == FTPUI_BUSY)
        host_.ShowFtpPane(true);
}

bool CFrameFtp::Ready(bool needList)
{
    return state_.load() == FTPUI_CONNECTED && host_.HasProfile() && (!needList || host_.ListShown());
}

bool CFrameFtp::ReadyOrEndRequest(bool needList)
{
    if (Ready(needList))
        return true;
    const int operation = shell_.operation;
    if (operation < 0)
        return false;
    // the front end or the list went under the posted step: what the request asked for is not
    // done, and the user hears it rather than nothing
    const std::wstring path = shell_.path.empty() ? std::wstring(L"\\") : shell_.path;
    Disconnect();
    const std::wstring aborted = host_.Text(IDS_FTP_STATUS_ABORTED);
    switch (operation) {
    case 0: ShowFailure(IDS_FTP_BROWSE_FAILED, path); break;
    case 2: ShowFailure(IDS_FTP_SEND_FAILED, path, aborted); break;
    case 4: ShowFailure(IDS_FTP_NEW_FOLDER_FAILED, path, aborted); break;
    case 6: host_.MessageBox(host_.Text(IDS_FTP_PASTE_FAILED), MB_ICONEXCLAMATION | MB_TOPMOST); break;
    default: ShowFailure(IDS_FTP_GET_FAILED, path, aborted); break;
    }
    return false;
}

bool CFrameFtp::TakePostedStep(UINT command)
{
    if (postedStep_ != command)
        return false;
    postedStep_ = 0;
    return true;
}

CFrameFtp::StepOwner CFrameFtp::MenuOwner() const
{
    // the menu's command works for no request, and on a link an open request made it ends nothing
    const uint32_t open = ShellSerial();
    return {0u, open != 0 && link_ == open ? 0u : link_.load()};
}

void CFrameFtp::EndRequestTakenOver(uint32_t open, HRESULT hr)
{
    if (hr != kFtClientBusy && open != 0 && ShellSerial() == open)
        shell_.operation = -1;
}

void CFrameFtp::EndStepUnlessStarted(const StepOwner& owner, HRESULT hr, unsigned failedId, bool error)
{
    if (hr == S_FALSE || FAILED(hr))
        Disconnect(owner);
    ShowCommandFailure(hr, failedId, error);
}

void CFrameFtp::EndShellRequest(const StepOwner& owner)
{
    if (owner.request != 0)
        Disconnect(owner);
}

void CFrameFtp::Disconnect(const StepOwner& owner)
{
    // every road of a shell request ends here, its last step too: kept, it ran again on the
    // next connection, which the menu or another request made. A step whose prompt outlived
    // its request ends nothing of the one that came meanwhile.
    if (owner.request != 0) {
        if (ShellSerial() != owner.request)
            return;
        shell_.operation = -1;
    }
    if (state_.load() == FTPUI_CONNECTED && link_ == owner.link)
        EnterFtpState(FTPUI_DISCONNECTING, nullptr);
    // its view hears of the end once: as the link ends when the front end lets it go, else here
    // (a link busy with the menu's transfer, or none left); told both ways, it heard it twice
    const bool linkEnding = state_.load() == FTPUI_DISCONNECTING && device_;
    if (owner.request != 0 && !linkEnding)
        host_.NotifyShellStatus(8);
}

void CFrameFtp::Disconnect(const _BD_ADDR& address)
{
    const int32_t now = state_.load();
    if (now == FTPUI_NONE || now == FTPUI_IDLE || now == FTPUI_DISCONNECTED)
        return;
    FillDevice(5);
    if (!SameDevice(device_, address))
        return;
    EnterFtpState(FTPUI_DISCONNECTING, device_->FindService(0x1106, CString()));
}

void CFrameFtp::CancelShellRequest(uint32_t serial)
{
    if (serial == 0 || ShellSerial() != serial)
        return;
    shell_.operation = -1;
    if (link_ != serial)
        return;
    // the client's transfer only: a phone's upload to the server side runs on
    const int32_t now = state_.load();
    if (now == FTPUI_BUSY && host_.HasProfile()) {
        host_.CancelOperation();
        state_ = FTPUI_CONNECTED;
    }
    if (state_.load() == FTPUI_CONNECTING || state_.load() == FTPUI_CONNECTED)
        EnterFtpState(FTPUI_DISCONNECTING, nullptr);
}

void CFrameFtp::ShowFailure(unsigned id, const std::wstring& first, const std::wstring& second)
{
    host_.MessageBox(Formatted(host_.Text(id), first, second), MB_ICONEXCLAMATION | MB_TOPMOST);
}

void CFrameFtp::ShowFailure(unsigned id, const std::wstring& first) { ShowFailure(id, first, std::wstring()); }

void CFrameFtp::ShowCommandFailure(HRESULT hr, unsigned id, bool error)
{
    if (!FAILED(hr) || hr == kFtClientBusy)
        return;
    ShowFailure(id, host_.LastFileName(), error ? host_.LastErrorText() : std::wstring());
}

void CFrameFtp::NothingMarked()
{
    host_.SendListing(host_.ShownFolder());
    host_.MessageBox(host_.Text(IDS_FTP_NOTHING_SELECTED), MB_ICONEXCLAMATION | MB_TOPMOST);
}

void CFrameFtp::OnCmdFtpBrowse()
{
    if (!Ready(true) || host_.BrowseBlocked())
        return;
    CQXFTFileFolder* folder = host_.MarkSelection();
    if (!folder) {
        std::wstring notFound = host_.Text(IDS_FTP_STATUS_NOT_FOUND);
        ShowFailure(IDS_FTP_BROWSE_FAILED, notFound.empty() ? L"Not Found" : notFound);
        return;
    }
    AppDebugTrace(L"Calling m_pFTProfile->FT_Browse(%ls [%ls])\n", folder->m_strName.c_str(), folder->m_strPath.c_str());
    const uint32_t open = ShellSerial();
    const HRESULT hr = host_.Browse(folder, 0, 0);
    EndRequestTakenOver(open, hr);
    ShowCommandFailure(hr, IDS_FTP_BROWSE_FAILED, false);
}

LRESULT CFrameFtp::OnFtpBrowseSelected()
{
    if (!Ready(true) || host_.BrowseBlocked())
        return 0;
    CQXFTFileFolder* folder = host_.MarkSelection();
    if (!folder)
        return 0;
    const HRESULT hr = host_.Browse(folder, 1, 0);
    ShowCommandFailure(hr, IDS_FTP_BROWSE_FAILED, false);
    return LRESULT(hr);
}

void CFrameFtp::OnCmdFtpGetfile()
{
    if (!Ready(true))
        return;
    CQXFTFileFolder* folder = host_.MarkSelection();
    if (!folder) {
        NothingMarked();
        return;
    }
    AppDebugTrace(L"Calling m_pFTProfile->FT_GetSelectedFiles(%ls [%ls])\n", folder->m_strName.c_str(),
                  folder->m_strPath.c_str());
    const uint32_t open = ShellSerial();
    const HRESULT hr = host_.GetSelectedFiles(folder, nullptr, 0, nullptr);
    EndRequestTakenOver(open, hr);
    ShowCommandFailure(hr, IDS_FTP_GET_FAILED);
}

void CFrameFtp::OnCmdFtpSendfile()
{
    // the open request's posted step, or the menu's command beside it
    const bool shellStep = TakePostedStep(ID_FTP_SEND_FILE_STEP);
    if (shellStep ? !ReadyOrEndRequest(false) : !Ready(false))
        return;
    const StepOwner owner = shellStep ? Owner() : MenuOwner();
    const HRESULT hr = host_.PutFile(owner.request);
    // refused beside the client's running request (the user was told): that request goes on
    if (hr == kFtClientBusy && !shellStep)
        return;
    if (hr == S_FALSE || FAILED(hr))
        Disconnect(owner);
    if (hr != E_ABORT)
        ShowCommandFailure(hr, IDS_FTP_SEND_FAILED);
}

void CFrameFtp::OnCmdFtpNewFolder()
{
    const bool shellStep = TakePostedStep(ID_FTP_NEW_FOLDER_STEP);
    if (shellStep ? !ReadyOrEndRequest(false) : !Ready(false))
        return;
    AppDebugTrace(L"Calling m_pFTProfile->FT_NewFolder()\n");
    const StepOwner owner = shellStep ? Owner() : MenuOwner();
    const HRESULT hr = host_.NewFolder(owner.request);
    if (hr == S_OK || (hr == kFtClientBusy && !shellStep))
        return;
    // S_FALSE: the folder changed under the name prompt and nothing was made; nothing failed
    if (hr == S_FALSE) {
        EndShellRequest(owner);
        return;
    }
    Disconnect(owner);
    if (hr != E_ABORT)
        ShowCommandFailure(hr, IDS_FTP_NEW_FOLDER_FAILED);
}

void CFrameFtp::OnCmdFtpUpFolder()
{
    // a browse still pending ends first, as for Browse: the parent's listing would come first.
    // Refused, Up gives up nothing: an open request goes on with its own listing.
    if (!Ready(false) || host_.BrowseBlocked())
        return;
    AppDebugTrace(L"Calling m_pFTProfile->FT_BrowseParentFolder()\n");
    const uint32_t open = ShellSerial();
    const HRESULT hr = host_.UpFolder(0);
    EndRequestTakenOver(open, hr);
    // refused beside the client's running request (the user was told): that request goes on
    if (hr == kFtClientBusy)
        return;
    // the parent's listing freed the shown folder: its rows go, the parent comes with the listing
    if (!host_.ShownFolder())
        host_.ClearList();
    ShowCommandFailure(hr, IDS_FTP_BROWSE_FAILED, false);
}

void CFrameFtp::OnCmdFtpDeleteFile()
{
    if (!Ready(true))
        return;
    CQXFTFileFolder* folder = host_.MarkSelection();
    if (!folder) {
        NothingMarked();
        return;
    }
    AppDebugTrace(L"Calling m_pFTProfile->FT_DeleteSelectedFiles(%ls [%ls])\n", folder->m_strName.c_str(),
                  folder->m_strPath.c_str());
    const uint32_t open = ShellSerial();
    const HRESULT hr = host_.DeleteSelectedFiles(folder, 1, 0);
    EndRequestTakenOver(open, hr);
    ShowCommandFailure(hr, IDS_FTP_GET_FAILED);
}

void CFrameFtp::OnCmdFtpCancel()
{
    AppDebugTrace(L"[s3] %ls(Line %d) Enter \n", L"CMainFrame::OnCmdFtpCancel", __LINE__);
    if (state_.load() == FTPUI_BUSY && host_.HasProfile()) {
        AppDebugTrace(L"Calling m_pFTProfile->OnCancelOperation()\n");
        host_.CancelOperation();
    }
    AppDebugTrace(L"[s3] %ls(Line %d) Exit \n", L"CMainFrame::OnCmdFtpCancel", __LINE__);
}

void CFrameFtp::OnCmdFtpCancelTransfer()
{
    if (!host_.HasProfile())
        return;
    AppDebugTrace(L"Calling m_pFTProfile->OnCancelOperation()\n");
    // the progress window's Cancel: the user's own transfer, never a phone's
    host_.AbortTransfer(false);
}

void CFrameFtp::OnCmdFtpEditCopy()
{
    if (!Ready(true))
        return;
    CQXFTFileFolder* folder = host_.MarkSelection();
    if (!folder)
        return;
    AppDebugTrace(L"Calling m_pFTProfile->CopySelectedToClipboard(%ls [%ls])\n", folder->m_strName.c_str(),
                  folder->m_strPath.c_str());
    // the main window's own: no Explorer request's step, whichever is open
    ShowCommandFailure(host_.CopySelectedToClipboard(folder, 0), IDS_FTP_GET_FAILED);
}

LRESULT CFrameFtp::OnFtpBeginDrag(WPARAM button)
{
    if (!Ready(true))
        return 0;
    CQXFTFileFolder* folder = host_.MarkSelection();
    if (!folder)
        return 0;
    ShowCommandFailure(host_.DragSelectedOut(folder, DWORD(button), 0), IDS_FTP_GET_FAILED);
    return 0;
}

void CFrameFtp::OnCmdFtpEditPaste()
{
    // only the shell's paste step carries its request's word (1: the first path names the
    // target folder); the menu's paste is a plain one, works for no request and, taken, ends
    // an open one as the menu's other commands do
    const bool shellStep = TakePostedStep(ID_FTP_PASTE_STEP);
    if (shellStep ? !ReadyOrEndRequest(false) : !Ready(false))
        return;
    AppDebugTrace(L"Calling m_pFTProfile->PasteFromClipboard)\n");
    const uint32_t open = ShellSerial();
    // the menu's failure lets the link go, whichever made it
    const StepOwner owner = shellStep ? Owner() : StepOwner{0u, link_};
    const HRESULT hr = host_.PasteFromClipboard(shellStep ? int(shell_.argument) : 0, owner.request);
    if (!shellStep)
        EndRequestTakenOver(open, hr);
    // refused beside the client's running request (the user was told): that request goes on
    // with its listing and its link
    if ((hr != S_FALSE && !FAILED(hr)) || (hr == kFtClientBusy && !shellStep))
        return;
    if (CQXFTFileFolder* current = owner.link == link_ ? host_.CurrentRemoteFolder() : nullptr)
        host_.SendListing(current);
    Disconnect(owner);
    if (hr != E_INVALIDARG)
        ShowCommandFailure(hr, IDS_FTP_SEND_FAILED);
}

LRESULT CFrameFtp::OnCmdFtpEditPaste2()
{
    if (!host_.HasProfile() || host_.PendingPaste() != 1)
        return 0;
    const StepOwner owner = Owner();
    const HRESULT hr = host_.FinishPaste(1);
    // S_FALSE: the folder changed under the prompts and nothing was sent; nothing failed
    if (FAILED(hr))
        Disconnect(owner);
    else if (hr == S_FALSE)
        EndShellRequest(owner);
    if (FAILED(hr))
        host_.MessageBox(host_.Text(IDS_FTP_PASTE_FAILED), MB_ICONEXCLAMATION | MB_TOPMOST);
    return 0;
}

LRESULT CFrameFtp::OnCmdFtpEditPaste3()
{
    if (!host_.HasProfile() || host_.PendingPaste() != 2)
        return 0;
    const StepOwner owner = Owner();
    const HRESULT hr = host_.FinishPaste(2);
    if (hr == S_FALSE || FAILED(hr))
        Disconnect(owner);
    if (FAILED(hr))
        host_.MessageBox(host_.Text(IDS_FTP_PASTE_FAILED), MB_ICONEXCLAMATION | MB_TOPMOST);
    return 0;
}

LRESULT CFrameFtp::OnFTPConnecting(WPARAM connection)
{
    if (!IsCurrentConnection(connection, L"WM_FTP_CONNECTING"))
        return 0;
    host_.ShowFtpPane(true);
    EnterFtpState(FTPUI_CONNECTED, nullptr);
    host_.NotifyShellStatus(7);
    return 0;
}

LRESULT CFrameFtp::OnFtpEndAttempt(WPARAM connection)
{
    // the attempt may have ended by itself and the user's next request begun another: the end
    // was posted before that one, and is not for it
    if (!IsCurrentConnection(connection, L"WM_FTP_END_ATTEMPT"))
        return 0;
    host_.EndConnectAttempt();
    return 0;
}

LRESULT CFrameFtp::OnFTPDisconnect(LPARAM connection)
{
    if (!IsCurrentConnection(WPARAM(connection), L"WM_FTP_DISCONNECT"))
        return 0;
    shell_.operation = -1;
    EnterFtpState(FTPUI_DISCONNECTED, nullptr);
    host_.NotifyShellStatus(8);
    // also while the row is hidden: the next connection deletes the folder tree it shows
    if (host_.ListExists())
        host_.ClearList();
    host_.ShowFtpPane(false);
    return 0;
}

std::wstring CFrameFtp::ProgressText(TransferProgress& progress, std::wstring* name)
{
    *name = transfer_display::NamePart(progress.GetFileName());
    const uint32_t done = progress.GetTransferred();
    const uint32_t total = progress.GetTotal();
    CString text;
    text.Format(host_.Text(progress.IsSending() ? IDS_FTP_SENDING : IDS_FTP_RECEIVING).c_str(), name->c_str(),
                static_cast<unsigned long>(done), static_cast<unsigned long>(total));
    return std::wstring(text.GetString());
}

void CFrameFtp::InitializeFtpProgressBar(TransferProgress& progress)
{
    std::wstring name;
    const std::wstring text = ProgressText(progress, &name);
    if (host_.ProgressBarExists())
        AppDebugTrace(L"%ls(Line %d) CSkinProgress already created... \n", L"CMainFrame::InitializeFtpProgressBar",
                      __LINE__);
    else
        host_.CreateProgressBar(text);
    if (shell_.operation != 0)
        host_.ShowProgressDialog(text);
}

LRESULT CFrameFtp::OnFTPProgressUpdate(WPARAM wParam, LPARAM lParam)
{
    // the local server's connect and disconnect notices are no transfer of the client's
    if (wParam == 3) {
        if (lParam == 1 || lParam == 0)
            host_.SetServerBusy(lParam == 1);
        return 0;
    }
    progressSeen_ = true;
    TransferProgress* progress = host_.ProgressFromKey(uintptr_t(lParam));
    if (!progress) {
        AppDebugTrace(L"%ls Exit(lParam == NULL) \n", L"CMainFrame::OnFTPProgressUpdate");
        return 1;
    }
    EnterFtpState(FTPUI_BUSY, nullptr);
    const uint32_t total = progress->GetTotal();
    const uint32_t done = progress->GetTransferred();
    if (total == TransferProgress::kNoTotal)
        return 0;
    if (done == 0) {
        InitializeFtpProgressBar(*progress);
        return 0;
    }
    std::wstring name;
    const std::wstring text = transfer_display::ShortenText(ProgressText(*progress, &name), name);
    AppDebugTrace(L"FTP Update -> File(%ls) Transferred(%d) of (%d) Bytes  \n", name.c_str(), int(done), int(total));
    const uint32_t divisor = transfer_display::Divisor(total);
    host_.UpdateProgressBar(total / divisor, done / divisor, text);
    if (!host_.ProgressDialogExists() && shell_.operation != 0)
        host_.ShowProgressDialog(text);
    if (host_.ProgressDialogExists())
        host_.UpdateProgressDialog(total / divisor, done / divisor, text, done);
    return 0;
}

LRESULT CFrameFtp::OnFTPTransferCompleteSuccess(WPARAM wParam, LPARAM lParam)
{
    if (FtFailedSide(wParam) == kFtSideServer)
        return 1;
    EnterFtpState(FTPUI_CONNECTED, nullptr);
    CQXFTFileFolder* folder = host_.FolderFromKey(uintptr_t(lParam));
    if (folder && host_.ListExists())
        host_.ShowFolder(folder);
    // only the open request's own transfer takes it a step further: a late success of one
    // already ended, or the menu's beside it, runs none of its steps
    if (ShellSerial() != 0 && NamesRequest(wParam, ShellSerial()))
        ContinueShellFtpRequest(folder);
    host_.DestroyProgress();
    return 0;
}

CFrameFtp::CFrameFtp(std::atomic<int32_t>& state, FtpFrameHost& host) : state_(state), host_(host)
{
    AddModelHolder(this);
}

CFrameFtp::~CFrameFtp() { RemoveModelHolder(this); }

// A transfer's later messages (a failed copy, the front end's disconnect) then find no device
// rather than one the document has let go.
void CFrameFtp::OnDeviceRemoved(CDevice* device)
{
    if (device_ == device)
        device_ = nullptr;
}

LRESULT CFrameFtp::OnFTPTransferCompleteFailed(WPARAM wParam, LPARAM lParam)
{
    if (FtFailedSide(wParam) == kFtSideServer)
        return 1;
    // a transfer the open shell request did not start (one of a request already ended, or the
    // menu's beside it) ends nothing of that request, nor the link made for it
    const bool ownRequest = NamesRequest(wParam, ShellSerial());
    if (state_.load() == FTPUI_BUSY)
        EnterFtpState(FTPUI_CONNECTED, nullptr);
    // the progress objects go on every path, also without a document
    host_.DestroyProgress();
    if (!device_ || !host_.HasDocument()) {
        AppDebugTrace(L"%ls(Line %d) Exit No Device or Doc \n", L"CMainFrame::OnFTPTransferCompleteFailed", __LINE__);
        // nothing to show it on, but the open request's own failure still ends it (kept open,
        // every later request were refused as busy)
        if (ownRequest && ShellSerial() != 0)
            Disconnect();
        return device_ ? 1 : 0;
    }
    CService* service = device_->FindService(0x1106, CString());
    const CString text = device_->m_strDisplayName + L" - " +
                         (service ? service->m_strName : CString(host_.Text(IDS_FILE_TRANSFER).c_str()));
    device_->m_strStatusText = text;
    host_.Popup(std::wstring(text.GetString()), FtpCompletionTitle(uint32_t(lParam)), kPopupMs);
    if (ownRequest)
        Disconnect();
    return 0;
}

bool CFrameFtp::IsCurrentConnection(WPARAM connection, const wchar_t* message) const
{
    if (uint32_t(connection) == link_)
        return true;
    AppDebugTrace(L"%ls of connection %u dropped: connection %u is the current one\n", message, unsigned(connection),
                  unsigned(link_));
    return false;
}

// The pane's step comes before the box: a connection made while the box is open is another's.
LRESULT CFrameFtp::OnFTPConnectFailed(WPARAM connection)
{
    if (!IsCurrentConnection(connection, L"WM_FTP_CONNECT_FAILED"))
        return 0;
    shell_.operation = -1;
    EnterFtpState(FTPUI_IDLE, nullptr);
    host_.NotifyShellStatus(9);
    host_.BrowseFailed(L"\\");
    host_.MessageBox(host_.Text(IDS_FTP_CONNECT_FAILED), MB_TOPMOST);
    return 1;
}

LRESULT CFrameFtp::OnFTPNoService(WPARAM connection)
{
    if (!IsCurrentConnection(connection, L"WM_FTP_NO_SERVICE"))
        return 0;
    shell_.operation = -1;
    host_.BrowseFailed(L"\\");
    host_.MessageBox(host_.Text(IDS_FTP_INVALID_DEVICE), MB_TOPMOST);
    return 0;
}

LRESULT CFrameFtp::OnFTPSvcConnected(LPARAM lParam, bool connected)
{
    // a posted copy of the client's address; any other value names no device
    const auto address = qxroles::ClaimPosted<_BD_ADDR>(uintptr_t(lParam));
    if (!host_.HasDocument())
        return 0;
    host_.MarkLocalFtpService(address ? host_.FindDevice(address->value) : nullptr, connected);
    host_.SendSnapshot();
    return 0;
}

void CFrameFtp::FtpObjectDisconnectedHelper(CDevice* device)
{
    if (!host_.HasDocument()) {
        AppDebugTrace(L"%ls(Line %d) Exit No Doc \n", L"CMainFrame::FtpObjectDisconnectedHelper", __LINE__);
        return;
    }
    if (CService* service = device ? device->FindService(0x1106, CString()) : nullptr) {
        service->m_bConnected = 0;
        host_.RepaintServices();
        host_.UpdateDocument(kDocumentHintService);
        host_.RemovePopup(std::wstring(service->m_strConnectionText[0].GetString()));
        service->m_strConnectionText[0] = device->m_strDisplayName + L"-" + service->m_strName;
        host_.Popup(std::wstring(service->m_strConnectionText[0].GetString()), IDS_DISCONNECTED, kPopupMs);
    }
    host_.SendSnapshot();
}

void CFrameFtp::SetShellRequest(const FtpShellRequest& request)
{
    shell_ = request;
    serial_ = ++lastSerial_;
    stage_ = 0;
    postedStep_ = 0;
    moveDestination_.clear();
    moveFetched_.clear();
}

std::wstring CFrameFtp::Join(const std::vector<std::wstring>& names)
{
    std::wstring joined;
    for (const std::wstring& name : names)
        joined += name + L"*";
    return joined;
}

std::vector<std::wstring> CFrameFtp::ShellNames(std::wstring* destination)
{
    std::vector<std::wstring> names;
    size_t start = 0;
    while (start <= shell_.names.size()) {
        size_t end = shell_.names.find(L'*', start);
        if (end == std::wstring::npos)
            end = shell_.names.size();
        if (end > start)
            names.push_back(shell_.names.substr(start, end - start));
        start = end + 1;
    }
    // a copy or move names the local destination first, then what to get
    if (destination) {
        destination->clear();
        if (!names.empty()) {
            *destination = names.front();
            names.erase(names.begin());
        }
    }
    return names;
}

LRESULT CFrameFtp::OnShellFtpDelete(WPARAM wParam)
{
    if (!ReadyOrEndRequest(true))
        return 0;
    std::wstring destination;
    std::vector<std::wstring> names = ShellNames(moveDestination_.empty() ? nullptr : &destination);
    if (!moveDestination_.empty()) {
        // a move deletes on the device only what its get fetched and now is in the local folder:
        // a name skipped at the replace prompt keeps the user's own local file
        std::vector<std::wstring> fetched;
        for (const std::wstring& name : names)
            if (std::find(moveFetched_.begin(), moveFetched_.end(), name) != moveFetched_.end() &&
                IsLocalFile(moveDestination_ + L"\\" + name))
                fetched.push_back(name);
        names.swap(fetched);
    }
    CQXFTFileFolder* folder = names.empty() ? nullptr : host_.MarkFilesByName(Join(names));
    if (!folder) {
        Disconnect();
        NothingMarked();
        return 0;
    }
    AppDebugTrace(L"Calling m_pFTProfile->FT_DeleteSelectedFiles(%ls [%ls])\n", folder->m_strName.c_str(),
                  folder->m_strPath.c_str());
    const StepOwner owner = Owner();
    EndStepUnlessStarted(owner, host_.DeleteSelectedFiles(folder, wParam == 0 ? 1 : 0, owner.request),
                         IDS_FTP_GET_FAILED);
    return 0;
}

LRESULT CFrameFtp::OnShellFtpGet()
{
    if (!ReadyOrEndRequest(true))
        return 0;
    CQXFTFileFolder* folder = host_.MarkFilesByName(Join(ShellNames(nullptr)));
    if (!folder) {
        Disconnect();
        NothingMarked();
        return 0;
    }
    AppDebugTrace(L"Calling m_pFTProfile->FT_DeleteSelectedFiles(%ls [%ls])\n", folder->m_strName.c_str(),
                  folder->m_strPath.c_str());
    const StepOwner owner = Owner();
    EndStepUnlessStarted(owner, host_.GetSelectedFiles(folder, nullptr, owner.request, nullptr), IDS_FTP_GET_FAILED);
    return 0;
}

LRESULT CFrameFtp::OnShellFtpGetFirst()
{
    if (!ReadyOrEndRequest(true))
        return 0;
    std::wstring destination;
    const std::vector<std::wstring> names = ShellNames(&destination);
    if (!IsLocalFolder(destination)) {
        Disconnect();
        std::wstring notFound = host_.Text(IDS_FTP_STATUS_NOT_FOUND);
        ShowFailure(IDS_FTP_GET_FAILED, destination, notFound);
        return 0;
    }
    CQXFTFileFolder* folder = names.empty() ? nullptr : host_.MarkFilesByName(Join(names));
    if (!folder) {
        Disconnect();
        NothingMarked();
        return 0;
    }
    const bool move = shell_.operation == 7;
    if (move)
        moveDestination_ = destination;
    moveFetched_.clear();
    AppDebugTrace(L"Calling m_pFTProfile->FT_GetSelectedFiles(%ls [%ls])\n", folder->m_strName.c_str(),
                  folder->m_strPath.c_str());
    const StepOwner owner = Owner();
    std::vector<std::wstring> fetching;
    const HRESULT hr = host_.GetSelectedFiles(folder, destination.c_str(), owner.request, move ? &fetching : nullptr);
    // a request that came under the replace prompts is another's and keeps its own list
    if (move && ShellSerial() == owner.request)
        moveFetched_.swap(fetching);
    EndStepUnlessStarted(owner, hr, IDS_FTP_GET_FAILED);
    return 0;
}

void CFrameFtp::ContinueShellFtpRequest(CQXFTFileFolder* folder)
{
    if (shell_.operation < 0 || shell_.operation > 7)
        return;
    const std::wstring& requested = shell_.path;
    const std::wstring current = folder && folder->GetPath() ? folder->GetPath() : L"";
    if (requested != current) {
        // one folder further along the requested path
        CQXFTFileFolder* next = nullptr;
        const bool below = requested.size() > current.size() && requested.compare(0, current.size(), current) == 0 &&
                           requested[current.size()] == L'\\';
        if (below && Ready(true)) {
            const size_t end = requested.find(L'\\', current.size() + 1);
            next = host_.MarkFolderByPath(requested.substr(0, end));
            if (next) {
                // refused or failed, the browse lists nothing: the request ends here
                const StepOwner owner = Owner();
                EndStepUnlessStarted(owner, host_.Browse(next, 1, owner.request), IDS_FTP_BROWSE_FAILED, false);
                return;
            }
        }
        const bool listing = shell_.operation == 0;
        const std::wstring path = requested;
        Disconnect();
        if (listing) {
            host_.BrowseFailed(path);
            ShowFailure(IDS_FTP_BROWSE_FAILED, path);
        }
        return;
    }
    if (shell_.operation == 0) {
        host_.SendListing(folder);
        Disconnect();
        return;
    }
    if (stage_ == 0) {
        static const struct {
            UINT message;
            WPARAM wParam;
        } starts[8] = {
            {0, 0},
            {WM_SHELL_FTP_DELETE, 0},
            {WM_COMMAND, ID_FTP_SEND_FILE_STEP},
            {WM_SHELL_FTP_GET, 0},
            {WM_COMMAND, ID_FTP_NEW_FOLDER_STEP},
            {WM_SHELL_FTP_GET_FIRST, 0},
            {WM_COMMAND, ID_FTP_PASTE_STEP},
            {WM_SHELL_FTP_GET_FIRST, 0},
        };
        host_.Post(starts[shell_.operation].message, starts[shell_.operation].wParam, 0);
        postedStep_ = starts[shell_.operation].message == WM_COMMAND ? UINT(starts[shell_.operation].wParam) : 0u;
        stage_ = 1;
        return;
    }
    if (shell_.operation == 7) {
        shell_.operation = 1;
        host_.Post(WM_SHELL_FTP_DELETE, 1, 0);
        return;
    }
    host_.SendListing(folder);
    Disconnect();
    stage_ = 0;
    moveDestination_.clear();
    moveFetched_.clear();
}
