#include "objectpush/op_profile.h"

#include "btcoreapi/app_debug.h"
#include "objectpush/op_host.h"
#include "objectpush/op_manager.h"
#include "objectpush/op_provider.h"
#include "opvc_entry_points.h"
#include "qx_device.h"
#include "transfers/opp_frame.h"
#include "roles/owner_messages.h"

#include <atomic>
#include <new>

namespace {

std::atomic<CQXPushObjectProfile*> g_liveProfile{nullptr};
std::atomic<uintptr_t> g_nextProgressKey{0x4F500001};
// client operations are numbered in the process: a completion of a profile made before names
// no operation of a later one
std::atomic<uint32_t> g_lastClientOperation{0};

uint32_t NextClientOperation()
{
    // the number fits the completion's wParam, and 0 is none
    uint32_t next = (g_lastClientOperation.fetch_add(1) + 1) & 0xFFFFFFu;
    while (next == 0)
        next = (g_lastClientOperation.fetch_add(1) + 1) & 0xFFFFFFu;
    return next;
}

bool HasAll(uint32_t mode, uint32_t bits) { return (mode & bits) == bits; }

// The file is known to be empty; a file that cannot be read counts as not empty.
bool IsEmptyFile(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
}

} // namespace

CQXPushObjectProfile::CQXPushObjectProfile(HWND ownerWindow)
    : m_hWndParent(ownerWindow), m_nProgressKey(g_nextProgressKey++), m_nServerProgressKey(g_nextProgressKey++)
{
    m_Handler.eventMask = 0xC078;
    m_pManager = new (std::nothrow) CQXPushObjectManager(this);
    CBtManagement::Instance().RegisterHandler(&m_Handler, this);
    SetUpProvider(false);
    g_liveProfile = this;
}

CQXPushObjectProfile::~CQXPushObjectProfile()
{
    CBtManagement::Instance().UnregisterHandler(&m_Handler);
    m_queue.Close();
    delete m_pManager;
    m_pManager = nullptr;
    delete m_pOPPFile;
    m_pOPPFile = nullptr;
    StopRetryTimer();
    CQXPushObjectProfile* self = this;
    g_liveProfile.compare_exchange_strong(self, nullptr);
}

CQXPushObjectProfile* CQXPushObjectProfile::Live() { return g_liveProfile; }

TransferProgress* CQXPushObjectProfile::ProgressFromKey(uintptr_t key)
{
    CQXPushObjectProfile* live = g_liveProfile;
    if (!live || key == 0)
        return nullptr;
    if (key == live->m_nProgressKey)
        return &live->m_Progress;
    return key == live->m_nServerProgressKey ? &live->m_ServerProgress : nullptr;
}

void CQXPushObjectProfile::SetUpProvider(bool reuseActive)
{
    if (!m_pManager)
        return;
    CQXPushObjectProvider* provider = nullptr;
    if (reuseActive && m_pManager->IsInitialized() && SUCCEEDED(m_pManager->GetActiveProvider(&provider))) {
        provider->InitService(m_pManager);
        return;
    }
    if (!reuseActive && m_pManager->IsInitialized() && m_pManager->HasProvider())
        return;
    provider = new (std::nothrow) CQXPushObjectProvider;
    if (provider && SUCCEEDED(provider->InitService(m_pManager)) && SUCCEEDED(m_pManager->SetActiveProvider(provider)))
        return;
    delete provider;
}

void CQXPushObjectProfile::MakeObjectWhenMissing()
{
    if (!m_pManager || m_pManager->IsInitialized())
        return;
    m_pManager->CreateObject();
    SetUpProvider(true);
}

void CQXPushObjectProfile::Initialize(HWND ownerWindow)
{
    m_hWndParent = ownerWindow;
    m_queue.Open();
    if (m_pManager)
        m_pManager->CreateObject();
    CBtManagement::Instance().RegisterHandler(&m_Handler, this);
    SetUpProvider(true);
}

