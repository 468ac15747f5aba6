// The engine of BtFxClient: the request loop, the steps that each perform one OBEX exchange,
// the library's events, step completion, refusal, abort and progress.

#include "bt_fx_client.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "file_names.h"
#include "store_folder.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ftp {

namespace {

const wchar_t kListingName[] = L"Index_c.xml";
// SETPATH to the parent
constexpr uint8_t kSetPathUp = obex::SETPATH_BACK_UP | obex::SETPATH_NO_CREATE;

int32_t StatusOfReason(uint8_t reason)
{
    switch (reason) {
    case obex::RSP_BAD_REQUEST: case obex::RSP_NOT_ALLOWED: return BTFX_COMPLETE_BAD_REQUEST;
    case obex::RSP_UNAUTHORIZED: case obex::RSP_FORBIDDEN: return BTFX_COMPLETE_UNAUTHORIZED;
    case obex::RSP_NOT_FOUND: return BTFX_COMPLETE_NOT_FOUND;
    case obex::RSP_TIMEOUT: return BTFX_COMPLETE_TIMEOUT;
    case obex::RSP_URL_TOO_LARGE: return BTFX_COMPLETE_URL_TOO_LARGE;
    default: return BTFX_COMPLETE_FAILED;
    }
}

uint8_t* Record(ObStore store) { return static_cast<uint8_t*>(store); }

void (*idleCheckHook)() = nullptr;
void (*storeOpenHook)() = nullptr;
void (*enqueueHook)() = nullptr;
void (*commitHook)() = nullptr;
void (*committedHook)() = nullptr;
void (*stepTakenHook)() = nullptr;
void (*requestHook)() = nullptr;

} // namespace

void SetEnqueueHookForTests(void (*hook)()) { enqueueHook = hook; }
void SetCommitHookForTests(void (*hook)()) { commitHook = hook; }
void SetCommittedHookForTests(void (*hook)()) { committedHook = hook; }
void SetStepTakenHookForTests(void (*hook)()) { stepTakenHook = hook; }
void SetRequestHookForTests(void (*hook)()) { requestHook = hook; }

void SetIdleCheckHookForTests(void (*hook)()) { idleCheckHook = hook; }
void SetStoreOpenHookForTests(void (*hook)()) { storeOpenHook = hook; }

bool CBtFxClient::Enqueue(const std::function<void(RequestQueue&)>& plan)
{
    if (enqueueHook)
        enqueueHook();
    // the link's end sets the state under this lock before it empties the queue
    std::lock_guard<std::mutex> guard(engineLock_);
    if (m_ucState == BTFX_STATE_DISCONNECTED)
        return false;
    plan(queue_);
    return true;
}

bool CBtFxClient::Queue(const Step& step)
{
    return Enqueue([&](RequestQueue& queue) { queue.push_back(step); });
}

bool CBtFxClient::QueueEmpty()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return queue_.empty();
}

ObStore CBtFxClient::TakeStore()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    stepPhase_ = StepPhase::Ended;
    return std::exchange(m_poObStore, nullptr);
}

void CBtFxClient::SetState(uint8_t state)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    m_ucState = state;
}

void CBtFxClient::HandleRequests()
{
    // this loop's own step ended without a request: the busy mark is its own
    bool ownStepEnded = false;
    for (;;) {
        Step step;
        {
            // The engine goes idle under the lock that steps are added under: a step added
            // now is either seen here or finds the engine idle and runs it itself.
            std::lock_guard<std::mutex> guard(engineLock_);
            if (queue_.empty()) {
                EndStepsLocked(BTFX_STATE_IDLE);
                return;
            }
            if (m_ucState == BTFX_STATE_BUSY && !ownStepEnded)
                return;
            step = queue_.front();
            queue_.pop_front();
            // running from the moment it is taken: a cancel meanwhile finds it under way
            m_ucState = BTFX_STATE_BUSY;
            stepPhase_ = StepPhase::Taken;
        }
        if (stepTakenHook)
            stepTakenHook();
        currentName_ = step.name;
        m_ucCurrentTxType = step.kind;
        if (RunStep())
            return;
        ownStepEnded = true;
    }
}

bool CBtFxClient::MayStartRequest(ObStore& store)
{
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        if (abortRequest_)
            return false;
        // taken here, with the step marked as being handed over: a cancel from now on leaves
        // this store to the request, never closing it between here and the library
        stepPhase_ = StepPhase::Handing;
        store = m_poObStore;
    }
    if (requestHook)
        requestHook();
    return true;
}

