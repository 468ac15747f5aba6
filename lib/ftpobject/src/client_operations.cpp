// What the methods of IBtFxClient queue, the folder recursions and the reading of listings.

#include "bt_fx_client.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_helpers.h"
#include "byte_layout.h"
#include "file_names.h"
#include "folder_listing.h"
#include "obx_ftp_doc_handler.h"
#include "seams/clock.h"
#include "sax_parser.h"
#include "store_folder.h"

#include <optional>

namespace ftp {

namespace {

bool Exists(const std::wstring& path, bool& isFolder)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// A send's local source and the remote path it makes (its levels and the name it goes by
// there) each stay below MAX_PATH units.
bool FitsPathLimits(const SendName& send, const std::wstring& source)
{
    if (source.size() >= MAX_PATH)
        return false;
    const size_t slash = send.isFullPath ? send.name.rfind(L'\\') : std::wstring::npos;
    size_t remote = slash == std::wstring::npos ? send.name.size() : send.name.size() - slash - 1;
    for (const std::wstring& level : send.levels)
        remote += level.size() + 1;
    return remote < MAX_PATH;
}

} // namespace

void CBtFxClient::HandleIfIdle()
{
    {
        // claimed under the lock the request loop goes idle under: one caller runs the loop
        std::lock_guard<std::mutex> guard(engineLock_);
        if (m_ucState != BTFX_STATE_IDLE)
            return;
        m_ucState = BTFX_STATE_COMPLETING;
    }
    HandleRequests();
}

STDMETHODIMP CBtFxClient::SetCurrentFolder(BSTR folderPath)
{
    if (!IsConnected())
        return E_FAIL;
    if (m_ucState != BTFX_STATE_IDLE)
        return E_ACCESSDENIED;
    // never cut: a cut path names another folder (its parent, or the root when the cut ends on
    // a separator), whose listing would be taken for this one's
    const std::wstring path = atl::TextOf(folderPath);
    if (path.size() >= MAX_PATH)
        return E_INVALIDARG;
    setPathFlags_ = obex::SETPATH_NO_CREATE;
    for (const Step& step : PlanSetCurrentFolder(path, remotePath_))
        Queue(step);
    Queue({L"", TXTYPE_FOLDERLISTING});
    HandleIfIdle();
    return S_OK;
}

STDMETHODIMP CBtFxClient::CreateFolder(BSTR folderName)
{
    if (!IsConnected())
        return E_FAIL;
    if (m_ucState != BTFX_STATE_IDLE)
        return E_ACCESSDENIED;
    setPathFlags_ = 0;
    Queue({atl::TextOf(folderName), TXTYPE_CREATEFOLDER});
    Queue({L"", TXTYPE_FOLDERLISTING});
    HandleIfIdle();
    return S_OK;
}

STDMETHODIMP CBtFxClient::DeleteFile(BSTR fileName)
{
    if (!IsConnected())
        return E_FAIL;
    bool mayAdd = m_ucState == BTFX_STATE_IDLE || m_ucState == BTFX_STATE_COMPLETING ||
                  (m_ucState == BTFX_STATE_BUSY && m_ucCurrentTxGroupType == TXGROUP_DELETE);
    if (!mayAdd)
        return E_ACCESSDENIED;
    setPathFlags_ = obex::SETPATH_NO_CREATE;
    m_ucCurrentTxGroupType = TXGROUP_DELETE;
    const std::wstring name = atl::TextOf(fileName);
    if (!Enqueue([&](RequestQueue& queue) {
            NoteOperationStartLocked();
            PlanDeleteFile(name, fileList_, queue);
        }))
        return E_FAIL;
    HandleIfIdle();
    return S_OK;
}

void CBtFxClient::WaitForListing()
{
    // the re-listing ends the wait early; it never takes longer than 100 x 50 ms
    for (int i = 0; i < 100; ++i) {
        seams::SleepMs(50);
        if (m_ucState == BTFX_STATE_IDLE && QueueEmpty())
            return;
    }
}

STDMETHODIMP CBtFxClient::GetFile(BSTR fileName)
{
    if (!IsConnected())
        return E_FAIL;
    bool mayAdd = m_ucState == BTFX_STATE_IDLE || m_ucState == BTFX_STATE_COMPLETING ||
                  (m_ucState == BTFX_STATE_BUSY && m_ucCurrentTxGroupType == TXGROUP_GET);
    if (!mayAdd)
        return E_ACCESSDENIED;
    std::wstring name = atl::TextOf(fileName);
    // the name becomes a local file or folder in the transfer directory
    if (!names::IsPlainFileName(name))
        return E_INVALIDARG;
    setPathFlags_ = obex::SETPATH_NO_CREATE;
    // what the listing says of the name, copied: the listing may be refilled meanwhile
    auto lookUp = [&](std::optional<FileInfo>& found) {
        std::lock_guard<std::mutex> guard(engineLock_);
        if (const FileInfo* entry = FindEntry(fileList_, name))
            found = *entry;
        return found.has_value();
    };
    std::optional<FileInfo> listed;
    if (!lookUp(listed)) {
        atl::Bstr here(L".");
        if (SUCCEEDED(SetCurrentFolder(here.Get())))
            WaitForListing();
        lookUp(listed);
    }
    if (!listed) {
        atl::Bstr up(L"..");
        if (SUCCEEDED(SetCurrentFolder(up.Get())))
            WaitForListing();
        lookUp(listed);
    }
    folderDepth_ = 0;
    if (transferDirectory_.empty())
        return E_ABORT;
    m_ucCurrentTxGroupType = TXGROUP_GET;
    const bool isFolder = listed && listed->isFolder();
    if (!Enqueue([&](RequestQueue& queue) {
            NoteOperationStartLocked();
            if (isFolder)
                PlanGetFolder(name, queue);
            else
                queue.push_back({name, TXTYPE_GETFILE});
        }))
        return E_FAIL;
    HandleIfIdle();
    return S_OK;
}

STDMETHODIMP CBtFxClient::SendFile(BSTR fileName)
{
    if (!IsConnected())
        return E_FAIL;
    if (m_ucState == BTFX_STATE_BUSY && m_ucCurrentTxGroupType != TXGROUP_SEND)
        return E_ACCESSDENIED;
    setPathFlags_ = 0;
    folderDepth_ = 0;
    // the name is split whole, never cut: cut, a full local path behind remote folders can end
    // on its file's folder and send that folder, or name another file
    SendName send = SplitSendName(atl::TextOf(fileName));
    std::wstring source = send.isFullPath ? send.name : transferDirectory_ + L"\\" + send.name;
    if (!FitsPathLimits(send, source))
        return E_INVALIDARG;
    bool isFolder = false;
    if (!Exists(source, isFolder))
        return E_INVALIDARG;
    m_ucCurrentTxGroupType = TXGROUP_SEND;
    std::wstring sourceFolder;
    if (send.isFullPath) {
        // a file or folder is read from its own folder (the local working path for its
        // send), not from the transfer directory, which may hold another of the name
        size_t slash = source.rfind(L'\\');
        std::wstring directory = slash == std::wstring::npos ? std::wstring() : source.substr(0, slash);
        if (directory.size() <= 2)
            directory += L'\\';
        if (directory != transferDirectory_)
            sourceFolder = directory;
        send.name = source.substr(slash + 1);
    }
    // a file goes into remote folders that exist; a folder may create its own
    setPathFlags_ = !isFolder && !send.levels.empty() ? obex::SETPATH_NO_CREATE : 0;
    if (!Enqueue([&](RequestQueue& queue) {
            NoteOperationStartLocked();
            PlanSend(send, isFolder, queue, folderDepth_, sourceFolder);
        }))
        return E_FAIL;
    HandleIfIdle();
    return S_OK;
}

bool CBtFxClient::DoSendFolder()
{
    localWorkingPath_ += L"\\" + currentName_;
    UseFolder(localWorkingPath_);
    ++folderDepth_;
    std::vector<files::ListedEntry> listed;
    // a folder that cannot be listed is not sent as an empty one: the send ends as a file
    // that cannot be read does
    if (files::ListFolder(localWorkingPath_, listed) != files::Listing::Listed) {
        return EndOperation(currentName_, TXTYPE_SENDFOLDER, BTFX_COMPLETE_NO_LOCAL_FILE);
    }
    std::vector<LocalEntry> entries;
    for (const files::ListedEntry& entry : listed)
        entries.push_back({entry.name, entry.isFolder()});
    Enqueue([&](RequestQueue& queue) { ExpandSendFolder(entries, queue); });
    return true;
}

bool CBtFxClient::DoGetAllFiles()
{
    localWorkingPath_ += L"\\" + currentName_;
    bool isFolder = false;
    // a folder name from the device becomes a local folder: only a plain name may
    bool isMade = names::IsPlainFileName(currentName_) &&
                  ((Exists(localWorkingPath_, isFolder) && isFolder) || CreateDirectoryW(localWorkingPath_.c_str(), nullptr));
    if (!isMade) {
        return EndOperation(currentName_, TXTYPE_GETFOLDER, BTFX_COMPLETE_FAILED);
    }
    UseFolder(localWorkingPath_);
    Enqueue([&](RequestQueue& queue) { ExpandGetAll(fileList_, queue, folderDepth_); });
    return true;
}

void CBtFxClient::DoDeletetAllFiles()
{
    Enqueue([&](RequestQueue& queue) { ExpandDeleteAll(fileList_, queue); });
}

CBtFxClient::Kept CBtFxClient::FillClientFilelist()
{
    std::wstring name;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        if (!m_poObStore)
            return Kept::TakenByAbort;
        const uint8_t* record = static_cast<const uint8_t*>(m_poObStore);
        size_t units = std::min<size_t>(bytes::ReadLE16(record + OBSTORE_NAME_LENGTH), OBSTORE_NAME_UNITS - 1);
        for (size_t i = 0; i < units; ++i)
            name += wchar_t(bytes::ReadLE16(record + OBSTORE_NAME + 2 * i));
    }
    currentName_ = name;
    // a listing that could not be stored is not read from what was there before
    if (const Kept kept = CommitStore(); kept != Kept::Stored)
        return kept;
    // read aside, then put in place at once: a caller walking the listing meanwhile sees the
    // old one whole, and its cursor ends
    FileList list;
    CObxFtpDocHandler handler(&list);
    xml::ECSAXXMLParser parser;
    parser.SetDocumentHandler(&handler);
    int rc = parser.ParseFile((tempFolder_ + L"\\" + name).c_str());
    if (handler.hasError())
        AppDebugTraceAlt(L"BTFX: listing holds unknown elements\n");
    // a refused listing leaves the one there was
    if (rc != xml::XML_OK)
        return Kept::NotStored;
    std::lock_guard<std::mutex> guard(engineLock_);
    fileList_.swap(list);
    hasCursor_ = false;
    listedPath_ = remotePath_;
    return Kept::Stored;
}

} // namespace ftp
