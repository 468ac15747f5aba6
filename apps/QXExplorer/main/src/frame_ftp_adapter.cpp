/*
 * Carries out the file-transfer controller's requests on the frame's windows, the active document
 * and a CQXFTProfile that StartProfile makes. Status queries and cancel calls tolerate a missing
 * profile and give a neutral answer, while the commands that move files go straight through
 * profile_ and need StartProfile to have run. The remote list belongs to the frame and is looked
 * up afresh through List() on each use, so the calls that mark or show something in it need
 * ListExists() first. The progress bar and dialog are owned here and go together in
 * DestroyProgress.
 */
#include "frame_ftp_adapter.h"

#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ftp_list_view.h"
#include "frame_stack.h"
#include "ftp_progress_dlg.h"
#include "ftp_resource_ids.h"
#include "main_frame.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "seams/prompt.h"

#include <afxkit/skin_progress.h>

FrameFtpAdapter::FrameFtpAdapter(CMainFrame& frame) : frame_(frame) {}

// The dialog's window has to be closed explicitly before its object goes, so the members' own
// destructors are not relied on for that.
FrameFtpAdapter::~FrameFtpAdapter() { DestroyProgress(); }

// Null when the frame has no list view yet or the pointer is to a window of another class, since
// DYNAMIC_DOWNCAST checks the runtime type.
CQXFtpListView* FrameFtpAdapter::List() { return DYNAMIC_DOWNCAST(CQXFtpListView, frame_.m_pFtpListView); }

bool FrameFtpAdapter::HasProfile() { return profile_ != nullptr; }

void FrameFtpAdapter::StartProfile()
{
    const HWND main = frame_.GetSafeHwnd();
    const HWND view = frame_.GetShellViewWindow();
    // A repeated start keeps the same profile object and only initialises it again, so pointers
    // handed out by Profile() stay valid across restarts.
    if (profile_)
        profile_->Initialize(main, view);
    else
        profile_ = std::make_unique<CQXFTProfile>(main, view);
    // The document and the drop target are set on both paths, as either may have changed since the
    // last start.
    profile_->SetDocument(GetActiveDoc());
    // files dragged from Explorer onto the remote list go to the current remote folder
    if (ListExists())
        profile_->RegisterDropTarget(List()->m_hWnd);
}

// The object is kept after its shutdown: HasProfile() stays true, and a later StartProfile takes
// the Initialize path.
void FrameFtpAdapter::ShutdownProfile()
{
    if (profile_)
        profile_->Shutdown();
}

int FrameFtpAdapter::EnterFTPStateInternal(int code, CDevice* device, CService* service, int value, uint32_t request,
                                           uint32_t connection)
{
    return profile_ ? profile_->EnterFTPStateInternal(code, device, service, value, request, connection) : 0;
}

CDevice* FrameFtpAdapter::ActiveFtpDevice() { return profile_ ? profile_->GetActiveFtpDevice() : nullptr; }

// With no current remote folder the answer is false. A non-null folder can only have come through
// profile_, which is why the later terms use the profile without a check.
bool FrameFtpAdapter::BrowseBlocked()
{
    CQXFTFileFolder* folder = CurrentRemoteFolder();
    // a paste's own browses (into its target folder and back) are pending browses too, and a
    // command between its entry and its end (its prompts open) holds the client
    return folder &&
           (folder->IsLocked() || profile_->m_bBrowsePending || profile_->m_nPastePending || profile_->CommandOpen());
}

// This and the other FT commands below, up to PasteFromClipboard, do not test profile_; the caller
// must have started the profile.
HRESULT FrameFtpAdapter::Browse(CQXFTFileFolder* folder, int flag, uint32_t request)
{
    return profile_->FT_Browse(folder, flag, request);
}

HRESULT FrameFtpAdapter::GetSelectedFiles(CQXFTFileFolder* folder, const wchar_t* destination, uint32_t request,
                                          std::vector<std::wstring>* fetching)
{
    return profile_->FT_GetSelectedFiles(folder, destination, request, fetching);
}

HRESULT FrameFtpAdapter::PutFile(uint32_t request) { return profile_->FT_PutFile(request); }
HRESULT FrameFtpAdapter::NewFolder(uint32_t request) { return profile_->FT_NewFolder(request); }
HRESULT FrameFtpAdapter::UpFolder(uint32_t request) { return profile_->FT_UpFolder(request); }