void CQXPushObjectProfile::Shutdown()
{
    CBtManagement::Instance().UnregisterHandler(&m_Handler);
    if (m_pManager)
        m_pManager->ReleaseObject();
    StopRetryTimer();
    // a client operation still open (running, waiting to be pushed again, or a card exchange
    // whose card is arriving) ends here: no completion of the released object follows
    EndOpenClientOperation(false);
    // a phone's request or transfer likewise: it ends as a lost link ends it, once
    EndServerSide();
}

void CQXPushObjectProfile::EndServerSide()
{
    bool held = false;
    for (uint32_t* slot : {&m_dwTransferMode, &m_dwTransferMode2, &m_dwSpareSlot})
        if (slot != m_pExchangeSlot && (*slot & TRANS_SERVER)) {
            *slot = TRANS_NONE;
            held = true;
        }
    m_bInGranted = 0;
    m_serverSender = _BD_ADDR{};
    if (held)
        PostCompletion(regmsg::Id::WM_OPP_COMPLETE_FAILED, OP_SIDE_SERVER, OP_CODE_FAILED);
}

void CQXPushObjectProfile::Post(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    qxroles::PostValueToOwner(qxroles::OwnerWindow(m_hWndParent), message, wParam, lParam);
}

void CQXPushObjectProfile::PostCompletion(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    Post(message, wParam, lParam);
    m_nLastMessage = uint32_t(message);
}

uint32_t& CQXPushObjectProfile::SlotOf(int32_t side)
{
    // a card exchange's slot bears the receive's bits once its card arrives, but it stays the
    // client's: the client's events take it, an incoming object's events never do
    if (m_pExchangeSlot && side != OP_SIDE_SERVER)
        return *m_pExchangeSlot;
    // a side's slot is the one bearing its bit, whichever of the two it is (a push begun while
    // a phone's request held the first slot keeps the second after that request ended)
    const uint32_t bit = side == OP_SIDE_SERVER ? TRANS_SERVER : TRANS_CLIENT;
    uint32_t* const slots[] = {&m_dwTransferMode, &m_dwTransferMode2};
    for (uint32_t* slot : slots)
        if (slot != m_pExchangeSlot && (*slot & bit))
            return *slot;
    // a side holding none (a phone's request refused before it was asked about) has a free
    // slot, the second first; the other side's slot is never its own
    for (uint32_t* slot : {&m_dwTransferMode2, &m_dwTransferMode})
        if (*slot == TRANS_NONE)
            return *slot;
    m_dwSpareSlot = TRANS_NONE;
    return m_dwSpareSlot;
}

uint32_t& CQXPushObjectProfile::TakeFreeSlot(uint32_t mode)
{
    uint32_t& slot = m_dwTransferMode == TRANS_NONE ? m_dwTransferMode : m_dwTransferMode2;
    slot = mode;
    return slot;
}

void CQXPushObjectProfile::ReplaceFile(CQXOPFTFile* record)
{
    if (m_pOPPFile != record)
        delete m_pOPPFile;
    m_pOPPFile = record;
}

void CQXPushObjectProfile::GiveInboxAgain()
{
    CQXPushObjectProvider* provider = nullptr;
    if (m_pManager && m_pManager->IsInitialized() && SUCCEEDED(m_pManager->GetActiveProvider(&provider)) &&
        !provider->GetInbox().empty())
        provider->SetInbox(provider->GetInbox().c_str());
}

// Steps 6 to 10 of a push: the record is m_pOPPFile.
HRESULT CQXPushObjectProfile::StartPush(CDevice* device)
{
    MakeObjectWhenMissing();
    HRESULT hr = m_pManager ? m_pManager->SetActiveDevice(device) : E_POINTER;
    CQXPushObjectDevice* active = nullptr;
    if (SUCCEEDED(hr))
        hr = m_pManager->GetActiveDevice(&active);
    if (SUCCEEDED(hr)) {
        m_bClientCalled = true;
        hr = active->PushFiles(m_pOPPFile);
        if (hr == E_PENDING)
            hr = S_OK;
    }
    // a request the object refused started nothing: the command ends unstarted, its caller
    // tells the user, and no link is let go (the target's link, if any, is not this push's)
    if (FAILED(hr))
        return EndUnstarted(hr);
    Post(regmsg::Id::WM_OPP_CONNECTING, 0, 0);
    m_nLastMessage = uint32_t(regmsg::Id::WM_OPP_CONNECTING);
    SetLastFileName(m_pOPPFile ? m_pOPPFile->GetName().c_str() : nullptr);
    return hr;
}

