// The engine behind BtFxServer: ObexFileLib's server events, the request headers, objects,
// deletions, SETPATH and approvals. Every name from the device is a plain file name, and
// every path made from one stays inside the share it is in.

#include "bt_fx_server.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "file_names.h"
#include "peer_path.h"
#include "store_folder.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <utility>

namespace ftp {

namespace {

// a listing has been made for the current folder and need not be made again
int32_t g_bSetPathFlag = 0;
// the listing file holds the listing of a subfolder named in a GET
int32_t g_bChildFolderListing = 0;

bool Exists(const std::wstring& path) { return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::wstring& path)
{
    DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDriveRoot(const std::wstring& path) { return path.size() == 3 && path[1] == L':'; }

// A look at a name that failed: only "file or path not found" says nothing is there; a name
// that cannot be looked at (denied, on a share gone offline, a link that does not resolve)
// may still be.
bool NothingThere(DWORD lookError) { return lookError == ERROR_FILE_NOT_FOUND || lookError == ERROR_PATH_NOT_FOUND; }

// The attributes of `path` for a DELETE of it, else the refusal it gets: Not Found only when
// nothing is there, Forbidden when something may be.
uint8_t LookForDelete(const std::wstring& path, DWORD& attributes)
{
    attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return 0;
    return NothingThere(GetLastError()) ? obex::RSP_NOT_FOUND : obex::RSP_FORBIDDEN;
}

std::wstring NameInRecord(const wchar_t* name)
{
    std::wstring text;
    for (size_t i = 0; name && i < OBSTORE_NAME_UNITS && name[i]; ++i)
        text += name[i];
    return text;
}

// The events that begin or end a request or the link.
bool BeginsOrEnds(uint8_t event)
{
    switch (event) {
    case OBSE_TP_CONNECTED:
    case OBSE_TP_DISCONNECTED:
    case OBSE_ABORTED:
    case OBSE_COMPLETE:
    case OBSE_PUT_START:
    case OBSE_GET_START:
    case OBSE_SET_PATH_START:
    case OBSE_CONNECT_START:
    case OBSE_DISCONNECT_START:
    case OBSE_ABORT_START:
    case OBSE_LINK_LOST: return true;
    default: return false;
    }
}

} // namespace

void CBtFxServer::ServerCallback(uint32_t event)
{
    // an answer carries out its step under this mutex; one that holds it past the bound lets
    // this event go unheard rather than stop the library's thread for good
    if (!Hold()) {
        AppDebugTraceAlt(L"BTFX: ServerCallback: event %u dropped, the server stayed busy\n", unsigned(event));
        return;
    }
    // a folder question open meanwhile belongs to a request that is over now
    if (BeginsOrEnds(uint8_t(event)))
        ++requestEra_;
    AppDebugTraceAlt(L"BTFX: ServerCallback: event = %ls, m_ucState = %ls\n", L"Unknown", L"Unknown");
    switch (uint8_t(event)) {
    case OBSE_TP_CONNECTED:
        m_ucState = BTFX_SERVER_TPCONNECTED;
        m_ucBrowseDepth = 0;
        ResetToRoot();
        FireConnectionStatus(0);
        break;
    case OBSE_TP_DISCONNECTED:
        if (m_ucState == BTFX_SERVER_TX)
            CutOff();
        ResetCurrentObject();
        m_ucState = BTFX_SERVER_STARTED;
        FireConnectionStatus(3);
        break;
    case OBSE_LINK_LOST:
        // told at once from the link's thread by a library that reads the link on a thread of
        // its own, while an event may still be on the server's: it ends the request a question
        // is open for (above); the rest is done at OBSE_TP_DISCONNECTED, which follows
        break;
    case OBSE_ABORTED:
        AppDebugTraceAlt(L"BTFX: Operation Aborted\n");
        if (m_ucState == BTFX_SERVER_CONNECTING) {
            m_ucState = BTFX_SERVER_TPCONNECTED;
            FireConnectionStatus(3);
            break;
        }
        if (m_ucCurrentTxType == TXTYPE_SETPATH) {
            if (m_bPathAppended)
                lib_->CancelPathUpdate();
            // refused, whatever step refused it: the device stays where it was
            ReturnTo(setPathFrom_);
        }
        DropCurrentObject();
        // whatever ended it (the device's abort, a refusal, the user's "No", a store that
        // failed), the request did not do what it asked
        if (m_ucState >= BTFX_SERVER_TX && m_ucState <= BTFX_SERVER_ABORTING && m_ucCurrentTxType <= TXTYPE_DELETE)
            CompletionStep(m_ucState == BTFX_SERVER_ABORTING ? RequestEnd::Aborted
                           : notStored_                      ? RequestEnd::Failed
                                                             : RequestEnd::Refused);
        if (m_ucBrowseDepth == 0)
            ResetToRoot();
        ResetCurrentObject();
        m_ucState = BTFX_SERVER_IDLE;
        break;
    case OBSE_COMPLETE:
        switch (m_ucState) {
        case BTFX_SERVER_CONNECTING:
            if (lib_->StoreInit() == 0)
                AppDebugTraceAlt(L"BTFX: There was an error initializing the OBSTORE.\n");
            break;
        case BTFX_SERVER_TX:
        case BTFX_SERVER_ABORTING:
            if (!m_hCurrentObject) {
                AppDebugTraceAlt(L"BTFX: Complete in BTFX_SERVER_TX (assume SetPath)\n");
            } else {
                AppDebugTraceAlt(L"BTFX: CBtFxServer::ServerCallback: OBSTORE_SetLocalDir(%ls)\n", m_bstrCurrentDirectory.c_str());
                SetStoreFolder(lib_, m_bstrCurrentDirectory);
                lib_->StoreClose(&m_hCurrentObject);
                if (m_ucCurrentTxType <= TXTYPE_DELETE)
                    CompletionStep(RequestEnd::Done);
            }
            break;
        case BTFX_SERVER_SETPATH:
            // the listing of the folder it led to is made when the SETPATH made it
            g_bSetPathFlag = pathListed_ ? 1 : 0;
            break;
        case BTFX_SERVER_DISCONNECTING:
            m_ucState = BTFX_SERVER_TPCONNECTED;
            Let();
            return;
        default:
            AppDebugTraceAlt(L"BTFX: Complete.  Unexpected State = %ls\n", L"Unknown");
            Let();
            return;
        }
        // a request named at the virtual root went to the default share; the device is still
        // at the root, which lists the shares and carries no rights of its own
        if (m_ucBrowseDepth == 0)
            ResetToRoot();
        ResetCurrentObject();
        m_ucState = BTFX_SERVER_IDLE;
        break;
    case OBSE_PUT_START:
    case OBSE_GET_START:
        m_hCurrentObject = lib_->StoreNew();
        m_ucState = BTFX_SERVER_TX;
        m_ucCurrentTxType = uint8_t(event) == OBSE_PUT_START ? TXTYPE_PUTFILE : TXTYPE_GETFILE;
        break;
    case OBSE_SET_PATH_START:
        SetPathStart();
        break;
    case OBSE_CONNECT_START:
        g_bSetPathFlag = 0;
        g_bChildFolderListing = 0;
        m_ucState = BTFX_SERVER_CONNECTING;
        break;
    case OBSE_DISCONNECT_START:
        AppDebugTraceAlt(L"BTFX: Server Received OBSE_DISCONNECT_START\n");
        if (m_ucState == BTFX_SERVER_TX)
            CutOff();
        m_ucState = BTFX_SERVER_DISCONNECTING;
        break;
    case OBSE_ABORT_START:
        AppDebugTraceAlt(L"BTFX: Received OBSE_ABORT_START. m_ucState = 0x%x\r\n", m_ucState);
        m_ucState = BTFX_SERVER_ABORTING;
        break;
    case OBSE_HEADER_RX:
        ServerProcessHeaders();
        break;
    case OBSE_OBJECT_REQUEST:
        ProvideObject();
        break;
    case OBSE_DELETE_REQUEST:
        DeleteObject();
        break;
    case OBSE_PRECOMPLETE:
        // a file already gone is what the DELETE asked for: answered and told done
        if (m_ucState == BTFX_SERVER_TX && m_ucCurrentTxType == TXTYPE_DELETE &&
            RemoveDeleted() == Removal::Refused) {
            lib_->ServerAbort(obex::RSP_FORBIDDEN);
            break;
        }
        if (m_ucState == BTFX_SERVER_TX && m_ucCurrentTxType == TXTYPE_PUTFILE && m_hCurrentObject) {
            // the received file takes its place before the device hears it was stored; one
            // that cannot is refused and its completion says so
            uint8_t code = lib_->StoreCommit(m_hCurrentObject);
            if (code != OBSTORE_OK) {
                AppDebugTraceAlt(L"BTFX: %ls not stored (0x%02x)\n", m_bstrCurrentObject.c_str(), code);
                notStored_ = true;
                lib_->ServerAbort(code);
                break;
            }
        }
        if (m_ucState == BTFX_SERVER_TX && m_ucCurrentTxType == TXTYPE_GETFILE) {
            if (m_hCurrentObject)
                lib_->StoreClose(&m_hCurrentObject);
            FireComplete(m_bstrCurrentObject, TXTYPE_GETFILE);
            ResetCurrentObject();
            // the child listing has been sent: the next GET is of what it names
            g_bChildFolderListing = 0;
            if (g_bSetPathFlag) {
                AppDebugTraceAlt(L"BTFX: OBSE_PRECOMPLETE - TXTYPE_GETFILE - reset g_bSetPathFlag\n");
                g_bSetPathFlag = 0;
            }
        }
        lib_->ServerSendResponse();
        break;
    case OBSE_RESPONSE_DUE:
        lib_->ServerSendResponse();
        break;
    default:
        break;
    }
    // a folder question lets the mutex go while it is asked and takes it back after; when that
    // failed within the bound this thread no longer holds it
    if (Holds())
        Let();
}

void CBtFxServer::ServerProcessHeaders()
{
    uint8_t type = lib_->ServerGetHeaderType();
    AppDebugTraceAlt(L"BTFX: Received Header type %ls\n", L"Unknown");
    switch (type) {
    case obex::HI_TARGET:
    case obex::HI_WHO:
    case obex::HI_AUTH_CHALLENGE:
    case obex::HI_AUTH_RESPONSE:
    case obex::HI_CONNECTION_ID:
        return;
    case obex::HI_LENGTH: {
        if ((m_ucCurrentTxType == TXTYPE_PUTFILE || m_ucCurrentTxType == TXTYPE_GETFILE) && m_hCurrentObject) {
            uint32_t length = lib_->ServerGetHeader4Byte();
            bytes::WriteLE32(static_cast<uint8_t*>(m_hCurrentObject) + OBSTORE_OBJECT_LENGTH, length);
            AppDebugTraceAlt(L"BTFX: Server Received OBEXH_LENGTH Header :%u\n", length);
            lib_->ServerNoteObjectLength(length);
        } else {
            AppDebugTraceAlt(L"BTFX: Server Received OBEXH_LENGTH Header\n");
        }
        return;
    }
    case obex::HI_TYPE: {
        uint16_t n = lib_->ServerGetHeaderAvailLen();
        if (n == 0) {
            AppDebugTraceAlt(L"BTFX: Server Received OBEXH_TYPE Header: (len=0)\n");
            return;
        }
        const uint8_t* data = lib_->ServerGetHeaderBuff();
        if (!data)
            return;
        // the listing is made once the request is raised, of the folder its whole name names
        if (n <= sizeof obex::kFolderListingType && std::memcmp(data, obex::kFolderListingType, n) == 0)
            listingAsked_ = true;
        if (data[n - 1] == 0 && m_hCurrentObject)
            lib_->AppendType(m_hCurrentObject, reinterpret_cast<const char*>(data));
        return;
    }
    case obex::HI_NAME: {
        uint16_t n = lib_->ServerGetHeaderAvailLen();
        const uint8_t* data = n ? lib_->ServerGetHeaderBuff() : nullptr;
        // UTF-16 units, the last one may be the terminating 0; no other 0 and no odd byte
        if (n % 2 != 0 || (n && !data)) {
            lib_->ServerAbort(obex::RSP_BAD_REQUEST);
            return;
        }
        std::wstring name;
        for (uint16_t i = 0; i < n / 2; ++i)
            name += wchar_t(data[2 * i] | data[2 * i + 1] << 8);
        if (!name.empty() && name.back() == 0)
            name.pop_back();
        if (name.find(wchar_t(0)) != std::wstring::npos) {
            lib_->ServerAbort(obex::RSP_BAD_REQUEST);
            return;
        }
        // never cut to another, shorter name
        if (name.size() > 259) {
            lib_->ServerAbort(obex::RSP_URL_TOO_LARGE);
            return;
        }
        if (m_ucCurrentTxType == TXTYPE_SETPATH) {
            // one folder step per SETPATH: a second NAME would take the device further than
            // the one name checked
            if (pathNamed_) {
                lib_->ServerAbort(obex::RSP_BAD_REQUEST);
                return;
            }
            pathNamed_ = true;
            SetPathName(name, n);
            return;
        }
        // the name was fixed when the request was raised: asked about under it, or taken
        // unnamed; another one would store or serve the object under a name nobody approved,
        // while one that repeats it (a device may send it in every packet) changes nothing
        if (requestRaised_) {
            if (name == namedAs_)
                return;
            AppDebugTraceAlt(L"BTFX: a NAME header after the request was raised: refused\n");
            lib_->ServerAbort(obex::RSP_BAD_REQUEST);
            return;
        }
        if (n == 0 || name.empty()) {
            AppDebugTraceAlt(L"BTFX: Server Received 0 length file OBEXH_NAME Header\n");
            return;
        }
        // a name may come in several NAME headers, each one a part of it: the parts are joined
        // as they come, and the whole name is checked when the request is raised; one that
        // the record cannot hold is refused rather than cut, and so is a PUT whose path, in
        // the folder it goes to (the default share's at the virtual root), would be too long
        const std::wstring whole = namedAs_ + name;
        if (whole.size() > 259 || (m_ucCurrentTxType == TXTYPE_PUTFILE && NameFolder().size() + whole.size() >= 259)) {
            lib_->ServerAbort(obex::RSP_URL_TOO_LARGE);
            AppDebugTraceAlt(L"BTFX: Server Received file name too long\n");
            return;
        }
        if (!m_hCurrentObject)
            return;
        lib_->AppendName(m_hCurrentObject, name.c_str());
        namedAs_ = NameInRecord(lib_->GetName(m_hCurrentObject));
        AppDebugTraceAlt(L"BTFX: PUT/GET Name Header: %ls \n", NameInRecord(lib_->GetName(m_hCurrentObject)).c_str());
        return;
    }
    default:
        AppDebugTraceAlt(L"BTFX: Received Unsupported Header type %u\n", type);
        return;
    }
}

void CBtFxServer::ProvideObject()
{
    if (!m_hCurrentObject)
        return;
    requestRaised_ = true;
    // the name its NAME headers gave it, whole: one plain name in the current folder
    const std::wstring named = NameInRecord(lib_->GetName(m_hCurrentObject));
    if (!named.empty() && PeerPath(named).empty()) {
        AppDebugTraceAlt(L"BTFX: Server Received a name that is no plain file name\n");
        lib_->ServerAbort(obex::RSP_BAD_REQUEST);
        return;
    }
    uint8_t code = 0;
    if (m_ucCurrentTxType == TXTYPE_GETFILE) {
        if ((listingAsked_ || named.empty()) && !PrepareListing(named))
            return;
        bool isListing = named.empty() || g_bChildFolderListing;
        // a file named at the virtual root comes from the default share, whose own rights
        // decide (the root's carry none)
        if (!isListing && m_ucBrowseDepth == 0)
            SetToDefaultShare();
        if (!(m_ulShareFlags & SHARE_READ) && !isListing) {
            AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: No ReadPermission: %ls\n", m_bstrCurrentObject.c_str());
            lib_->ServerAbort(obex::RSP_UNAUTHORIZED);
            return;
        }
        if (!isListing) {
            if (m_ucBrowseDepth != 0)
                SetStoreFolder(lib_, m_bstrCurrentDirectory, true);
        } else {
            AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: switch to Temp Dir: %ls From: %ls\n",
                             m_bstrTempDirectory.c_str(), m_bstrCurrentDirectory.c_str());
            SetStoreFolder(lib_, m_bstrTempDirectory, true);
            // the listing file is opened, not the subfolder
            if (g_bChildFolderListing)
                std::memset(static_cast<uint8_t*>(m_hCurrentObject) + OBSTORE_NAME, 0, 256);
        }
        {
            StoreFolderStep step(lib_, isListing ? m_bstrTempDirectory : m_bstrCurrentDirectory);
            code = lib_->StoreOpen(m_hCurrentObject, 1);
        }
        if (code != OBSTORE_OK)
            AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: OBSTORE_Open returns error %08x\n", code);
        m_bstrCurrentObject = NameInRecord(lib_->GetName(m_hCurrentObject));
        AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: Current Object %ls\n", m_bstrCurrentObject.c_str());
        lib_->ServerBuild4Byte(obex::HI_LENGTH, lib_->GetObjectLen(m_hCurrentObject));
    } else if (m_ucCurrentTxType == TXTYPE_PUTFILE) {
        m_bstrCurrentObject = NameInRecord(lib_->GetName(m_hCurrentObject));
        AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: Current Object %ls\n", m_bstrCurrentObject.c_str());
        if (!(m_ulShareFlags & SHARE_WRITE)) {
            AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: No WritePermission: %ls\n", m_bstrCurrentObject.c_str());
            lib_->ServerAbort(obex::RSP_UNAUTHORIZED);
            return;
        }
        if (m_ucBrowseDepth == 0) {
            SetToDefaultShare();
        } else {
            SetStoreFolder(lib_, m_bstrCurrentDirectory, true);
        }
        // created without its name: the file takes it once complete
        wchar_t* name = lib_->GetName(m_hCurrentObject);
        wchar_t saved = name[0];
        name[0] = 0;
        {
            StoreFolderStep step(lib_, m_bstrCurrentDirectory);
            code = lib_->StoreCreate(m_hCurrentObject, 1);
        }
        name[0] = saved;
        if (code != OBSTORE_OK)
            notStored_ = true;
    }
    if (code == OBSTORE_OK) {
        bool needsApproval = !m_bstrCurrentObject.empty() &&
                             (m_ucCurrentTxType == TXTYPE_PUTFILE || m_bstrCurrentObject != L"index_s.xml");
        if (needsApproval) {
            AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: Firing Transfer Authorization Connection Point.\n");
            MarkPending();
            Raise({1, m_bstrCurrentObject, m_ucCurrentTxType});
        } else {
            m_bApproved = 1;
            FinishProvidingObject();
        }
    } else {
        AppDebugTraceAlt(L"BTFX: CBtFxServer::ProvideObject: Provide could not open object\n");
    }
    RestoreServerInbox();
}

void CBtFxServer::DeleteObject()
{
    m_ucCurrentTxType = TXTYPE_DELETE;
    deletePath_.clear();
    if (!m_hCurrentObject)
        return;
    requestRaised_ = true;
    wchar_t* recordName = lib_->GetName(m_hCurrentObject);
    std::wstring name = NameInRecord(recordName);
    // what is removed is this folder's own entry, nothing a name reaches beyond it
    if (!names::IsPlainFileName(name)) {
        lib_->ServerAbort(obex::RSP_BAD_REQUEST);
        return;
    }
    std::wstring path = Joined(name);
    DWORD attributes = 0;
    uint8_t refusal = LookForDelete(path, attributes);
    if (refusal == obex::RSP_NOT_FOUND) {
        AppDebugTraceAlt(L"BTFX: Can't Find %ls to Delete\n", path.c_str());
        // a device that escaped the ampersand once too often
        std::wstring replaced = name;
        for (size_t at = replaced.find(L"&amp;"); at != std::wstring::npos; at = replaced.find(L"&amp;", at + 1))
            replaced.replace(at, 5, L"&");
        if (replaced != name && names::IsPlainFileName(replaced)) {
            refusal = LookForDelete(Joined(replaced), attributes);
            if (!refusal) {
                std::memset(recordName, 0, OBSTORE_NAME_UNITS * sizeof(wchar_t));
                lib_->AppendName(m_hCurrentObject, replaced.c_str());
                name = replaced;
                path = Joined(name);
            }
        }
    }
    if (refusal) {
        AppDebugTraceAlt(L"BTFX: %ls not deleted: %02X\n", path.c_str(), unsigned(refusal));
        lib_->ServerAbort(refusal);
        return;
    }
    bool isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
        !(m_ulShareFlags & SHARE_DELETE) || (isFolder && !(m_ulShareFlags & SHARE_DELETE_FOLDERS))) {
        AppDebugTraceAlt(L"BTFX: No Delete Permission: %ls, %08X, %08X\n", name.c_str(), (unsigned)attributes,
                         (unsigned)m_ulShareFlags);
        lib_->ServerAbort(obex::RSP_UNAUTHORIZED);
        return;
    }
    if (m_ucBrowseDepth == 0) {
        SetToDefaultShare();
    } else {
        SetStoreFolder(lib_, m_bstrCurrentDirectory, true);
    }
    AppDebugTraceAlt(L"BTFX: Delete Object %ls [DELETE]\n", path.c_str());
    AppDebugTraceAlt(L"BTFX: Firing Delete Authorization Connection Point.\n");
    m_bstrCurrentObject = name;
    deletePath_ = path;
    MarkPending();
    Raise({1, m_bstrCurrentObject, TXTYPE_DELETE});
    RestoreServerInbox();
}

