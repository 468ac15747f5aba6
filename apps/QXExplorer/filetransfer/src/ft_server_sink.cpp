#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ft_provider.h"
#include "roles/owner_messages.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The face of a held server (which may be null) that ties an answer to its request; null where
// the server has none.
IBtFxServerRequests* RequestsOf(IBtFxServer* server)
{
    IBtFxServerRequests* requests = nullptr;
    if (!server || FAILED(server->QueryInterface(IID_IBtFxServerRequests, reinterpret_cast<void**>(&requests))))
        requests = nullptr;
    return requests;
}

// The manager's server, held for as long as this lives.
class HeldServer {
public:
    explicit HeldServer(CQXFTManager* manager) : server_(manager ? manager->HeldServer() : nullptr) {}
    explicit HeldServer(IBtFxServer* held) : server_(held) {}
    ~HeldServer()
    {
        if (server_)
            server_->Release();
    }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;
    IBtFxServer* Get() const { return server_; }

private:
    IBtFxServer* server_;
};

// How long a device's "create a folder" request waits for the user's answer before it is
// refused: the device waits for the answer too
constexpr uint32_t kFolderQuestionBoundMs = 60000;

// While it lives, the answers given through ApproveTransfer belong to one request: a late
// answer to a request that has ended allows nothing that came after it.
class AnsweringFor {
public:
    AnsweringFor(CQXFTManager* manager, long request)
    {
        if (!request)
            return;
        const HeldServer server(manager);
        requests_ = RequestsOf(server.Get());
        if (requests_ && FAILED(requests_->AnswerFor(request, &previous_)))
            previous_ = 0;
    }
    ~AnsweringFor()
    {
        if (!requests_)
            return;
        long ignored = 0;
        requests_->AnswerFor(previous_, &ignored);
        requests_->Release();
    }
    AnsweringFor(const AnsweringFor&) = delete;
    AnsweringFor& operator=(const AnsweringFor&) = delete;

private:
    IBtFxServerRequests* requests_ = nullptr;
    long previous_ = 0;
};

} // namespace

CQXFTServerEventSink::CQXFTServerEventSink(CQXFTManager* manager)
    : CQXFTEventSink(FT_SERVER_SINK_ID, DIID__IBtFxServerEvents, manager)
{
}

CQXFTServerEventSink::~CQXFTServerEventSink() { SysFreeString(m_bstrFileName); }

IBtFxServer* CQXFTServerEventSink::ServerWhileAttached()
{
    IBtFxServer* server = nullptr;
    WithManager([&server](CQXFTManager& manager) { server = manager.HeldServer(); });
    return server;
}

