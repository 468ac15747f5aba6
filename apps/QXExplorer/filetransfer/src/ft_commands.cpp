// The user's transfer commands of the front end: each prepares a selection, sets the transfer
// mode and hands the work to the current remote folder; the outcome arrives through Wait.

#include "filetransfer/ft_profile.h"

#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "filetransfer/ft_command_prompts.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "qx_texts.h"

#include <memory>
#include <new>

namespace {

enum : unsigned {
    IDS_FT_CANCELLED_TEXT = 50238,
    IDS_FT_FILE_NOT_FOUND = 50246,
    IDS_FT_SELECT_A_FILE = 50247,
    IDS_FT_SELECT_DESTINATION = 50268,
    IDS_FT_CONFIRM_DELETE = 61222,
    IDS_FT_FOLDER_NAME_TOO_LONG = 61269,
    IDS_FT_FOLDER_EXISTS = 61277,
};
constexpr size_t kMaxRemotePath = 259;
constexpr HRESULT kBrowseCancelled = HRESULT(0x8004000C);
constexpr const wchar_t* kProposedFile = L"C:\\Documents and Settings\\All Users\\Documents\\";

} // namespace

// Busy covers more than a running transfer: a pending browse or paste, a waiting retry timer, and
// a command that is still open. The last one matters while a command sits in a prompt, when no
// transfer mode is set yet but the prompt's message loop could start a second command.
bool CQXFTProfile::ClientBusy() const
{
    return !IsTransferModeSet(TRANS_NONE, FALSE) || m_bBrowsePending || m_nPastePending || m_nRetryTimer ||
           m_nCommandsOpen;
}

// Counts a command once for each hold: a hold that already has the counter's address is left
// alone, so passing the same one twice does not raise m_nCommandsOpen twice.
void CQXFTProfile::Hold(CommandHold& hold)
{
    if (hold.open_)
        return;
    hold.open_ = &m_nCommandsOpen;
    ++m_nCommandsOpen;
}

// The busy test has to come before Hold. Hold raises m_nCommandsOpen, which ClientBusy reads, so
// in the other order a command would refuse itself.
HRESULT CQXFTProfile::TakeClient(CommandHold& hold)
{
    const HRESULT busy = RefuseWhileBusy();
    if (SUCCEEDED(busy))
        Hold(hold);
    return busy;
}

HRESULT CQXFTProfile::RefuseWhileBusy()
{
    if (!ClientBusy())
        return S_OK;
    // the running request keeps its mode, abort flag, files and last error: it ends as its own
    ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), IDS_FT_BUSY, L"", MB_ICONWARNING);
    return kFtClientBusy;
}

// Nothing is reset until the client is taken, so a refused command leaves the running one's mode,
// last error and refused items alone. The manager is tested last, and success therefore also means
// that m_pFTManager is set.
HRESULT CQXFTProfile::BeginCommand(CommandHold& hold)
{
    const HRESULT busy = TakeClient(hold);
    if (FAILED(busy))
        return busy;
    SetTransferMode(TRANS_NONE, FALSE);
    EmptyLastFileAndError();
    m_refusedItems.clear();
    return m_pFTManager ? S_OK : E_POINTER;
}

// When BeginCommand fails, current is not written at all; callers initialise it to null
// themselves.
HRESULT CQXFTProfile::BeginFolderCommand(CommandHold& hold, CQXFTFileFolder*& current)
{
    const HRESULT hr = BeginCommand(hold);
    return FAILED(hr) ? hr : CurrentFolder(current);
}

// Start of the commands that work on marked entries. A null folder is refused only after
// BeginCommand, so the last file and error are already emptied by then. The abort flag is cleared
// here, so that an earlier abort does not carry over to the new transfer.
HRESULT CQXFTProfile::BeginSelectionCommand(CommandHold& hold, CQXFTFileFolder* folder,
                                            CQXFTFileFolder*& current)
{
    HRESULT hr = BeginCommand(hold);
    if (FAILED(hr))
        return hr;
    if (!folder)
        return E_INVALIDARG;
    m_bAbortTrans = 0;
    return CurrentFolder(current);
}