bool CQXPushObjectProfile::OpenClientOperation(uint32_t mode, const _BD_ADDR& target)
{
    if (m_bClientOpen) {
        // the open operation keeps its record, slot, device and last file
        AppDebugTrace(L"CQXPushObjectProfile: a client operation is open, the command is refused\n");
        return false;
    }
    EmptyLastFileAndError();
    m_nLastMessage = 0;
    GiveInboxAgain();
    m_bPermGranted = 0;
    m_bClientOpen = true;
    m_bClientCalled = false;
    m_bClientLinked = false;
    m_nClientGeneration = NextClientOperation();
    m_clientTarget = target;
    TakeFreeSlot(mode);
    return true;
}

HRESULT CQXPushObjectProfile::EndUnstarted(HRESULT hr)
{
    if (m_bClientOpen) {
        uint32_t& slot = SlotOf(OP_SIDE_CLIENT);
        if (HasAll(slot, TRANS_OPCLIENT_PUT) || HasAll(slot, TRANS_OPCLIENT_EXCHANGE))
            slot = TRANS_NONE;
        ReplaceFile(nullptr);
        m_exportedCard.Drop();
        m_bClientOpen = false;
    }
    SetLastErrorFromHR(hr);
    return hr;
}

void CQXPushObjectProfile::ExportedCard::Adopt(const std::wstring& name, const std::wstring& inbox)
{
    Drop();
    // an exported card's name is relative to the inbox
    std::wstring path = name;
    if (path.find_first_of(L"\\/:") == std::wstring::npos) {
        path = inbox;
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        path += name;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return;
    m_path = path;
    m_created = data.ftCreationTime;
}

void CQXPushObjectProfile::ExportedCard::Drop()
{
    if (m_path.empty())
        return;
    // only a file still of that export goes (a file that took its name since then is not the card's)
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(m_path.c_str(), GetFileExInfoStandard, &data) &&
        CompareFileTime(&data.ftCreationTime, &m_created) == 0 && !DeleteFileW(m_path.c_str()))
        AppDebugTrace(L"CQXPushObjectProfile: the exported card %ls stays (%lu)\n", m_path.c_str(), GetLastError());
    m_path.clear();
}

void CQXPushObjectProfile::ExportedCard::HandTo(ExportedCard& other)
{
    if (&other == this)
        return;
    other.Drop();
    other.m_path = std::move(m_path);
    other.m_created = m_created;
    m_path.clear();
}

HRESULT CQXPushObjectProfile::PushPath(CDevice* device, const std::wstring& path)
{
    if (!device)
        return E_POINTER;
    if (!OpenClientOperation(TRANS_OPCLIENT_PUT, device->m_address))
        return OppClientBusy();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EndUnstarted(E_ABORT);
    CQXOPFTFile* record = new (std::nothrow) CQXOPFTFile(path, attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes, 0);
    if (!record)
        return EndUnstarted(E_OUTOFMEMORY);
    ReplaceFile(record);
    return StartPush(device);
}

HRESULT CQXPushObjectProfile::SendFileDirectly(CDevice* device, const std::wstring& path)
{
    return PushPath(device, path);
}

HRESULT CQXPushObjectProfile::SendFileToDevice(CDevice* device, const std::wstring& path)
{
    return PushPath(device, path);
}

