// The COM face of ObjectPush: construction, the properties, the methods that start a client
// operation or answer the server, the binding of ObexPushLib, and the events.

#include "object_push.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_helpers.h"
#include "bt_ddb_layout.h"
#include "btcoreapi/btcore_seam.h"
#include "record_intake.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace push {

namespace {

// The object that started ObexPushLib's client last: the library's callbacks carry no context.
// It is cleared when that object has stopped what it started.
std::atomic<CObjectPush*> instance{nullptr};

// ObexPushLib's ordinal 67 is imported at load time with 65 and 66, though no path calls it.
__attribute__((used)) int (*const reservedImport)(ObStore) = OBSTORE_SetExpectedLength;

// Handed to ObexPushLib at initialisation and used only by it.
uint8_t clientBlock[OBEX_CLIENT_BLOCK_SIZE];
uint8_t serverBlock[OBEX_CLIENT_BLOCK_SIZE];

// Names compared as the front end's strings are: the user's locale, case counts.
bool SameName(const std::wstring& a, const std::wstring& b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a.c_str(), int(a.size()), b.c_str(), int(b.size())) == CSTR_EQUAL;
}

} // namespace

const wchar_t* StatusName(int status)
{
    switch (status) {
    case 0: return L"Success";
    case 1: return L"Failed";
    case 2: return L"Pending";
    case 15: return L"No Connection";
    case 30: return L"Invalid Handle";
    case 31: return L"Packet Too Small";
    case 32: return L"Status Busy";
    default: return L"UNKNOWN";
    }
}

const wchar_t* AbortReasonName(uint8_t reason)
{
    switch (reason) {
    case obex::RSP_UNAUTHORIZED: return L"Unauthorized Operation";
    case obex::RSP_FORBIDDEN: return L"Operation Forbidden";
    case obex::RSP_NOT_FOUND: return L"Object Not Found";
    case obex::RSP_NOT_ACCEPTABLE: return L"Not Acceptable";
    case obex::RSP_CONFLICT: return L"Conflict";
    case OBABORT_LINK_LOST: return L"Transport Link Disconnected";
    case OBABORT_READ_WRITE: return L"Client Internal R/W Error";
    case OBABORT_USER: return L"User Aborted";
    default: return L"Other";
    }
}

const wchar_t* OperationName(uint8_t operation)
{
    switch (operation) {
    case SERVER_OP_PUT: return L"Put";
    case SERVER_OP_GET: return L"Get";
    case SERVER_OP_SETPATH: return L"Set Path";
    case SERVER_OP_CONNECT: return L"Connect";
    case SERVER_OP_DISCONNECT: return L"Disconnect";
    default: return L"Unknown";
    }
}

void (*CObjectPush::AnswerWaitSeam)(bool) = nullptr;

CObjectPush::CObjectPush() = default;

CObjectPush::~CObjectPush()
{
    CObjectPush* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

const atl::InterfaceEntry* CObjectPush::Interfaces() { return atl::EventSourceInterfaces<CObjectPush, IObjectPush>(IID_IObjectPush); }

HRESULT CObjectPush::FinalConstruct()
{
    events_ = &AddConnectionPoint(DIID__IObjectPushEvents);
    inboxPath_ = L"c:\\btinbox";
    defaultCard_ = L"mycard.vcf";
    return S_OK;
}

void CObjectPush::FinalRelease()
{
    // what was started is undone in reverse, before the library goes: the server, then the client
    if (serverRunning_) {
        // a request still waiting for its answer is let go, refused, before the server stops
        StopAnswerWait(true);
        api_.OBEX_ServerAbort(obex::RSP_UNAVAILABLE);
        int status = api_.OBEX_ServerDeinit();
        if (status != 0)
            AppDebugTraceAlt(L"PUSHOBJECT: There was an error deinitializing the OBEX Server.  Error: %ls\n",
                             StatusName(status));
        serverRunning_ = false;
    }
    if (clientStarted_) {
        api_.OBEX_ClientDeinit();
        clientStarted_ = false;
    }
    storeInitialised_ = false;
    initialised_ = false;
    // callbacks that come later find no object
    CObjectPush* self = this;
    instance.compare_exchange_strong(self, nullptr);
    if (module_)
        FreeLibrary(module_);
    module_ = nullptr;
    events_->UnadviseAll();
}

void CObjectPush::DropStore(ObStore& store, bool remove)
{
    if (!store)
        return;
    if (remove && api_.OBSTORE_Delete(&store, 1) == OBSTORE_OK)
        return;
    api_.OBSTORE_Close(&store);
    store = nullptr;
}

void CObjectPush::ObStaticClientCallback(uint8_t event)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ObStaticClientCallback(%d)\n", event);
    if (CObjectPush* self = instance.load())
        self->ObClientEvent(event);
}