bool CBtFxClient::StartRequest(const std::function<int(ObStore)>& send)
{
    ObStore store = nullptr;
    if (!MayStartRequest(store))
        return CancelledBeforeRequest();
    if (send(store) != OB_STATUS_PENDING)
        return NotStarted(m_ucCurrentTxType);
    {
        // the library has the store now: a cancel may take it from here on, unless the step
        // already has its end (its events may come before the send returns)
        std::lock_guard<std::mutex> guard(engineLock_);
        if (stepPhase_ == StepPhase::Handing)
            stepPhase_ = StepPhase::Sent;
    }
    return true;
}

// A cancel that came while the step was made ready: its request never leaves, and the step
// ends as one cancelled at its first event does.
bool CBtFxClient::CancelledBeforeRequest()
{
    lib_->FlushHeaders();
    ReleaseStore();
    EndCancelledStep();
    return true;
}

void CBtFxClient::EndCancelledStep()
{
    // counted before the state may let a connect in: the end asked here is this link's
    CountTransportEnd();
    std::wstring name = currentName_;
    // the link is on its way down before the step's end is told
    if (m_ucCurrentTxType < TXTYPE_CREATEFOLDER)
        ResetRequestState(BTFX_STATE_TPDISCONNECTING);
    else
        SetState(BTFX_STATE_TPDISCONNECTING);
    abortRequest_ = false;
    FireComplete(name, m_ucCurrentTxType, BTFX_COMPLETE_FAILED);
    // the link's loss is told once, by its transport's end
    if (AskTransportEnd(1) == OB_STATUS_PENDING)
        return;
    SetState(BTFX_STATE_DISCONNECTED);
    FireConnectionStatus(BTFX_STATUS_CONNECTIONLOST);
}

void CBtFxClient::CountTransportEnd()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    ++transportEndsOwed_;
}

int CBtFxClient::AskTransportEnd(uint32_t aborting)
{
    const int status = lib_->ClientTpDisconnect(aborting);
    // asked of none: no end of it comes
    bool connectNow = false;
    if (status != OB_STATUS_PENDING && SettleTransportEnd(connectNow) && connectNow)
        StartTransport();
    return status;
}

int CBtFxClient::EndTransport(uint32_t aborting)
{
    // counted before it is asked: its end may come on the library's thread first
    CountTransportEnd();
    return AskTransportEnd(aborting);
}

bool CBtFxClient::TransportEndOwed()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return transportEndsOwed_ > 0;
}

bool CBtFxClient::SettleTransportEnd(bool& connectNow)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    connectNow = false;
    if (transportEndsOwed_ == 0)
        return false;
    --transportEndsOwed_;
    if (transportEndsOwed_ == 0 && connectWaits_ && m_ucState == BTFX_STATE_TPCONNECTING) {
        connectWaits_ = false;
        connectNow = true;
    }
    return true;
}

bool CBtFxClient::StartTransport()
{
    const int status = lib_->ClientTpConnect(deviceHandle_);
    if (status == OB_STATUS_SUCCESS) {
        SetState(BTFX_STATE_OBEXCONNECTING);
        return true;
    }
    if (status == OB_STATUS_PENDING)
        return true;
    SetState(BTFX_STATE_DISCONNECTED);
    FireConnectionStatus(BTFX_STATUS_CONNECTIONFAIL);
    return false;
}

bool CBtFxClient::RunStep()
{
    switch (m_ucCurrentTxType) {
    case TXTYPE_PUTFILE: return DoSendFile();
    case TXTYPE_GETFILE: return DoGetFile();
    case TXTYPE_DELETE: return DoDeleteFile();
    case TXTYPE_SETPATH: return DoSetPath(currentName_ == L".." ? kSetPathUp : setPathFlags_);
    case TXTYPE_FOLDERLISTING: return DoGetFolderBrowser();
    case TXTYPE_CREATEFOLDER: return DoSetPath(setPathFlags_);
    case TXTYPE_SENDFOLDER: return !DoSendFolder();
    case TXTYPE_GETFOLDER: return !DoGetAllFiles();
    case TXTYPE_PARENTFOLDER:
        if (folderDepth_ > 0)
            --folderDepth_;
        if (currentName_ == L"..") {
            std::wstring path = localWorkingPath_.substr(0, MAX_PATH - 1);
            size_t slash = path.rfind(L'\\');
            localWorkingPath_ = slash == std::wstring::npos ? path : path.substr(0, slash);
        }
        UseFolder(localWorkingPath_);
        m_ucCurrentTxType = TXTYPE_SETPATH;
        return DoSetPath(currentName_ == L".." ? kSetPathUp : setPathFlags_);
    case TXTYPE_DELETECONTENTS: DoDeletetAllFiles(); return false;
    case TXTYPE_RESETLOCALPATH: localWorkingPath_ = transferDirectory_; return false;
    case TXTYPE_SETLOCALDIR:
        localWorkingPath_ = currentName_;
        UseFolder(localWorkingPath_);
        return false;
    case TXTYPE_ENTERFOLDER: m_ucCurrentTxType = TXTYPE_SETPATH; return DoSetPath(obex::SETPATH_NO_CREATE);
    case TXTYPE_ENSUREFOLDER:
        m_ucCurrentTxType = TXTYPE_SETPATH;
        if (currentName_ == L"..")
            return DoSetPath(kSetPathUp);
        return DoSetPath(IsListedFolder(currentName_) ? obex::SETPATH_NO_CREATE : 0);
    default:
        AppDebugTraceAlt(L"BTFX: unknown request kind %d\n", int(m_ucCurrentTxType));
        return true;
    }
}

