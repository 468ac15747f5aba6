// The clipboard, drag-and-drop and the temporary folder of the file-transfer front end.

#include "filetransfer/ft_profile.h"

#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "filetransfer/drop_block.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "folder_listing.h"
#include "seams/drag_drop.h"
#include "seams/shell_folders.h"
#include "seams/winver.h"

#include <shlobj.h>

#include <memory>
#include <new>
#include <vector>

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::string ToAnsi(const std::u16string& text)
{
    const std::wstring wide = W(text);
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), int(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::u16string FromAnsi(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), &out[0], n);
    return U16(out);
}

bool DeleteTree(const std::wstring& path);

// Deletes one listed entry of `folder`: a file, a link or junction itself, or a folder's tree.
bool DeleteEntry(const std::wstring& folder, const files::ListedEntry& entry)
{
    const std::wstring item = folder + L"\\" + entry.name;
    if (!entry.isFolder())
        return DeleteFileW(item.c_str()) != 0;
    const bool link = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return link ? RemoveDirectoryW(item.c_str()) != 0 : DeleteTree(item);
}

// Deletes a folder's contents and the folder; a junction or link is removed itself, its
// target is never entered. A folder whose contents cannot be listed is not deleted.
bool DeleteTree(const std::wstring& path)
{
    std::vector<files::ListedEntry> entries;
    if (files::ListFolder(path, entries) != files::Listing::Listed)
        return false;
    bool ok = true;
    for (const files::ListedEntry& entry : entries)
        ok = DeleteEntry(path, entry) && ok;
    return RemoveDirectoryW(path.c_str()) && ok;
}

std::wstring StripSlash(std::wstring path)
{
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

} // namespace

HRESULT CQXFTProfile::GetTmpDirName(std::wstring& path)
{
    // only a folder this program makes for itself: its contents are deleted before each fetch,
    // so no other folder (the user's %TEMP%) ever stands in for it
    std::wstring base;
    if (!seams::ShellFolderPath(CSIDL_LOCAL_APPDATA, base) || !Exists(base))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const std::wstring folder = StripSlash(base) + L"\\QXExplorer\\temp";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (made != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(made);
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);  // a file of that name is in the way
    }
    path = folder;
    return S_OK;
}

HRESULT CQXFTProfile::CreateTmpFolder()
{
    if (m_pTmpFolder)
        return S_OK;
    std::wstring path;
    HRESULT hr = GetTmpDirName(path);
    if (FAILED(hr))
        return hr;
    if (!Exists(path))
        return E_FAIL;
    const std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    auto* folder = new (std::nothrow) CQXFTFileFolder(FILE_ATTRIBUTE_DIRECTORY, name, 0, 0, 0, m_pFTManager);
    if (!folder)
        return E_OUTOFMEMORY;
    if (!folder->SetPath(path.c_str())) {
        delete folder;
        return E_FAIL;
    }
    m_pTmpFolder = folder;
    return S_OK;
}

HRESULT CQXFTProfile::CleanTempFolder()
{
    if (!m_pTmpFolder)
        return E_POINTER;
    if (m_pTmpFolder->m_strPath.empty())
        return E_INVALIDARG;
    const std::wstring path = StripSlash(m_pTmpFolder->m_strPath);
    // a folder that cannot be listed may still hold the last fetch's files: a fetch into it
    // would be checked against, and could be taken with, files that are not its own
    std::vector<files::ListedEntry> entries;
    switch (files::ListFolder(path, entries)) {
    case files::Listing::Listed: break;
    case files::Listing::Gone: {
        // removed under the program: made again, empty
        std::wstring made;
        return GetTmpDirName(made);
    }
    case files::Listing::Denied: return E_ACCESSDENIED;
    case files::Listing::Failed: return E_FAIL;
    }
    HRESULT hr = S_OK;
    for (const files::ListedEntry& entry : entries) {
        if (!DeleteEntry(path, entry)) {
            AppDebugTrace(L"Unable to delete %s\\%s\n", path.c_str(), entry.name.c_str());
            hr = E_FAIL;
            break;
        }
    }
    return hr;
}

HRESULT CQXFTProfile::CopySelectedToClipboard(CQXFTFileFolder* folder, uint32_t request)
{
    return FetchSelectedToTemp(folder, TRANS_CLIPBOARD_GET, request);
}

