// The COM face of BtFxClient: construction, connection, abort, the transfer directory, the
// listing access, and the events.

#include "bt_fx_client.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_helpers.h"
#include "bt_ddb_layout.h"
#include "btcoreapi/btcore_seam.h"
#include "ftpobject_resource.h"
#include "seams/prompt.h"
#include "store_folder.h"
#include "transfer_temp_folder.h"

#include <atomic>
#include <utility>

namespace ftp {

namespace {

std::atomic<CBtFxClient*> currentClient{nullptr};

std::wstring LoadText(UINT id)
{
    wchar_t text[101] = {};
    LoadStringW(atl::Module::Instance().Handle(), id, text, 101);
    return text;
}

bool IsDirectory(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

const atl::InterfaceEntry* CBtFxClient::Interfaces() { return atl::EventSourceInterfaces<CBtFxClient, IBtFxClient>(IID_IBtFxClient); }

HRESULT CBtFxClient::FinalConstruct()
{
    events_ = &AddConnectionPoint(DIID__IBtFxClientEvents);
    if (FAILED(GetTransferTempFolder(tempFolder_)))
        tempFolder_.clear();
    return S_OK;
}

void CBtFxClient::FinalRelease()
{
    // What this object started is undone in reverse: the library's client, if it is still
    // this object's (another object may have started it since), then the road its callbacks
    // took here. The library waits for a running callback before its client ends.
    if (clientStarted_ && lib_ && currentClient.load() == this) {
        lib_->ClientDeinit();
        CBtFxClient* self = this;
        currentClient.compare_exchange_strong(self, nullptr);
    }
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        fileList_.clear();
        hasCursor_ = false;
        queue_.clear();
    }
    events_->UnadviseAll();
}

void CBtFxClient::ObClientCallback(uint8_t event)
{
    if (CBtFxClient* client = currentClient.load())
        client->OnEvent(event);
}

void CBtFxClient::OnStoreProgress(void*, uint32_t bytesComplete, uint32_t objectLength)
{
    if (CBtFxClient* client = currentClient.load())
        client->Progress(bytesComplete, objectLength);
}

void CBtFxClient::FireProgress(const std::wstring& name, int32_t txType, int32_t done, int32_t total)
{
    events_->Fire(1, {atl::BstrVariant(name), atl::I4Variant(txType), atl::I4Variant(done), atl::I4Variant(total)});
}

void CBtFxClient::FireComplete(const std::wstring& name, int32_t txType, int32_t status)
{
    AppDebugTraceAlt(L"BTFX: FtpObjectComplete %ls %d %d\n", name.c_str(), txType, status);
    events_->Fire(2, {atl::BstrVariant(name), atl::I4Variant(txType), atl::I4Variant(status)});
}

void CBtFxClient::FireConnectionStatus(int32_t status) { events_->Fire(3, {atl::I4Variant(status)}); }

bool CBtFxClient::LibraryMissing()
{
    if (m_ucState != BTFX_STATE_NEW || ObexFileLibraryFound())
        return false;
    std::wstring text = LoadText(IDS_NO_OBEX_LIBRARY), caption = LoadText(IDS_HINT);
    seams::PromptMessageBox(GetForegroundWindow(), text.c_str(), caption.c_str(), MB_ICONWARNING | MB_OK | MB_TOPMOST);
    return true;
}

HRESULT CBtFxClient::DeviceHandleFromBdAddr(const std::vector<uint8_t>& address)
{
    std::copy(address.begin(), address.begin() + 6, deviceAddress_);
    uint32_t handle = 0;
    uint16_t status = AddDevice(deviceAddress_, 0, &handle);
    if (status != 0 && status != DDB_ALREADY_KNOWN)
        return E_FAIL;
    deviceHandle_ = handle;
    return S_OK;
}

bool CBtFxClient::RefuseSecondConnection()
{
    bool endsOld = false;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        const uint8_t state = m_ucState;
        if (state == BTFX_STATE_NEW || state == BTFX_STATE_DISCONNECTED)
            return false;
        // a connection still coming up, or going down by the phone's answer, is ended here; one
        // whose transport's end was asked already (or an abort's) owes only that end's event
        if (state == BTFX_STATE_TPCONNECTING || state == BTFX_STATE_OBEXCONNECTING ||
            state == BTFX_STATE_OBEXDISCONNECTING) {
            m_ucState = BTFX_STATE_TPDISCONNECTING;
            endsOld = true;
        }
    }
    if (endsOld)
        EndTransport(0);
    return true;
}

STDMETHODIMP CBtFxClient::Connect(SAFEARRAY** BDAddr)
{
    std::vector<uint8_t> address;
    // fewer than six bytes cannot name a device
    if (!BDAddr || FAILED(atl::BytesFromSafeArray(*BDAddr, address)) || address.size() < 6)
        return E_INVALIDARG;
    // One connection per engine: one up, coming up or going down is never overwritten (its late
    // answers would be taken for the new one's); the caller may connect once its end is told.
    if (RefuseSecondConnection())
        return E_ACCESSDENIED;
    abortRequest_ = false;
    setPathFlags_ = obex::SETPATH_NO_CREATE;
    HRESULT hr = DeviceHandleFromBdAddr(address);
    if (FAILED(hr))
        return hr;
    if (m_ucState == BTFX_STATE_NEW) {
        if (LibraryMissing())
            return E_ABORT;
        lib_ = BindObexFile();
        if (!lib_ || lib_->ClientInit(lib_->EnumTransports(), ObClientCallback, clientBlock_, sizeof clientBlock_) != 0)
            return E_FAIL;
        // the library's client is this object's now: its callbacks come here
        clientStarted_ = true;
        currentClient = this;
    }
    {
        // a new connection starts from an empty queue: nothing of the last one runs on it
        std::lock_guard<std::mutex> guard(engineLock_);
        if (m_ucState != BTFX_STATE_NEW && m_ucState != BTFX_STATE_DISCONNECTED)
            return E_ACCESSDENIED;
        queue_.clear();
        m_ucState = BTFX_STATE_TPCONNECTING;
        // the transport ends asked for the last connection come first: the library ends the
        // link it holds, so one that came after this link was made would end it
        connectWaits_ = transportEndsOwed_ > 0;
        if (connectWaits_)
            return S_OK;
    }
    return StartTransport() ? S_OK : E_FAIL;
}

STDMETHODIMP CBtFxClient::Disconnect()
{
    abortRequest_ = false;
    if (!lib_)
        return E_FAIL;
    bool fromIdle = false;
    {
        // claimed under the lock the request loop claims an idle engine under
        std::lock_guard<std::mutex> guard(engineLock_);
        fromIdle = m_ucState == BTFX_STATE_IDLE;
        // before the request: its answer comes on the library's thread and may come first
        if (fromIdle)
            m_ucState = BTFX_STATE_OBEXDISCONNECTING;
    }
    if (fromIdle) {
        if (lib_->ClientSendRequest(OBREQ_DISCONNECT, 0) != OB_STATUS_PENDING) {
            SetState(BTFX_STATE_IDLE);
            return E_FAIL;
        }
        return S_OK;
    }
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        // the transport's end is asked already: its one event ends the connection
        if (m_ucState == BTFX_STATE_TPDISCONNECTING)
            return S_OK;
        // a connection still coming up ends here: its late answer starts nothing
        if (m_ucState == BTFX_STATE_TPCONNECTING || m_ucState == BTFX_STATE_OBEXCONNECTING)
            m_ucState = BTFX_STATE_TPDISCONNECTING;
    }
    return EndTransport(0) == OB_STATUS_PENDING ? S_OK : E_FAIL;
}