void CObjectPush::ObStaticServerCallback(uint32_t event)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ObStaticServerCallback(%d)\n", int(event & 0xFF));
    if (CObjectPush* self = instance.load())
        self->ObServerEvent(uint8_t(event));
}

void CObjectPush::ProgressCB(void* context, uint32_t bytesDone, uint32_t objectLength)
{
    if (CObjectPush* self = instance.load())
        self->UpdateProgress(context != nullptr, bytesDone, objectLength);
}

void CObjectPush::UpdateProgress(bool isServer, uint32_t done, uint32_t length)
{
    std::wstring name;
    if (isServer) {
        server_.bytesDone = done;
        name = server_.objectName;
    } else {
        m_strClient.bytesDone = done;
        name = m_strClient.internalObjectName;
    }
    FireEvent(3, {atl::BstrVariant(name), atl::I4Variant(int32_t(done)), atl::I4Variant(int32_t(length)),
              atl::I4Variant(isServer ? 1 : 0)});
}

void CObjectPush::FireEvent(DISPID id, std::vector<VARIANT> args)
{
    // reached from the OBEX library's thread and from COM methods: what fails in a sink ends
    // that event, never the caller (and with it the program)
    try {
        events_->Fire(id, std::move(args));
    } catch (...) {
        AppDebugTraceAlt(L"PUSHOBJECT: event %ld could not be fired\n", long(id));
    }
}

void CObjectPush::FireReceiveRequest(const std::wstring& name, LONG request)
{
    FireEvent(1, {atl::BstrVariant(name), atl::I4Variant(int32_t(request))});
}

void CObjectPush::FireComplete(const std::wstring& name, bool server, bool failed)
{
    FireEvent(2, {atl::BstrVariant(name), atl::I4Variant(server ? 1 : 0), atl::I4Variant(failed ? 1 : 0)});
}