HRESULT FrameFtpAdapter::DeleteSelectedFiles(CQXFTFileFolder* folder, int confirm, uint32_t request)
{
    return profile_->FT_DelSelectedFiles(folder, confirm, request);
}

HRESULT FrameFtpAdapter::CopySelectedToClipboard(CQXFTFileFolder* folder, uint32_t request)
{
    return profile_->CopySelectedToClipboard(folder, request);
}

HRESULT FrameFtpAdapter::DragSelectedOut(CQXFTFileFolder* folder, DWORD button, uint32_t request)
{
    return profile_->DragSelectedOut(folder, button, request);
}

HRESULT FrameFtpAdapter::PasteFromClipboard(int target, uint32_t request)
{
    return profile_->PasteFromClipboard(target, request);
}
int FrameFtpAdapter::PendingPaste() { return profile_ ? profile_->m_nPastePending : 0; }

// Kind 1 runs the second paste step and every other value the third. It needs a profile, which a
// non-zero PendingPaste() already implies.
HRESULT FrameFtpAdapter::FinishPaste(int kind)
{
    return kind == 1 ? profile_->PasteFromClipboard2() : profile_->PasteFromClipboard3();
}

void FrameFtpAdapter::CancelOperation()
{
    if (profile_)
        profile_->OnCancelOperation();
}

void FrameFtpAdapter::EndConnectAttempt()
{
    CQXFTManager* manager = profile_ ? profile_->Manager() : nullptr;
    IBtFxClient* client = nullptr;
    // There is nothing to disconnect without a manager or a client, so a failed lookup ends
    // quietly.
    if (!manager || FAILED(manager->GetFTClient(nullptr, &client)) || !client)
        return;
    client->Disconnect();
    // Gives back the client reference obtained above; it comes last because the pointer must not
    // be used after it.
    client->Release();
}

void FrameFtpAdapter::AbortTransfer(bool server)
{
    if (!profile_)
        return;
    if (server)
        profile_->AbortServerTransfer();
    else
        profile_->AbortClientTransfer();
}

// Null stands for no profile, no manager or a failed lookup alike; callers cannot tell these
// apart.
CQXFTFileFolder* FrameFtpAdapter::CurrentRemoteFolder()
{
    CQXFTManager* manager = profile_ ? profile_->Manager() : nullptr;
    CQXFTFileFolder* folder = nullptr;
    return manager && SUCCEEDED(manager->GetRemoteFolder(&folder)) ? folder : nullptr;
}

std::wstring FrameFtpAdapter::LastFileName() { return profile_ ? profile_->GetLastFileName() : std::wstring(); }
std::wstring FrameFtpAdapter::LastErrorText() { return profile_ ? profile_->GetLastErrorText() : std::wstring(); }
// Both key lookups are static in the profile class, so they work even before StartProfile.
TransferProgress* FrameFtpAdapter::ProgressFromKey(uintptr_t key) { return CQXFTProfile::ProgressFromKey(key); }
CQXFTFileFolder* FrameFtpAdapter::FolderFromKey(uintptr_t key) { return CQXFTProfile::FolderFromKey(key); }

// The view object can exist without a window, so both are tested.
bool FrameFtpAdapter::ListExists() { return List() && List()->GetSafeHwnd(); }
// The list window may exist while its splitter row is hidden; only a visible row counts as shown.
bool FrameFtpAdapter::ListShown() { return ListExists() && !frame_.m_wndRightSplitter.IsRowHidden(); }
CQXFTFileFolder* FrameFtpAdapter::MarkSelection() { return List()->MarkSelection(); }

CQXFTFileFolder* FrameFtpAdapter::MarkFilesByName(const std::wstring& names)
{
    return List()->MarkFilesByName(names.c_str());
}

CQXFTFileFolder* FrameFtpAdapter::MarkFolderByPath(const std::wstring& path)
{
    return List()->MarkFolderByPath(path.c_str());
}

CQXFTFileFolder* FrameFtpAdapter::ShownFolder() { return ListExists() ? List()->m_pFolder : nullptr; }
void FrameFtpAdapter::ShowFolder(CQXFTFileFolder* folder) { List()->SetFolder(folder); }