HRESULT CQXFTServerEventSink::OnEvent(DISPID id, VARIANT* a, UINT)
{
    // the handlers run on the GUI thread; what they need of the server is read here, where
    // the server may be called: the GUI thread must not call it while this thread waits
    const HeldSink<CQXFTServerEventSink> held(this);
    const HeldServer server(ServerWhileAttached());
    if (!server.Get())
        return E_POINTER;
    switch (id) {
    case 1: {
        const std::wstring name = atl::TextOf(a[0].bstrVal);
        long* answer = a[1].plVal;
        if (!answer)
            return E_POINTER;
        _BD_ADDR peer{};
        ReadServerAddress(server.Get(), peer.addr);
        if (*answer != FT_TYPE_CREATE_FOLDER) {
            // answered later through ApproveTransfer, for this request only; this thread goes
            // back to the server
            const long type = *answer;
            long request = 0;
            IBtFxServerRequests* requests = RequestsOf(server.Get());
            if (requests && FAILED(requests->PendingRequest(&request)))
                request = 0;
            if (!HandOver([held, name, type, peer, request] {
                    auto* sink = held.Live();
                    if (!sink)
                        return;
                    long asked = type;
                    sink->m_peerAddress = peer;
                    AnsweringFor answering(sink->m_pManager, request);
                    sink->OnFtpObjectRequest(atl::Bstr(name).Get(), &asked);
                })) {
                // no request stays unanswered
                if (requests && request)
                    requests->AnswerRequest(request, 0);
                else
                    RefuseServerRequest(server.Get());
            }
            if (requests)
                requests->Release();
            return S_OK;
        }
        // a folder's answer is the by-reference argument: this thread waits for it, within a
        // bound, and a stop of the server answers it refused at once, while its prompt may
        // still be open below the stop; the question holds the sink for as long as it lives
        const long type = *answer;
        GuiQueue* queue = Queue();
        *answer = !queue ? 0
                         : queue->Ask(
                               [held, name, peer, type]() -> long {
                                   auto* sink = held.Live();
                                   if (!sink)
                                       return 0;
                                   long asked = type;
                                   sink->m_peerAddress = peer;
                                   sink->OnFtpObjectRequest(atl::Bstr(name).Get(), &asked);
                                   return asked;
                               },
                               0, kFolderQuestionBoundMs);
        return S_OK;
    }
    case 2: {
        const std::wstring name = atl::TextOf(a[0].bstrVal);
        const long type = a[1].lVal, done = a[2].lVal, length = a[3].lVal;
        HandOver([held, name, type, done, length] {
            if (auto* sink = held.Live())
                sink->OnFtpObjectProgressUpdate(atl::Bstr(name).Get(), type, done, length);
        });
        return S_OK;
    }
    case 3: {
        const std::wstring name = atl::TextOf(a[0].bstrVal);
        const long status = a[1].lVal;
        HandOver([held, name, status] {
            if (auto* sink = held.Live())
                sink->OnFtpObjectComplete(atl::Bstr(name).Get(), status);
        });
        return S_OK;
    }
    case 4: {
        const long status = a[0].lVal;
        // the peer's address as it is now, not when the GUI thread gets to it
        _BD_ADDR address{};
        if (status == 0)
            ReadServerAddress(server.Get(), address.addr);
        HandOver([held, status, address] {
            if (auto* sink = held.Live()) {
                sink->m_peerAddress = address;
                sink->OnConnectionStatus(status);
            }
        });
        return S_OK;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CQXFTServerEventSink::OnFtpObjectRequest(BSTR name, long* type)
{
    if (!m_pManager)
        return E_POINTER;
    if (!type)
        return E_POINTER;
    const long kind = *type;
    const long code = CompletionCode(kind, QXFTP_Server);
    long word = code;  // a folder creation's comes back as the answer (1 or 0)
    SysFreeString(m_bstrFileName);
    m_bstrFileName = SysAllocStringLen(name, SysStringLen(name));
    HRESULT hr = E_POINTER;
    CQXFTProfile* profile = m_pManager->Profile();
    if (m_pManager->IsInitialized() && profile) {
        profile->m_pRequestPeer = &m_peerAddress;
        hr = profile->PermissionToReceive(word, atl::TextOf(name).c_str());
        profile->m_pRequestPeer = nullptr;
    }
    if (kind == FT_TYPE_CREATE_FOLDER)
        *type = SUCCEEDED(hr) ? word : 0;
    else if (FAILED(hr))
        RefuseServerRequest(HeldServer(m_pManager).Get());
    if (FAILED(hr))
        return hr;
    // the server's wait, by the request's own code: a folder creation's answer read as a code
    // named the client and re-armed the user's wait
    profile->Wait(TRUE, code, 0, 0);
    return S_OK;
}

HRESULT CQXFTServerEventSink::OnFtpObjectProgressUpdate(BSTR name, long type, long done, long length)
{
    if (!m_pManager)
        return E_POINTER;
    m_nTxType = type;
    SysFreeString(m_bstrFileName);
    m_bstrFileName = SysAllocStringLen(name, SysStringLen(name));
    return m_pManager->SetProgressUpdateEvent(CompletionCode(type, QXFTP_Server), atl::TextOf(name).c_str(), done,
                                              length);
}

HRESULT CQXFTServerEventSink::OnFtpObjectComplete(BSTR name, long status)
{
    if (!m_pManager)
        return E_POINTER;
    if (m_bstrFileName && atl::TextOf(m_bstrFileName) == atl::TextOf(name)) {
        SysFreeString(m_bstrFileName);
        m_bstrFileName = nullptr;
    }
    // BtFxServer's second argument is the finished transfer's type, not a status: the wait
    // completes as done, or as failed when the server marks it so, and the type is kept for
    // the next code
    const long failed = (status & BTFX_SERVER_COMPLETE_FAILED) ? BTFX_STATUS_FAILED : BTFX_STATUS_SUCCESS;
    if (m_pManager->IsInitialized() && m_pManager->Profile())
        m_pManager->Profile()->Wait(FALSE, CompletionCode(m_nTxType, QXFTP_Server), failed, 0);
    m_nTxType = status & ~long(BTFX_SERVER_COMPLETE_FAILED);
    return S_OK;
}

HRESULT CQXFTServerEventSink::OnConnectionStatus(long status)
{
    if (!m_pManager)
        return E_POINTER;
    CQXFTDevice* local = nullptr;
    m_pManager->GetLocalDevice(&local);
    regmsg::Id message;
    int32_t connected;
    switch (status) {
    case 0:
        message = regmsg::Id::WM_FTP_SVC_CONNECTED;
        connected = 1;
        break;
    case 2:
    case 3:
        AppDebugTrace(L"CQXFTServerEventSink::OnConnectionStatus - BTFX_STATUS_CONNECTIONLOST\n");
        message = regmsg::Id::WM_FTP_SVC_DISCONNECTED;
        connected = 0;
        break;
    default: AppDebugTrace(L"CQXFTServerEventSink::OnConnectionStatus - default - FAILS\n"); return S_OK;
    }
    CQXFTProfile* profile = m_pManager->Profile();
    if (profile)
        qxroles::PostToOwner(qxroles::OwnerWindow(profile->m_hWndParent), message, 0,
                             std::make_unique<qxroles::Posted<_BD_ADDR>>(m_peerAddress));
    if (local)
        local->m_bConnected = connected;
    m_pManager->SetCompletedEvent(QXFTP_Server, status, 1);
    return S_OK;
}
