#include "filetransfer/ft_folder.h"

#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_types.h"
#include "qx_texts.h"

#include <map>
#include <mutex>
#include <new>

namespace {

// Live folders by key. Keys are never reused, so a stale key finds nothing.
std::mutex g_keysLock;
std::map<uintptr_t, CQXFTFileFolder*>& Keys()
{
    static std::map<uintptr_t, CQXFTFileFolder*> keys;
    return keys;
}
uintptr_t g_nextKey = 0x46460001;

constexpr size_t kMaxPath = 260;

// Catches what a request raises: a COM failure becomes its HRESULT's E_FAIL, as does anything
// else thrown inside.
template <class Body>
HRESULT Guarded(const wchar_t* operation, Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        AppDebugTrace(L"%ls - CException caught\n", operation);
        return E_FAIL;
    } catch (...) {
        AppDebugTrace(L"%ls - CException caught\n", operation);
        return E_FAIL;
    }
}

} // namespace

CQXFTFileFolder::CQXFTFileFolder(uint32_t attributes, const std::wstring& name, int32_t date, int32_t time,
                                 uint32_t size, CQXFTManager* manager)
    : CQXFTFile(attributes | 0x10, name, date, time, size), m_pManager(manager),
      m_bOwnsEntries(name == kSelectionName ? 0 : 1)
{
    std::lock_guard<std::mutex> held(g_keysLock);
    m_nKey = g_nextKey++;
    Keys()[m_nKey] = this;
}

CQXFTFileFolder::~CQXFTFileFolder()
{
    RemoveAll();
    std::lock_guard<std::mutex> held(g_keysLock);
    Keys().erase(m_nKey);
}

CQXFTFileFolder* CQXFTFileFolder::FromKey(uintptr_t key)
{
    std::lock_guard<std::mutex> held(g_keysLock);
    auto found = Keys().find(key);
    return found == Keys().end() ? nullptr : found->second;
}

void CQXFTFileFolder::RemoveAll()
{
    if (m_bOwnsEntries)
        for (CQXFTFile* entry : m_arrEntries)
            delete entry;
    m_arrEntries.clear();
    m_arrEntries.shrink_to_fit();
}

void CQXFTFileFolder::SetInvalid(int32_t flag)
{
    m_bInvalid = flag;
    for (CQXFTFile* entry : m_arrEntries)
        if (entry && entry->m_bIsFolder)
            if (auto* folder = dynamic_cast<CQXFTFileFolder*>(entry))
                folder->SetInvalid(flag);
}