HRESULT CQXPushObjectProfile::ExchangeVCardWithDevice(CDevice* device)
{
    if (!device)
        return E_POINTER;
    if (!OpenClientOperation(TRANS_OPCLIENT_EXCHANGE, device->m_address))
        return OppClientBusy();
    CQXOPFTFile* record = new (std::nothrow) CQXOPFTFile(kOpExchangeName, OP_CARD_ATTRIBUTES, 0);
    if (!record)
        return EndUnstarted(E_OUTOFMEMORY);
    ReplaceFile(record);
    MakeObjectWhenMissing();
    HRESULT hr = m_pManager ? m_pManager->SetActiveDevice(device) : E_POINTER;
    CQXPushObjectDevice* active = nullptr;
    if (SUCCEEDED(hr))
        hr = m_pManager->GetActiveDevice(&active);
    if (SUCCEEDED(hr)) {
        m_bClientCalled = true;
        hr = active->ExchangeVCards(m_pOPPFile);
        if (hr == E_PENDING)
            hr = S_OK;
    }
    if (FAILED(hr))
        return EndUnstarted(hr);
    Post(regmsg::Id::WM_OPP_CONNECTING, 0, 1);
    m_bPermGranted = 1;
    m_nLastMessage = uint32_t(regmsg::Id::WM_OPP_CONNECTING);
    SetLastFileName(kOpExchangeName);
    return hr;
}

void CQXPushObjectProfile::CancelClientOperation()
{
    if (!m_bClientOpen)
        return;
    // a push waiting to be sent again has no object call running: its operation ends here
    if (m_nRetryTimer) {
        EndOpenClientOperation(false);
        return;
    }
    CQXPushObjectDevice* device = nullptr;
    if (m_pManager && SUCCEEDED(m_pManager->GetActiveDevice(&device)) && device)
        device->AbortTransfer();
}

int CQXPushObjectProfile::DisconnectConnected()
{
    // the frame ends the activity of the push whose completion it handles: a push opened since
    // (to another device, perhaps) keeps its link
    if (!m_bEndedTargetKnown)
        return 0;
    return LetGoOf(m_endedTarget, !m_bClientOpen);
}

int CQXPushObjectProfile::LetGoOf(const _BD_ADDR& target, bool transferEnded)
{
    CQXPushObjectDevice* device = nullptr;
    if (!m_pManager || !m_pManager->IsInitialized() || FAILED(m_pManager->GetActiveDevice(&device)))
        return 0;
    if (transferEnded)
        device->m_bTransferring = 0;
    // after the running event: the push's own device, by the address it was opened for
    m_queue.Post([target] { CurrentOpHost().DisconnectDevice(target.addr); });
    return 1;
}

void CQXPushObjectProfile::PostClientCompletion(bool success, uint32_t side, uintptr_t code)
{
    m_endedTarget = m_clientTarget;
    m_bEndedTargetKnown = true;
    PostCompletion(success ? regmsg::Id::WM_OPP_COMPLETE_SUCCESS : regmsg::Id::WM_OPP_COMPLETE_FAILED,
                   OppCompletionWParam(side, m_nClientGeneration), success ? 0 : code);
}