STDMETHODIMP CBtFxClient::AbortTransfer()
{
    ObStore store = nullptr;
    {
        // decided under the lock the library's thread takes a step's store, and steps are
        // added and the engine goes idle under: the answer says what the cancel will do
        std::lock_guard<std::mutex> guard(engineLock_);
        // nothing runs (the link is down or on its way down): the cancel is dropped here and
        // ends nothing, not the next step nor the next connection
        const uint8_t state = m_ucState;
        if (state == BTFX_STATE_IDLE || state == BTFX_STATE_NEW || state == BTFX_STATE_DISCONNECTED ||
            state == BTFX_STATE_OBEXDISCONNECTING || state == BTFX_STATE_TPDISCONNECTING)
            return E_ACCESSDENIED;
        // The running step has its end (the library's thread took its store: what it received
        // is committed, or it was refused; or it is between two steps) and no step waits: the
        // cancel comes too late, is dropped, and the step is told as it ended.
        const bool stepEnded =
            (m_ucState == BTFX_STATE_BUSY && stepPhase_ == StepPhase::Ended) || m_ucState == BTFX_STATE_COMPLETING;
        if (stepEnded && queue_.empty())
            return E_ACCESSDENIED;
        // Otherwise the cancel is under way (S_OK): a running step holding its store is ended
        // here; one that has its end, while another step waits, and the connection's own
        // exchanges leave it to the next library event, which fails its step and ends the link.
        abortRequest_ = true;
        setPathFlags_ = obex::SETPATH_NO_CREATE;
        // a step made ready but whose request has not gone sees the cancel before it sends; one
        // whose request is being handed over keeps its store, and the request's first event
        // ends it
        if (m_ucState != BTFX_STATE_BUSY || stepPhase_ != StepPhase::Sent || !m_poObStore)
            return S_OK;
        // taken from the engine: the library's thread, completing the step at the same time,
        // finds none to commit or close, and leaves the step's end to this abort
        store = std::exchange(m_poObStore, nullptr);
        m_ucState = BTFX_STATE_ABORTING;
        // the link's end asked below is counted now, before its end may let a connect in
        ++transportEndsOwed_;
    }
    // what was received goes, uncommitted
    if (m_ucCurrentTxType == TXTYPE_GETFILE) {
        UseFolder(transferDirectory_);
        if (lib_->StoreDelete(&store, 1) != OBSTORE_OK && store)
            lib_->StoreClose(&store);
    } else {
        lib_->StoreClose(&store);
    }
    lib_->ClientAbort();
    AskTransportEnd(1);
    return S_OK;
}