// Removes the file or (empty) folder an approved DELETE names, as found and checked when it was
// asked for. Told by the library once the answer was taken, under its session, so a request
// the device aborted meanwhile removes nothing; and it needs no store folder, whose lock the
// library's thread takes under that session.
CBtFxServer::Removal CBtFxServer::RemoveDeleted()
{
    if (deletePath_.empty())
        return Removal::Refused;
    const DWORD attributes = GetFileAttributesW(deletePath_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // gone since it was asked for (deleted on the PC meanwhile); one that cannot be looked
        // at is no gone one
        if (NothingThere(GetLastError())) {
            AppDebugTraceAlt(L"BTFX: %ls was gone already: deleted\n", deletePath_.c_str());
            return Removal::Gone;
        }
        return Removal::Refused;
    }
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(deletePath_.c_str()) != 0
                                                                 : DeleteFileW(deletePath_.c_str()) != 0;
    if (removed)
        return Removal::Removed;
    AppDebugTraceAlt(L"BTFX: %ls could not be deleted (%lu)\n", deletePath_.c_str(), GetLastError());
    return Removal::Refused;
}

void CBtFxServer::BackUp()
{
    if (m_ucBrowseDepth >= 2) {
        RemoveLastPathComponent();
        RestoreServerInbox();
        --m_ucBrowseDepth;
        AppDebugTraceAlt(L"BTFX: ServerCallback: event = OBSE_SET_PATH_START, m_ucBrowseDepth = %u, calling GenerateFolderList() \n",
                         m_ucBrowseDepth);
        GenerateFolderList();
    } else if (m_ucBrowseDepth == 1) {
        AppDebugTraceAlt(L"BTFX: ServerCallback: event = OBSE_SET_PATH_START, m_ucBrowseDepth = %u, calling m_XMLFolder.GetRootFolderContents \n",
                         m_ucBrowseDepth);
        m_ucBrowseDepth = 0;
        ResetToRoot();
        if (!shares_.IsSingleShare())
            m_ulShareFlags = SHARE_VIRTUAL_ROOT;
        GenerateFolderList();
    }
}