HRESULT CQXFTProfile::DragSelectedOut(CQXFTFileFolder* folder, DWORD button, uint32_t request)
{
    if (!m_pDragDropHelper)
        return E_OUTOFMEMORY;
    const HRESULT fetched = FetchSelectedToTemp(folder, TRANS_CLIENT_GET, request);
    if (FAILED(fetched))
        return fetched;
    CDragDropClipHelper& helper = *m_pDragDropHelper;
    helper.m_dwKeepGoingKeys = button;
    helper.m_dwCancelKeys = button == MK_RBUTTON ? MK_LBUTTON : MK_RBUTTON;
    helper.m_bReleaseSeen = 0;
    helper.m_bLeftWindow = 0;
    // the drop waits for the files: the fetch's completion ends this mark
    helper.m_bDragInProgress = m_client.mode == TRANS_CLIENT_GET ? 1 : 0;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = seams::StartDragDrop(static_cast<IDataObject*>(&helper), static_cast<IDropSource*>(&helper),
                                            DROPEFFECT_COPY, &effect);
    helper.EndDrag();
    return hr == DRAGDROP_S_DROP || hr == DRAGDROP_S_CANCEL ? S_OK : hr;
}

HRESULT CQXFTProfile::FetchSelectedToTemp(CQXFTFileFolder* folder, uint32_t mode, uint32_t request)
{
    // the running request's fetched files, kept selection and abort flag are its own
    CommandHold hold;
    const HRESULT busy = TakeClient(hold);
    if (FAILED(busy))
        return busy;
    delete m_pLastTmpFolder;
    m_pLastTmpFolder = nullptr;
    if (!folder)
        return E_POINTER;
    m_bAbortTrans = 0;
    HRESULT hr = CleanTempFolder();
    if (hr == E_POINTER) {
        hr = CreateTmpFolder();
        if (SUCCEEDED(hr))
            hr = CleanTempFolder();
    }
    if (FAILED(hr)) {
        SetLastErrorFromHR(hr);
        return hr;
    }
    m_strTransferFolder = m_pTmpFolder->m_strPath;
    const std::wstring directory = StripSlash(m_strTransferFolder);
    CQXFTFileFolder* from = m_pSelectedFolder;
    if (!from) {
        hr = CurrentFolder(from);
        if (FAILED(hr)) {
            SetLastErrorFromHR(hr); // a missing manager too
            return hr;
        }
        m_pSelectedFolder = from;
        m_nSelectedKey = from->Key();
    }
    // refused, the client would fetch into the last transfer's folder, over its same-named files
    hr = from->SetTransferFolder(directory.c_str());
    if (FAILED(hr)) {
        SetLastErrorFromHR(hr);
        return hr;
    }
    std::unique_ptr<CQXFTFileFolder> selection;
    // a name from the device never leaves the temporary folder
    if (FAILED(TakeMarked(folder, [this](CQXFTFile& entry) { return AdmitsLocalName(entry); }, selection)))
        selection.reset();
    if (!selection || selection->GetCount() == 0) {
        hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        SetLastErrorFromHR(hr);
        return hr;
    }
    return StartFetch(mode, from, std::move(selection), request);
}

HRESULT CQXFTProfile::CopyTmpDirToDropfiles(const wchar_t* folderPath, HGLOBAL& block)
{
    block = nullptr;
    if (!folderPath)
        return E_POINTER;
    if (!*folderPath)
        return E_INVALIDARG;
    const std::wstring folder = StripSlash(folderPath);
    // the fetched files, or why they cannot be named: never an empty list for a folder not read
    std::vector<files::ListedEntry> entries;
    switch (files::ListFolder(folder, entries)) {
    case files::Listing::Listed: break;
    case files::Listing::Gone: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case files::Listing::Denied: return E_ACCESSDENIED;
    case files::Listing::Failed: return E_FAIL;
    }
    std::vector<std::u16string> paths;
    for (const files::ListedEntry& entry : entries) {
        if (entry.isFolder() && entry.name[0] == L'.')
            continue;
        paths.push_back(U16(folder + L"\\" + entry.name));
    }
    const seams::WindowsVersion version = seams::GetWindowsVersion();
    const bool wide = version.major == 0 || version.major >= 5;
    if (paths.empty())
        return S_OK;
    const std::vector<uint8_t> bytes = dropblock::Build(paths, wide, ToAnsi);
    HGLOBAL made = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
    if (!made)
        return E_OUTOFMEMORY;
    void* at = GlobalLock(made);
    memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(made);
    block = made;
    return S_OK;
}

