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
    : atl::DispEventSink(OP_SINK_ID, DIID__IObjectPushEvents, LIBID_PUSHOBJECTLib, 1, 1, kLibraryLcid),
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
    case OP_EVENT_COMPLETE: {
        // the name, the object's engine (nonzero: its inbox server) and whether it failed: the
        // object says whose end it is, so a name alone (a device may call its object "Error")
        // decides nothing
        if (count < 3)
            return E_INVALIDARG;
        const int32_t side = a[1].lVal ? OP_SIDE_SERVER : OP_SIDE_CLIENT;
        const bool failed = a[2].lVal != 0;
        work = [held, name, side, failed] {
            if (auto* sink = held.Live())
                sink->OnObjectTransferComplete(name, side, failed);
        };
        // the failure is known here already: the object hears it at once
        result = failed ? E_FAIL : S_OK;
        break;
    }
    case OP_EVENT_PROGRESS: {
        // the name, the bytes done, the length, the object's engine
        if (count < 4)
            return E_INVALIDARG;
        const long done = a[1].lVal, total = a[2].lVal;
        const int32_t side = a[3].lVal ? OP_SIDE_SERVER : OP_SIDE_CLIENT;
        work = [held, name, done, total, side] {
            if (auto* sink = held.Live())
                sink->OnObjectTransferProgressUpdate(name, done, total, side);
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
    return m_pManager->Profile()->PermissionToReceive(name);
}

void CQXPushObjectEventSink::Reset()
{
    m_bstrInName.clear();
    m_bstrOutName.clear();
    m_pOutDevice = nullptr;
}

void CQXPushObjectEventSink::TakeRequestedCardName(const std::wstring& name)
{
    // the requested card got its file name
    if (m_bstrInName != name && m_bstrInName == kOpCardRequest)
        m_bstrInName = name;
}

HRESULT CQXPushObjectEventSink::OnObjectTransferProgressUpdate(const std::wstring& name, long done, long total,
                                                               int32_t side)
{
    TakeRequestedCardName(name);
    if (side == OP_SIDE_CLIENT) {
        CQXPushObjectDevice* device = nullptr;
        if (m_pManager->IsInitialized() && SUCCEEDED(m_pManager->GetActiveDevice(&device))) {
            device->m_bTransferring = 1;
            if (done == 0)
                m_pOutDevice = device;
        }
        if (done == 0)
            m_bstrOutName = name;
    } else if (done == 0 && m_bstrInName != name) {
        m_bstrInName = name;
    }
    AppDebugTrace(L"SetProgressUpdateEvent (%d, %ls, %ld, %ld)\n", side, name.c_str(), done, total);
    m_pManager->Profile()->ProgressUpdate(side, name, done, total);
    return S_OK;
}

HRESULT CQXPushObjectEventSink::OnObjectTransferComplete(const std::wstring& name, int32_t side, bool failed)
{
    TakeRequestedCardName(name);
    // a failure's name is the object's word for it
    const int32_t code = !failed ? OP_CODE_SUCCESS : _wcsicmp(name.c_str(), L"Aborted") == 0 ? OP_CODE_ABORTED : OP_CODE_FAILED;
    if (side == OP_SIDE_CLIENT) {
        CQXPushObjectDevice* device = nullptr;
        if (m_pManager->IsInitialized() && SUCCEEDED(m_pManager->GetActiveDevice(&device)))
            device->m_bTransferring = 0;
        if (m_pOutDevice)
            m_pOutDevice->m_bTransferring = 0;
        m_pOutDevice = nullptr;
        m_bstrOutName.clear();
    } else {
        m_bstrInName.clear();
    }
    AppDebugTrace(L"SetCompletedEvent (%d, %d, 0)\n", side, code);
    // a success names what the object stored: what a received card is imported by
    m_pManager->Profile()->Complete(side, code, failed ? std::wstring() : name);
    return code ? E_FAIL : S_OK;
}
