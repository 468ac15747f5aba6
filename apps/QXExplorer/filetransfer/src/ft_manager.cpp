/*
 * Owns the COM client and server objects for Bluetooth file transfer, the sinks that receive their
 * events, and the active provider, device and current remote folder. Requests fetch an interface
 * through GetFTClient or GetFTServer, while progress and completion are passed on to the profile.
 * Build sets m_bInitialized only when both objects exist and are advised, and most accessors
 * refuse to work before that. The server pointer is swapped under m_objectLock, so that HeldServer
 * can take a counted reference while the objects are being released. Teardown stops the provider
 * first, then unadvises the sinks, then releases the objects.
 */
#include "filetransfer/ft_manager.h"

#include "atl/com_helpers.h"
#include "bt_types.h"
#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ft_provider.h"

#include <cstring>
#include <new>
#include <vector>

// Asks for IUnknown first so that OleRun can put the object in the running state before the wanted
// interface is queried. The local reference is dropped in either case, so on success the caller
// holds the only one taken here, and on failure *object stays null.
HRESULT CreateRunningObject(REFCLSID clsid, REFIID iid, void** object)
{
    *object = nullptr;
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr))
        return hr;
    hr = OleRun(unknown);
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(iid, object);
    unknown->Release();
    return hr;
}

CQXFTManager::CQXFTManager(CQXFTProfile* profile) : m_pFTProfile(profile)
{
    // Without a profile there is nobody to report to: no sinks or objects are made, and
    // CreateObjects refuses for the same reason.
    if (!m_pFTProfile)
        return;
    m_pClientSink = new (std::nothrow) CQXFTClientEventSink(this);
    m_pServerSink = new (std::nothrow) CQXFTServerEventSink(this);
    Build();
}

void CQXFTManager::Build()
{
    // Cleared first, so every early return below leaves the manager refusing requests.
    m_bInitialized = 0;
    if (FAILED(CreateRunningObject(CLSID_BtFxClient, IID_IBtFxClient, reinterpret_cast<void**>(&m_spFTClient))) ||
        FAILED(AdviseOrDrop(m_spFTClient, m_pClientSink)))
        return;
    IBtFxServer* server = nullptr;
    if (SUCCEEDED(CreateRunningObject(CLSID_BtFxServer, IID_IBtFxServer, reinterpret_cast<void**>(&server))) &&
        SUCCEEDED(AdviseOrDrop(server, m_pServerSink))) {
        // The pointer is published under the lock because HeldServer reads it under the same lock.
        std::lock_guard<std::mutex> guard(m_objectLock);
        m_spFTServer = server;
        m_bInitialized = 1;
        return;
    }
    // A client without its server is not kept: it is unadvised before its release, and its sink is
    // detached before the manager lets go of it. HasClient-style checks on the pointer then see
    // null, and CreateObjects can start again.
    if (FAILED(m_pClientSink->DispEventUnadvise(m_spFTClient)))
        AppDebugTrace(L"CQXFTManager::CQXFTManager() - DispEventUnadvise (Client sink) failed when initialization is "
                      L"failing.\n");
    m_spFTClient->Release();
    m_spFTClient = nullptr;
    m_pClientSink->Detach();
    m_pClientSink->Release();
    m_pClientSink = nullptr;
}

void CQXFTManager::CreateObjects()
{
    if (!m_pFTProfile)
        return;
    // a sink deleted by a failed construction is made again
    if (!m_pClientSink)
        m_pClientSink = new (std::nothrow) CQXFTClientEventSink(this);
    if (!m_pServerSink)
        m_pServerSink = new (std::nothrow) CQXFTServerEventSink(this);
    // Build overwrites both pointers, so the old objects must be unadvised and released before it
    // runs.
    if (m_spFTClient || m_spFTServer)
        ReleaseObjects();
    Build();
}

void CQXFTManager::ReleaseObjects()
{
    // The provider stops while the server object is still there to be told.
    if (m_pActiveProvider)
        m_pActiveProvider->StopServer();
    if (m_pClientSink && m_spFTClient)
        m_pClientSink->DispEventUnadvise(m_spFTClient);
    if (m_pServerSink && m_spFTServer)
        m_pServerSink->DispEventUnadvise(m_spFTServer);
    // The pointer is taken out under the lock but released after it, so the lock is not held
    // during a COM call. A HeldServer call sees either null or an object it can still add a
    // reference to.
    IBtFxServer* server = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_objectLock);
        std::swap(server, m_spFTServer);
    }
    if (m_spFTClient)
        m_spFTClient->Release();
    if (server)
        server->Release();
    m_spFTClient = nullptr;
}

