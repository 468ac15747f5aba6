#include "objectpush/op_manager.h"

#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "objectpush/op_profile.h"
#include "objectpush/op_provider.h"
#include "objectpush/op_types.h"
#include "obex_vocabulary.h"

#include <functional>
#include <new>

CQXPushObjectEventSink::CQXPushObjectEventSink(CQXPushObjectManager* manager)
    : atl::DispEventSink(OP_SINK_ID, DIID__IObjectPushEvents, LIBID_PUSHOBJECTLib, 1, 0, kLibraryLcid),
      m_pManager(manager)
{
}

CQXPushObjectEventSink::~CQXPushObjectEventSink() = default;

namespace {

// A reference to the sink that a handed-over event holds until it has run (or is dropped).
class HeldSink {
public:
    explicit HeldSink(CQXPushObjectEventSink* sink) : sink_(sink) { sink_->AddRef(); }
    HeldSink(const HeldSink& other) : sink_(other.sink_) { sink_->AddRef(); }
    HeldSink& operator=(const HeldSink&) = delete;
    ~HeldSink() { sink_->Release(); }
    // The sink while its manager lives (the owner thread's view, where the manager goes).
    CQXPushObjectEventSink* Live() const { return sink_->m_pManager ? sink_ : nullptr; }

private:
    CQXPushObjectEventSink* sink_;
};

} // namespace

void CQXPushObjectEventSink::Detach()
{
    std::lock_guard<std::mutex> guard(m_managerLock);
    m_pManager = nullptr;
}

HRESULT CQXPushObjectEventSink::OnEvent(DISPID id, VARIANT* a, UINT count)
{
    const std::wstring name = count > 0 ? atl::TextOf(a[0].bstrVal) : std::wstring();
    std::function<void()> work;
    HRESULT result = S_OK;
    const HeldSink held(this);
    switch (id) {
    case OP_EVENT_RECEIVE_REQUEST: {
        // the object waits for GetObject after the event returns: the answer comes later, and
        // names the request it answers
        const long request = count > 1 ? a[1].lVal : 0;
        work = [held, name, request] {
            if (auto* sink = held.Live())
                sink->OnObjReceiveRequest(name, request);
        };
        break;
    }
    case OP_EVENT_COMPLETE:
        work = [held, name] {
            if (auto* sink = held.Live())
                sink->OnObjectTransferComplete(name);
        };
        // the failure is known here already: the object hears it at once
        result = _wcsicmp(name.c_str(), L"Error") == 0 || _wcsicmp(name.c_str(), L"Aborted") == 0 ? E_FAIL : S_OK;
        break;
    case OP_EVENT_PROGRESS: {
        if (count < 3)
            return E_INVALIDARG;
        const long done = a[1].lVal, total = a[2].lVal;
        work = [held, name, done, total] {
            if (auto* sink = held.Live())
                sink->OnObjectTransferProgressUpdate(name, done, total);
        };
        break;
    }
    default:
        return S_OK;
    }
    // the manager may be going on its thread: it detaches the sink first, under this lock
    std::lock_guard<std::mutex> guard(m_managerLock);
    if (!m_pManager || !m_pManager->Profile())
        return E_POINTER;
    m_pManager->Profile()->Queue().Post(std::move(work));
    return result;
}

HRESULT CQXPushObjectEventSink::OnObjReceiveRequest(const std::wstring& name, long request)
{
    m_bstrInName.clear();
    // until an answer lets it in, the request ends refused
    m_bInRefused = true;
    CQXPushObjectProvider* provider = nullptr;
    if (m_pManager->IsInitialized() && SUCCEEDED(m_pManager->GetActiveProvider(&provider))) {
        if (!provider->GetInbox().empty())
            provider->SetInbox(provider->GetInbox().c_str());
    } else {
        provider = new (std::nothrow) CQXPushObjectProvider;
        if (!provider)
            return E_OUTOFMEMORY;
        HRESULT hr = provider->InitService(m_pManager);
        if (SUCCEEDED(hr))
            hr = m_pManager->SetActiveProvider(provider);
        if (FAILED(hr)) {
            delete provider;
            return hr;
        }
    }
    // progress and completion name the object itself, never the question's mark
    obex::SplitInboxRequest(name, m_bstrInName);
    AppDebugTrace(L"RequestPermissionToReceive (3, %ls)\n", name.c_str());
    // the answer given below is for this request only: should it have ended meanwhile, the
    // object drops the answer rather than hand it to a later request
    m_pManager->AnswerFor(request);
    CQXPushObjectProfile* profile = m_pManager->Profile();
    const HRESULT hr = profile->PermissionToReceive(name);
    m_bInRefused = !profile->m_bPermGranted;
    return hr;
}