void CBtFxServer::SetPathStart()
{
    // where the device is now, and where a refusal leaves it
    setPathFrom_ = Position{m_bstrCurrentDirectory, m_bstrCurrentRoot, m_ucBrowseDepth, m_ulShareFlags,
                            m_XMLFolder.permissions};
    m_ucPathFlags = lib_->ServerGetPathFlags();
    m_bPathAppended = 0;
    m_ucState = BTFX_SERVER_SETPATH;
    m_ucCurrentTxType = TXTYPE_SETPATH;
    pathNamed_ = false;
    pathListed_ = false;
    // the listing file is the current folder's again only once this SETPATH is accepted
    g_bSetPathFlag = 0;
    if (m_ucPathFlags & obex::SETPATH_BACK_UP)
        BackUp();
}

void CBtFxServer::ReturnTo(const Position& position)
{
    m_bstrCurrentDirectory = position.directory;
    m_bstrCurrentRoot = position.root;
    m_ucBrowseDepth = position.depth;
    m_ulShareFlags = position.shareFlags;
    m_XMLFolder.permissions = position.listingPermissions;
    // the listing file may hold a folder the SETPATH passed through: made again when asked
    g_bSetPathFlag = 0;
    RestoreServerInbox();
}

void CBtFxServer::SetPathName(const std::wstring& name, uint16_t length)
{
    RestoreServerInbox();
    if (lib_->ServerGetTotalHeaderLen() == 0 || (length != 0 && name.empty()) || name == L"\\") {
        AppDebugTraceAlt(L"BTFX: Server Received empty name OBEXH_NAME Header - resetting m_ucBrowseDepth to 0, etc.\n");
        m_ucBrowseDepth = 0;
        ResetToRoot();
        GenerateFolderList();
        return;
    }
    if (length == 0) {
        AppDebugTraceAlt(L"BTFX: Server Received 0 length Set Path OBEXH_NAME Header\n");
        return;
    }
    AppDebugTraceAlt(L"BTFX: Server Received OBEXH_NAME Header: %ls\n", name.c_str());
    // some clients name the parent ".." instead of setting the back-up flag
    if (name == L"..") {
        BackUp();
        return;
    }
    if (name != L".") {
        if (m_ucBrowseDepth == 0 && !shares_.IsSingleShare()) {
            AppDebugTraceAlt(L"BTFX: Server Received OBEXH_NAME Header: 0 == m_ucBrowseDepth - browsing out from root\n");
            std::optional<ShareRecord> found;
            for (const auto& share : shares_.All())
                if (share.name == name) {
                    found = share;
                    break;
                }
            if (!found) {
                AppDebugTraceAlt(L"BTFX: Server Didn't get handle to this file: %ls\n", name.c_str());
                lib_->ServerAbort(obex::RSP_NOT_FOUND);
                return;
            }
            m_bstrCurrentDirectory = m_bstrCurrentRoot = found->path;
            SetStoreFolder(lib_, m_bstrCurrentRoot);
            m_ulShareFlags = uint32_t(found->flags);
            m_XMLFolder.permissions = uint32_t(found->flags);
            m_ucBrowseDepth = 1;
            AppDebugTraceAlt(L"BTFX: Server Received OBEXH_NAME Header: m_ucBrowseDepth = %u, m_bstrCurrentRoot = %ls\n",
                             m_ucBrowseDepth, m_bstrCurrentRoot.empty() ? L"Empty" : m_bstrCurrentRoot.c_str());
        } else {
            // a subfolder: one plain name inside the share, and a depth that still counts
            if (PeerPath(name).empty()) {
                lib_->ServerAbort(obex::RSP_BAD_REQUEST);
                return;
            }
            if (m_ucBrowseDepth == 0xFF) {
                lib_->ServerAbort(obex::RSP_URL_TOO_LARGE);
                return;
            }
            if (!CanCreateFolder(name)) {
                AppDebugTraceAlt(L"BTFX: No Write Permission: %ls\n", name.c_str());
                lib_->ServerAbort(obex::RSP_UNAUTHORIZED);
                return;
            }
            uint8_t code = OBSTORE_OK, updated = OBSTORE_OK;
            {
                StoreFolderStep step(lib_, m_bstrCurrentDirectory, false);
                code = lib_->AppendPathUnicode(name.c_str(), IsDriveRoot(m_bstrCurrentDirectory) ? 0 : 1);
                if (code == OBSTORE_OK)
                    updated = lib_->UpdatePath(m_ucPathFlags, 1);
            }
            if (code != OBSTORE_OK) {
                AppDebugTraceAlt(L"BTFX: OBSTORE_AppendPathUnicode - failed\n");
                lib_->ServerAbort(code);
            } else {
                if (!IsDriveRoot(m_bstrCurrentDirectory))
                    m_bstrCurrentDirectory += L'\\';
                m_bstrCurrentDirectory += name;
                ++m_ucBrowseDepth;
                m_bPathAppended = 1;
                code = updated;
                if (code != OBSTORE_OK) {
                    AppDebugTraceAlt(L"BTFX: BTFX_SERVER_TX - OBSTORE_UpdatePath failed:%u", code);
                    lib_->ServerAbort(code);
                    RemoveLastPathComponent();
                    if (m_ucBrowseDepth > 0)
                        --m_ucBrowseDepth;
                }
            }
        }
    }
    if (m_ucBrowseDepth != 0 || shares_.IsSingleShare()) {
        AppDebugTraceAlt(L"BTFX: Server Received OBEXH_NAME Header: m_ucBrowseDepth = %u, calling GenerateFolderList()\n",
                         m_ucBrowseDepth);
        GenerateFolderList();
    }
}

