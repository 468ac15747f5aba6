#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "qx_texts.h"
#include "roles/owner_messages.h"

#include <functional>
#include <new>

namespace {

// the completion type of the client's SETPATH step
constexpr long kSetPathStep = 3;

// The text a failed client completion shows; 0 for none.
unsigned FailureTextId(long status)
{
    switch (status) {
    case BTFX_STATUS_FAILED:
    case BTFX_STATUS_OPFAILED: return IDS_FT_OP_FAILED;
    case BTFX_STATUS_CONNECTIONFAIL: return IDS_FT_CONNECT_FAILED;
    case BTFX_STATUS_CONNECTIONLOST: return IDS_FT_CONNECTION_LOST;
    case BTFX_STATUS_INVALIDDEVICE: return IDS_FT_INVALID_DEVICE;
    case BTFX_STATUS_NOTALLOWED: return IDS_FT_NOT_ALLOWED;
    case BTFX_STATUS_UNAUTHORIZED: return IDS_FT_UNAUTHORIZED;
    case BTFX_STATUS_BADNAME: return IDS_FT_BAD_NAME;
    case BTFX_STATUS_NAMETOOLONG: return IDS_FT_NAME_TOO_LONG;
    default: return 0;
    }
}

} // namespace

CQXFTClientEventSink::CQXFTClientEventSink(CQXFTManager* manager)
    : CQXFTEventSink(FT_CLIENT_SINK_ID, DIID__IBtFxClientEvents, manager)
{
}

CQXFTClientEventSink::~CQXFTClientEventSink() { SysFreeString(m_bstrFileName); }

