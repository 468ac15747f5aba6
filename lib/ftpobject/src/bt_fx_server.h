#pragma once
// BtFxServer: the file-transfer server object. The application shares folders and starts the
// server; the engine answers the remote device's requests through ObexFileLib's server events,
// asks the application to approve each transfer and reports through _IBtFxServerEvents.

#include "FtpObject_h.h"

#include "atl/com_object.h"
#include "atl/connection_point.h"
#include "atl/dispatch_impl.h"
#include "atl/support_error_info.h"
#include "xml_folder.h"
#include "obex_file_binding.h"
#include "request_plan.h"
#include "share_table.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ftp {

// m_ucState
enum ServerState : uint8_t {
    BTFX_SERVER_STOPPED = 0,
    BTFX_SERVER_STARTED = 1,
    BTFX_SERVER_TPCONNECTED = 2,
    BTFX_SERVER_CONNECTING = 3,
    BTFX_SERVER_IDLE = 4,
    BTFX_SERVER_TX = 5,
    BTFX_SERVER_SETPATH = 6,
    BTFX_SERVER_ABORTING = 7,
    BTFX_SERVER_DISCONNECTING = 8,
};


class CBtFxServer : public atl::ObjectRootBase,
                    public atl::DispatchImpl<IBtFxServer, &IID_IBtFxServer>,
                    public atl::SupportErrorInfoImpl<&IID_IBtFxServer>,
                    public atl::ConnectionPointContainerImpl,
                    public IBtFxServerRequests {
public:
    static const atl::InterfaceEntry* Interfaces();
    HRESULT FinalConstruct();
    void FinalRelease();

    // IBtFxServer
    STDMETHODIMP ShareFolder(BSTR folderPath, BSTR displayName, long propertyFlags, long* pShareHandle) override;
    STDMETHODIMP RemoveShare(long shareHandle) override;
    STDMETHODIMP GetFirstSharedFolder(long* pShareHandle) override;
    STDMETHODIMP GetNextSharedFolder(long* pShareHandle) override;
    STDMETHODIMP GetSharedFolderInfo(long shareHandle, FTShareFolderInfo* pShareInfo) override;
    STDMETHODIMP SetSharedFolderInfo(long shareHandle, BSTR folderPath, BSTR displayName, long propertyFlags) override;
    STDMETHODIMP StartServer() override;
    STDMETHODIMP StopServer() override;
    STDMETHODIMP AbortTransfer() override;
    STDMETHODIMP ApproveTransfer(long approve) override;
    STDMETHODIMP get_ConnectionTimeout(long* pVal) override;
    STDMETHODIMP put_ConnectionTimeout(long newVal) override;
    STDMETHODIMP get_ServerAddress(SAFEARRAY** ppAddr) override;

    // IBtFxServerRequests
    STDMETHODIMP PendingRequest(long* request) override;
    STDMETHODIMP AnswerFor(long request, long* previous) override;
    STDMETHODIMP AnswerRequest(long request, long approve) override;

    // ObexFileLib's callbacks reach the server that started the library's server last.
    static void ObServerCallback(uint32_t event);
    static void ProgressCallback(void* context, uint32_t bytesDone, uint32_t objectLength);

    uint8_t State() const { return m_ucState; }

    // How long a callback, an answer or the final release waits for the callback mutex.
    static inline DWORD callbackWaitMs = 30000;

private:
    void ServerCallback(uint32_t event);
    // Takes the callback mutex within callbackWaitMs; false when it stayed held.
    bool TakeCallbackMutex();
    // The callback mutex as the engine holds it: Hold takes it (within the bound, false when
    // it stayed held), Let gives it back, and at the holder's last Let the events raised so far
    // go to the host, after the mutex is free. Holds: this thread holds it.
    bool Hold();
    void Let();
    bool Holds() const { return holder_.load() == GetCurrentThreadId(); }
    // Asks the host whether to create the folder at `path`, with the mutex let go while it
    // answers; false when it refused or the request ended meanwhile. The mutex is this
    // thread's again on return, unless taking it back failed within the bound (see Holds).
    bool AskToCreateFolder(const std::wstring& path);
    void ServerProcessHeaders();
    void ProvideObject();
    void DeleteObject();
    // What became of the approved DELETE's file: removed now, gone already, or refused (it is
    // there and stays: held open, a folder no longer empty).
    enum class Removal { Removed, Gone, Refused };
    Removal RemoveDeleted();
    void SetPathStart();
    void SetPathName(const std::wstring& name, uint16_t length);
    bool CanCreateFolder(const std::wstring& name);
    void FinishProvidingObject();
    // The listing of the current folder (of the shares at the virtual root) in the listing
    // file, or why it could not be made.
    files::Listing GenerateFolderList();
    // The listing of the folder `name` names inside the current one (a share at the virtual
    // root); false when it cannot be made, and the request is refused.
    bool GenerateChildFolderList(const std::wstring& name);
    // Lists `folder` into the listing file.
    files::Listing ListInto(const std::wstring& folder);
    // The listing a GET asks for, of the folder `named` names or of the current one; false
    // when it cannot be made, and the request is refused.
    bool PrepareListing(const std::wstring& named);
    // The shares' listing in the listing file; false when it could not be written.
    bool RootListing();
    void BackUp();
    // Where the device is in the shares: what a SETPATH moves.
    struct Position {
        std::wstring directory, root;
        uint8_t depth = 0;
        uint32_t shareFlags = 0;
        uint32_t listingPermissions = 0;
    };
    // Puts the device back at `position`, the store's folder with it.
    void ReturnTo(const Position& position);
    void RestoreServerInbox();
    void SetToDefaultShare();
    void ResetToRoot();
    void RemoveLastPathComponent();
    void ResetCurrentObject();
    void ResetConnection();
    void CutOff();
    void DropCurrentObject();
    // How a request ended: only a stored (or sent, or deleted) one is told done.
    enum class RequestEnd { Done, Refused, Aborted, Failed };
    void CompletionStep(RequestEnd end);
    std::wstring NameFolder() const;
    std::wstring NameRoot() const;
    std::wstring Joined(const std::wstring& name) const;
    bool StaysInRoot(const std::wstring& path) const;
    // The path a device's name leads to in the current folder; "" when it is no plain file
    // name or leaves the share.
    std::wstring PeerPath(const std::wstring& name) const;
    std::wstring ListingFile() const { return m_bstrTempDirectory + L"\\Index_s.xml"; }
    // Marks the request about to be asked about as the one waiting; its identity.
    long MarkPending();
    // Carries out `approve` for `request` (0: the one ApproveTransfer's caller answers for) if
    // it still waits.
    HRESULT Answer(long request, long approve);
    HRESULT AnswerHeld(long request, long approve);
    // What an answer leaves to the library, done with the callback mutex let go: the library
    // takes its session lock there, which its thread holds while it waits for the mutex.
    struct AnswerStep {
        enum Kind { Nothing, Refuse, Accept } kind = Nothing;
        ObStore store = nullptr;
        uint32_t era = 0; // the request it belongs to
    };
    AnswerStep PlanAnswer();
    void CarryOut(const AnswerStep& step);
    // Ends a store as DropCurrentObject does: thrown away in `folder` or closed.
    void EndStore(ObStore& store, bool throwAway, const std::wstring& folder);
    bool WaitsLocked(long request) const;
    bool StillWaits(long request);

    // An event for the host (the dispatch identity and its arguments), with the peer's
    // address as it was when the event was raised.
    struct Event {
        DISPID id;
        std::wstring name;
        int32_t type = 0, done = 0, total = 0;
        uint8_t peer[6] = {};
    };
    // Queues `event` for the host; the caller holds the callback mutex, so the queue keeps the
    // engine's order. It reaches the host once the mutex is let go (see Drain).
    void Raise(Event event);
    // Delivers the queued events in order, on one thread at a time: a thread that finds
    // another delivering leaves its events to it. Never called with the mutex held.
    void Drain();
    void Deliver(const Event& event);
    void DeliverNow(const Event& event);
    void FireRequest(const std::wstring& name, long* txType);
    void FireProgress(const std::wstring& name, int32_t txType, int32_t done, int32_t total);
    void FireComplete(const std::wstring& name, int32_t txType);
    void FireConnectionStatus(int32_t status);

    const ObexFileApi* lib_ = nullptr;
    atl::ConnectionPoint* events_ = nullptr;
    ShareTable shares_;
    uint8_t serverBlock_[OBEX_SERVER_BLOCK_SIZE] = {};
    long connectionTimeout_ = 0;

    // the engine's fields
    std::wstring m_bstrCurrentObject;
    ObStore m_hCurrentObject = nullptr;
    uint8_t m_ucCurrentTxType = TXTYPE_PUTFILE;
    uint8_t m_ucPathFlags = 0;
    uint8_t m_ucState = BTFX_SERVER_STOPPED;
    uint8_t m_ucBrowseDepth = 0;
    uint32_t m_ulShareFlags = SHARE_READ;
    std::wstring m_bstrCurrentDirectory;
    std::wstring m_bstrCurrentRoot;
    std::wstring m_bstrTempDirectory;
    int32_t m_bApproved = 0;
    int32_t m_bPathAppended = 0;
    CXMLFolder m_XMLFolder;
    // where the SETPATH under way started: a refusal leaves the device there
    Position setPathFrom_;
    // the SETPATH under way took its NAME, and made the listing of the folder it leads to
    bool pathNamed_ = false;
    bool pathListed_ = false;
    HANDLE m_hCallbackMutex = nullptr;
    // the thread that holds the callback mutex (0: none) and how often it took it (the
    // holder's alone)
    std::atomic<DWORD> holder_{0};
    int holdDepth_ = 0;
    // the events on their way to the host, in the order raised, and whether a thread is
    // delivering them; under eventLock_, which is held over neither a delivery nor a wait
    std::mutex eventLock_;
    std::deque<Event> queued_;
    bool draining_ = false;
    // an event is being delivered, and the peer's address it carries: the host reads it
    // through get_ServerAddress inside the event, on whichever thread, when a later
    // connection's peer may be there already; both under eventLock_
    bool delivering_ = false;
    uint8_t deliveredPeer_[6] = {};
    // what the DELETE under way removes once approved: its joined path inside the share
    std::wstring deletePath_;
    // The stores answers' library steps name, with the threads carrying them out (from
    // PlanAnswer to the end of CarryOut). A request that ends meanwhile on another thread
    // leaves its store open to that step, which ends it once the library has had it: closed
    // before, its place could go to the next request's store, which the late step would then
    // name. Under answerLock_, which is held over no call.
    struct AnswerStore {
        ObStore store = nullptr;
        DWORD thread = 0;
        bool ended = false;     // its request ended meanwhile: the step ends the store
        bool throwAway = false; // a PUT's partial file, thrown away in `folder`
        std::wstring folder;
    };
    std::mutex answerLock_;
    std::vector<AnswerStore> answering_;
    // counts the starts and ends of requests and links: a question asked with the mutex let go
    // still belongs to the current request when it has not moved meanwhile
    std::atomic<uint32_t> requestEra_{0};
    // this object started the library's server (and took its callbacks), and that server is
    // up: not stopped since, even when the start failed after it came up
    bool serverStarted_ = false;
    bool serverUp_ = false;
    // the request that waits for its answer (0: none), the last identity given, the request
    // ApproveTransfer answers for (0: whichever waits), and the lock they take
    std::mutex pendingLock_;
    long pendingRequest_ = 0;
    long lastRequest_ = 0;
    long answerFor_ = 0;
    // the request's TYPE asked for a folder listing
    bool listingAsked_ = false;
    // the request's store could not be made, or the received file could not take its place:
    // the request was refused, and it ended failed
    bool notStored_ = false;
    // the object request was raised (asked about or taken): its name is fixed, and a later
    // NAME header other than a repeat of it is refused
    bool requestRaised_ = false;
    // the name the request's NAME headers gave it, empty while it has none
    std::wstring namedAs_;
};

using BtFxServerObject = atl::ComObject<CBtFxServer>;

} // namespace ftp