bool CObjectPush::InitObexDLL(LONG bClientOnly)
{
    AppDebugTraceAlt(L"PUSHOBJECT: Enter CObjectPush::InitObexDLL(%d)\n", int(bClientOnly));
    // a failed start leaves the object uninitialised; what it did start stays recorded
    initialised_ = false;
    if (!api_.OBEX_ClientInit) {
        if (!module_) {
            module_ = LoadLibraryExW(L"ObexPushLib.DLL", nullptr, 0);
            if (!module_) {
                AppDebugTraceAlt(L"PUSHOBJECT: Unable to load the ObexPushLib.DLL with error %d!  Exiting with failure!\n",
                                 int(GetLastError()));
                return false;
            }
        }
        // the first missing name stops the binding
        const char* missing = nullptr;
        ObexPushApi bound;
#define PUSH_API_BIND(name, result, params)                                                                             \
    if (!missing) {                                                                                                    \
        bound.name = reinterpret_cast<result(*) params>(reinterpret_cast<void*>(GetProcAddress(module_, #name)));      \
        if (!bound.name)                                                                                               \
            missing = #name;                                                                                           \
    }
        OBEX_PUSH_FUNCTIONS(PUSH_API_BIND)
#undef PUSH_API_BIND
        if (missing) {
            AppDebugTraceAlt(L"PUSHOBJECT: Unable to get the function address %hs with error %d!  Exiting with failure!\n",
                             missing, int(GetLastError()));
            return false;
        }
        api_ = bound;
    }
    if (!clientStarted_) {
        // the library's callbacks reach the object that started it last
        instance = this;
        int status = api_.OBEX_ClientInit(api_.OBEX_EnumTransports(), ObStaticClientCallback, clientBlock,
                                          sizeof clientBlock);
        if (status != 0) {
            AppDebugTraceAlt(L"PUSHOBJECT: There was an error initializing the OBEX Client.  Error: %ls\n",
                             StatusName(status));
            CObjectPush* self = this;
            instance.compare_exchange_strong(self, nullptr);
            return false;
        }
        clientStarted_ = true;
    }
    if (bClientOnly == 0 && !serverRunning_) {
        storeInitialised_ = false;
        StopAnswerWait(false);
        int status = api_.OBEX_ServerInit(api_.OBEX_EnumTransports(), ObStaticServerCallback, serverBlock,
                                          sizeof serverBlock);
        if (status != 0) {
            AppDebugTraceAlt(L"PUSHOBJECT: There was an error initializing the OBEX Server.  Error: %ls\n",
                             StatusName(status));
            return false;
        }
        serverRunning_ = true;
    }
    if (bClientOnly != 0 && serverRunning_) {
        // a request waiting for its answer ends, refused, before the server goes
        StopAnswerWait(true);
        api_.OBEX_ServerAbort(obex::RSP_UNAVAILABLE);
        storeInitialised_ = false;
        int status = api_.OBEX_ServerDeinit();
        if (status != 0) {
            AppDebugTraceAlt(L"PUSHOBJECT: There was an error initializing the OBEX Server.  Error: %ls\n",
                             StatusName(status));
            return false;
        }
        serverRunning_ = false;
    }
    if (!storeInitialised_) {
        if (api_.OBSTORE_Init() == 0) {
            AppDebugTraceAlt(L"PUSHOBJECT: Unable to initialize the object store.\n");
            return false;
        }
        storeInitialised_ = true;
    }
    initialised_ = true;
    AppDebugTraceAlt(L"PUSHOBJECT: Exit CObjectPush::InitObexDLL(%d)\n", int(bClientOnly));
    return true;
}

STDMETHODIMP CObjectPush::Initialize(LONG bClientOnly)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::Initialize(%d)\n", int(bClientOnly));
    return InitObexDLL(bClientOnly) ? S_OK : E_FAIL;
}

STDMETHODIMP CObjectPush::get_BTInboxPath(BSTR* pVal)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::get_BTInboxPath()\n");
    if (!pVal)
        return E_POINTER;
    *pVal = SysAllocStringLen(inboxPath_.data(), UINT(inboxPath_.size()));
    return S_OK;
}

STDMETHODIMP CObjectPush::put_BTInboxPath(BSTR newVal)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::put_BTInboxPath()\n");
    if (!initialised_)
        return E_FAIL;
    inboxPath_ = atl::TextOf(newVal);
    api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
    return S_OK;
}

STDMETHODIMP CObjectPush::get_DefaultvCard(BSTR* pVal)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::get_DefaultvCard()\n");
    if (!pVal)
        return E_POINTER;
    *pVal = SysAllocStringLen(defaultCard_.data(), UINT(defaultCard_.size()));
    return S_OK;
}

STDMETHODIMP CObjectPush::put_DefaultvCard(BSTR newVal)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::put_DefaultvCard()\n");
    if (!initialised_)
        return E_FAIL;
    defaultCard_ = atl::TextOf(newVal);
    api_.OBSTORE_SetDefaultvCard(defaultCard_.c_str());
    return S_OK;
}

HRESULT CObjectPush::DeviceHandleFromBdAddr(SAFEARRAY* BDAddr)
{
    deviceHandle_ = uint32_t(-1);
    std::vector<uint8_t> address;
    HRESULT hr = atl::BytesFromSafeArray(BDAddr, address);
    if (FAILED(hr))
        return hr;
    // fewer than six bytes name no device
    if (address.size() < 6)
        return E_INVALIDARG;
    std::copy(address.begin(), address.begin() + 6, deviceAddress_);
    uint32_t handle = 0;
    uint16_t status = ftp::AddDevice(deviceAddress_, 0, &handle);
    if (status != 0 && status != DDB_ALREADY_KNOWN)
        return E_FAIL;
    deviceHandle_ = handle;
    return S_OK;
}