HRESULT CQXFTClientEventSink::OnEvent(DISPID id, VARIANT* a, UINT)
{
    // the handlers change the folder tree and the profile: they run on the GUI thread, in order.
    // An event is numbered as it arrives: by the time it runs, the window may have given its
    // connection up and started another, which it must not end nor report failed.
    const HeldSink<CQXFTClientEventSink> held(this);
    uint32_t connection = 0;
    WithManager([&connection](CQXFTManager& manager) { connection = manager.Connection(); });
    std::function<void()> work;
    switch (id) {
    case 1: {
        const std::wstring name = atl::TextOf(a[0].bstrVal);
        const long type = a[1].lVal, done = a[2].lVal, total = a[3].lVal;
        work = [held, connection, name, type, done, total] {
            auto* sink = held.Live();
            if (sink && sink->IsOwnConnection(connection))
                sink->OnFtpObjectProgressUpdate(atl::Bstr(name).Get(), type, done, total);
        };
        break;
    }
    case 2: {
        const std::wstring name = atl::TextOf(a[0].bstrVal);
        const long type = a[1].lVal, status = a[2].lVal;
        work = [held, connection, name, type, status] {
            auto* sink = held.Live();
            if (sink && sink->IsOwnConnection(connection))
                sink->OnFtpObjectComplete(atl::Bstr(name).Get(), type, status);
        };
        break;
    }
    case 3: {
        const long status = a[0].lVal;
        work = [held, connection, status] {
            auto* sink = held.Live();
            if (sink && sink->IsOwnConnection(connection))
                sink->OnConnectionStatus(status);
        };
        break;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
    return HandOver(std::move(work)) ? S_OK : E_POINTER;
}

bool CQXFTClientEventSink::IsOwnConnection(uint32_t connection) const
{
    const uint32_t current = m_pManager->Connection();
    if (connection == current)
        return true;
    AppDebugTrace(L"client event of connection %u dropped: connection %u is the current one\n", unsigned(connection),
                  unsigned(current));
    return false;
}

HRESULT CQXFTClientEventSink::OnFtpObjectProgressUpdate(BSTR name, long type, long done, long total)
{
    if (!m_pManager)
        return E_POINTER;
    if (type == FT_TYPE_CONNECTING)
        return S_OK;
    m_nTxType = type;
    SysFreeString(m_bstrFileName);
    m_bstrFileName = SysAllocStringLen(name, SysStringLen(name));
    return m_pManager->SetProgressUpdateEvent(CompletionCode(type, QXFTP_FileFolder), atl::TextOf(name).c_str(),
                                                done, total);
}

HRESULT CQXFTClientEventSink::ReadListing(CQXFTFileFolder* folder)
{
    IBtFxClient* client = nullptr;
    HRESULT hr = m_pManager->GetFTClient(nullptr, &client);
    if (FAILED(hr))
        return hr;
    FTFileInfo info{};
    HRESULT read = client->GetFirstFileInfo(&info);
    // E_HANDLE at the first record is the end of the list: an empty folder (an empty root has
    // not even a parent entry), not a failed listing
    if (read == E_HANDLE) {
        client->Release();
        return S_OK;
    }
    if (FAILED(read)) {
        AppDebugTrace(L"%ls GetFirstFileInfo failed\n", L"CQXFTClientEventSink::OnFtpObjectComplete");
        client->Release();
        return E_HANDLE;
    }
    for (; SUCCEEDED(read); read = client->GetNextFileInfo(&info)) {
        const std::wstring name = atl::TextOf(info.displayName);
        SysFreeString(info.displayName);
        info.displayName = nullptr;
        if (!name.empty() && name[0] == L'.')
            continue;
        CQXFTFile* entry = nullptr;
        if (info.attribs & 0x10) {
            auto* sub = new (std::nothrow)
                CQXFTFileFolder(uint32_t(info.attribs), name, info.date, info.time, uint32_t(info.size), m_pManager);
            if (sub) {
                sub->m_pParent = folder;
                if (!sub->SetPath((folder->m_strPath + L"\\" + name).c_str()))
                    AppDebugTrace(L"CQXFTClientEventSink::OnFtpObjectComplete - SetPath failed\n");
            }
            entry = sub;
        } else {
            entry = new (std::nothrow) CQXFTFile(uint32_t(info.attribs), name, info.date, info.time, uint32_t(info.size));
        }
        if (!entry)
            break;
        if (FAILED(folder->AddObj(entry))) {
            delete entry;
            break;
        }
    }
    client->Release();
    return S_OK;
}

HRESULT CQXFTClientEventSink::OnFtpObjectComplete(BSTR name, long type, long status)
{
    if (!m_pManager)
        return E_POINTER;
    const int32_t code = CompletionCode(m_nTxType, QXFTP_FileFolder);
    if (status == BTFX_STATUS_NOTFINAL) {
        if (type == kSetPathStep)
            m_pManager->BrowseTargetEntered();
        return S_OK;
    }
    // one file of a send whose local file could not be opened: the client goes on with the
    // others and ends with the folder's listing, whose end names it among the items left out
    if (status == BTFX_STATUS_OPFAILED && type == FT_TYPE_PUT) {
        if (!m_pManager->Profile()->LeaveOutOfPut(atl::TextOf(name), E_FAIL))
            AppDebugTrace(L"a send's file left out with no put running: %ls\n", atl::TextOf(name).c_str());
        return S_OK;
    }
    HRESULT result = S_OK;
    long passed = status;
    try {
        CQXFTFileFolder* folder = nullptr;
        if (status == BTFX_STATUS_SUCCESS && type == FT_TYPE_LISTING) {
            // the folder the browse was issued for: another made current meanwhile (Up, a
            // double click) is not filled with this one's entries, and one freed meanwhile
            // takes none
            CQXFTFileFolder* target = nullptr;
            if (m_pManager->TakeBrowseTarget(target)) {
                folder = target;
                result = folder ? S_OK : S_FALSE;
            } else {
                result = m_pManager->GetRemoteFolder(&folder);
            }
            if (result == S_OK) {
                folder->RemoveAll();
                result = ReadListing(folder);
                if (result == E_HANDLE) {
                    // a listing that cannot be read is a failed browse, not an empty folder
                    passed = BTFX_STATUS_FAILED;
                } else if (SUCCEEDED(result)) {
                    if (folder->m_bNewFolderPending) {
                        folder->m_bNewFolderPending = 0;
                        // the parent's listing frees this folder: it is found again after
                        const CQXFTFolderRef listed(folder);
                        if (folder->m_pParent && folder->m_pParent->DoBrowse(1) == E_PENDING) {
                            m_nTxType = 0;
                            return S_OK;
                        }
                        folder = listed.Get();
                    }
                    if (folder)
                        folder->SetInvalid(0);
                }
            }
        } else if (status != BTFX_STATUS_SUCCESS) {
            // a browse that ended without its listing has no target left: the next listing is
            // another request's (a new folder's), read into the folder current for it
            CQXFTFileFolder* unlisted = nullptr;
            CQXFTFileFolder* shownBefore = nullptr;
            const bool browsed = m_pManager->TakeBrowseTarget(unlisted, &shownBefore);
            result = m_pManager->GetRemoteFolder(&folder);
            if (FAILED(result)) {
                m_pManager->SetCompletedEvent(code, BTFX_STATUS_FAILED, 0);
                m_nTxType = 0;
                return result;
            }
            // a browse whose SETPATH the device refused (whatever its code) left the device in
            // the folder shown before it: so is the window, or its next paste, new folder or Up
            // would act in a folder the device is not in
            if (browsed && type == kSetPathStep && !folder->m_bNewFolderPending && shownBefore &&
                shownBefore != folder) {
                folder->Unlock();
                m_pManager->SetRemoteFolder(shownBefore);
                m_pManager->MarkFolderPutBack();
                folder = shownBefore;
            }
            if (folder->m_bNewFolderPending) {
                CQXFTFileFolder* parent = folder->m_pParent;
                if (parent) {
                    m_pManager->SetRemoteFolder(parent);
                    AppDebugTrace(L"%ls removing object; not added on server: %ls\n",
                                  L"CQXFTClientEventSink::OnFtpObjectComplete", folder->m_strName.c_str());
                    result = parent->RemoveObj(folder);
                    parent->SetInvalid(0);
                }
            }
            if (const unsigned text = FailureTextId(status))
                CurrentFtDialogs().ShowInfo(QXLoadString(IDS_FT_HINT).GetString(), QXLoadString(text).GetString());
        }
    } catch (...) {
        AppDebugTrace(L"CQXFTClientEventSink::OnFtpObjectComplete - CException caught\n");
        result = E_FAIL;
    }
    m_pManager->SetCompletedEvent(code, passed, 0);
    // the mark is this completion's only: a later refusal has not put anything back
    (void)m_pManager->TakeFolderPutBack();
    m_nTxType = 0;
    return result;
}

HRESULT CQXFTClientEventSink::OnConnectionStatus(long status)
{
    if (!m_pManager)
        return E_POINTER;
    CQXFTDevice* device = nullptr;
    HRESULT hr = m_pManager->GetActiveDevice(&device);
    if (FAILED(hr))
        return hr;
    const HWND parent = m_pManager->Profile()->m_hWndParent;
    // what is posted names the connection: the window drops one of a connection it gave up
    const uintptr_t connection = m_pManager->Connection();
    const auto post = [parent](regmsg::Id message, uintptr_t wParam) {
        qxroles::PostValueToOwner(qxroles::OwnerWindow(parent), message, wParam, 0);
    };
    switch (status) {
    case BTFX_STATUS_SUCCESS:
        device->m_bConnected = 1;
        device->m_bConnectionMade = true;
        post(regmsg::Id::WM_FTP_CONNECTING, connection);
        return S_OK;
    case BTFX_STATUS_CONNECTIONFAIL:
    case BTFX_STATUS_INVALIDDEVICE: device->m_bConnected = 0; return S_OK;
    case BTFX_STATUS_TIMEOUT:
        device->m_bConnected = 0;
        post(regmsg::Id::WM_FTP_CONNECT_FAILED, connection);
        m_pManager->SetCompletedEvent(CompletionCode(m_nTxType, QXFTP_FileFolder), BTFX_STATUS_CONNECTIONLOST, 0);
        return 1;
    case BTFX_STATUS_CONNECTIONLOST:
        // lost before it was ever made (and not already told as the link's end): the peer refused
        // the connection, which the window hears of as a failed connection, as of a time-out
        if (!device->m_bConnected && !m_pManager->Profile()->m_bDisconnectPosted)
            post(regmsg::Id::WM_FTP_CONNECT_FAILED, connection);
        device->m_bConnected = 0;
        m_pManager->SetCompletedEvent(CompletionCode(m_nTxType, QXFTP_FileFolder), BTFX_STATUS_CONNECTIONLOST, 0);
        return S_OK;
    case BTFX_STATUS_NOSERVICE:
        device->m_bConnected = 0;
        post(regmsg::Id::WM_FTP_NO_SERVICE, connection);
        return 1;
    default: return S_OK;
    }
}
