#pragma once
// BtFxClient: the file-transfer client object. Its methods queue steps; the engine runs
// them one OBEX exchange at a time and reports through _IBtFxClientEvents.

#include "FtpObject_h.h"

#include "atl/com_object.h"
#include "atl/connection_point.h"
#include "atl/dispatch_impl.h"
#include "atl/support_error_info.h"
#include "file_info.h"
#include "obex_file_binding.h"
#include "request_plan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ftp {

enum ClientState : uint8_t {
    BTFX_STATE_NEW = 0,
    BTFX_STATE_DISCONNECTED = 1,
    BTFX_STATE_TPCONNECTING = 2,
    BTFX_STATE_OBEXCONNECTING = 3,
    BTFX_STATE_IDLE = 4,
    BTFX_STATE_BUSY = 5,
    BTFX_STATE_COMPLETING = 6,
    BTFX_STATE_OBEXDISCONNECTING = 8,
    BTFX_STATE_TPDISCONNECTING = 9,
    BTFX_STATE_ABORTING = 10,
};

enum : uint8_t { TXGROUP_SEND = 0, TXGROUP_GET = 1, TXGROUP_DELETE = 2, TXGROUP_NONE = 255 };

// FtpObjectComplete statuses.
enum : int32_t {
    BTFX_COMPLETE_DONE = 0,
    BTFX_COMPLETE_NOT_STARTED = 1,
    BTFX_COMPLETE_FAILED = 5,
    BTFX_COMPLETE_STEP_DONE = 6,
    BTFX_COMPLETE_NO_LOCAL_FILE = 7,
    BTFX_COMPLETE_BAD_REQUEST = 8,
    BTFX_COMPLETE_UNAUTHORIZED = 9,
    BTFX_COMPLETE_NOT_FOUND = 10,
    BTFX_COMPLETE_TIMEOUT = 11,
    BTFX_COMPLETE_URL_TOO_LARGE = 13,
};

// ConnectionStatus values.
enum : int32_t {
    BTFX_STATUS_CONNECTED = 0,
    BTFX_STATUS_CONNECTIONFAIL = 2,
    BTFX_STATUS_CONNECTIONLOST = 3,
    BTFX_STATUS_INVALIDDEVICE = 4,
    BTFX_STATUS_CONNECTFAILED = 11,
    BTFX_STATUS_NOSERVICE = 12,
};

// Tests: called when a step has completed, before the engine looks whether another waits.
void SetIdleCheckHookForTests(void (*hook)());
// Tests: called with the store folder held, just before a file to send is opened.
void SetStoreOpenHookForTests(void (*hook)());
// Tests: called as a plan comes to the queue's door, before the queue's lock is taken.
void SetEnqueueHookForTests(void (*hook)());
// Called on the library's thread as a completed step is about to commit what it received.
void SetCommitHookForTests(void (*hook)());
// Called on the library's thread once a completed step's received object is committed (or
// could not be), before the step is told done.
void SetCommittedHookForTests(void (*hook)());
// Called on the thread that runs the queue just after a step is taken from it, before it runs.
void SetStepTakenHookForTests(void (*hook)());
// Called on the thread that runs the queue once a step's request may go, before the library
// is handed it.
void SetRequestHookForTests(void (*hook)());