bool CBtFxServer::CanCreateFolder(const std::wstring& name)
{
    AppDebugTraceAlt(L"BTFX:  Server CanCreateFolder (%ls) %08X\n", name.c_str(), (unsigned)m_ulShareFlags);
    if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) {
        AppDebugTraceAlt(L"[FTP]\" %ls \"contains invalid charactors", name.c_str());
        return false;
    }
    std::wstring path = Joined(name);
    if (!(m_ulShareFlags & SHARE_WRITE) || !(m_ulShareFlags & SHARE_CREATE_FOLDERS))
        return Exists(path);
    if (Exists(path) || (m_ucPathFlags & 2))
        return true;
    AppDebugTraceAlt(L"[create folder]%ls file is not exit, request to create.", name.c_str());
    return AskToCreateFolder(path);
}

bool CBtFxServer::AskToCreateFolder(const std::wstring& path)
{
    // The user may take long to answer, and the host's thread may need the engine meanwhile:
    // the mutex is let go while the question is open. Only a holder that took it once can let
    // it go; a nested one refuses rather than ask under it.
    if (!Holds() || holdDepth_ != 1) {
        AppDebugTraceAlt(L"BTFX: a folder question cannot be asked here: refused\n");
        return false;
    }
    const uint32_t era = requestEra_.load();
    Let();
    long value = 3;
    try {
        FireRequest(path, &value);
    } catch (...) {
        value = 0;
    }
    AppDebugTraceAlt(L"[create folder]%d file is not exit, request to create.", int(value));
    if (!Hold()) {
        AppDebugTraceAlt(L"BTFX: the folder answer came while the server stayed busy: refused\n");
        return false;
    }
    // the link went, the device disconnected or the server stopped while the user was asked:
    // the answer belongs to a request that is over and allows nothing
    if (requestEra_.load() != era) {
        AppDebugTraceAlt(L"BTFX: the folder answer came after its request ended: nothing is created\n");
        return false;
    }
    return value != 0;
}