HRESULT CObjectPush::StartClientOperation(SAFEARRAY** BDAddr, BSTR ObjectName, int32_t kind, LONG tempFile, bool pullOnly,
                                          const wchar_t* trace)
{
    if (!initialised_)
        return E_FAIL;
    if (!BDAddr || !*BDAddr)
        return E_INVALIDARG;
    {
        // one client operation at a time: a second one would take the running one's record
        std::lock_guard<std::recursive_mutex> guard(m_strClient.lock);
        if (m_strClient.state != CLIENT_IDLE)
            return E_ACCESSDENIED;
        m_strClient.state = CLIENT_TP_CONNECTING;
        m_strClient.kind = kind;
        const std::wstring asked = atl::TextOf(ObjectName);
        m_strClient.askedName = asked;
        m_strClient.objectName = asked;
        m_strClient.abortRequested = false;
    }
    tempFile_ = tempFile;
    pullOnly_ = pullOnly;
    m_strClient.bytesDone = 0;
    m_strClient.hasLength = m_strClient.nameRefused = m_strClient.nameArrived = false;
    auto release = [this] {
        std::lock_guard<std::recursive_mutex> guard(m_strClient.lock);
        m_strClient.state = CLIENT_IDLE;
        m_strClient.kind = OP_KIND_NONE;
        m_strClient.objectName.clear();
        m_strClient.askedName.clear();
    };
    HRESULT hr = DeviceHandleFromBdAddr(*BDAddr);
    if (FAILED(hr)) {
        release();
        return hr;
    }
    int status = api_.OBEX_ClientTpConnect(deviceHandle_);
    if (status == OB_STATUS_SUCCESS)
        ObClientEvent(OBCE_TP_CONNECTED);
    AppDebugTraceAlt(trace, StatusName(status));
    if (status != OB_STATUS_SUCCESS && status != OB_STATUS_PENDING) {
        // refused at once: no event follows, and the client is free for the next operation
        release();
        return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CObjectPush::PutObject(SAFEARRAY** BDAddr, BSTR ObjectName, LONG bTempFile)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::PutObject()\n");
    return StartClientOperation(BDAddr, ObjectName, OP_KIND_PUSH, bTempFile, pullOnly_,
                                L"PUSHOBJECT: Client: Transport Layer Connect Returned %ls\n");
}

STDMETHODIMP CObjectPush::GetvCard(SAFEARRAY** BDAddr, BSTR ObjectName)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::GetvCard()\n");
    return StartClientOperation(BDAddr, ObjectName, OP_KIND_CARD, tempFile_, true,
                                L"PUSHOBJECT: Client Transport Layer Connect Returned %ls.");
}

STDMETHODIMP CObjectPush::DovCardExchange(SAFEARRAY** BDAddr, BSTR ObjectName)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::DovCardExchange()\n");
    return StartClientOperation(BDAddr, ObjectName, OP_KIND_CARD, tempFile_, false,
                                L"PUSHOBJECT: Client Transport Layer Connect Returned %ls.");
}

STDMETHODIMP CObjectPush::AbortTransfer(BSTR ObjectName)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::AbortTransfer()\n");
    if (!initialised_)
        return E_FAIL;
    const std::wstring name = atl::TextOf(ObjectName);
    // the cancel is the client operation's, the one the front end's device started: its name as
    // asked or as it goes. A client with no operation whose end is still to be told does
    // nothing (S_FALSE), and an incoming object is never the cancel's, whatever its name.
    {
        std::lock_guard<std::recursive_mutex> guard(m_strClient.lock);
        if (!m_strClient.Reporting()) {
            AppDebugTraceAlt(L"PUSHOBJECT: Client Abort with no client operation running: nothing to do.\n");
            return S_FALSE;
        }
        if (!SameName(name, m_strClient.askedName) && !SameName(name, m_strClient.objectName) &&
            !SameName(name, m_strClient.internalObjectName))
            return E_INVALIDARG;
        m_strClient.abortRequested = true;
    }
    api_.OBEX_ClientAbort();
    api_.OBEX_ClientTpDisconnect(1);
    AppDebugTraceAlt(L"PUSHOBJECT: Client Abort requested.\n");
    return S_OK;
}

STDMETHODIMP CObjectPush::get_ServerAddress(SAFEARRAY** ppAddr)
{
    if (!ppAddr)
        return E_POINTER;
    if (!initialised_)
        return E_FAIL;
    uint8_t scratch[8] = {};
    const uint8_t* address = api_.OBEX_ServerGetBdAddr(scratch);
    if (!address)
        address = scratch;
    return atl::SafeArrayFromBytes(std::vector<uint8_t>(address, address + 6), ppAddr);
}

} // namespace push