// current is null when there is no manager. That case returns E_POINTER without recording an
// error, while a failure of the manager's own call is also kept as the last error.
HRESULT CQXFTProfile::CurrentFolder(CQXFTFileFolder*& current)
{
    current = nullptr;
    if (!m_pFTManager)
        return E_POINTER;
    const HRESULT hr = m_pFTManager->GetRemoteFolder(&current);
    if (FAILED(hr))
        SetLastErrorFromHR(hr);
    return hr;
}

// Copies the marked entries that admit accepts into a selection built at the first of them. S_OK
// with a null selection thus means that nothing was marked or admitted. Marks are cleared on the
// way, also for entries that are turned down; after a failure the selection keeps what was copied
// so far, and the entries behind the failing one stay marked.
HRESULT CQXFTProfile::TakeMarked(CQXFTFileFolder* folder, const std::function<bool(CQXFTFile&)>& admit,
                                 std::unique_ptr<CQXFTFileFolder>& selection)
{
    m_refusedItems.clear();
    for (CQXFTFile* entry : folder->m_arrEntries) {
        if (!entry || !entry->m_bMarked)
            continue;
        entry->m_bMarked = 0;
        if (!admit(*entry))
            continue;
        if (!selection) {
            selection.reset(new (std::nothrow) CQXFTFileFolder(FILE_ATTRIBUTE_DIRECTORY,
                                                               CQXFTFileFolder::kSelectionName, 0, 0, 0, m_pFTManager));
            if (!selection)
                return E_OUTOFMEMORY;
            selection->m_bOwnsEntries = 1; // copies: the folder's entries may go with its next listing
        }
        const HRESULT hr = selection->AddCopyOf(*entry);
        if (FAILED(hr))
            return hr;
        // The first copied entry names the operation, unless something was refused before it:
        // RecordRefusedItem has then put the refused names there, and they must stay.
        if (selection->GetCount() == 1 && m_refusedItems.empty())
            SetLastFileName(entry->m_strName.c_str());
    }
    return S_OK;
}

// To be asked after a prompt, because its message loop may have changed or freed the current
// folder. The folder the command started in must still exist and still be the manager's current
// one. Otherwise E_ABORT is recorded and the user told here, so callers only have to return.
bool CQXFTProfile::StillCurrent(const CQXFTFolderRef& started)
{
    CQXFTFileFolder* now = nullptr;
    if (started.Get() && m_pFTManager && SUCCEEDED(m_pFTManager->GetRemoteFolder(&now)) && now == started.Get())
        return true;
    SetLastErrorFromHR(E_ABORT);
    ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), IDS_FT_CANCELLED_TEXT, L"", MB_ICONWARNING);
    return false;
}

bool CQXFTProfile::AdmitsLocalName(const CQXFTFile& entry)
{
    if (names::IsPlainFileName(entry.m_strName))
        return true;
    RecordRefusedItem(entry.m_strName, E_INVALIDARG);
    return false;
}

// Rebuilds the whole list at each refusal, since the last file is a single text: refusing a and
// then b leaves "a, b". The error kept is the one of the latest refusal.
void CQXFTProfile::RecordRefusedItem(const std::wstring& name, HRESULT error)
{
    m_refusedItems.push_back(name);
    std::wstring names;
    for (const std::wstring& refused : m_refusedItems)
        names += (names.empty() ? L"" : L", ") + refused;
    SetLastFileAndError(names.c_str(), error);
}

// True means the item was recorded and the put can go on without it. Outside a client put nothing
// is recorded, and the caller has to deal with the error itself.
bool CQXFTProfile::LeaveOutOfPut(const std::wstring& name, HRESULT error)
{
    if (!IsTransferModeSet(TRANS_CLIENT_PUT, FALSE))
        return false;
    RecordRefusedItem(name, error);
    m_bClientRefused = true;
    return true;
}