void CBtFxClient::UseFolder(const std::wstring& folder)
{
    storeFolder_ = folder;
    SetStoreFolder(lib_, folder);
}

bool CBtFxClient::CreateStoreIn(const std::wstring& folder)
{
    StoreFolderStep step(lib_, folder, false);
    return lib_->StoreCreate(m_poObStore, 1) == OBSTORE_OK;
}

bool CBtFxClient::NewStore()
{
    m_poObStore = lib_->StoreNew();
    if (!m_poObStore) {
        AppDebugTraceAlt(L"BTFX: no store object\n");
        return false;
    }
    if (!lib_->RegisterCallback(m_poObStore, OnStoreProgress, nullptr))
        AppDebugTraceAlt(L"BTFX: progress callback not registered\n");
    return true;
}

void CBtFxClient::AddConnectionIdHeader()
{
    if (connectionId_ != -1)
        lib_->Build4Byte(obex::HI_CONNECTION_ID, uint32_t(connectionId_));
}

void CBtFxClient::AddNameHeader(bool isSend)
{
    if (currentName_.empty()) {
        if (isSend)
            lib_->SetNameDefault(m_poObStore);
        lib_->BuildUnicode(obex::HI_NAME, nullptr, 0);
        return;
    }
    lib_->AppendName(m_poObStore, currentName_.c_str());
    wchar_t name[MAX_PATH] = {};
    uint32_t units = lib_->ReadName(m_poObStore, name, MAX_PATH);
    lib_->BuildUnicode(obex::HI_NAME, name, units * 2);
}

void CBtFxClient::ReleaseStore()
{
    ObStore store = TakeStore();
    if (store && lib_)
        lib_->StoreClose(&store);
}

// What the step received takes its place now, before the step is told done; the file that
// was there stays as it was when it cannot. Whichever of this and an abort takes the store
// first decides: a store the abort took was thrown away by it, and is never told done; an
// abort that finds it taken here aborts nothing, and the step is told as it ended.
CBtFxClient::Kept CBtFxClient::CommitStore()
{
    if (commitHook)
        commitHook();
    ObStore store = TakeStore();
    if (!store || !lib_)
        return Kept::TakenByAbort;
    const bool stored = lib_->StoreCommit(store) == OBSTORE_OK;
    lib_->StoreClose(&store);
    if (committedHook)
        committedHook();
    return stored ? Kept::Stored : Kept::NotStored;
}

// A step that could not start (no store, or the request not sent) is told as not started,
// so whoever waits for it hears its end; the queue goes on. The engine is idle before that end
// is told when no step waits (true: the queue's loop ends here), so a caller may start the next
// operation at once.
bool CBtFxClient::NotStarted(int kind)
{
    lib_->FlushHeaders();
    ReleaseStore();
    bool idle = false;
    std::optional<HeldEnd> held;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        idle = queue_.empty();
        if (idle) {
            storeFolder_ = transferDirectory_;
            EndStepsLocked(BTFX_STATE_IDLE);
            held = std::exchange(heldEnd_, std::nullopt);
        } else {
            m_ucState = BTFX_STATE_COMPLETING;
        }
    }
    FireComplete(currentName_, kind, BTFX_COMPLETE_NOT_STARTED);
    TellHeldEnd(held);
    return idle;
}