void CQXFTManager::DropSinks()
{
    // counted: a fire or a handed-over event still holding a sink keeps it until it is over,
    // and finds it detached
    if (m_pClientSink) {
        m_pClientSink->Detach();
        m_pClientSink->Release();
        m_pClientSink = nullptr;
    }
    if (m_pServerSink) {
        m_pServerSink->Detach();
        m_pServerSink->Release();
        m_pServerSink = nullptr;
    }
}

CQXFTManager::~CQXFTManager()
{
    if (m_pActiveProvider) {
        try {
            m_pActiveProvider->StopServer();
        } catch (...) {
        }
        // Deleted and nulled here so that ReleaseObjects below does not call StopServer a second
        // time.
        delete m_pActiveProvider;
        m_pActiveProvider = nullptr;
    }
    m_pServerProvider = nullptr;
    // from here on a late event, on any thread, finds the sinks detached
    if (m_pClientSink)
        m_pClientSink->Detach();
    if (m_pServerSink)
        m_pServerSink->Detach();
    ReleaseObjects();
    DropSinks();
    // Only forgotten, not deleted: the folder belongs to the device's tree, which goes with the
    // device.
    m_pRemoteFolder = nullptr;
    delete m_pActiveDevice;
    delete m_pLocalDevice;
}

// A non-null target also makes this the start of a client request: the target becomes the current
// folder and the profile's wait is armed, but only once the interface was obtained. With a null
// target the interface is handed out and nothing else changes. The caller releases *client.
HRESULT CQXFTManager::GetFTClient(CQXFTFileFolder* target, IBtFxClient** client)
{
    if (!client)
        return E_POINTER;
    *client = nullptr;
    if (!m_pFTProfile || !m_spFTClient)
        return E_POINTER;
    if (target) {
        m_pServerProvider = nullptr;
        if (target != m_pRemoteFolder)
            m_pRemoteFolder = target;
    }
    HRESULT hr = m_spFTClient->QueryInterface(IID_IBtFxClient, reinterpret_cast<void**>(client));
    if (SUCCEEDED(hr) && target)
        m_pFTProfile->Wait(TRUE, QXFTP_FileFolder, 0, 0);
    return hr;
}

HRESULT CQXFTManager::GetFTServer(IBtFxServer** server)
{
    if (!server)
        return E_POINTER;
    *server = nullptr;
    // ReleaseObjects nulls the pointer but leaves m_bInitialized as it was, so both are tested.
    if (!m_bInitialized || !m_spFTServer)
        return E_POINTER;
    // Remembered so that a later server abort goes to the provider that was active now.
    m_pServerProvider = m_pActiveProvider;
    return m_spFTServer->QueryInterface(IID_IBtFxServer, reinterpret_cast<void**>(server));
}

// Reads sizeof(_BD_ADDR) bytes from address, so the caller's buffer must hold that many.
HRESULT CQXFTManager::BDAddrToSafeArray(const uint8_t* address, SAFEARRAY** array)
{
    if (!address || !array)
        return E_POINTER;
    return atl::SafeArrayFromBytes(std::vector<uint8_t>(address, address + sizeof(_BD_ADDR)), array);
}

// Takes over the array and destroys it whether or not it could be read. The address is written
// only on S_OK, so on failure the caller keeps what it put there.
HRESULT TakeServerAddress(SAFEARRAY* array, uint8_t* address)
{
    std::vector<uint8_t> bytes;
    const HRESULT hr = atl::BytesFromSafeArray(array, bytes);
    SafeArrayDestroy(array);
    if (FAILED(hr))
        return hr;
    // an address is six bytes: anything else is not read
    if (bytes.size() != sizeof(_BD_ADDR))
        return E_UNEXPECTED;
    memcpy(address, bytes.data(), bytes.size());
    return S_OK;
}