// Common start of put, get and delete. The request and the mode are set before the transfer method
// runs, because what it queues completes under them. E_PENDING means the work is under way and the
// mode stays set; another failure ends the operation at once.
HRESULT CQXFTProfile::StartTransfer(uint32_t mode, CQXFTFileFolder* on,
                                    HRESULT (CQXFTFileFolder::*transfer)(CQXFTFileFolder*, int&,
                                                                         std::vector<std::wstring>*),
                                    CQXFTFileFolder* selection, uint32_t request)
{
    TakeRequest(request);
    SetTransferMode(mode, FALSE);
    // an entry refused before (a name Windows cannot take) is not done either
    m_bClientRefused = !m_refusedItems.empty();
    int count = 0;
    std::vector<std::wstring> refused;
    const HRESULT hr = (on->*transfer)(selection, count, &refused);
    // the requests queued still run and complete under this mode; each refused item is
    // recorded, and the end's report names every one
    for (const std::wstring& name : refused)
        RecordRefusedItem(name, E_FAIL);
    // E_PENDING is itself a failure code, so it must be tested before FAILED; in the other order a
    // transfer that has just started would be ended.
    if (hr == E_PENDING) {
        m_bClientRefused = m_bClientRefused || !refused.empty();
        return E_PENDING;
    }
    if (FAILED(hr)) {
        EndOperation(FALSE);
        // With refused items the error is already recorded beside their names, and hr is not
        // written over it.
        if (refused.empty())
            SetLastErrorFromHR(hr);
    }
    return hr;
}

// An empty folder succeeds without a transfer mode being set, so the client does not become busy
// for nothing. A pending put is reported as S_OK, since for the caller it has started.
HRESULT CQXFTProfile::PutInto(CQXFTFileFolder* current, CQXFTFileFolder* local, uint32_t request)
{
    if (local->GetCount() == 0)
        return S_OK;
    const HRESULT hr = StartTransfer(TRANS_CLIENT_PUT, current, &CQXFTFileFolder::PutFiles, local, request);
    return hr == E_PENDING ? S_OK : hr;
}

// Takes over the selection. When the fetch is pending it moves to m_pLastTmpFolder, where
// FixupFiletimes picks it up; otherwise it is freed on return. The member is overwritten without a
// delete, so the caller must have cleared it, as FT_GetSelectedFiles does.
HRESULT CQXFTProfile::StartFetch(uint32_t mode, CQXFTFileFolder* from, std::unique_ptr<CQXFTFileFolder> selection,
                                 uint32_t request)
{
    const HRESULT hr = StartTransfer(mode, from, &CQXFTFileFolder::GetFiles, selection.get(), request);
    if (hr != E_PENDING)
        return hr;
    m_pLastTmpFolder = selection.release();
    return S_OK;
}

// Opens the first marked subfolder; further marked ones are ignored. With none marked it browses
// the current folder again, or does nothing and returns S_OK when onlyMarked is set.
HRESULT CQXFTProfile::FT_Browse(CQXFTFileFolder* folder, int onlyMarked, uint32_t request)
{
    CommandHold hold;
    HRESULT hr = BeginCommand(hold);
    if (FAILED(hr))
        return hr;
    CQXFTDevice* device = nullptr;
    hr = m_pFTManager->GetActiveDevice(&device);
    if (FAILED(hr))
        return hr;
    CQXFTFileFolder* found = nullptr;
    for (int i = 0; folder && i < folder->GetCount(); ++i) {
        CQXFTFile* entry = folder->GetAt(i);
        if (entry && entry->m_bIsFolder && entry->m_bMarked) {
            found = static_cast<CQXFTFileFolder*>(entry);
            break;
        }
    }
    if (!found)
        return onlyMarked ? S_OK : BrowseCurrentFolder(request);
    CQXFTFileFolder* current = nullptr;
    // Held as a reference rather than a bare pointer, because after the browse call Get is used to
    // see whether this folder is still there to go back to.
    const CQXFTFolderRef shown = SUCCEEDED(m_pFTManager->GetRemoteFolder(&current)) ? current : nullptr;
    SetLastFileName(found->m_strName.c_str());
    hr = m_pFTManager->SetRemoteFolder(found);
    if (FAILED(hr)) {
        SetLastErrorFromHR(hr);
        return hr;
    }
    hr = BrowseCurrentFolder(request, shown.Get());
    // refused at once, the browse left the client in the folder the window shows: that one
    // is current again (as DoBrowse keeps it for the browses that did not make theirs current)
    if (FAILED(hr))
        if (CQXFTFileFolder* still = shown.Get())
            m_pFTManager->SetRemoteFolder(still);
    return hr;
}