void CBtFxServer::FinishProvidingObject() { CarryOut(PlanAnswer()); }

// The library's step for the answer in m_bApproved, planned under the callback mutex.
CBtFxServer::AnswerStep CBtFxServer::PlanAnswer()
{
    AnswerStep step;
    step.era = requestEra_.load();
    step.store = m_hCurrentObject;
    if (step.store) {
        std::lock_guard<std::mutex> guard(answerLock_);
        answering_.push_back(AnswerStore{step.store, GetCurrentThreadId(), false, false, {}});
    }
    if (!m_bApproved) {
        AppDebugTraceAlt(L"BTFX: File Transfer rejected by application.\n");
        step.kind = AnswerStep::Refuse;
    } else if (m_ucCurrentTxType == TXTYPE_DELETE) {
        // the file goes when the library carries the accepted request on (see RemoveDeleted)
        AppDebugTraceAlt(L"BTFX: Deleting %ls\n", m_bstrCurrentObject.c_str());
        step.kind = AnswerStep::Accept;
    } else {
        AppDebugTraceAlt(L"BTFX: Providing %ls\n", m_bstrCurrentObject.c_str());
        // progress is reported from the first packet on
        lib_->RegisterCallback(m_hCurrentObject, ProgressCallback, nullptr);
        step.kind = AnswerStep::Accept;
    }
    return step;
}