void CQXPushObjectProfile::Wait(int32_t side, int32_t errorCode)
{
    // the object names each completion's side: a client completion while no client operation
    // has made its object call (its chooser still open, or none open) ends nothing
    if (side != OP_SIDE_SERVER && !ClientCalled()) {
        AppDebugTrace(L"CQXPushObjectProfile: a client completion with no client call open is ignored\n");
        return;
    }
    uint32_t& slot = SlotOf(side);
    // a card exchange's completion ends its client operation
    const bool exchangeEnds = &slot == m_pExchangeSlot || slot == TRANS_OPCLIENT_EXCHANGE;
    if (&slot == m_pExchangeSlot)
        m_pExchangeSlot = nullptr;
    if (HasAll(slot, TRANS_OPCLIENT_PUT)) {
        // a push that never reported progress for its file is sent once more; the second
        // push's completion ends the operation whatever it reports
        const bool repushed = m_pOPPFile && !m_strRepushed.empty() && m_pOPPFile->GetName() == m_strRepushed;
        if (errorCode == OP_CODE_SUCCESS && m_pOPPFile && !repushed && !IsEmptyFile(m_pOPPFile->GetName())) {
            ArmRetryTimer();
            return;
        }
        if (errorCode != OP_CODE_SUCCESS)
            LetGoOf(m_clientTarget, true);
        EndClientOperation(slot, errorCode == OP_CODE_SUCCESS);
        return;
    }
    const uintptr_t wParam = side == OP_SIDE_SERVER || slot == TRANS_OPSERVER_RECV ? uintptr_t(side) : 0;
    // a received card that could not be imported ends its own side's transfer as failed: the
    // one completion of that side, never the other side's
    const int32_t code =
        errorCode == OP_CODE_SUCCESS && (side != OP_SIDE_SERVER || slot == TRANS_OPSERVER_RECV) && !SendVCardToPIM()
            ? int32_t(OP_CODE_FAILED)
            : errorCode;
    if (side != OP_SIDE_SERVER)
        PostClientCompletion(code == OP_CODE_SUCCESS, uint32_t(wParam), uintptr_t(code));
    else if (code != OP_CODE_SUCCESS)
        PostCompletion(regmsg::Id::WM_OPP_COMPLETE_FAILED, wParam, uintptr_t(code));
    else
        PostCompletion(regmsg::Id::WM_OPP_COMPLETE_SUCCESS, wParam, 0);
    slot = TRANS_NONE;
    if (exchangeEnds)
        m_bClientOpen = false;
}

void CQXPushObjectProfile::EndOpenClientOperation(bool success)
{
    if (!m_bClientOpen)
        return;
    // the exchange's slot turned into a receive once its card began to arrive
    uint32_t* slot = m_pExchangeSlot;
    if (!slot) {
        uint32_t& client = SlotOf(OP_SIDE_CLIENT);
        if (HasAll(client, TRANS_OPCLIENT_PUT) || HasAll(client, TRANS_OPCLIENT_EXCHANGE))
            slot = &client;
    }
    uint32_t none = TRANS_NONE;
    EndClientOperation(slot ? *slot : none, success);
}

void CQXPushObjectProfile::EndClientOperation(uint32_t& slot, bool success)
{
    StopRetryTimer();
    ReplaceFile(nullptr);
    m_exportedCard.Drop();
    m_bClientOpen = false;
    m_strRepushed.clear();
    if (&slot == m_pExchangeSlot)
        m_pExchangeSlot = nullptr;
    slot = TRANS_NONE;
    PostClientCompletion(success, 0, 0);
}

int CQXPushObjectProfile::ProgressUpdate(int32_t side, const std::wstring& name, long done, long total)
{
    // as for a completion: client progress while no client operation has made its object call
    // (cancelled while it connected, say) belongs to nothing here and takes no slot
    if (side != OP_SIDE_SERVER && !ClientCalled()) {
        AppDebugTrace(L"CQXPushObjectProfile: client progress with no client call open is ignored\n");
        return 0;
    }
    uint32_t& slot = SlotOf(side);
    if (side != OP_SIDE_SERVER && m_bClientOpen)
        m_bClientLinked = true;
    if (slot == TRANS_OPCLIENT_EXCHANGE)
        m_pExchangeSlot = &slot;
    if (slot == TRANS_NONE)
        slot = TRANS_OPSERVER_RECV;
    else if (!HasAll(slot, TRANS_OPCLIENT_PUT) && !HasAll(slot, TRANS_OPSERVER_SEND))
        slot = (slot & ~uint32_t(0x11)) | TRANS_OPSERVER_RECV;
    // each side reports into its own record under its own key: the frame reads the record when
    // it handles the message, by then perhaps after the other side's next report
    const bool server = side == OP_SIDE_SERVER;
    TransferProgress& progress = server ? m_ServerProgress : m_Progress;
    progress.SetFileName(name);
    progress.SetTotal(uint32_t(total));
    progress.SetTransferred(uint32_t(done));
    progress.SetSending((slot & TRANS_PUT) != 0, TransferProgress::FLAG_FILE_TRANSFER);
    const uintptr_t key = server ? m_nServerProgressKey : m_nProgressKey;
    Post(regmsg::Id::WM_OPP_PROGRESS_UPDATE, server ? OP_SIDE_SERVER : 0, key);
    m_nLastMessage = uint32_t(regmsg::Id::WM_OPP_PROGRESS_UPDATE);
    // the push's own progress: it is under way and needs no second send; a phone's object of
    // the same name, coming in meanwhile, is none of the push's
    if (!server && m_pOPPFile && m_pOPPFile->GetName() == name)
        ReplaceFile(nullptr);
    return 0;
}

