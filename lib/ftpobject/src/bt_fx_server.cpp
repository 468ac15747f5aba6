// The COM face of BtFxServer: construction, the shares, start and stop, abort and approval,
// the server address, and the events.

#include "bt_fx_server.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_helpers.h"
#include "ftpobject_resource.h"
#include "seams/prompt.h"
#include "store_folder.h"
#include "transfer_temp_folder.h"

#include <atomic>
#include <cstring>

namespace ftp {

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(FTShareFolderInfo) == 12, "FTShareFolderInfo is two BSTRs and a long");
#endif

namespace {

std::atomic<CBtFxServer*> currentServer{nullptr};


std::wstring LoadServerText(UINT id)
{
    wchar_t text[101] = {};
    LoadStringW(atl::Module::Instance().Handle(), id, text, 101);
    return text;
}

bool IsDirectory(const std::wstring& path, DWORD& error)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

const atl::InterfaceEntry* CBtFxServer::Interfaces()
{
    static const atl::InterfaceEntry entries[] = {
        {&IID_IBtFxServer, atl::CastTo<CBtFxServer, IBtFxServer>},
        {&IID_IDispatch, atl::CastTo<CBtFxServer, IBtFxServer>},
        {&IID_ISupportErrorInfo, atl::CastTo<CBtFxServer, ISupportErrorInfo>},
        {&IID_IConnectionPointContainer, atl::CastTo<CBtFxServer, IConnectionPointContainer>},
        {&IID_IBtFxServerRequests, atl::CastTo<CBtFxServer, IBtFxServerRequests>},
        {nullptr, nullptr}};
    return entries;
}

HRESULT CBtFxServer::FinalConstruct()
{
    events_ = &AddConnectionPoint(DIID__IBtFxServerEvents);
    if (FAILED(GetTransferTempFolder(m_bstrTempDirectory)))
        m_bstrTempDirectory.clear();
    ResetConnection();
    m_ucState = BTFX_SERVER_STOPPED;
    m_hCallbackMutex = CreateMutexW(nullptr, FALSE, nullptr);
    return m_hCallbackMutex ? S_OK : E_OUTOFMEMORY;
}

void CBtFxServer::FinalRelease()
{
    // What this object started is undone in reverse: the library's server, if it is still
    // this object's (another object may have started it since), then the road its callbacks
    // took here. The library's deinit returns once no callback runs any more.
    if (serverStarted_ && lib_ && currentServer.load() == this) {
        // also when the start failed after the library's server came up
        if (serverUp_)
            lib_->ServerDeinit();
        CBtFxServer* self = this;
        currentServer.compare_exchange_strong(self, nullptr);
    }
    // an answer holds the object until it is over and the library no longer calls here, so the
    // mutex is free; a wait past the bound means a holder that never lets go: it is left to it
    if (TakeCallbackMutex()) {
        ReleaseMutex(m_hCallbackMutex);
        CloseHandle(m_hCallbackMutex);
    } else {
        AppDebugTraceAlt(L"BTFX: the server went while its callback mutex was still held\n");
    }
    shares_.Clear();
    events_->UnadviseAll();
}

bool CBtFxServer::TakeCallbackMutex()
{
    const DWORD waited = WaitForSingleObject(m_hCallbackMutex, callbackWaitMs);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

bool CBtFxServer::Hold()
{
    if (!TakeCallbackMutex())
        return false;
    holder_ = GetCurrentThreadId();
    ++holdDepth_;
    return true;
}

void CBtFxServer::Let()
{
    if (--holdDepth_ > 0) {
        ReleaseMutex(m_hCallbackMutex);
        return;
    }
    holder_ = 0;
    ReleaseMutex(m_hCallbackMutex);
    // the host hears what happened only once the mutex is free: its handler may wait for
    // another thread that needs it, or ask the user
    Drain();
}

void CBtFxServer::ObServerCallback(uint32_t event)
{
    if (CBtFxServer* server = currentServer.load())
        server->ServerCallback(event);
}

void CBtFxServer::ProgressCallback(void*, uint32_t bytesDone, uint32_t objectLength)
{
    // told on whichever thread moves the body: the report takes its place among the engine's
    // events under the mutex, or goes unheard when the engine stayed busy past the bound
    CBtFxServer* server = currentServer.load();
    if (!server || !server->Hold())
        return;
    server->FireProgress(server->m_bstrCurrentObject, server->m_ucCurrentTxType, int32_t(bytesDone),
                         int32_t(objectLength));
    server->Let();
}

void CBtFxServer::Raise(Event event)
{
    // the host asks for the peer of a request and of a new connection inside the event
    if ((event.id == 1 || event.id == 4) && lib_) {
        uint8_t scratch[16] = {};
        if (const uint8_t* peer = lib_->ServerGetBdAddr(scratch))
            std::memcpy(event.peer, peer, 6);
    }
    std::lock_guard<std::mutex> guard(eventLock_);
    queued_.push_back(std::move(event));
}

void CBtFxServer::Drain()
{
    std::unique_lock<std::mutex> guard(eventLock_);
    if (draining_)
        return;
    draining_ = true;
    while (!queued_.empty()) {
        Event event = std::move(queued_.front());
        queued_.pop_front();
        std::memcpy(deliveredPeer_, event.peer, 6);
        delivering_ = true;
        guard.unlock();
        Deliver(event);
        guard.lock();
        delivering_ = false;
    }
    draining_ = false;
}

void CBtFxServer::Deliver(const Event& event)
{
    // reached from COM methods and the library's thread: nothing thrown here leaves them
    try {
        DeliverNow(event);
    } catch (...) {
        AppDebugTraceAlt(L"BTFX: event %ld could not be fired\n", long(event.id));
    }
}

void CBtFxServer::DeliverNow(const Event& event)
{
    switch (event.id) {
    case 1: {
        long type = event.type;
        FireRequest(event.name, &type);
        break;
    }
    case 2:
        events_->Fire(2, {atl::BstrVariant(event.name), atl::I4Variant(event.type), atl::I4Variant(event.done),
                          atl::I4Variant(event.total)});
        break;
    case 3: events_->Fire(3, {atl::BstrVariant(event.name), atl::I4Variant(event.type)}); break;
    case 4: events_->Fire(4, {atl::I4Variant(event.type)}); break;
    default: break;
    }
}

void CBtFxServer::FireRequest(const std::wstring& name, long* txType)
{
    VARIANT type;
    VariantInit(&type);
    type.vt = VT_BYREF | VT_I4;
    type.plVal = txType;
    events_->Fire(1, {atl::BstrVariant(name), type});
}

void CBtFxServer::FireProgress(const std::wstring& name, int32_t txType, int32_t done, int32_t total)
{
    Raise({2, name, txType, done, total});
}

void CBtFxServer::FireComplete(const std::wstring& name, int32_t txType) { Raise({3, name, txType}); }

void CBtFxServer::FireConnectionStatus(int32_t status) { Raise({4, std::wstring(), status}); }

STDMETHODIMP CBtFxServer::ShareFolder(BSTR folderPath, BSTR displayName, long propertyFlags, long* pShareHandle)
{
    std::wstring path = atl::TextOf(folderPath);
    AppDebugTraceAlt(L"BTFX: ShareFolder - Path: %ls \n", path.c_str());
    DWORD error = 0;
    if (!IsDirectory(path, error)) {
        AppDebugTraceAlt(L"BTFX: Invalid path: %ls  (last error=%lu)\n", path.c_str(), (unsigned long)error);
        return E_INVALIDARG;
    }
    int32_t handle = 0;
    switch (shares_.Add(path, atl::TextOf(displayName), int32_t(propertyFlags), handle)) {
    case ShareTable::AddResult::Conflict: return E_INVALIDARG;
    case ShareTable::AddResult::Full: return E_OUTOFMEMORY;
    case ShareTable::AddResult::Added: break;
    }
    if (pShareHandle)
        *pShareHandle = handle;
    return S_OK;
}

STDMETHODIMP CBtFxServer::RemoveShare(long shareHandle)
{
    AppDebugTraceAlt(L"BTFX: RemoveShare: %li \n", shareHandle);
    if (!shares_.Remove(int32_t(shareHandle))) {
        AppDebugTraceAlt(L"BTFX: RemoveShare - E_INVALIDARG\n");
        return E_INVALIDARG;
    }
    return S_OK;
}

STDMETHODIMP CBtFxServer::GetFirstSharedFolder(long* pShareHandle)
{
    if (pShareHandle)
        *pShareHandle = shares_.First();
    return S_OK;
}

STDMETHODIMP CBtFxServer::GetNextSharedFolder(long* pShareHandle)
{
    if (!pShareHandle)
        return E_INVALIDARG;
    std::optional<int32_t> next = shares_.Next(int32_t(*pShareHandle));
    if (!next)
        return E_INVALIDARG;
    *pShareHandle = *next;
    return S_OK;
}

STDMETHODIMP CBtFxServer::GetSharedFolderInfo(long shareHandle, FTShareFolderInfo* pShareInfo)
{
    std::optional<ShareRecord> share = shares_.Get(int32_t(shareHandle));
    if (!share || !pShareInfo) {
        AppDebugTraceAlt(L"BTFX: GetSharedFolderInfo - E_INVALIDARG\n");
        return E_INVALIDARG;
    }
    pShareInfo->directoryPath = SysAllocStringLen(share->path.data(), UINT(share->path.size()));
    pShareInfo->displayName = SysAllocStringLen(share->name.data(), UINT(share->name.size()));
    if (!pShareInfo->directoryPath || !pShareInfo->displayName) {
        SysFreeString(pShareInfo->directoryPath);
        SysFreeString(pShareInfo->displayName);
        pShareInfo->directoryPath = pShareInfo->displayName = nullptr;
        return E_OUTOFMEMORY;
    }
    pShareInfo->propertyFlags = share->flags;
    return S_OK;
}

STDMETHODIMP CBtFxServer::SetSharedFolderInfo(long shareHandle, BSTR folderPath, BSTR displayName, long propertyFlags)
{
    if (!shares_.Get(int32_t(shareHandle)))
        return E_INVALIDARG;
    std::wstring path = atl::TextOf(folderPath);
    DWORD error = 0;
    if (!IsDirectory(path, error)) {
        AppDebugTraceAlt(L"BTFX: Invalid path: %ls  (last error=%lu)\n", path.c_str(), (unsigned long)error);
        return E_INVALIDARG;
    }
    return shares_.Set(int32_t(shareHandle), ShareRecord{path, atl::TextOf(displayName), int32_t(propertyFlags)})
               ? S_OK
               : E_INVALIDARG;
}

STDMETHODIMP CBtFxServer::StartServer()
{
    AppDebugTraceAlt(L"BTFX: StartServer\n");
    if (m_ucState == BTFX_SERVER_STOPPED) {
        if (!ObexFileLibraryFound()) {
            std::wstring text = LoadServerText(IDS_NO_OBEX_LIBRARY), caption = LoadServerText(IDS_HINT);
            seams::PromptMessageBox(GetForegroundWindow(), text.c_str(), caption.c_str(), MB_TOPMOST | MB_ICONWARNING);
            AppDebugTraceAlt(L"BTFX: Missing ObexFileLib.dll.\n");
            return E_ABORT;
        }
        lib_ = BindObexFile();
        if (!lib_)
            return E_FAIL;
        // the library's server is this object's from its start: its first callbacks come here
        CBtFxServer* previous = currentServer.exchange(this);
        if (lib_->ServerInit(lib_->EnumTransports(), ObServerCallback, serverBlock_, OBEX_SERVER_BLOCK_SIZE) != 0) {
            CBtFxServer* self = this;
            currentServer.compare_exchange_strong(self, previous);
            AppDebugTraceAlt(L"BTFX: Error initializing the OBEX Server: %ls\n", L"Unknown");
            return E_FAIL;
        }
        serverStarted_ = serverUp_ = true;
        if (lib_->ServerRegisterTarget(obex::kFolderBrowsingUuid, sizeof obex::kFolderBrowsingUuid) != 0) {
            AppDebugTraceAlt(L"BTFX: Error registering FT target: %ls\n", L"Unknown");
            return E_FAIL;
        }
        m_ucState = BTFX_SERVER_STARTED;
    }
    if (m_bstrCurrentDirectory.empty()) {
        if (FAILED(GetTransferTempFolder(m_bstrCurrentDirectory))) {
            wchar_t windows[MAX_PATH] = {};
            GetWindowsDirectoryW(windows, MAX_PATH);
            m_bstrCurrentDirectory = std::wstring(windows) + L"\\BtFxTemp";
        }
        SetStoreFolder(lib_, m_bstrCurrentDirectory);
        AppDebugTraceAlt(L"BTFX: CBtFxServer::StartServer(0): OBSTORE_SetLocalDir(%ls)\n", m_bstrCurrentDirectory.c_str());
    }
    if (!m_bstrCurrentDirectory.empty()) {
        SetStoreFolder(lib_, m_bstrCurrentDirectory);
        AppDebugTraceAlt(L"BTFX: CBtFxServer::StartServer(1): OBSTORE_SetLocalDir(%ls)\n", m_bstrCurrentDirectory.c_str());
    }
    return S_OK;
}

STDMETHODIMP CBtFxServer::StopServer()
{
    AppDebugTraceAlt(L"BTFX: StopServer\n");
    if (m_ucState == BTFX_SERVER_STOPPED || !lib_)
        return S_OK;
    // a folder question open now belongs to a request that ends here
    ++requestEra_;
    if (m_ucState > BTFX_SERVER_STARTED)
        lib_->ServerAbort(obex::RSP_UNAVAILABLE);
    if (lib_->ServerDeinit() == 0) {
        m_ucState = BTFX_SERVER_STOPPED;
        serverUp_ = false;
    }
    else
        AppDebugTraceAlt(L"BTFX: OBEX_ServerDeinit failed: %ls\n", L"Unknown");
    if (lib_->ServerDeregisterTarget(obex::kFolderBrowsingUuid, sizeof obex::kFolderBrowsingUuid) != 0)
        AppDebugTraceAlt(L"BTFX: OBEX_ServerDeregisterTarget failed: %ls\n", L"Unknown");
    return S_OK;
}

STDMETHODIMP CBtFxServer::AbortTransfer()
{
    if (m_ucState != BTFX_SERVER_TX || !lib_)
        return E_ACCESSDENIED;
    lib_->ServerAbort(obex::RSP_CONFLICT);
    AppDebugTraceAlt(L"BTFX: Server Abort requested.\n");
    return S_OK;
}

STDMETHODIMP CBtFxServer::ApproveTransfer(long approve) { return Answer(0, approve); }

STDMETHODIMP CBtFxServer::PendingRequest(long* request)
{
    if (!request)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(pendingLock_);
    *request = pendingRequest_;
    return S_OK;
}

STDMETHODIMP CBtFxServer::AnswerFor(long request, long* previous)
{
    std::lock_guard<std::mutex> guard(pendingLock_);
    if (previous)
        *previous = answerFor_;
    answerFor_ = request;
    return S_OK;
}

STDMETHODIMP CBtFxServer::AnswerRequest(long request, long approve)
{
    // 0 names no request here: ApproveTransfer is the road that answers whichever waits
    return request ? Answer(request, approve) : E_INVALIDARG;
}

long CBtFxServer::MarkPending()
{
    std::lock_guard<std::mutex> guard(pendingLock_);
    if (++lastRequest_ <= 0)
        lastRequest_ = 1;
    pendingRequest_ = lastRequest_;
    return pendingRequest_;
}

// Whether `request` (0: the one AnswerFor names, else whichever waits) still waits for its
// answer; pendingLock_ is held.
bool CBtFxServer::WaitsLocked(long request) const
{
    long wanted = request ? request : answerFor_;
    return pendingRequest_ != 0 && (wanted == 0 || wanted == pendingRequest_);
}

bool CBtFxServer::StillWaits(long request)
{
    std::lock_guard<std::mutex> guard(pendingLock_);
    return WaitsLocked(request);
}

HRESULT CBtFxServer::Answer(long request, long approve)
{
    // the events the step fires may let the object's last reference go: it stays until the
    // step is over and the mutex let go, so its final release never waits for this answer
    IBtFxServer* self = this;
    self->AddRef();
    const HRESULT hr = AnswerHeld(request, approve);
    self->Release();
    return hr;
}

HRESULT CBtFxServer::AnswerHeld(long request, long approve)
{
    // The answer is taken and its step planned under the callback mutex, so an abort or a drop
    // on the library's thread cannot close the store while it is planned; the step itself is
    // done with the mutex let go: the library takes its session lock there, and its thread
    // holds that lock while it waits for the mutex. An abort can still come between the
    // step's check that its request goes on (CarryOut) and the library taking its session:
    // the library then finds no request waiting and the step does nothing, unless the device
    // has already sent its next request, which such a late step would answer. The wait has a bound: a holder stuck elsewhere lets
    // the answer fail rather than stop this thread. An answer to a request that no longer
    // waits does nothing, and so it never waits for the mutex either.
    if (!StillWaits(request)) {
        AppDebugTraceAlt(L"BTFX: an answer to request %ld, which no longer waits, does nothing\n", request);
        return S_OK;
    }
    if (!Hold()) {
        AppDebugTraceAlt(L"BTFX: the answer to request %ld could not be carried out: the server stayed busy\n", request);
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    HRESULT hr = S_OK;
    AnswerStep step;
    try {
        bool taken = false;
        {
            // only the request the answer was given for takes it, once
            std::lock_guard<std::mutex> guard(pendingLock_);
            if (WaitsLocked(request)) {
                pendingRequest_ = 0;
                m_bApproved = int32_t(approve);
                taken = true;
            }
        }
        if (taken)
            step = PlanAnswer();
        else
            AppDebugTraceAlt(L"BTFX: an answer to request %ld, which no longer waits, does nothing\n", request);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    Let();
    try {
        CarryOut(step);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    return hr;
}

STDMETHODIMP CBtFxServer::get_ConnectionTimeout(long* pVal)
{
    if (pVal)
        *pVal = connectionTimeout_;
    return S_OK;
}

STDMETHODIMP CBtFxServer::put_ConnectionTimeout(long) { return S_OK; }

STDMETHODIMP CBtFxServer::get_ServerAddress(SAFEARRAY** ppAddr)
{
    if (!ppAddr)
        return E_POINTER;
    const ObexFileApi* lib = lib_ ? lib_ : (ObexFileLibraryFound() ? BindObexFile() : nullptr);
    uint8_t scratch[16] = {};
    // inside an event: the peer it came from, not one that connected since. The host's handler
    // may ask from another thread than the one delivering (a call marshalled back to this
    // object's apartment), and events are delivered one at a time: while one is, it is its peer.
    {
        std::lock_guard<std::mutex> guard(eventLock_);
        if (delivering_)
            return atl::SafeArrayFromBytes(std::vector<uint8_t>(deliveredPeer_, deliveredPeer_ + 6), ppAddr);
    }
    const uint8_t* address = lib ? lib->ServerGetBdAddr(scratch) : scratch;
    return atl::SafeArrayFromBytes(std::vector<uint8_t>(address, address + 6), ppAddr);
}

} // namespace ftp