void FrameFtpAdapter::ClearList()
{
    if (!ListExists())
        return;
    CQXFtpListView* list = List();
    // The item data is reached through the rows, so it is freed before DeleteAllItems drops them.
    list->FreeItemData();
    list->GetListCtrl().DeleteAllItems();
    // Cleared so that ShownFolder() no longer hands out the folder whose rows are gone.
    list->m_pFolder = nullptr;
    if (!list->m_strLocalFolder.empty())
        list->ShowLocalFolder(list->m_strLocalFolder.c_str());
    list->Invalidate();
}

void FrameFtpAdapter::ShowFtpPane(bool show)
{
    // the folder's row is out of the splitter's layout while hidden: sizing it would show nothing
    if (frame_.m_wndRightSplitter.GetSafeHwnd()) {
        // Row 1 is the remote list's pane; row 0, the service list, stays in place either way.
        if (show)
            frame_.m_wndRightSplitter.ShowRow();
        else
            frame_.m_wndRightSplitter.HideRow(1);
    }
    if (frame_.m_wndFtpBar.GetSafeHwnd())
        frame_.ShowControlBar(&frame_.m_wndFtpBar, show ? TRUE : FALSE, FALSE);
}

bool FrameFtpAdapter::HasDocument() { return GetActiveDoc() != nullptr; }

CDevice* FrameFtpAdapter::DeviceOfService(CService* service)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    // A service is matched to its device by address, so a null service or a missing document gives
    // null.
    return doc && service ? doc->FindDevice(service->m_address) : nullptr;
}

CDevice* FrameFtpAdapter::FindDevice(const _BD_ADDR& address)
{
    CQXExplorerDoc* doc = GetActiveDoc();
    return doc ? doc->FindDevice(address) : nullptr;
}

void FrameFtpAdapter::MarkLocalFtpService(CDevice* client, bool connected)
{
    CFrameStack* stack = frame_.Stack();
    // Looks on the PC's own device for the file-transfer service, class 0x1106; without a stack or
    // that service there is nothing to mark.
    CService* local = stack ? stack->LocalDevice().FindService(0x1106, CString()) : nullptr;
    if (!local)
        return;
    local->m_bConnected = connected ? 1 : 0;
    // While connected, the local service carries the remote client's address. On disconnect, or
    // when the client is unknown, it is zeroed so that no earlier client's address lingers.
    local->m_address = client && connected ? client->m_address : _BD_ADDR{};
}

void FrameFtpAdapter::SendSnapshot() { frame_.BroadcastDeviceSnapshot(); }
// The status goes to whoever m_ftpConnectionAsker names at the time of this call.
void FrameFtpAdapter::NotifyShellStatus(int code)
{
    frame_.NotifyShellStatus(code, nullptr, frame_.m_ftpConnectionAsker);
}

// An empty folder still sends a listing with no entries, whereas a null folder sends nothing.
void FrameFtpAdapter::SendListing(CQXFTFileFolder* folder)
{
    if (!folder)
        return;
    std::vector<CMainFrame::FolderEntry> entries;
    for (int i = 0; i < folder->GetCount(); ++i) {
        const CQXFTFile* file = folder->GetAt(i);
        CMainFrame::FolderEntry entry;
        entry.attributes = file->m_dwAttributes;
        entry.name = CString(file->m_strName.c_str());
        entry.date = DWORD(file->m_nDate);
        entry.time = DWORD(file->m_nTime);
        entry.size = file->m_dwSize;
        entries.push_back(entry);
    }
    frame_.SendFolderListing(entries);
}

void FrameFtpAdapter::BrowseFailed(const std::wstring& path) { frame_.GUI_FTPNotifyBrowseFail(CString(path.c_str())); }

void FrameFtpAdapter::RepaintServices()
{
    // The splitter's window is tested first because GetPane needs a created splitter.
    if (CWnd* services = frame_.m_wndRightSplitter.GetSafeHwnd() ? frame_.m_wndRightSplitter.GetPane(0, 0) : nullptr)
        services->Invalidate();
}

void FrameFtpAdapter::UpdateDocument(int hint)
{
    // The null sender means no view is skipped; the hint travels as the update's LPARAM.
    if (CQXExplorerDoc* doc = GetActiveDoc())
        doc->UpdateAllViews(nullptr, LPARAM(hint), nullptr);
}