HRESULT CQXFTProfile::CopyTmpDirToClipboard()
{
    std::wstring path;
    HRESULT hr = GetTmpDirName(path);
    HGLOBAL block = nullptr;
    if (SUCCEEDED(hr))
        hr = CopyTmpDirToDropfiles(path.c_str(), block);
    if (SUCCEEDED(hr) && !block)
        hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);  // nothing arrived to be offered
    if (SUCCEEDED(hr) && !OpenClipboard(m_hWndParent))
        hr = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);  // another program holds it
    if (SUCCEEDED(hr)) {
        EmptyClipboard();
        if (!SetClipboardData(CF_HDROP, block))
            hr = E_FAIL;
        else
            block = nullptr;  // the clipboard's now
        CloseClipboard();
    }
    if (block)
        GlobalFree(block);
    if (FAILED(hr))
        SetLastFileAndError(path.c_str(), hr);
    return hr;
}

HRESULT CQXFTProfile::PasteFromClipboard(int target, uint32_t request)
{
    CommandHold hold;
    const HRESULT busy = TakeClient(hold);
    if (FAILED(busy))
        return busy;
    // the paste's later steps (after its folder changes) go on for the same request
    m_nPasteRequest = request;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = CurrentFolder(current);
    if (FAILED(hr))
        return hr;
    if (!IsClipboardFormatAvailable(CF_HDROP))
        return E_INVALIDARG;
    if (!OpenClipboard(m_hWndParent))
        return E_FAIL;
    HGLOBAL data = GetClipboardData(CF_HDROP);
    if (!data) {
        // the list was announced but its owner gave none: nothing is sent, and that is a failure
        // the user hears of, not a paste that succeeded (E_INVALIDARG, which the window keeps
        // quiet about, is not given here)
        CloseClipboard();
        SetLastFileAndError(L"", E_FAIL);
        return E_FAIL;
    }
    CQXFTFileFolder* collection = nullptr;
    CQXFTFolderRef asked;
    hr = GetFilesFromHGlobal(data, &collection, target, &asked);
    if (target)
        EmptyClipboard();
    CloseClipboard();
    if (hr == E_PENDING) {
        AppDebugTrace(L"Paste pending for change dir!\n");
        return S_OK;
    }
    if (FAILED(hr)) {
        if (collection != m_pPasteFolder)
            delete collection;
        return hr;
    }
    if (!collection)
        return TellUnreadPath(1);
    // the files go into the folder the replace prompts asked about, or nowhere
    hr = StillCurrent(asked) ? TellUnreadPath(FT_PutSelectedFiles(collection, request)) : 1;
    delete collection;
    return hr;
}