// Goes to the parent of the current folder. A folder without a parent gives E_INVALIDARG before a
// request is taken.
HRESULT CQXFTProfile::FT_UpFolder(uint32_t request)
{
    CommandHold hold;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = BeginFolderCommand(hold, current);
    if (FAILED(hr))
        return hr;
    CQXFTFileFolder* parent = current->m_pParent;
    if (!parent)
        return E_INVALIDARG;
    TakeRequest(request);
    // the parent becomes current as the browse goes out; refused, the shown folder stays
    hr = parent->DoBrowse(1);
    // The pending flag makes ClientBusy true, which keeps other commands out while the browse
    // runs. It is set only on E_PENDING, the one result that promises a later end.
    if (hr == E_PENDING) {
        m_bBrowsePending = 1;
        m_pSelectedFolder = parent;
        m_nSelectedKey = parent->Key();
        return S_OK;
    }
    // a browse that never started leaves nothing pending (Browse and double clicks go on
    // working) and posts no end of its own: the window's failure box tells it, once
    if (FAILED(hr))
        SetLastFileAndError(parent->m_strName.c_str(), hr);
    return hr;
}

// Compares without regard to case, so "Docs" matches "docs". Only folders count: a file of the
// same name gives 0.
int CQXFTProfile::SubfolderExists(const CQXFTFileFolder* folder, const std::wstring& name)
{
    if (!folder)
        return 0;
    for (const CQXFTFile* entry : folder->m_arrEntries)
        if (entry && entry->m_bIsFolder && lstrcmpiW(entry->m_strName.c_str(), name.c_str()) == 0)
            return 1;
    return 0;
}

// Answers whether to leave the item out, not merely whether it exists: 0 means go on, also after a
// Yes to overwriting, and nonzero means skip it. state 1 means ask no more. Yes to all sets it and
// returns 0, Cancel sets it and returns 1, so a caller needs both values to tell them apart. A
// plain No returns 1 and leaves state at 0.
int CQXFTProfile::FileExists(int32_t& state, const std::wstring& name, BOOL local, BOOL isFolder)
{
    if (state == 1)
        return 0;
    if (!m_pFTManager)
        return E_POINTER;
    std::wstring existing;
    if (local) {
        // a remote name reaches a local path only as a plain file name
        if (!names::IsPlainFileName(name)) {
            SetLastFileAndError(name.c_str(), E_INVALIDARG);
            return 1;
        }
        existing = m_strTransferFolder + L"\\" + name;
        if (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES)
            return 0;
    } else {
        const size_t slash = name.find_last_of(L'\\');
        // Only the last part of a local path is looked up remotely: C:\docs\a.txt is searched for
        // as a.txt.
        existing = slash == std::wstring::npos ? name : name.substr(slash + 1);
        CQXFTFileFolder* current = nullptr;
        CQXFTFile* entry = nullptr;
        if (FAILED(m_pFTManager->GetRemoteFolder(&current)) || FAILED(current->ObjFromName(existing, &entry)) ||
            !entry)
            return 0;
        // A file cannot replace a remote folder of the same name, so there is no overwrite
        // question; state 1 makes the caller give up.
        if (entry->m_bIsFolder && !isFolder) {
            state = 1;
            ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), IDS_FT_BAD_NAME, L"", MB_ICONWARNING);
            return 1;
        }
    }
    BOOL yesToAll = FALSE;
    const INT_PTR answer = ftprompts::AskOverwrite(GetRegisteredClientWindow(), existing, name, yesToAll);
    if (answer == IDCANCEL) {
        state = 1;
        return 1;
    }
    if (answer == IDYES || answer == ftprompts::kYesToAll) {
        if (yesToAll)
            state = 1;
        return 0;
    }
    return 1;
}

