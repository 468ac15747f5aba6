#include "filetransfer/ft_provider.h"

#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "qx_settings.h"
#include "roles/owner_messages.h"

#include <new>

uint32_t SharePermissionBits(const _SHARE& share)
{
    return (share.bRead ? 0x01u : 0u) | (share.bWrite ? 0x02u : 0u) | (share.bDelete ? 0x04u : 0u) | 0x10u |
           (share.bFolderWrite ? 0x20u : 0u) | (share.bFolderDelete ? 0x40u : 0u);
}

CQXFTProvider::~CQXFTProvider()
{
    if (m_bServerRunning)
        StopServer();
    delete m_pShareRoot;
}

void CQXFTProvider::MarkLocalDeviceDisconnected()
{
    CQXFTDevice* local = nullptr;
    if (SUCCEEDED(m_pManager->GetLocalDevice(&local)) && local)
        local->m_bConnected = 0;
}

HRESULT CQXFTProvider::BuildShareModel()
{
    int32_t date, time;
    CQXFTFile::NowStamp(date, time);
    // the previous model goes first: when no new root can be made there is none to serve
    delete m_pShareRoot;
    m_pShareRoot = nullptr;
    auto* root = new (std::nothrow) CQXFTFileFolder(0x10, L"btshared", date, time, 0, m_pManager);
    if (!root)
        return E_OUTOFMEMORY;
    m_pShareRoot = root;
    CPrefFolders* page = QXSettings().GetFoldersPage();
    if (!page || page->m_shares.GetSize() == 0)
        return S_OK;
    int position = 0;
    for (_SHARE* share = QXSettings().GetNextFolderShare(position); share;
         share = position > 0 ? QXSettings().GetNextFolderShare(position) : nullptr) {
        auto* folder = new (std::nothrow) CQXFTFileFolder(SharePermissionBits(*share), share->strName.GetString(), date,
                                                          time, 0, m_pManager);
        if (!folder)
            return E_OUTOFMEMORY;
        if (!folder->SetPath(share->strPath.GetString())) {
            delete folder;
            return E_OUTOFMEMORY;
        }
        folder->m_pParent = root;
        if (FAILED(root->AddObj(folder))) {
            delete folder;
            break;
        }
    }
    return S_OK;
}

HRESULT CQXFTProvider::InitService(CQXFTManager* manager)
{
    if (!manager)
        return E_POINTER;
    m_pManager = manager;
    IBtFxServer* server = nullptr;
    HRESULT hr = m_pManager->GetFTServer(&server);
    if (FAILED(hr))
        return hr;
    try {
        if (m_bServerRunning) {
            const HRESULT stopped = server->StopServer();
            if (FAILED(stopped))
                throw stopped;
            MarkLocalDeviceDisconnected();
            m_bServerRunning = 0;
        }
        hr = S_OK;
        for (;;) {
            long handle = 0;
            hr = server->GetFirstSharedFolder(&handle);
            if (FAILED(hr) || handle <= 0)
                break;
            hr = server->RemoveShare(handle);
            if (FAILED(hr))
                break;
        }
        if (QXSettings().IsFolderSharingAllowed()) {
            hr = BuildShareModel();
            if (hr == E_OUTOFMEMORY && !m_pShareRoot) {
                server->Release();
                return hr;
            }
            if (m_pShareRoot && m_pShareRoot->GetCount() > 0) {
                for (CQXFTFile* entry : m_pShareRoot->m_arrEntries) {
                    auto* share = static_cast<CQXFTFileFolder*>(entry);
                    atl::Bstr path(share->m_strPath), name(share->m_strName);
                    long handle = 0;
                    // a share the server refuses (its folder is gone) does not stop the others
                    HRESULT shared = server->ShareFolder(path.Get(), name.Get(), long(share->m_dwAttributes), &handle);
                    if (FAILED(shared))
                        AppDebugTrace(L"CQXFTProvider::InitService - COM Exception caught: %08x\n", unsigned(shared));
                }
                server->put_ConnectionTimeout(m_lConnectionTimeout);
                hr = server->StartServer();
                if (FAILED(hr)) {
                    m_bServerRunning = 0;
                    throw hr;
                }
                m_bServerRunning = 1;
            }
        }
    } catch (HRESULT failed) {
        AppDebugTrace(L"CQXFTProvider::InitService - COM Exception caught: %08x\n", unsigned(failed));
        hr = E_FAIL;
    } catch (...) {
        AppDebugTrace(L"CQXFTProvider::InitService - CException caught\n");
        hr = E_FAIL;
    }
    server->Release();
    return hr;
}

HRESULT CQXFTProvider::StopServer()
{
    if (!m_pManager)
        return E_POINTER;
    if (!m_bServerRunning)
        return S_OK;
    IBtFxServer* server = nullptr;
    HRESULT hr = m_pManager->GetFTServer(&server);
    if (FAILED(hr))
        return hr;
    hr = server->StopServer();
    server->Release();
    if (FAILED(hr)) {
        AppDebugTrace(L"CQXFTProvider::StopServer - COM Exception caught: %08x\n", unsigned(hr));
        return E_FAIL;
    }
    MarkLocalDeviceDisconnected();
    m_bServerRunning = 0;
    return hr;
}

HRESULT CQXFTProvider::ApproveTransfer(int approve)
{
    if (!m_pManager)
        return E_POINTER;
    IBtFxServer* server = nullptr;
    HRESULT hr = m_pManager->GetFTServer(&server);
    if (FAILED(hr))
        return hr;
    hr = server->ApproveTransfer(approve);
    server->Release();
    if (FAILED(hr)) {
        AppDebugTrace(L"CQXFTProvider::ApproveTransfer - COM Exception caught: %08x\n", unsigned(hr));
        return E_FAIL;
    }
    return hr;
}

HRESULT CQXFTProvider::AbortTransfer(const wchar_t* name)
{
    if (!name)
        return E_INVALIDARG;
    if (!m_pManager)
        return E_POINTER;
    IBtFxServer* server = nullptr;
    HRESULT hr = m_pManager->GetFTServer(&server);
    if (FAILED(hr))
        return hr;
    hr = server->AbortTransfer();
    server->Release();
    if (FAILED(hr)) {
        AppDebugTrace(L"CQXFTProvider::AbortTransfer - COM Exception caught: %08x\n", unsigned(hr));
        return E_FAIL;
    }
    return hr;
}