// Does the planned step, unless its request ended since (the device aborted, the link went or
// the server stopped): the store it names is closed then, and the library may wait for the
// next request's answer. Run with the mutex let go, or by the library's thread in its event.
void CBtFxServer::CarryOut(const AnswerStep& step)
{
    if (step.kind != AnswerStep::Nothing && requestEra_.load() != step.era)
        AppDebugTraceAlt(L"BTFX: the answer came after its request ended: nothing is done\n");
    else if (step.kind == AnswerStep::Refuse)
        lib_->ServerAbort(obex::RSP_UNAUTHORIZED);
    else if (step.kind == AnswerStep::Accept)
        // the library carries it out only while the request this store was made for waits
        lib_->ServerAccept(step.store);
    AnswerStore left;
    {
        std::lock_guard<std::mutex> guard(answerLock_);
        auto mine = std::find_if(answering_.begin(), answering_.end(), [&](const AnswerStore& a) {
            return a.store == step.store && a.thread == GetCurrentThreadId();
        });
        if (mine != answering_.end()) {
            left = std::move(*mine);
            answering_.erase(mine);
        }
    }
    if (left.ended && left.store)
        EndStore(left.store, left.throwAway, left.folder);
}

bool CBtFxServer::RootListing()
{
    // the shares at the virtual root carry no rights of their own
    m_XMLFolder.permissions = SHARE_VIRTUAL_ROOT;
    m_XMLFolder.GetRootFolderContents(shares_);
    // an empty table lists no entries rather than leaving an older listing in place
    return m_XMLFolder.WriteListing(ListingFile()) != 0;
}