// Lets the user choose a local file and wraps it in a folder with that single entry, the form
// PutInto expects. On S_OK the caller owns *folder; on failure it is null and chosen is 0. Giving
// up at one of the prompts returns E_ABORT.
HRESULT CQXFTProfile::GetNewFTPFileFolder(int& chosen, CQXFTFileFolder** folder)
{
    chosen = 0;
    if (folder)
        *folder = nullptr;
    if (!folder)
        return E_POINTER;
    std::wstring proposed = kProposedFile;
    if (proposed.back() != L'\\')
        proposed += L'\\';
    proposed += L"*.*";
    std::wstring path;
    int32_t state = 0;
    for (;;) {
        // the view asked at each use: the one that was registered may be gone
        if (ftprompts::AskOpenFile(GetRegisteredClientWindow(), proposed, path) != IDOK)
            return E_ABORT;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            const unsigned id = attributes == INVALID_FILE_ATTRIBUTES ? IDS_FT_FILE_NOT_FOUND : IDS_FT_SELECT_A_FILE;
            if (ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), id, path, MB_OKCANCEL | MB_ICONWARNING) ==
                IDCANCEL)
                return E_ABORT;
            continue;
        }
        if (state == 1 || !FileExists(state, path, FALSE, FALSE))
            break;
        // After a No to overwriting, state is still 0 and the loop asks for another file. Cancel,
        // or a remote folder of that name, has set it to 1 and ends the choice.
        if (state == 1)
            return E_ABORT;
    }
    // C:\docs\a.txt splits into C:\docs and a.txt. The first becomes the made folder's path, the
    // second the name of both the folder and its entry.
    const size_t slash = path.find_last_of(L'\\');
    const std::wstring directory = slash == std::wstring::npos ? L"" : path.substr(0, slash);
    const std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    FindClose(find);
    std::unique_ptr<CQXFTFileFolder> made(new (std::nothrow) CQXFTFileFolder(
        FILE_ATTRIBUTE_DIRECTORY, fileName, 0, 0, 0, m_pFTManager));
    if (!made)
        return E_OUTOFMEMORY;
    made->m_strPath = directory;
    CQXFTFile* entry = new (std::nothrow)
        CQXFTFile(data.dwFileAttributes, fileName, CQXFTFile::DateFromFindData(data),
                  CQXFTFile::TimeFromFindData(data), data.nFileSizeLow);
    // The entry belongs to made only once AddObj has succeeded, so until then it is deleted here.
    // Deleting null does nothing, which lets both failures share this branch.
    if (!entry || FAILED(made->AddObj(entry))) {
        delete entry;
        return E_OUTOFMEMORY;
    }
    *folder = made.release();
    chosen = 1;
    return S_OK;
}