HRESULT CQXFTManager::GetRemoteFolder(CQXFTFileFolder** folder)
{
    if (!folder)
        return E_INVALIDARG;
    *folder = m_pRemoteFolder;
    if (!m_bInitialized || !m_pRemoteFolder)
        return E_POINTER;
    return S_OK;
}

// The flag is kept apart from the folder, so a browse issued with a null folder can still be told
// from no browse at all.
void CQXFTManager::SetBrowseTarget(CQXFTFileFolder* folder, CQXFTFileFolder* shownBefore)
{
    m_browseTarget = folder;
    m_browseShownBefore = shownBefore;
    m_bBrowseIssued = true;
}

// Hands the target out once: everything is cleared, and a second call returns false with a null
// folder. EndOperation relies on this to discard the target of a browse that never got its
// listing.
bool CQXFTManager::TakeBrowseTarget(CQXFTFileFolder*& folder, CQXFTFileFolder** shownBefore)
{
    folder = m_browseTarget;
    if (shownBefore)
        *shownBefore = m_browseShownBefore;
    const bool issued = m_bBrowseIssued;
    m_browseTarget = nullptr;
    m_browseShownBefore = nullptr;
    m_bBrowseIssued = false;
    return issued;
}

// Empties the target's old entries but does not take it, so TakeBrowseTarget can still hand it out
// afterwards.
void CQXFTManager::BrowseTargetEntered()
{
    if (CQXFTFileFolder* target = m_bBrowseIssued ? m_browseTarget.Get() : nullptr)
        target->RemoveAll();
}

// Reads and clears the mark, so one put-back keeps the profile's Wait from returning to the parent
// folder once only.
bool CQXFTManager::TakeFolderPutBack()
{
    const bool putBack = m_bFolderPutBack;
    m_bFolderPutBack = false;
    return putBack;
}

HRESULT CQXFTManager::SetRemoteFolder(CQXFTFileFolder* folder)
{
    if (!folder)
        return E_INVALIDARG;
    if (!m_bInitialized)
        return E_POINTER;
    m_pRemoteFolder = folder;
    return S_OK;
}

HRESULT CQXFTManager::GetActiveProvider(CQXFTProvider** provider)
{
    if (!provider)
        return E_INVALIDARG;
    *provider = m_pActiveProvider;
    if (!m_bInitialized || !m_pActiveProvider)
        return E_POINTER;
    return S_OK;
}

// Takes ownership on S_OK and deletes the provider before it; on failure the caller still owns its
// own. Setting the same provider again deletes nothing.
HRESULT CQXFTManager::SetActiveProvider(CQXFTProvider* provider)
{
    if (!provider)
        return E_INVALIDARG;
    if (!m_bInitialized)
        return E_POINTER;
    if (m_pActiveProvider != provider) {
        // m_pServerProvider does not own its provider, so it must not outlive the one deleted
        // below.
        if (m_pServerProvider == m_pActiveProvider)
            m_pServerProvider = nullptr;
        delete m_pActiveProvider;
    }
    m_pActiveProvider = provider;
    return S_OK;
}

HRESULT CQXFTManager::GetActiveDevice(CQXFTDevice** device)
{
    if (!device || !m_bInitialized)
        return E_POINTER;
    *device = m_pActiveDevice;
    return m_pActiveDevice ? S_OK : E_NOINTERFACE;
}

// Ownership passes only on S_OK; FT_Connect deletes its device itself when this fails.
HRESULT CQXFTManager::SetActiveDevice(CQXFTDevice* device)
{
    if (!device)
        return E_INVALIDARG;
    if (!m_bInitialized)
        return E_POINTER;
    if (m_pActiveDevice != device) {
        // the current folder belongs to the old device's tree
        m_pRemoteFolder = nullptr;
        delete m_pActiveDevice;
    }
    m_pActiveDevice = device;
    // Made once, from the first device set, and kept when the active device changes later.
    if (!m_pLocalDevice)
        m_pLocalDevice = new (std::nothrow) CQXFTDevice(device->m_pDevice, device->m_pService, this);
    return S_OK;
}

HRESULT CQXFTManager::GetLocalDevice(CQXFTDevice** device)
{
    if (!device || !m_bInitialized)
        return E_POINTER;
    *device = m_pLocalDevice;
    return m_pLocalDevice ? S_OK : E_NOINTERFACE;
}