HRESULT CQXFTProfile::GetFilesFromHGlobal(HGLOBAL block, CQXFTFileFolder** collection, int target,
                                          CQXFTFolderRef* asked)
{
    m_bAbortTrans = 0;
    m_unreadPath.clear();
    m_refusedItems.clear();
    m_unreadError = S_OK;
    if (collection)
        *collection = nullptr;
    if (!block || !m_pFTManager || !collection)
        return E_POINTER;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = CurrentFolder(current);
    if (FAILED(hr))
        return hr;
    if (asked)
        *asked = current;
    dropblock::Parsed parsed;
    {
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
        const bool ok = bytes && dropblock::Parse(bytes, GlobalSize(block), parsed, FromAnsi);
        if (bytes)
            GlobalUnlock(block);
        if (!ok)
            return E_INVALIDARG;
    }
    for (const std::u16string& skipped : parsed.tooLong)
        SkipUnreadPath(W(skipped), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    size_t first = 0;
    std::wstring targetPath;
    bool pending = false;
    // the first path names the remote folder: one too long to take is no reason to take the
    // next local path for it
    if (target && parsed.firstTooLong)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // full local paths only, or nothing: a relative name would be looked up in this program's
    // working folder. A drop's list whose paste never came (its target "." or a remote folder's
    // name first) would upload that folder, and the drop's files again.
    for (size_t i = target ? 1 : 0; i < parsed.paths.size(); ++i)
        if (!dropblock::IsLocalPath(parsed.paths[i])) {
            SetLastFileAndError(W(parsed.paths[i]).c_str(), HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME));
            return HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);
        }
    if (target && !parsed.paths.empty()) {
        first = 1;
        targetPath = W(parsed.paths[0]);
        if (targetPath != L".") {
            m_strPasteReturnPath = current->m_strPath;
            if (!current->SetPath(targetPath.c_str()))
                return E_FAIL;
            m_nPastePending = 1;
            m_bChangeDirOk = 0;
            if (current->DoBrowse(0) != E_PENDING) {
                m_nPastePending = 0;
                return E_FAIL;
            }
            pending = true;
        }
    }
    std::unique_ptr<CQXFTFileFolder> made;
    int32_t state = 0;
    hr = S_OK;
    for (size_t i = first; i < parsed.paths.size(); ++i) {
        const std::wstring path = W(parsed.paths[i]);
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(path.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            SkipUnreadPath(path, HRESULT_FROM_WIN32(error ? error : ERROR_FILE_NOT_FOUND));
            continue;
        }
        FindClose(find);
        const size_t slash = path.find_last_of(L'\\');
        const std::wstring directory = slash == std::wstring::npos ? L"" : path.substr(0, slash);
        const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!pending && state == 0 && FileExists(state, name, FALSE, isFolder)) {
            if (state == 1) {
                // cancelled: the user ended the paste, and hears nothing more of it
                m_unreadPath.clear();
                return 1;
            }
            continue;
        }
        // the full local path: a list from several folders sends each file from its own folder
        // (the transfer directory is the first file's), never a same-named one beside the first
        const std::wstring entryName = pending ? targetPath + L"\\" + path : path;
        const int32_t date = CQXFTFile::DateFromFindData(data), time = CQXFTFile::TimeFromFindData(data);
        CQXFTFile* entry = nullptr;
        if (isFolder) {
            auto* sub = new (std::nothrow)
                CQXFTFileFolder(data.dwFileAttributes, entryName, date, time, 0, m_pFTManager);
            if (sub)
                sub->m_strPath = directory;
            entry = sub;
        } else {
            entry = new (std::nothrow) CQXFTFile(data.dwFileAttributes, entryName, date, time, data.nFileSizeLow);
        }
        if (!entry)
            return E_OUTOFMEMORY;
        if (!made) {
            const std::wstring last = directory.substr(directory.find_last_of(L'\\') + 1);
            made.reset(new (std::nothrow) CQXFTFileFolder(FILE_ATTRIBUTE_DIRECTORY, last, 0, 0, 0, m_pFTManager));
            if (!made) {
                delete entry;
                return E_OUTOFMEMORY;
            }
            made->m_strPath = directory;
        }
        hr = made->AddObj(entry);
        if (FAILED(hr)) {
            delete entry;
            break;
        }
        if (made->GetCount() == 1)
            SetLastFileName(name.c_str());
    }
    if (made) {
        if (pending) {
            delete m_pPasteFolder;
            m_pPasteFolder = made.get();
        }
        *collection = made.release();
    }
    return pending && SUCCEEDED(hr) ? E_PENDING : hr;
}

void CQXFTProfile::ContinuePaste()
{
    if (m_nPastePending == 1)
        PostMessageW(m_hWndParent, WM_USER + 16, 0, 0);
    else if (m_nPastePending == 2)
        PostMessageW(m_hWndParent, WM_USER + 17, 0, 0);
    else
        AppDebugTrace(L"Should never get here!\n");
}