void CQXPushObjectProfile::ArmRetryTimer()
{
    SetTimer(m_queue.Window(), ID_OPP_RETRY_TIMER, OPP_RETRY_MS, &CQXPushObjectProfile::TimerCallback);
    m_nRetryTimer = ID_OPP_RETRY_TIMER;
}

void CQXPushObjectProfile::StopRetryTimer()
{
    if (m_nRetryTimer)
        KillTimer(m_queue.Window(), m_nRetryTimer);
    m_nRetryTimer = 0;
}

void CALLBACK CQXPushObjectProfile::TimerCallback(HWND, UINT, UINT_PTR id, DWORD)
{
    if (CQXPushObjectProfile* live = g_liveProfile)
        live->OPTimerProc(id);
}

void CQXPushObjectProfile::OPTimerProc(UINT_PTR id)
{
    // a tick of a retry no longer armed (its operation ended) pushes nothing
    const bool armed = m_nRetryTimer && id == m_nRetryTimer;
    if (armed)
        StopRetryTimer();
    if (!armed || id != ID_OPP_RETRY_TIMER || !m_bClientOpen)
        return;
    PushNextFile();
}

HRESULT CQXPushObjectProfile::PushNextFile()
{
    if (!m_pOPPFile) {
        // no record is left to send again: the push never went again, so the operation ends
        // as failed (nothing else would end it)
        EndOpenClientOperation(false);
        return E_POINTER;
    }
    // a refused push ends the operation (its record goes) before this call returns
    const std::wstring name = m_pOPPFile->GetName();
    EmptyLastFileAndError();
    m_nLastMessage = 0;
    CQXPushObjectDevice* device = nullptr;
    HRESULT hr = m_pManager ? m_pManager->GetActiveDevice(&device) : E_POINTER;
    if (SUCCEEDED(hr)) {
        hr = device->PushFiles(m_pOPPFile);
        if (hr == E_PENDING)
            hr = S_OK;
    }
    if (SUCCEEDED(hr)) {
        // the send again pages its device anew: a loss is its own once its link is seen again
        m_bClientLinked = false;
        m_strRepushed = name;
        return hr;
    }
    SetLastFileName(name.c_str());
    SetLastErrorFromHR(hr);
    // no completion follows a push that could not start again: its end is now, a failure
    // that lets go of the link its first send made
    LetGoOf(m_clientTarget, true);
    EndOpenClientOperation(false);
    return hr;
}

void CQXPushObjectProfile::QXClientCallback(const BtEvent* event)
{
    if (!event || event->eType != BTEVENT_LINK_DISCONNECT)
        return;
    // the stack's thread: the link loss is handled in order with the object's events
    m_queue.Post([this] { OnLinkLoss(); });
}

void CQXPushObjectProfile::OnLinkLoss()
{
    // The event's device is not what decides: its handle may no longer resolve, and a loss
    // handled after its push ended may be the last push's while a new one runs to the same
    // phone. A loss is the push's own when the push has made its call, its link was seen up
    // (a push still paging has no link another device's loss could be), and its device's link
    // is down now. A push waiting to be sent again keeps its record: its first send let go of
    // the link itself, and the send again makes a link of its own and reports its own end.
    // The loss only takes the record (nothing is sent again): the object fires the push's
    // failed completion for a lost link in every state before its end, and that completion
    // is the one place the push ends.
    if (!ClientCalled() || m_nRetryTimer)
        return;
    if (CurrentOpHost().LinkUp(m_clientTarget.addr)) {
        m_bClientLinked = true;
        return;
    }
    if (m_bClientLinked)
        ReplaceFile(nullptr);
}