void FrameFtpAdapter::MessageBox(const std::wstring& text, unsigned style)
{
    // The caption is a temporary string that lives until the end of this statement, so its pointer
    // must not be kept beyond the call.
    seams::PromptMessageBox(frame_.GetSafeHwnd(), text.c_str(), Text(IDS_HINT).c_str(), style);
}

void FrameFtpAdapter::Popup(const std::wstring& text, unsigned titleId, unsigned ms)
{
    const CString body(text.c_str());
    // Title id and duration share one int: the id in the high 16 bits, the duration in the low 16.
    // Title id 0x0102 with 5000 ms (0x1388) gives 0x01021388. Durations above 65535 lose their
    // upper bits.
    frame_.PostPopupNotification(&body, int((titleId << 16) | (ms & 0xFFFF)), Text(titleId).c_str());
}

void FrameFtpAdapter::RemovePopup(const std::wstring& text)
{
    frame_.KillPopupNotification(text.c_str(), -1, false);
}

// The message is queued and handled later, so whatever the parameters refer to must still be valid
// then.
void FrameFtpAdapter::Post(unsigned message, uintptr_t wParam, uintptr_t lParam)
{
    frame_.PostMessageW(message, WPARAM(wParam), LPARAM(lParam));
}

std::wstring FrameFtpAdapter::Text(unsigned id)
{
    CString text;
    // If the id has no string, text stays empty and an empty string is returned.
    text.LoadString(id);
    return std::wstring(text.GetString());
}

void FrameFtpAdapter::SetServerBusy(bool busy) { frame_.m_bFtpServerBusy = busy; }

bool FrameFtpAdapter::ProgressBarExists() { return bar_ != nullptr; }

void FrameFtpAdapter::CreateProgressBar(const std::wstring& text)
{
    bar_ = std::make_unique<CSkinProgress>(text.c_str());
}

// Makes the bar itself when none exists, so an update may arrive before CreateProgressBar.
void FrameFtpAdapter::UpdateProgressBar(uint32_t range, uint32_t position, const std::wstring& text)
{
    if (!bar_)
        CreateProgressBar(text);
    // The bar object can exist without its window; range and position are then skipped and only
    // the text is passed on.
    if (bar_->IsCreated()) {
        bar_->SetRange32(0, int(range));
        bar_->SetPos(int(position));
    }
    bar_->SetText(text.c_str());
}

bool FrameFtpAdapter::ProgressDialogExists() { return dialog_ && dialog_->GetSafeHwnd(); }

void FrameFtpAdapter::ShowProgressDialog(const std::wstring& text)
{
    // The test is on the window, so a dialog object whose window has been closed is replaced by a
    // new one.
    if (!ProgressDialogExists()) {
        dialog_ = std::make_unique<CDlgFtpProgress>(nullptr, CDlgFtpProgress::FileTransfer, &frame_);
        if (!dialog_->CreateModeless()) {
            // Dropping the object after a failed creation leaves no half-made dialog behind, and
            // the next call tries again.
            dialog_.reset();
            return;
        }
    }
    dialog_->SetText(text.c_str());
    dialog_->ShowWindow(SW_SHOW);
    // Only the stacking order changes: the flags keep position and size, so the zeros are ignored.
    dialog_->SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
}

void FrameFtpAdapter::UpdateProgressDialog(uint32_t range, uint32_t position, const std::wstring& text, uint32_t bytes)
{
    // Unlike the bar, a missing dialog is not created here, so progress arriving after it was
    // closed does not bring it back.
    if (!ProgressDialogExists())
        return;
    dialog_->SetText(text.c_str());
    dialog_->SetRange(range);
    dialog_->SetPos(position);
    dialog_->UpdateSpeed(bytes);
}

// May be called repeatedly or with nothing shown, as each part is tested or reset harmlessly.
void FrameFtpAdapter::DestroyProgress()
{
    bar_.reset();
    // The window is destroyed while its C++ object is still whole, so the messages sent during
    // destruction reach the dialog's own handlers.
    if (dialog_ && dialog_->GetSafeHwnd())
        dialog_->DestroyWindow();
    dialog_.reset();
}