void CQXPushObjectEventSink::TakeRequestedCardName(const std::wstring& name)
{
    // the requested card got its file name
    if (m_bstrInName != name && m_bstrInName == kOpCardRequest)
        m_bstrInName = name;
}

int32_t CQXPushObjectEventSink::SideOfName(const std::wstring& name) const
{
    if (!m_bstrOutName.empty() && name == m_bstrOutName)
        return OP_SIDE_CLIENT;
    if (!m_bstrInName.empty() && name == m_bstrInName)
        return OP_SIDE_SERVER;
    return OP_SIDE_NONE;
}

bool CQXPushObjectEventSink::ClientRequestRuns() const
{
    return m_pManager->IsInitialized() && m_pManager->Profile() && m_pManager->Profile()->ClientCalled();
}

HRESULT CQXPushObjectEventSink::OnObjectTransferProgressUpdate(const std::wstring& name, long done, long total)
{
    TakeRequestedCardName(name);
    int32_t side = SideOfName(name);
    CQXPushObjectDevice* device = nullptr;
    if (!m_pManager->IsInitialized() || FAILED(m_pManager->GetActiveDevice(&device)))
        device = nullptr;
    if (side == OP_SIDE_NONE) {
        // a new name: the first report of the client's object while its request runs (a device
        // kept from an ended push claims nothing), else of an incoming one
        side = ClientRequestRuns() ? OP_SIDE_CLIENT : OP_SIDE_SERVER;
        if (done == 0 && side == OP_SIDE_CLIENT) {
            m_bstrOutName = name;
            m_pOutDevice = device;
        } else if (done == 0) {
            m_bstrInName = name;
        }
    }
    if (device && side == OP_SIDE_CLIENT)
        device->m_bTransferring = 1;
    AppDebugTrace(L"SetProgressUpdateEvent (%d, %ls, %ld, %ld)\n", side, name.c_str(), done, total);
    m_pManager->Profile()->ProgressUpdate(side, name, done, total);
    return S_OK;
}

HRESULT CQXPushObjectEventSink::OnObjectTransferComplete(const std::wstring& name)
{
    TakeRequestedCardName(name);
    int32_t code = OP_CODE_SUCCESS;
    if (_wcsicmp(name.c_str(), L"Error") == 0)
        code = OP_CODE_FAILED;
    else if (_wcsicmp(name.c_str(), L"Aborted") == 0)
        code = OP_CODE_ABORTED;
    int32_t side = SideOfName(name);
    if (side == OP_SIDE_NONE) {
        // a failure names no object: an "Error" is the refused incoming object's end when one
        // is due ("Aborted" ends only a client request), else the running client request's,
        // else the incoming object's
        if (code == OP_CODE_FAILED && m_bInRefused)
            side = OP_SIDE_SERVER;
        else if (ClientRequestRuns())
            side = OP_SIDE_CLIENT;
        else if (!m_bstrInName.empty())
            side = OP_SIDE_SERVER;
    }
    if (side == OP_SIDE_CLIENT) {
        CQXPushObjectDevice* device = nullptr;
        if (m_pManager->IsInitialized() && SUCCEEDED(m_pManager->GetActiveDevice(&device)))
            device->m_bTransferring = 0;
        if (m_pOutDevice)
            m_pOutDevice->m_bTransferring = 0;
        m_pOutDevice = nullptr;
        m_bstrOutName.clear();
    } else if (side == OP_SIDE_SERVER) {
        m_bstrInName.clear();
        m_bInRefused = false;
    }
    AppDebugTrace(L"SetCompletedEvent (%d, %d, 0)\n", side, code);
    m_pManager->Profile()->Wait(side, code);
    return code ? E_FAIL : S_OK;
}