files::Listing CBtFxServer::ListInto(const std::wstring& folder)
{
    files::Listing listed = m_XMLFolder.GetFolderContents(folder);
    if (listed == files::Listing::Listed && !m_XMLFolder.WriteListing(ListingFile()))
        listed = files::Listing::Failed;
    return listed;
}

files::Listing CBtFxServer::GenerateFolderList()
{
    files::Listing listed = files::Listing::Listed;
    if (m_bstrCurrentDirectory.empty()) {
        m_ucBrowseDepth = 0;
        if (!RootListing())
            listed = files::Listing::Failed;
    } else {
        listed = ListInto(m_bstrCurrentDirectory);
    }
    // the listing file holds this folder's listing only when it was made
    if (listed != files::Listing::Listed)
        g_bSetPathFlag = 0;
    if (m_ucCurrentTxType == TXTYPE_SETPATH)
        pathListed_ = listed == files::Listing::Listed;
    return listed;
}

bool CBtFxServer::GenerateChildFolderList(const std::wstring& name)
{
    files::Listing listed = files::Listing::Gone;
    if (m_bstrCurrentDirectory.empty() && m_ucBrowseDepth == 0 && !shares_.IsSingleShare()) {
        // at the virtual root the folders inside are the shares
        for (const auto& share : shares_.All())
            if (share.name == name) {
                m_XMLFolder.permissions = uint32_t(share.flags);
                listed = ListInto(share.path);
                break;
            }
    } else {
        // an existing folder inside the current one; nothing above a share is listed
        std::wstring path = Joined(name);
        if (!m_bstrCurrentDirectory.empty() && IsFolder(path) && StaysInRoot(path))
            listed = ListInto(path);
    }
    if (listed != files::Listing::Listed) {
        lib_->ServerAbort(obex::ListingRefusal(listed));
        return false;
    }
    return true;
}

bool CBtFxServer::PrepareListing(const std::wstring& named)
{
    if (!named.empty()) {
        AppDebugTraceAlt(L"BTFX: Generate Child Folder List: %ls \n", named.c_str());
        if (!GenerateChildFolderList(named))
            return false;
        g_bChildFolderListing = 1;
        return true;
    }
    // made already by the SETPATH that led here
    if (g_bSetPathFlag)
        return true;
    // the virtual root has no folder of its own: its listing is the shares
    const bool atVirtualRoot = m_bstrCurrentDirectory.empty() && m_ucBrowseDepth == 0 && !shares_.IsSingleShare();
    const files::Listing listed =
        atVirtualRoot || IsFolder(m_bstrCurrentDirectory) ? GenerateFolderList() : files::Listing::Gone;
    if (listed != files::Listing::Listed) {
        lib_->ServerAbort(obex::ListingRefusal(listed));
        return false;
    }
    g_bSetPathFlag = 1;
    return true;
}

// The store back at the folder the device is in.
void CBtFxServer::RestoreServerInbox()
{
    const std::wstring& folder = m_bstrCurrentDirectory.empty() ? m_bstrCurrentRoot : m_bstrCurrentDirectory;
    SetStoreFolder(lib_, folder, true);
    AppDebugTraceAlt(L"BTFX: CBtFxServer::RestoreServerInbox: OBSTORE_SetLocalDir(%ls) m_bstrCurrentDirectory = %ls\n",
                     folder.c_str(), m_bstrCurrentDirectory.c_str());
}

void CBtFxServer::SetToDefaultShare()
{
    int32_t first = shares_.First();
    std::optional<ShareRecord> share = shares_.Get(first);
    if (!share)
        return;
    m_ulShareFlags = uint32_t(share->flags);
    m_bstrCurrentDirectory = m_bstrCurrentRoot = share->path;
    SetStoreFolder(lib_, m_bstrCurrentRoot);
    AppDebugTraceAlt(L"BTFX: CBtFxServer::SetToDefaultShare: OBSTORE_SetLocalDir(%ls)\n", m_bstrCurrentRoot.c_str());
}