// Sends one file chosen by the user to the current remote folder. Returns 1, which is not a
// failure code, when the user gives up or the folder changed under the prompts.
HRESULT CQXFTProfile::FT_PutFile(uint32_t request)
{
    CommandHold hold;
    HRESULT hr = BeginCommand(hold);
    if (FAILED(hr))
        return hr;
    // the file goes into the folder shown when it was chosen, or nowhere
    CQXFTFileFolder* shown = nullptr;
    if (FAILED(m_pFTManager->GetRemoteFolder(&shown)))
        shown = nullptr;
    const CQXFTFolderRef started(shown);
    int chosen = 0;
    CQXFTFileFolder* picked = nullptr;
    hr = GetNewFTPFileFolder(chosen, &picked);
    if (hr == E_ABORT)
        return 1;
    if (FAILED(hr)) {
        SetLastErrorFromHR(hr);
        return hr;
    }
    if (!chosen)
        return hr;
    std::unique_ptr<CQXFTFileFolder> local(picked);
    if (shown && !StillCurrent(started))
        return 1;
    SetLastFileName(local->m_strName.c_str());
    CQXFTDevice* device = nullptr;
    hr = m_pFTManager->GetActiveDevice(&device);
    if (FAILED(hr)) {
        SetLastErrorFromHR(hr);
        return hr;
    }
    CQXFTFileFolder* current = nullptr;
    // Without a current folder the active device's root is made current and read back, so the file
    // still has a place to go.
    if (FAILED(m_pFTManager->GetRemoteFolder(&current)) || !current) {
        hr = device->m_pRootFolder ? m_pFTManager->SetRemoteFolder(device->m_pRootFolder) : E_POINTER;
        if (FAILED(hr) || FAILED(hr = m_pFTManager->GetRemoteFolder(&current))) {
            AppDebugTrace(L"CQXFTProfile::FT_GetSelectedFiles - m_pFTManager->GetRemoteFolder FAILED!\n");
            SetLastErrorFromHR(hr);
            return hr;
        }
    }
    // local is freed when this returns, while the put may still be pending; PutFiles must not keep
    // a pointer to it.
    return PutInto(current, local.get(), request);
}

// Unlike the other commands it takes no hold and makes no busy test, so its caller has to see to
// that first. m_refusedItems is not cleared either: items refused before the call still count as
// refused in StartTransfer.
HRESULT CQXFTProfile::FT_PutSelectedFiles(CQXFTFileFolder* localFolder, uint32_t request)
{
    SetTransferMode(TRANS_NONE, FALSE);
    // Emptying the last error also empties the file name, so the name is saved and put back around
    // it.
    const std::wstring lastFile = GetLastFileName();
    EmptyLastFileAndError();
    SetLastFileName(lastFile.c_str());
    if (!localFolder)
        return E_INVALIDARG;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = CurrentFolder(current);
    if (FAILED(hr))
        return hr;
    m_bAbortTrans = 0;
    return PutInto(current, localFolder, request);
}

// Asks for the local destination. m_strTransferFolder changes only after the remote folder has
// accepted the path, so a cancelled or failed choice keeps the old one.
HRESULT CQXFTProfile::SelectTransferFolder()
{
    std::wstring title = QXLoadString(IDS_FT_SELECT_DESTINATION).GetString();
    if (title.empty())
        title = L"Select Destination Folder";
    std::wstring path;
    if (!ftprompts::BrowseForFolder(GetRegisteredClientWindow(), title, path))
        return kBrowseCancelled;
    if (path.empty())
        return S_OK;
    // read after the prompt: a listing under it may have freed the folder current before
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = CurrentFolder(current);
    if (FAILED(hr))
        return hr;
    hr = current->SetTransferFolder(path.c_str());
    if (SUCCEEDED(hr))
        m_strTransferFolder = path;
    return hr;
}