// The state is busy before the request goes: its answer may come on the library's thread
// before the send returns.
bool CBtFxClient::DoSetPath(uint8_t flags)
{
    if (!NewStore())
        return NotStarted(m_ucCurrentTxType);
    AddConnectionIdHeader();
    if (currentName_ != L"..")
        AddNameHeader(false);
    return StartRequest([&](ObStore) { return lib_->ClientSendRequest(OBREQ_SETPATH, flags); });
}

bool CBtFxClient::DoSendFile()
{
    UseFolder(localWorkingPath_);
    if (!NewStore())
        return NotStarted(m_ucCurrentTxType);
    AddConnectionIdHeader();
    AddNameHeader(true);
    bool opened = false;
    {
        StoreFolderStep step(lib_, storeFolder_, false);
        if (storeOpenHook)
            storeOpenHook();
        opened = lib_->StoreOpen(m_poObStore, 1) == OBSTORE_OK;
    }
    if (!opened) {
        // that item alone is not sent: it is told by its name, and the queue goes on; a send
        // still ends with its folder's listing, so its end is told after it
        lib_->FlushHeaders();
        ReleaseStore();
        FireComplete(currentName_, m_ucCurrentTxType, BTFX_COMPLETE_NO_LOCAL_FILE);
        {
            std::lock_guard<std::mutex> guard(engineLock_);
            if (queue_.empty() && m_ucCurrentTxGroupType == TXGROUP_SEND)
                queue_.push_back({L"", TXTYPE_FOLDERLISTING});
        }
        return false;
    }
    lib_->Build4Byte(obex::HI_LENGTH, lib_->GetObjectLen(m_poObStore));
    return StartRequest([&](ObStore store) { return lib_->ClientPut(store); });
}

bool CBtFxClient::DoGetFile()
{
    // the name becomes a local file: only a plain name may
    if (!names::IsPlainFileName(currentName_)) {
        AppDebugTraceAlt(L"BTFX: refused to receive %ls\n", currentName_.c_str());
        return NotStarted(m_ucCurrentTxType);
    }
    if (!NewStore())
        return NotStarted(m_ucCurrentTxType);
    static int32_t lastKnownLength = 0;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        if (const FileInfo* listed = FindEntry(fileList_, currentName_))
            lastKnownLength = listed->size;
    }
    bytes::WriteLE32(Record(m_poObStore) + OBSTORE_OBJECT_LENGTH, uint32_t(lastKnownLength));
    AddConnectionIdHeader();
    AddNameHeader(false);
    Record(m_poObStore)[OBSTORE_FLAGS] |= OBSTORE_FLAG_INCOMING;
    if (!CreateStoreIn(storeFolder_))
        return NotStarted(m_ucCurrentTxType);
    return StartGet();
}

bool CBtFxClient::DoDeleteFile()
{
    if (!NewStore())
        return NotStarted(m_ucCurrentTxType);
    AddConnectionIdHeader();
    AddNameHeader(false);
    // a PUT without a body: the device deletes that name
    return StartRequest([&](ObStore) { return lib_->ClientPut(nullptr); });
}

bool CBtFxClient::DoGetFolderBrowser()
{
    if (!NewStore())
        return NotStarted(m_ucCurrentTxType);
    AddConnectionIdHeader();
    lib_->BuildUnicode(obex::HI_NAME, nullptr, 0);
    currentName_ = kListingName;
    lib_->AppendName(m_poObStore, kListingName);
    lib_->BuildByteSeq(obex::HI_TYPE, obex::kFolderListingType, sizeof obex::kFolderListingType);
    // the listing goes to the temporary folder; the folder of the client's files stays
    if (!CreateStoreIn(tempFolder_))
        return NotStarted(m_ucCurrentTxType);
    return StartGet();
}

bool CBtFxClient::StartGet()
{
    return StartRequest(
        [&](ObStore store) { return lib_->ClientSendRequest(OBREQ_GET, reinterpret_cast<uintptr_t>(store)); });
}

void CBtFxClient::ResetRequestState(uint8_t endState)
{
    ReleaseStore();
    currentName_.clear();
    std::lock_guard<std::mutex> guard(engineLock_);
    queue_.clear();
    storeFolder_ = transferDirectory_;
    // the step that ends here is told by its caller: an operation's end held for a way back goes
    heldEnd_.reset();
    EndStepsLocked(endState);
}

void CBtFxClient::EndStepsLocked(uint8_t endState)
{
    m_ucCurrentTxGroupType = TXGROUP_NONE;
    m_ucState = endState;
    abortRequest_ = false;
    operationStart_.reset();
}

void CBtFxClient::NoteOperationStartLocked()
{
    if (!operationStart_)
        operationStart_ = remotePath_;
}