STDMETHODIMP CBtFxClient::get_TransferDirectory(BSTR* pVal)
{
    if (!pVal)
        return E_POINTER;
    *pVal = transferDirectory_.empty() ? nullptr : SysAllocString(transferDirectory_.c_str());
    return S_OK;
}

STDMETHODIMP CBtFxClient::put_TransferDirectory(BSTR newVal)
{
    std::wstring path = atl::TextOf(newVal).substr(0, MAX_PATH - 1);
    // a drive root keeps its backslash
    if (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    if (path.empty() || !IsDirectory(path))
        return E_INVALIDARG;
    if (m_ucState > BTFX_STATE_IDLE)
        return E_ACCESSDENIED;
    transferDirectory_ = path;
    if (m_ucState == BTFX_STATE_NEW) {
        if (LibraryMissing())
            return E_ABORT;
        lib_ = BindObexFile();
        if (!lib_)
            return E_ABORT;
    }
    UseFolder(transferDirectory_);
    return S_OK;
}

STDMETHODIMP CBtFxClient::GetFirstFileInfo(FTFileInfo* pFileInfo)
{
    if (!IsConnected())
        return E_FAIL;
    if (!pFileInfo)
        return E_POINTER;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        cursor_ = fileList_.begin();
        hasCursor_ = true;
    }
    return GetNextFileInfo(pFileInfo);
}

STDMETHODIMP CBtFxClient::GetNextFileInfo(FTFileInfo* pFileInfo)
{
    if (!IsConnected())
        return E_FAIL;
    if (!pFileInfo)
        return E_POINTER;
    // the listing may be refilled on the library's thread meanwhile: that ends the cursor
    std::lock_guard<std::mutex> guard(engineLock_);
    if (!hasCursor_ || cursor_ == fileList_.end())
        return E_HANDLE;
    const FileInfo& e = *cursor_++;
    pFileInfo->displayName = SysAllocString(e.displayName.c_str());
    pFileInfo->attribs = e.attribs;
    pFileInfo->date = e.date;
    pFileInfo->time = e.time;
    pFileInfo->size = e.size;
    return S_OK;
}

} // namespace ftp