class CBtFxClient : public atl::ObjectRootBase,
                    public atl::DispatchImpl<IBtFxClient, &IID_IBtFxClient>,
                    public atl::SupportErrorInfoImpl<&IID_IBtFxClient>,
                    public atl::ConnectionPointContainerImpl {
public:
    static const atl::InterfaceEntry* Interfaces();
    HRESULT FinalConstruct();
    void FinalRelease();

    // IBtFxClient
    STDMETHODIMP SetCurrentFolder(BSTR folderPath) override;
    STDMETHODIMP GetFirstFileInfo(FTFileInfo* pFileInfo) override;
    STDMETHODIMP GetNextFileInfo(FTFileInfo* pFileInfo) override;
    STDMETHODIMP CreateFolder(BSTR folderName) override;
    STDMETHODIMP DeleteFile(BSTR fileName) override;
    STDMETHODIMP GetFile(BSTR fileName) override;
    STDMETHODIMP SendFile(BSTR fileName) override;
    STDMETHODIMP AbortTransfer() override;
    STDMETHODIMP get_TransferDirectory(BSTR* pVal) override;
    STDMETHODIMP put_TransferDirectory(BSTR newVal) override;
    STDMETHODIMP Connect(SAFEARRAY** BDAddr) override;
    STDMETHODIMP Disconnect() override;

    // The library's callbacks reach the client that started the library's client last.
    static void ObClientCallback(uint8_t event);
    static void OnStoreProgress(void* context, uint32_t bytesComplete, uint32_t objectLength);

    uint8_t State() const { return m_ucState; }

private:
    // engine
    void HandleRequests();
    // Under engineLock_ the engine's state, so that no event tells one not yet written.
    void SetState(uint8_t state);
    // The step's request may go: no cancel came while the step was made ready. `store` is the
    // step's store, taken with that answer under engineLock_.
    bool MayStartRequest(ObStore& store);
    // Hands the step's request to the library through `send`, given the step's store; a cancel
    // that came first ends the step instead, one the library refuses is told not started.
    bool StartRequest(const std::function<int(ObStore)>& send);
    bool StartGet();
    bool CancelledBeforeRequest();
    // A cancel met the running step: it fails, and the link ends.
    void EndCancelledStep();
    bool RunStep();
    void OnEvent(uint8_t event);
    void CompleteStep();
    void OnRefused();
    void OnHeaderReceived();
    void OnContinue();
    void CompleteAbort();
    void ResetRequestState(uint8_t endState = BTFX_STATE_IDLE);
    // Under engineLock_: no step is left to run; a cancel recorded for the next one goes.
    void EndStepsLocked(uint8_t endState);
    // An operation's end, told once the device is back where the operation began.
    struct HeldEnd {
        std::wstring name;
        int32_t kind;
        int32_t status;
    };
    // Idle when no step waits, decided under the lock steps are added under; `held` is then the
    // operation's end held for it, if any.
    bool GoIdleIfEmpty(std::optional<HeldEnd>& held);
    // Tells a step's end: the operation's when the engine went idle, unless an end was held for
    // it, which is told after.
    void TellStepEnd(const std::wstring& name, int32_t kind, bool idle, const std::optional<HeldEnd>& held);
    void TellHeldEnd(const std::optional<HeldEnd>& end);
    // The current listing names a folder of that name.
    bool IsListedFolder(const std::wstring& name);
    void ResetConnectionState();
    // Under engineLock_: a GetFile, SendFile or DeleteFile begins an operation where the device is.
    void NoteOperationStartLocked();
    // The operation ends with (name, kind, status): nothing more of it runs. True when steps that
    // take the device back to the folder the operation began in (and list it) wait, the engine
    // not idle: the caller runs them, and the end is told after the last of them; false when the
    // engine is idle, the end told.
    bool EndOperation(std::wstring name, int32_t kind, int32_t status);
    // Under engineLock_: the steps back to `start`, and its listing.
    void QueueReturnLocked(const std::wstring& start);
    // The refused SETPATH entered a folder of a deletion: the rest of that folder's plan is
    // dropped (true).
    bool DropGoneFolderOfDeletion();
    // The running step of a fetch names an item the device no longer has: a file, or a folder
    // to enter, whose plan is dropped from the queue.
    bool DropGoneItemOfFetch();
    // Tells such an item done, fetched nothing, and goes on with the queue.
    void PassGoneItem();
    // Lets the step's store go; a received object nobody committed goes with it.
    void ReleaseStore();
    // How a step's received object ended: in its place, not (what was there stays), or the
    // store was taken by an abort, whose end step tells the step's end.
    enum class Kept { Stored, NotStored, TakenByAbort };
    Kept CommitStore();
    void DropStore();
    void Progress(uint32_t done, uint32_t total);

    // The folder the client's files are read from and written to, set for the library too.
    void UseFolder(const std::wstring& folder);
    // Creates the store's file in `folder`, set in the same locked step.
    bool CreateStoreIn(const std::wstring& folder);
    bool NewStore();
    void AddConnectionIdHeader();
    void AddNameHeader(bool isSend);
    bool NotStarted(int kind);
    bool DoSetPath(uint8_t flags);
    bool DoSendFile();
    bool DoGetFile();
    bool DoDeleteFile();
    bool DoGetFolderBrowser();
    // false: the local folder could not be listed, and the operation ended with the engine idle
    bool DoSendFolder();
    // false: the local folder could not be made, and the operation ended with the engine idle
    bool DoGetAllFiles();
    void DoDeletetAllFiles();
    Kept FillClientFilelist();

    // Asks the library to end the transport, counted until its end comes (OB_STATUS_PENDING), so
    // that end is known for the connection it was asked for.
    int EndTransport(uint32_t aborting);
    // The two halves of EndTransport: counted (under engineLock_, before the state lets a new
    // connect in), then asked of the library with no lock held.
    void CountTransportEnd();
    int AskTransportEnd(uint32_t aborting);
    // The transport's end, asked, has not come yet: its event tells the connection's end.
    bool TransportEndOwed();
    // A transport's end came or was not asked after all: true when one was owed; `connectNow`
    // when it was the last, and a connect waits for it.
    bool SettleTransportEnd(bool& connectNow);
    // Asks the library for the transport of deviceHandle_; a refusal is a failed connect, told.
    bool StartTransport();

    bool IsConnected() const { return m_ucState >= BTFX_STATE_IDLE && m_ucState <= 7; }
    bool LibraryMissing();
    // Another connection is up or under way (its transport's end is asked when it is not yet):
    // the new one is refused.
    bool RefuseSecondConnection();
    HRESULT DeviceHandleFromBdAddr(const std::vector<uint8_t>& address);
    // The one door into the queue: `plan` adds its steps under the queue's lock, unless the
    // link has ended (false): a plan asked as the link went belongs to no connection and never
    // waits for the next one.
    bool Enqueue(const std::function<void(RequestQueue&)>& plan);
    bool Queue(const Step& step);
    bool QueueEmpty();
    // The store, now no longer the engine's: whoever takes it closes it, once.
    ObStore TakeStore();
    void QueueClimbBack();
    void HandleIfIdle();
    void WaitForListing();

    void FireProgress(const std::wstring& name, int32_t txType, int32_t done, int32_t total);
    void FireComplete(const std::wstring& name, int32_t txType, int32_t status);
    void FireConnectionStatus(int32_t status);

    const ObexFileApi* lib_ = nullptr;
    atl::ConnectionPoint* events_ = nullptr;
    // this object started the library's client (and took its callbacks)
    bool clientStarted_ = false;

    // Read on any thread; a step that sends a request, the request loop and the library's
    // events move it.
    std::atomic<uint8_t> m_ucState{BTFX_STATE_NEW};
    uint8_t m_ucCurrentTxType = 0;
    uint8_t m_ucCurrentTxGroupType = TXGROUP_NONE;
    uint8_t setPathFlags_ = obex::SETPATH_NO_CREATE;
    int32_t connectionId_ = -1;
    ObStore m_poObStore = nullptr;
    int32_t folderDepth_ = 0;
    std::wstring currentName_;
    std::wstring transferDirectory_;
    // Where the device is (written under engineLock_ on the library's thread), where the last
    // listing was read, and where the running operation began (both under engineLock_).
    std::wstring remotePath_;
    std::wstring listedPath_;
    std::optional<std::wstring> operationStart_;
    // The end of an operation whose way back runs, under engineLock_.
    std::optional<HeldEnd> heldEnd_;
    std::wstring localWorkingPath_;
    // where the client's stores are made; ObexFileLib's folder is the whole process's
    std::wstring storeFolder_;
    std::wstring tempFolder_;
    // The queue (pushed by callers, popped by the request loop on either thread), the listing
    // and its cursor, and the store handle are taken under this lock, never over a call into
    // the library that may wait for its thread, nor over an event.
    std::mutex engineLock_;
    FileList fileList_;
    FileList::const_iterator cursor_;
    bool hasCursor_ = false;
    RequestQueue queue_;
    // A cancel recorded for the next library event; set under engineLock_, and dropped under it
    // when the engine runs out of steps.
    std::atomic<bool> abortRequest_{false};
    // Where the running step is, under engineLock_: taken from the queue, its request being
    // handed to the library (its store is the request's: a cancel leaves it to the next library
    // event), its request sent, or at its end (its store taken by whoever ended it).
    enum class StepPhase : uint8_t { Taken, Handing, Sent, Ended };
    StepPhase stepPhase_ = StepPhase::Ended;
    // Transport ends asked of the library whose event has not come, under engineLock_. Such an
    // event belongs to a connection the engine ended: it never ends a connect begun since.
    uint32_t transportEndsOwed_ = 0;
    // A connect waits for those ends before its transport is asked, under engineLock_: the
    // library ends whichever link it holds, so an end that came after the new link would end it.
    bool connectWaits_ = false;
    uint8_t deviceAddress_[6] = {};
    uint32_t deviceHandle_ = 0;
    uint8_t clientBlock_[OBEX_CLIENT_BLOCK_SIZE] = {};
};

using BtFxClientObject = atl::ComObject<CBtFxClient>;

} // namespace ftp