bool CBtFxClient::EndOperation(std::wstring name, int32_t kind, int32_t status)
{
    ReleaseStore();
    currentName_.clear();
    std::optional<HeldEnd> held;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        queue_.clear();
        storeFolder_ = transferDirectory_;
        const std::optional<std::wstring> start = std::exchange(operationStart_, std::nullopt);
        // The device goes back to the folder the operation began in, and it is listed again,
        // unless it is there and listed: a count of levels entered misses those a listing named
        // no parent for, and a refusal at a folder just entered. The end is told once it is back:
        // until then the caller's next command would find the engine still busy.
        if (start && !(remotePath_ == *start && listedPath_ == *start)) {
            QueueReturnLocked(*start);
            if (!heldEnd_)
                heldEnd_ = HeldEnd{name, kind, status};
            return true;
        }
        EndStepsLocked(BTFX_STATE_IDLE);
        // a step of the way back refused: the operation's own end is the one told
        held = std::exchange(heldEnd_, std::nullopt);
    }
    TellHeldEnd(held ? held : HeldEnd{name, kind, status});
    return false;
}

void CBtFxClient::TellHeldEnd(const std::optional<HeldEnd>& end)
{
    if (end)
        FireComplete(end->name, end->kind, end->status);
}

void CBtFxClient::QueueReturnLocked(const std::wstring& start)
{
    for (const Step& step : PlanSetCurrentFolder(start, remotePath_))
        queue_.push_back(step);
    queue_.push_back({L"", TXTYPE_FOLDERLISTING});
    setPathFlags_ = obex::SETPATH_NO_CREATE;
    folderDepth_ = 0;
    m_ucCurrentTxGroupType = TXGROUP_NONE;
    m_ucState = BTFX_STATE_COMPLETING;
    abortRequest_ = false;
}

bool CBtFxClient::DropGoneFolderOfDeletion()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (m_ucCurrentTxGroupType != TXGROUP_DELETE)
        return false;
    // a folder's delete plan: enter it, list it, delete its contents, ..., delete it
    const Step listing{L"", TXTYPE_FOLDERLISTING}, contents{currentName_, TXTYPE_DELETECONTENTS};
    if (queue_.size() < 2 || !(queue_[0] == listing) || !(queue_[1] == contents))
        return false;
    const auto last = std::find(queue_.begin() + 2, queue_.end(), Step{currentName_, TXTYPE_DELETE});
    if (last == queue_.end())
        return false;
    queue_.erase(queue_.begin(), last + 1);
    return true;
}

bool CBtFxClient::DropGoneItemOfFetch()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (m_ucCurrentTxGroupType != TXGROUP_GET)
        return false;
    if (m_ucCurrentTxType == TXTYPE_GETFILE)
        return true;
    if (m_ucCurrentTxType != TXTYPE_SETPATH)
        return false;
    // a folder's fetch plan: enter it, list it, fetch its contents, come back up
    const Step plan[] = {{L"", TXTYPE_FOLDERLISTING}, {currentName_, TXTYPE_GETFOLDER}, {L"..", TXTYPE_PARENTFOLDER}};
    if (queue_.size() < std::size(plan) || !std::equal(std::begin(plan), std::end(plan), queue_.begin()))
        return false;
    queue_.erase(queue_.begin(), queue_.begin() + std::size(plan));
    m_ucCurrentTxType = TXTYPE_GETFOLDER;
    return true;
}

void CBtFxClient::PassGoneItem()
{
    // nothing of it was received: no file of its name is made
    DropStore();
    const std::wstring name = currentName_;
    const uint8_t kind = m_ucCurrentTxType;
    currentName_.clear();
    SetState(BTFX_STATE_COMPLETING);
    std::optional<HeldEnd> held;
    const bool idle = GoIdleIfEmpty(held);
    TellStepEnd(name, kind, idle, held);
    if (!idle)
        HandleRequests();
}

void CBtFxClient::TellStepEnd(const std::wstring& name, int32_t kind, bool idle, const std::optional<HeldEnd>& held)
{
    // the last step of a way back is a step: the end told after it is the operation's
    FireComplete(name, kind, idle && !held ? BTFX_COMPLETE_DONE : BTFX_COMPLETE_STEP_DONE);
    TellHeldEnd(held);
}

void CBtFxClient::ResetConnectionState()
{
    connectionId_ = -1;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        fileList_.clear();
        hasCursor_ = false;
        remotePath_.clear();
        listedPath_.clear();
    }
}