void CBtFxServer::ResetToRoot()
{
    std::optional<ShareRecord> first = shares_.Get(1);
    if (shares_.IsSingleShare() && first) {
        m_bstrCurrentDirectory = m_bstrCurrentRoot = first->path;
        m_ulShareFlags = uint32_t(first->flags);
        SetStoreFolder(lib_, m_bstrCurrentRoot);
    } else {
        m_bstrCurrentDirectory.clear();
        m_bstrCurrentRoot.clear();
        m_ulShareFlags = SHARE_READ;
        lib_->ResetPath();
    }
}

void CBtFxServer::RemoveLastPathComponent()
{
    size_t at = m_bstrCurrentDirectory.rfind(L'\\');
    if (at != std::wstring::npos)
        m_bstrCurrentDirectory.erase(at);
}

void CBtFxServer::ResetCurrentObject()
{
    AppDebugTraceAlt(L"BTFX: Server: ResetCurrentObject()\n");
    m_bstrCurrentObject.clear();
    m_hCurrentObject = nullptr;
    m_ucCurrentTxType = TXTYPE_PUTFILE;
    m_bPathAppended = 0;
    listingAsked_ = false;
    notStored_ = false;
    requestRaised_ = false;
    namedAs_.clear();
    std::lock_guard<std::mutex> guard(pendingLock_);
    m_bApproved = 0;
    pendingRequest_ = 0;
}

void CBtFxServer::ResetConnection()
{
    AppDebugTraceAlt(L"BTFX: Server: ResetConnection()\n");
    m_bstrCurrentDirectory = m_bstrCurrentRoot = m_bstrTempDirectory;
    connectionTimeout_ = 0;
    m_ucBrowseDepth = 0;
    m_ulShareFlags = SHARE_READ;
    ResetCurrentObject();
}

// The link or the session ended while a request was under way: it ends as an abort does, so a
// file being received never takes its name, and no completion is fired for it (the front end
// hears of the end through the connection's status).
void CBtFxServer::CutOff()
{
    if (m_ucCurrentTxType == TXTYPE_SETPATH)
        lib_->CancelPathUpdate();
    DropCurrentObject();
    ResetCurrentObject();
}

// Ends the object under way without completing it: what a PUT wrote so far is thrown away and a
// file it would have replaced stays as it was.
void CBtFxServer::DropCurrentObject()
{
    if (!m_hCurrentObject)
        return;
    const bool throwAway = m_ucCurrentTxType == TXTYPE_PUTFILE && (m_ulShareFlags & SHARE_WRITE);
    {
        // an answer on its way to the library still names it: ended once that is over
        std::lock_guard<std::mutex> guard(answerLock_);
        for (AnswerStore& answer : answering_) {
            if (answer.store != m_hCurrentObject || answer.thread == GetCurrentThreadId() || answer.ended)
                continue;
            answer.ended = true;
            answer.throwAway = throwAway;
            answer.folder = m_bstrCurrentDirectory;
            m_hCurrentObject = nullptr;
            return;
        }
    }
    EndStore(m_hCurrentObject, throwAway, m_bstrCurrentDirectory);
}

void CBtFxServer::EndStore(ObStore& store, bool throwAway, const std::wstring& folder)
{
    if (throwAway) {
        SetStoreFolder(lib_, folder);
        uint8_t code = lib_->StoreDelete(&store, 1);
        if (code != OBSTORE_OK && store)
            lib_->StoreClose(&store);
    } else {
        lib_->StoreClose(&store);
    }
}

void CBtFxServer::CompletionStep(RequestEnd end)
{
    if (m_ucBrowseDepth == 0)
        ResetToRoot();
    if (m_ucCurrentTxType == TXTYPE_DELETE || m_ucCurrentTxType == TXTYPE_PUTFILE || g_bChildFolderListing) {
        GenerateFolderList();
        g_bChildFolderListing = 0;
    }
    if (end != RequestEnd::Done)
        AppDebugTraceAlt(L"BTFX: %ls ended %ls\n", m_bstrCurrentObject.c_str(),
                         end == RequestEnd::Aborted ? L"aborted" : end == RequestEnd::Failed ? L"failed" : L"refused");
    FireComplete(m_bstrCurrentObject, m_ucCurrentTxType | (end != RequestEnd::Done ? BTFX_SERVER_COMPLETE_FAILED : 0));
}

// The folder names refer to: the current one, or the default share's at the virtual root,
// where requests go to that share.
std::wstring CBtFxServer::NameFolder() const
{
    if (!m_bstrCurrentDirectory.empty())
        return m_bstrCurrentDirectory;
    std::optional<ShareRecord> share = shares_.Get(shares_.First());
    return share ? share->path : std::wstring();
}

// The folder names may not leave: the current share's, or the default share's at the virtual
// root.
std::wstring CBtFxServer::NameRoot() const
{
    if (!m_bstrCurrentRoot.empty())
        return m_bstrCurrentRoot;
    std::optional<ShareRecord> share = shares_.Get(shares_.First());
    return share ? share->path : std::wstring();
}

std::wstring CBtFxServer::Joined(const std::wstring& name) const
{
    std::wstring folder = NameFolder();
    if (folder.empty())
        return std::wstring();
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder + name;
}

bool CBtFxServer::StaysInRoot(const std::wstring& path) const
{
    return IsBelow(CanonicalPath(NameRoot()), CanonicalPath(path));
}

std::wstring CBtFxServer::PeerPath(const std::wstring& name) const
{
    return PathForPeerName(NameRoot(), NameFolder(), name);
}

} // namespace ftp