HRESULT CQXFTProfile::PasteFromClipboard2()
{
    m_nPastePending = 0;
    if (!m_bChangeDirOk || !m_pPasteFolder) {
        delete m_pPasteFolder;
        m_pPasteFolder = nullptr;
        return E_FAIL;
    }
    m_bChangeDirOk = 0;
    // the list is this call's across the replace prompts: nothing run under them frees it
    std::unique_ptr<CQXFTFileFolder> paste(m_pPasteFolder);
    m_pPasteFolder = nullptr;
    CQXFTFileFolder* target = nullptr;
    if (!m_pFTManager || FAILED(m_pFTManager->GetRemoteFolder(&target)))
        return E_POINTER;
    const CQXFTFolderRef started(target);
    // the current folder stands in for the target until the step moves on: the client stays
    // held across the prompts, so no command started under them acts on the target
    CommandHold hold;
    Hold(hold);
    int32_t state = 0;
    std::vector<CQXFTFile*> skipped;
    bool cancelled = false, named = false;
    for (CQXFTFile* entry : paste->m_arrEntries) {
        if (state == 0 && FileExists(state, entry->m_strName, FALSE, entry->m_bIsFolder)) {
            if (state == 1) {
                cancelled = true;
                break;
            }
            skipped.push_back(entry);
        } else if (!named) {
            SetLastFileName(entry->m_strName.c_str());
            named = true;
        }
    }
    if (cancelled) {
        paste.reset();
        m_unreadPath.clear();
    } else {
        for (CQXFTFile* entry : skipped)
            paste->RemoveObj(entry);
        if (paste->GetCount() == 0)
            paste.reset();
    }
    if (!StillCurrent(started)) {
        // the folder that stood in for the target gets its own path back
        if (CQXFTFileFolder* lent = started.Get())
            lent->SetPath(m_strPasteReturnPath.c_str());
        return 1;
    }
    CQXFTFileFolder* current = started.Get();
    if (!current->SetPath(m_strPasteReturnPath.c_str()))
        return E_FAIL;
    m_pPasteFolder = paste.release();
    m_nPastePending = 2;
    if (current->DoBrowse(0) != E_PENDING) {
        delete m_pPasteFolder;
        m_pPasteFolder = nullptr;
        m_nPastePending = 0;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CQXFTProfile::PasteFromClipboard3()
{
    m_nPastePending = 0;
    HRESULT hr = 1;
    if (m_bChangeDirOk)
        hr = TellUnreadPath(m_pPasteFolder ? FT_PutSelectedFiles(m_pPasteFolder, m_nPasteRequest) : 1);
    delete m_pPasteFolder;
    m_pPasteFolder = nullptr;
    return hr;
}

HRESULT CQXFTProfile::DropFinish(CQXFTFileFolder* folder)
{
    if (!m_pFTManager)
        return E_POINTER;
    // a drop is the main window's own, never an Explorer request's
    const HRESULT hr = DoTransfer(folder, 0);
    delete folder;
    return hr;
}

HRESULT CQXFTProfile::DoTransfer(CQXFTFileFolder* folder, uint32_t request)
{
    if (!m_pFTManager)
        return E_POINTER;
    if (!folder)
        return E_INVALIDARG;
    CQXFTFileFolder* current = nullptr;
    HRESULT hr = CurrentFolder(current);
    if (FAILED(hr))
        return hr;
    hr = PutInto(current, folder, request);
    if (FAILED(hr))
        SetLastFileName(folder->m_strName.c_str());
    return hr;
}

HRESULT CQXFTProfile::ReadDroppedFiles(HGLOBAL block)
{
    delete m_pDropFolder;
    m_pDropFolder = nullptr;
    // a drop beside the client's running request is refused (the drop's failure is told)
    // before it touches that request's abort flag
    if (ClientBusy())
        return kFtClientBusy;
    // held across the replace prompts; the sending follows at once. What it records from here
    // is the drop's own, for its failure box.
    CommandHold hold;
    Hold(hold);
    EmptyLastFileAndError();
    const HRESULT hr = GetFilesFromHGlobal(block, &m_pDropFolder, 0, &m_dropAsked);
    if (FAILED(hr)) {
        delete m_pDropFolder;
        m_pDropFolder = nullptr;
    }
    return hr;
}

HRESULT CQXFTProfile::SendDroppedFiles()
{
    std::unique_ptr<CQXFTFileFolder> folder(m_pDropFolder);
    m_pDropFolder = nullptr;
    if (!folder)
        return TellUnreadPath(1);
    // the files go into the folder the replace prompts asked about, or nowhere
    if (!StillCurrent(m_dropAsked))
        return 1;
    return TellUnreadPath(DropFinish(folder.release()));
}

void CQXFTProfile::DropFailure(HRESULT failure, std::wstring& file, std::wstring& error)
{
    file.clear();
    error.clear();
    // refused beside the client's running request: the last file and error are that request's
    if (failure == kFtClientBusy)
        return;
    file = GetLastFileName();
    if (!file.empty())
        error = GetLastErrorText();
}

void CQXFTProfile::SkipUnreadPath(const std::wstring& path, HRESULT error)
{
    SetLastFileAndError(path.c_str(), error);
    if (m_unreadPath.empty()) {
        m_unreadPath = path;
        m_unreadError = error;
    }
}

HRESULT CQXFTProfile::TellUnreadPath(HRESULT sent)
{
    const std::wstring path = std::move(m_unreadPath);
    const HRESULT error = m_unreadError;
    m_unreadPath.clear();
    m_unreadError = S_OK;
    // a failure of the put itself is told as its own
    if (path.empty() || FAILED(sent))
        return sent;
    // the running put ends as failed, naming this path beside any file the client refused
    if (sent == S_OK && LeaveOutOfPut(path, error))
        return S_OK;
    SetLastFileAndError(path.c_str(), error);
    return error;
}

void CQXFTProfile::ClearDragScratch()
{
    delete m_pDropFolder;
    m_pDropFolder = nullptr;
}

HRESULT CQXFTProfile::RegisterDropTarget(HWND list)
{
    if (!m_pDragDropHelper)
        return E_OUTOFMEMORY;
    if (!list)
        return E_INVALIDARG;
    if (m_pDragDropHelper->m_bRegistered) {
        if (m_pDragDropHelper->m_hWndTarget == list)
            return S_OK;
        m_pDragDropHelper->Revoke();
    }
    return m_pDragDropHelper->Register(list);
}