void CBtFxClient::QueueClimbBack()
{
    for (; folderDepth_ > 0; --folderDepth_)
        Queue({L"..", TXTYPE_SETPATH});
    Queue({L"", TXTYPE_FOLDERLISTING});
}

void CBtFxClient::CompleteStep()
{
    {
        // under the lock an operation's start is read under, from a caller's thread
        std::lock_guard<std::mutex> guard(engineLock_);
        if (m_ucCurrentTxType == TXTYPE_SETPATH)
            remotePath_ = FollowSetPath(remotePath_, currentName_);
        if (m_ucCurrentTxType == TXTYPE_CREATEFOLDER)
            remotePath_ += L"\\" + currentName_;
    }
    if (m_ucCurrentTxType == TXTYPE_CREATEFOLDER)
        m_ucCurrentTxType = TXTYPE_SETPATH;
    const uint8_t kind = m_ucCurrentTxType;
    bool idle = false;
    const Kept kept = kind == TXTYPE_GETFILE        ? CommitStore()
                      : kind == TXTYPE_FOLDERLISTING ? FillClientFilelist()
                                                     : Kept::Stored;
    // the abort that took the store ends the step
    if (kept == Kept::TakenByAbort)
        return;
    if (kept == Kept::NotStored) {
        // the copy or the listing is not where the user was told it goes: the operation ends
        // failed, back where it began
        const std::wstring name =
            kind == TXTYPE_FOLDERLISTING || currentName_.empty() ? std::wstring(L"<empty>") : currentName_;
        idle = !EndOperation(name, kind, BTFX_COMPLETE_FAILED);
    } else {
        if ((m_ucCurrentTxGroupType == TXGROUP_SEND || m_ucCurrentTxGroupType == TXGROUP_DELETE) &&
            kind != TXTYPE_FOLDERLISTING && QueueEmpty())
            Queue({L"", TXTYPE_FOLDERLISTING});
        if (QueueEmpty() && kind == TXTYPE_SETPATH)
            QueueClimbBack();
        // everything of this step is put away before the engine may go idle: a caller may
        // start the next step at once
        ReleaseStore();
        const std::wstring name = currentName_.empty() ? std::wstring(L"<empty>") : currentName_;
        m_ucState = BTFX_STATE_COMPLETING;
        if (kind <= TXTYPE_FOLDERLISTING) {
            currentName_.clear();
            std::optional<HeldEnd> held;
            idle = GoIdleIfEmpty(held);
            TellStepEnd(name, kind, idle, held);
        } else {
            currentName_ = name;
        }
    }
    if (!idle)
        HandleRequests();
}

bool CBtFxClient::IsListedFolder(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return HasFolderEntry(fileList_, name, true);
}

bool CBtFxClient::GoIdleIfEmpty(std::optional<HeldEnd>& held)
{
    if (idleCheckHook)
        idleCheckHook();
    // under the lock steps are added under: a step added now finds the engine idle
    std::lock_guard<std::mutex> guard(engineLock_);
    if (!queue_.empty())
        return false;
    storeFolder_ = transferDirectory_;
    EndStepsLocked(BTFX_STATE_IDLE);
    held = std::exchange(heldEnd_, std::nullopt);
    return true;
}

void CBtFxClient::DropStore()
{
    ObStore store = TakeStore();
    if (!store)
        return;
    // a partly received file goes; what could not be deleted is closed
    if (m_ucCurrentTxType != TXTYPE_GETFILE || lib_->StoreDelete(&store, 1) != OBSTORE_OK)
        if (store)
            lib_->StoreClose(&store);
}