// Fetches the marked entries into destination, or into a folder the user picks when it is null.
// The order is copy, destination, overwrite questions, folder check, start. Returns 1 when nothing
// is left to fetch or a prompt was cancelled; fetching is filled only if the result is S_OK.
HRESULT CQXFTProfile::FT_GetSelectedFiles(CQXFTFileFolder* folder, const wchar_t* destination, uint32_t request,
                                          std::vector<std::wstring>* fetching)
{
    CommandHold hold;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = BeginSelectionCommand(hold, folder, current);
    if (FAILED(hr))
        return hr;
    // An earlier fetch's selection may still be here if FixupFiletimes has not taken it; it is
    // dropped before StartFetch stores a new one.
    delete m_pLastTmpFolder;
    m_pLastTmpFolder = nullptr;
    // the marked entries are copied before any prompt: a listing under a prompt frees them
    std::unique_ptr<CQXFTFileFolder> selection;
    hr = TakeMarked(folder, [this](CQXFTFile& entry) { return AdmitsLocalName(entry); }, selection);
    // no selection could be made: out of memory; an entry that could not join: nothing done
    if (FAILED(hr))
        return selection ? 1 : hr;
    if (!selection || selection->GetCount() == 0)
        return 1;
    const CQXFTFolderRef started(current);
    if (destination) {
        hr = current->SetTransferFolder(destination);
        if (FAILED(hr)) {
            SetLastErrorFromHR(hr);
            return E_FAIL;
        }
        m_strTransferFolder = destination;
    } else {
        hr = SelectTransferFolder();
        if (FAILED(hr)) {
            SetLastErrorFromHR(hr);
            return 1;
        }
    }
    int32_t state = 0;
    // i moves on only past an entry that stays, because a removal shifts the next one into its
    // place: with a, b, c and a No for a, b is then at index 0. After Yes to all, state is 1 and
    // the rest stay in without a question.
    for (int i = 0; i < selection->GetCount();) {
        const CQXFTFile& entry = *selection->GetAt(i);
        if (state == 0 && FileExists(state, entry.m_strName, TRUE, entry.m_bIsFolder)) {
            if (state == 1) {
                // cancelled: neither this one nor the rest is fetched
                while (selection->GetCount() > i)
                    selection->RemoveObjAt(i);
                break;
            }
            selection->RemoveObjAt(i);
            continue;
        }
        ++i;
    }
    if (selection->GetCount() == 0)
        return 1;
    if (!StillCurrent(started))
        return 1;
    SetLastFileName(selection->GetAt(0)->m_strName.c_str());
    // The names are copied now because the selection is moved into StartFetch and may be freed
    // there.
    std::vector<std::wstring> names;
    for (int i = 0; fetching && i < selection->GetCount(); ++i)
        names.push_back(selection->GetAt(i)->m_strName);
    hr = StartFetch(TRANS_CLIENT_GET, started.Get(), std::move(selection), request);
    if (fetching && hr == S_OK)
        fetching->swap(names);
    return hr;
}

// Deletes the marked entries in the current remote folder. With confirm at 0 neither the question
// nor the folder check is made, as no prompt has come in between. Names are admitted without the
// local name test, since nothing is written to a local path.
HRESULT CQXFTProfile::FT_DelSelectedFiles(CQXFTFileFolder* folder, int confirm, uint32_t request)
{
    CommandHold hold;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = BeginSelectionCommand(hold, folder, current);
    if (FAILED(hr))
        return hr;
    std::unique_ptr<CQXFTFileFolder> selection;
    // an entry that could not join ends the walk: what was taken is deleted
    if (FAILED(TakeMarked(folder, [](CQXFTFile&) { return true; }, selection)) && !selection)
        return E_OUTOFMEMORY;
    if (!selection || selection->GetCount() == 0)
        return hr;
    const CQXFTFolderRef started(current);
    // only a Yes deletes: a box ended from outside (an adapter removal, an exit) answers Cancel
    if (confirm && ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), IDS_FT_CONFIRM_DELETE, L"",
                                              MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 1;
    // the names deleted are the ones the user confirmed, in the folder they were shown in
    if (confirm && !StillCurrent(started))
        return 1;
    hr = StartTransfer(TRANS_CLIENT_DELETE, started.Get(), &CQXFTFileFolder::DelFiles, selection.get(), request);
    return hr == E_PENDING ? S_OK : hr;
}