HRESULT CQXFTManager::SetProgressUpdateEvent(int32_t code, const wchar_t* name, long done, long total)
{
    if (!m_bInitialized || !m_pFTProfile)
        return E_POINTER;
    return m_pFTProfile->ProgressUpdate(code, name, done, total);
}

HRESULT CQXFTManager::SetCompletedEvent(int32_t code, long status, int nWait)
{
    if (!m_bInitialized || !m_pFTProfile)
        return E_POINTER;
    // An empty name with a total of -1 is how ProgressUpdate recognises a server connection
    // change, with the status passed as done: 0 is told as connected, 3 as ended.
    if ((code & 3) == 3 && (status == 0 || status == 3) && nWait == 1) {
        m_pFTProfile->ProgressUpdate(code, L"", status, -1);
        return S_OK;
    }
    // A pending paste goes on whether the folder change worked or not, and reads the outcome from
    // m_bChangeDirOk. Only a failure also falls through to end the wait.
    if ((code & 4) && m_pFTProfile->m_nPastePending) {
        m_pFTProfile->m_bChangeDirOk = status == 0 ? 1 : 0;
        m_pFTProfile->ContinuePaste();
        if (status == 0)
            return S_OK;
    }
    m_pFTProfile->Wait(FALSE, code, status, nWait);
    return S_OK;
}

// S_FALSE means there was nothing to abort. The profile treats any answer but S_OK as a refused
// cancel and takes back its aborted mark.
HRESULT CQXFTManager::AbortTransfer(const wchar_t* name, BOOL server)
{
    if (!m_bInitialized)
        return E_POINTER;
    // a name not the client's once went to the server: a Cancel of the user's copy aborted a
    // phone's upload, whose progress had come last
    if (!server)
        return m_pActiveDevice && m_pRemoteFolder ? m_pRemoteFolder->AbortTransfer() : S_FALSE;
    // the provider the server was reached through, else the one the front end set up
    CQXFTProvider* provider = m_pServerProvider ? m_pServerProvider : m_pActiveProvider;
    return provider ? provider->AbortTransfer(name ? name : L"") : S_FALSE;
}

HRESULT CQXFTManager::CancelWait()
{
    if (!m_bInitialized)
        return E_POINTER;
    // only a client request that could not start ends its wait here: never the server's, whose
    // requests come from the phone (it ended a phone's transfer when no device was active)
    const int32_t code = m_pActiveDevice && m_pRemoteFolder ? QXFTP_FileFolder : QXFTP_Device;
    // Status 1 is reported as a failure, and nWait 0 keeps it out of the connection-change branch.
    return SetCompletedEvent(code, 1, 0);
}

// With no active provider this returns S_OK and leaves address untouched, so the caller must fill
// it beforehand, as PermissionToReceive does with zeros.
HRESULT CQXFTManager::GetServerBDAddress(uint8_t* address)
{
    if (!m_pActiveProvider)
        return S_OK;
    IBtFxServer* server = nullptr;
    HRESULT hr = GetFTServer(&server);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* array = nullptr;
    hr = server->get_ServerAddress(&array);
    server->Release();
    return FAILED(hr) ? hr : TakeServerAddress(array, address);
}

HRESULT CQXFTManager::PermissionResponse(int accept)
{
    if (!m_bInitialized || !m_pActiveProvider)
        return E_POINTER;
    return m_pActiveProvider->ApproveTransfer(accept);
}

// The reference is added under the lock, so ReleaseObjects cannot drop the last one between the
// read and the AddRef. The caller releases a non-null result.
IBtFxServer* CQXFTManager::HeldServer()
{
    std::lock_guard<std::mutex> guard(m_objectLock);
    if (m_spFTServer)
        m_spFTServer->AddRef();
    return m_spFTServer;
}

// Works on the interface alone, without the manager, and does not release it.
void RefuseServerRequest(IBtFxServer* server)
{
    if (server)
        server->ApproveTransfer(0);
}

void ReadServerAddress(IBtFxServer* server, uint8_t* address)
{
    // Zeroed first, so a null server or a failed read leaves an all-zero address; that is why the
    // result below can be ignored.
    memset(address, 0, sizeof(_BD_ADDR));
    SAFEARRAY* array = nullptr;
    if (server && SUCCEEDED(server->get_ServerAddress(&array)))
        (void)TakeServerAddress(array, address);
}