void CBtFxClient::OnRefused()
{
    uint8_t reason = lib_->ClientGetAbortReason();
    switch (m_ucState) {
    case BTFX_STATE_TPCONNECTING:
        // the transport was never made: a failed connect, told once (its transport's end, should
        // the library tell one too, finds the connection ended)
        {
            std::lock_guard<std::mutex> guard(engineLock_);
            EndStepsLocked(BTFX_STATE_DISCONNECTED);
        }
        FireConnectionStatus(BTFX_STATUS_CONNECTFAILED);
        return;
    case BTFX_STATE_OBEXCONNECTING:
        if (reason == OBABORT_LINK_LOST)
            return;
        SetState(BTFX_STATE_TPDISCONNECTING);
        EndTransport(0);
        return;
    case BTFX_STATE_BUSY:
    case BTFX_STATE_COMPLETING:
    case 7:
    case BTFX_STATE_ABORTING: {
        bool wasAborting = m_ucState == BTFX_STATE_ABORTING;
        // a file the device no longer has is deleted: the step is done and the plan goes on
        if (m_ucState == BTFX_STATE_BUSY && m_ucCurrentTxType == TXTYPE_DELETE && reason == obex::RSP_NOT_FOUND) {
            CompleteStep();
            return;
        }
        // so is a folder of a deletion the device no longer has: the rest of its plan goes, and
        // the deletion goes on with the other items
        if (m_ucState == BTFX_STATE_BUSY && m_ucCurrentTxType == TXTYPE_SETPATH && reason == obex::RSP_NOT_FOUND &&
            DropGoneFolderOfDeletion()) {
            m_ucCurrentTxType = TXTYPE_DELETE;
            CompleteStep();
            return;
        }
        // an item of a fetch the device no longer has (a file, or a folder it cannot enter) is
        // done: the fetch goes on with the other items
        if (m_ucState == BTFX_STATE_BUSY && reason == obex::RSP_NOT_FOUND && DropGoneItemOfFetch()) {
            PassGoneItem();
            return;
        }
        if (m_ucCurrentTxType == TXTYPE_GETFILE && (reason == obex::RSP_UNAUTHORIZED || reason == obex::RSP_FORBIDDEN)) {
            std::lock_guard<std::mutex> guard(engineLock_);
            if (m_poObStore)
                Record(m_poObStore)[OBSTORE_FLAGS] |= OBSTORE_FLAG_REFUSED;
        }
        DropStore();
        std::wstring name = currentName_;
        if (wasAborting) {
            ResetRequestState();
            if (obex::IsServerFailure(reason) && lib_->ClientSendRequest(OBREQ_DISCONNECT, 0) == OB_STATUS_PENDING)
                m_ucState = BTFX_STATE_OBEXDISCONNECTING;
            return;
        }
        if (EndOperation(name, m_ucCurrentTxType, StatusOfReason(reason)))
            HandleRequests();
        return;
    }
    case BTFX_STATE_OBEXDISCONNECTING:
        m_ucState = BTFX_STATE_TPDISCONNECTING;
        EndTransport(0);
        return;
    default:
        return;
    }
}

void CBtFxClient::OnHeaderReceived()
{
    uint8_t id = lib_->GetHeaderType();
    if (id == obex::HI_CONNECTION_ID) {
        connectionId_ = int32_t(lib_->GetHeader4Byte());
        return;
    }
    if (id == obex::HI_LENGTH && m_ucState == BTFX_STATE_BUSY &&
        (m_ucCurrentTxType == TXTYPE_GETFILE || m_ucCurrentTxType == TXTYPE_FOLDERLISTING)) {
        uint32_t length = lib_->GetHeader4Byte();
        // an abort on another thread may take the store meanwhile
        std::lock_guard<std::mutex> guard(engineLock_);
        if (!m_poObStore)
            return;
        bytes::WriteLE32(Record(m_poObStore) + OBSTORE_OBJECT_LENGTH, length);
        if (m_ucCurrentTxType == TXTYPE_GETFILE) {
            lib_->SetExpectedLength(m_poObStore);
            lib_->NoteObjectLength(deviceAddress_, length);
        }
    }
}

void CBtFxClient::OnContinue()
{
    if (m_ucState == BTFX_STATE_ABORTING)
        lib_->FlushHeaders();
    bool withId = connectionId_ != -1 && (m_ucCurrentTxType == TXTYPE_PUTFILE || m_ucCurrentTxType == TXTYPE_GETFILE ||
                                          m_ucCurrentTxType == TXTYPE_FOLDERLISTING);
    if (withId)
        lib_->Build4Byte(obex::HI_CONNECTION_ID, uint32_t(connectionId_));
    lib_->ClientSendCommand(withId ? 4 : 0);
}

void CBtFxClient::CompleteAbort()
{
    DropStore();
    std::wstring name = currentName_;
    ResetRequestState();
    if (m_ucCurrentTxType <= TXTYPE_DELETE) {
        QueueClimbBack();
        HandleIfIdle();
        return;
    }
    FireComplete(name, m_ucCurrentTxType, BTFX_COMPLETE_FAILED);
}