// Asks for a name and creates the folder in the current remote one. A cancelled prompt, a name
// that is too long or one already taken gives E_ABORT before any transfer mode is set.
HRESULT CQXFTProfile::FT_NewFolder(uint32_t request)
{
    CommandHold hold;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = BeginFolderCommand(hold, current);
    if (FAILED(hr))
        return hr;
    std::wstring name;
    const CQXFTFolderRef started(current);
    if (ftprompts::AskNewFolderName(GetRegisteredClientWindow(), name) != IDOK)
        return E_ABORT;
    if (!StillCurrent(started))
        return 1;
    // Read again from the reference, which StillCurrent has just found to be the manager's current
    // folder.
    current = started.Get();
    const unsigned style = MB_ICONEXCLAMATION;
    // The 1 stands for the separator between path and name. In a folder path of 250 characters a
    // name of 8 just fits, as 250 + 8 + 1 = 259; one of 9 is refused.
    if (name.size() + current->m_strPath.size() + 1 > kMaxRemotePath) {
        ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), IDS_FT_FOLDER_NAME_TOO_LONG, L"", style);
        return E_ABORT;
    }
    if (SubfolderExists(current, name)) {
        ftprompts::MessageBoxOwned(GetRegisteredClientWindow(), IDS_FT_FOLDER_EXISTS, name, style);
        return E_ABORT;
    }
    TakeRequest(request);
    SetTransferMode(TRANS_CLIENT_NEWFOLDER, FALSE);
    hr = current->NewFolder(name);
    if (hr == E_PENDING) {
        hr = S_OK;
    } else if (FAILED(hr)) {
        // Ends the mode set above; left standing, it would keep ClientBusy true and block the
        // commands that follow.
        EndOperation(FALSE);
    }
    if (FAILED(hr))
        SetLastFileAndError(name.c_str(), hr);
    return hr;
}

// Gives the fetched files the times from the remote listing. It takes the selection out of
// m_pLastTmpFolder first, so each fetch is handled once and a second call finds nothing. Folders
// are left out, and a file that cannot be opened is passed over without stopping the rest.
void CQXFTProfile::FixupFiletimes()
{
    std::unique_ptr<CQXFTFileFolder> fetched(m_pLastTmpFolder);
    m_pLastTmpFolder = nullptr;
    if (!fetched)
        return;
    for (const CQXFTFile* entry : fetched->m_arrEntries) {
        if (!entry || entry->m_bIsFolder || !names::IsPlainFileName(entry->m_strName))
            continue;
        // listed stamps are universal time already: they are used as they stand
        int32_t date = entry->m_nDate, time = entry->m_nTime;
        // A stamp that is not valid is replaced by the current time, so the conversion below has
        // usable fields.
        if (!CQXFTFile::IsValidStamp(date, time))
            CQXFTFile::NowStamp(date, time);
        SYSTEMTIME fields{};
        // Both stamps are decimal digits packed into one number, the date as year, month, day and
        // the time as hour, minute, second: 134507 gives 134507 / 10000 = 13, 134507 / 100 % 100 =
        // 45 and 134507 % 100 = 7.
        fields.wYear = WORD(date / 10000);
        fields.wMonth = WORD(date / 100 % 100);
        fields.wDay = WORD(date % 100);
        fields.wHour = WORD(time / 10000);
        fields.wMinute = WORD(time / 100 % 100);
        fields.wSecond = WORD(time % 100);
        FILETIME stamp{};
        if (!SystemTimeToFileTime(&fields, &stamp))
            continue;
        const std::wstring path = m_strTransferFolder + L"\\" + entry->m_strName;
        // OPEN_EXISTING creates nothing when the file did not arrive. With the reparse point flag
        // a link is opened itself, so the time is not set on the file it points to.
        HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        // Only the last write time is set; the two nulls leave the creation and access times as
        // they are.
        SetFileTime(file, nullptr, nullptr, &stamp);
        CloseHandle(file);
    }
}