BOOL CQXFTFileFolder::SetPath(const wchar_t* path)
{
    if (!path)
        return FALSE;
    try {
        m_strPath = path;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

HRESULT CQXFTFileFolder::AddObj(CQXFTFile* entry)
{
    if (!entry)
        return E_INVALIDARG;
    try {
        m_arrEntries.push_back(entry);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CQXFTFileFolder::AddCopyOf(const CQXFTFile& entry)
{
    CQXFTFile* copy = new (std::nothrow)
        CQXFTFile(entry.m_dwAttributes, entry.m_strName, entry.m_nDate, entry.m_nTime, entry.m_dwSize);
    if (!copy)
        return E_OUTOFMEMORY;
    const HRESULT hr = AddObj(copy);
    if (FAILED(hr))
        delete copy;
    return hr;
}

HRESULT CQXFTFileFolder::RemoveObjAt(int index)
{
    if (index < 0 || index >= GetCount())
        return E_INVALIDARG;
    CQXFTFile* entry = m_arrEntries[size_t(index)];
    m_arrEntries.erase(m_arrEntries.begin() + index);
    if (!entry)
        return E_POINTER;
    if (m_bOwnsEntries)
        delete entry;
    return S_OK;
}

HRESULT CQXFTFileFolder::RemoveObj(CQXFTFile* entry)
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_arrEntries[size_t(i)] == entry)
            return RemoveObjAt(i);
    return E_INVALIDARG;
}

int CQXFTFileFolder::IndexFromName(const std::wstring& name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        const CQXFTFile* entry = m_arrEntries[size_t(i)];
        if (entry && CompareStringOrdinal(entry->m_strName.c_str(), int(entry->m_strName.size()), name.c_str(),
                                          int(name.size()), TRUE) == CSTR_EQUAL)
            return i;
    }
    return GetCount();
}

HRESULT CQXFTFileFolder::ObjFromName(const std::wstring& name, CQXFTFile** entry) const
{
    if (!entry)
        return E_POINTER;
    const int index = IndexFromName(name);
    if (index < 0 || index >= GetCount()) {
        *entry = nullptr;
        return E_INVALIDARG;
    }
    *entry = m_arrEntries[size_t(index)];
    return S_OK;
}

BOOL CQXFTFileFolder::Lock()
{
    int32_t expected = 0;
    return m_lLockCount.compare_exchange_strong(expected, 1) ? TRUE : FALSE;
}

void CQXFTFileFolder::Unlock()
{
    int32_t current = m_lLockCount.load();
    while (current > 0 && !m_lLockCount.compare_exchange_weak(current, 0)) {
    }
}

HRESULT CQXFTFileFolder::AbortTransfer()
{
    if (!m_pManager)
        return E_POINTER;
    m_bAbort = 1;
    return Guarded(L"CQXFTFileFolder::AbortTransfer", [&]() -> HRESULT {
        IBtFxClient* client = nullptr;
        HRESULT hr = m_pManager->GetFTClient(nullptr, &client);
        if (FAILED(hr)) {
            m_pManager->CancelWait();
            return hr;
        }
        hr = client->AbortTransfer();
        client->Release();
        if (FAILED(hr)) {
            AppDebugTrace(L"CQXFTFileFolder::AbortTransfer - COM Exception caught: %08x\n", unsigned(hr));
            return E_FAIL;
        }
        return hr;
    });
}

HRESULT CQXFTFileFolder::SetTransferFolder(const wchar_t* localPath)
{
    if (!localPath)
        return E_INVALIDARG;
    if (!m_pManager)
        return E_POINTER;
    IBtFxClient* client = nullptr;
    HRESULT hr = m_pManager->GetFTClient(nullptr, &client);
    if (FAILED(hr))
        return hr;
    atl::Bstr path(localPath);
    hr = client->put_TransferDirectory(path.Get());
    client->Release();
    if (FAILED(hr)) {
        AppDebugTrace(L"CQXFTFileFolder::SetTransferFolder - COM Exception caught: %08x\n", unsigned(hr));
        return E_FAIL;
    }
    return hr;
}

HRESULT CQXFTFileFolder::NewFolder(const std::wstring& name)
{
    m_bAbort = 0;
    if (!m_pManager)
        return E_POINTER;
    int32_t date, time;
    CQXFTFile::NowStamp(date, time);
    auto* folder = new (std::nothrow) CQXFTFileFolder(0x10, name, date, time, 0, m_pManager);
    if (!folder)
        return E_OUTOFMEMORY;
    const std::wstring path = m_strPath + L"\\" + name;
    if (path.size() >= kMaxPath) {
        delete folder;
        CurrentFtDialogs().ShowMessage(QXLoadString(IDS_FT_PATH_TOO_LONG).GetString(),
                                       QXLoadString(IDS_FT_HINT).GetString(), MB_ICONWARNING | MB_TOPMOST);
        return S_FALSE;
    }
    folder->SetPath(path.c_str());
    folder->m_pParent = this;
    HRESULT hr = AddObj(folder);
    if (FAILED(hr)) {
        delete folder;
        return hr;
    }
    hr = Guarded(L"CQXFTFileFolder::NewFolder", [&]() -> HRESULT {
        IBtFxClient* client = nullptr;
        HRESULT got = m_pManager->GetFTClient(folder, &client);
        if (FAILED(got))
            return got;
        atl::Bstr bstr(name);
        HRESULT asked = client->CreateFolder(bstr.Get());
        client->Release();
        if (FAILED(asked))
            m_pManager->CancelWait();
        return asked;
    });
    if (FAILED(hr)) {
        // the failed request may have made the new folder current: this one is again
        CQXFTFileFolder* current = nullptr;
        if (SUCCEEDED(m_pManager->GetRemoteFolder(&current)) && current == folder)
            m_pManager->SetRemoteFolder(this);
        RemoveObj(folder);
        return hr;
    }
    folder->m_bNewFolderPending = 1;
    m_bInvalid = 1;
    return E_PENDING;
}

HRESULT CQXFTFileFolder::QueueFiles(MultiFile kind, CQXFTFileFolder* files, int& count,
                                    std::vector<std::wstring>* refused)
{
    m_bAbort = 0;
    if (!m_pManager)
        return E_POINTER;
    if (!files)
        return E_POINTER;
    return Guarded(L"CQXFTFileFolder::QueueFiles", [&]() -> HRESULT {
        IBtFxClient* client = nullptr;
        HRESULT hr = m_pManager->GetFTClient(this, &client);
        if (FAILED(hr))
            return hr;
        if (kind == MultiFile::Put) {
            atl::Bstr directory(files->m_strPath);
            if (FAILED(client->put_TransferDirectory(directory.Get()))) {
                client->Release();
                if (count == 0)
                    m_pManager->CancelWait();
                return E_FAIL;
            }
        }
        // one item the client refuses (a name it cannot take, a local file it cannot open) is
        // recorded and the others go on; only a request with nothing queued ends the wait
        bool anyRefused = false;
        for (CQXFTFile* entry : files->m_arrEntries) {
            if (!entry)
                continue;
            atl::Bstr name(entry->m_strName);
            HRESULT asked = kind == MultiFile::Delete ? client->DeleteFile(name.Get())
                            : kind == MultiFile::Get  ? client->GetFile(name.Get())
                                                      : client->SendFile(name.Get());
            if (FAILED(asked)) {
                anyRefused = true;
                if (refused)
                    refused->push_back(entry->m_strName);
                continue;
            }
            ++count;
            if (m_bAbort)
                break;
        }
        client->Release();
        if (count == 0 && anyRefused)
            m_pManager->CancelWait();
        if (count > 0)
            return E_PENDING;
        return anyRefused ? E_FAIL : S_OK;
    });
}

HRESULT CQXFTFileFolder::DelFiles(CQXFTFileFolder* selection, int& count, std::vector<std::wstring>* refused)
{
    return QueueFiles(MultiFile::Delete, selection, count, refused);
}

HRESULT CQXFTFileFolder::GetFiles(CQXFTFileFolder* selection, int& count, std::vector<std::wstring>* refused)
{
    return QueueFiles(MultiFile::Get, selection, count, refused);
}

HRESULT CQXFTFileFolder::PutFiles(CQXFTFileFolder* localFolder, int& count, std::vector<std::wstring>* refused)
{
    return QueueFiles(MultiFile::Put, localFolder, count, refused);
}

HRESULT CQXFTFileFolder::DoBrowse(int up, CQXFTFileFolder* shownBefore)
{
    m_bAbort = 0;
    if (!m_bIsFolder)
        return E_FAIL;
    if (!m_pManager)
        return E_POINTER;
    if (m_bInvalid) {
        CQXFTDevice* device = nullptr;
        HRESULT hr = m_pManager->GetActiveDevice(&device);
        if (FAILED(hr))
            return hr;
        if (device && device->m_pDevice && device->IsDeviceConnected(device->Address()))
            m_bInvalid = 0;
        if (m_bInvalid)
            return E_FAIL;
    }
    CQXFTFileFolder* current = nullptr;
    const CQXFTFolderRef shown =
        shownBefore ? shownBefore : SUCCEEDED(m_pManager->GetRemoteFolder(&current)) ? current : nullptr;
    const HRESULT hr = Guarded(L"CQXFTFileFolder::DoBrowse", [&]() -> HRESULT {
        IBtFxClient* client = nullptr;
        HRESULT asked = m_pManager->GetFTClient(this, &client);
        if (FAILED(asked))
            return asked;
        atl::Bstr path(up ? std::wstring(L"..") : m_strPath);
        asked = client->SetCurrentFolder(path.Get());
        client->Release();
        if (FAILED(asked)) {
            m_pManager->CancelWait();
            return asked;
        }
        // emptied only once the device has moved (CQXFTManager::BrowseTargetEntered): a browse
        // refused, at once or by the device, leaves this folder's entries as they were, and
        // among them the folder shown, which an Up's refusal puts back
        m_pManager->SetBrowseTarget(this, shown.Get());
        return E_PENDING;
    });
    // refused, the client stayed in the folder current before (GetFTClient made this one
    // current): so does the window, or the next put, its listing and Up would go to one folder
    // while the window names another
    if (FAILED(hr) && hr != E_PENDING)
        if (CQXFTFileFolder* folder = shown.Get())
            m_pManager->SetRemoteFolder(folder);
    return hr;
}