void CBtFxClient::OnEvent(uint8_t event)
{
    if (!lib_)
        return;
    // a transport's end settles the end asked for it, whatever else it leads to
    bool asked = false, connectNow = false;
    if (event == OBCE_TP_DISCONNECTED)
        asked = SettleTransportEnd(connectNow);
    if (abortRequest_ && !connectNow) {
        EndCancelledStep();
        return;
    }
    switch (event) {
    case OBCE_TP_CONNECTED:
        if (m_ucState != BTFX_STATE_TPCONNECTING && m_ucState != BTFX_STATE_OBEXCONNECTING)
            return;
        m_ucState = BTFX_STATE_OBEXCONNECTING;
        lib_->BuildByteSeq(obex::HI_TARGET, obex::kFolderBrowsingUuid, sizeof obex::kFolderBrowsingUuid);
        if (lib_->ClientSendRequest(OBREQ_CONNECT, 0) != OB_STATUS_PENDING) {
            SetState(BTFX_STATE_TPDISCONNECTING);
            FireConnectionStatus(BTFX_STATUS_CONNECTIONFAIL);
            EndTransport(0);
        }
        return;
    case OBCE_TP_DISCONNECTED: {
        // the last transport end asked for the last connection has come: the connect that
        // waited for it starts now
        if (connectNow) {
            StartTransport();
            return;
        }
        // The end of a connection already told ended (a late second end of one link), or of one
        // ended before the connect under way began: nothing of the engine is that connection's.
        if (m_ucState == BTFX_STATE_NEW || m_ucState == BTFX_STATE_DISCONNECTED ||
            (asked && m_ucState == BTFX_STATE_TPCONNECTING))
            return;
        if (m_ucState == BTFX_STATE_TPCONNECTING) {
            SetState(BTFX_STATE_DISCONNECTED);
            FireConnectionStatus(BTFX_STATUS_CONNECTFAILED);
        } else if (m_ucState == BTFX_STATE_ABORTING && m_ucCurrentTxType < TXTYPE_CREATEFOLDER) {
            // the abort's answer never came: the step fails, and the link it ran on is gone
            DropStore();
            std::wstring name = currentName_;
            ResetRequestState(BTFX_STATE_DISCONNECTED);
            FireComplete(name, m_ucCurrentTxType, BTFX_COMPLETE_FAILED);
            FireConnectionStatus(BTFX_STATUS_CONNECTIONLOST);
        } else {
            // everything under way or queued belonged to this connection: a partly received
            // file goes, and no step of it runs at the next device's root; the engine is
            // disconnected before its queue empties, so no call adds a step meanwhile
            {
                std::lock_guard<std::mutex> guard(engineLock_);
                m_ucState = BTFX_STATE_DISCONNECTED;
            }
            DropStore();
            ResetRequestState(BTFX_STATE_DISCONNECTED);
            folderDepth_ = 0;
            ResetConnectionState();
            FireConnectionStatus(BTFX_STATUS_CONNECTIONLOST);
        }
        return;
    }
    case OBCE_COMPLETE:
        switch (m_ucState) {
        case BTFX_STATE_OBEXCONNECTING:
            // the first browse runs before callers may add steps of their own
            m_ucState = BTFX_STATE_COMPLETING;
            if (!lib_->StoreInit())
                AppDebugTraceAlt(L"BTFX: object store not initialised\n");
            FireConnectionStatus(BTFX_STATUS_CONNECTED);
            Queue({L"", TXTYPE_SETPATH});
            Queue({L"", TXTYPE_FOLDERLISTING});
            HandleRequests();
            return;
        case BTFX_STATE_BUSY: CompleteStep(); return;
        case BTFX_STATE_OBEXDISCONNECTING:
            m_ucState = BTFX_STATE_TPDISCONNECTING;
            EndTransport(0);
            return;
        case BTFX_STATE_TPDISCONNECTING:
            // the transport's end, asked, tells the connection's end once it has come
            if (TransportEndOwed())
                return;
            SetState(BTFX_STATE_DISCONNECTED);
            FireConnectionStatus(BTFX_STATUS_CONNECTIONLOST);
            return;
        case BTFX_STATE_ABORTING: CompleteAbort(); return;
        default: return;
        }
    case OBCE_ABORTED: OnRefused(); return;
    case OBCE_HEADER_RX: OnHeaderReceived(); return;
    case OBCE_NO_SERVICE: FireConnectionStatus(BTFX_STATUS_NOSERVICE); return;
    case OBCE_SEND_COMMAND: OnContinue(); return;
    default: return;
    }
}

void CBtFxClient::Progress(uint32_t done, uint32_t total)
{
    if (total == 0 && done != 0) {
        std::lock_guard<std::mutex> guard(engineLock_);
        if (const FileInfo* listed = FindEntry(fileList_, currentName_))
            total = uint32_t(listed->size);
    }
    FireProgress(remotePath_ + L"\\" + currentName_, m_ucCurrentTxType, int32_t(done), int32_t(total));
}

} // namespace ftp
