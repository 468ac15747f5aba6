#pragma once
// ObjectPush: pushes a file, pulls or exchanges business cards, and runs the inbox server,
// all through ObexPushLib. Its methods start the work; the library's threads report through
// the engines (push_client.cpp, push_server.cpp) and _IObjectPushEvents.

#include "PushObject_h.h"

#include "atl/com_object.h"
#include "atl/connection_point.h"
#include "atl/dispatch_impl.h"
#include "atl/support_error_info.h"
#include "obex_push_lib.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace push {

// Client states.
enum ClientState : uint8_t {
    CLIENT_IDLE = 0,
    CLIENT_TP_CONNECTING = 3,
    CLIENT_CONNECTING = 4,
    CLIENT_PUTTING = 5,
    CLIENT_GETTING = 6,
    CLIENT_DISCONNECTING = 10,
    CLIENT_TP_DISCONNECTING = 12,
};

// Client operation kinds.
enum : int32_t { OP_KIND_NONE = 0, OP_KIND_PUSH = 122, OP_KIND_CARD = 123 };

// Server operations and transport states.
enum : uint8_t {
    SERVER_OP_NONE = 10,
    SERVER_OP_PUT = 11,
    SERVER_OP_GET = 12,
    SERVER_OP_SETPATH = 13,
    SERVER_OP_CONNECT = 14,
    SERVER_OP_DISCONNECT = 15,
    SERVER_OP_ABORT = 16,
};
enum : uint8_t { SERVER_TP_NONE = 0, SERVER_TP_UP = 1, SERVER_TP_OBEX = 2 };

// The table of ObexPushLib's functions bound by name, in binding order.
struct ObexPushApi {
#define PUSH_API_SLOT(name, result, params) result(*name) params = nullptr;
    OBEX_PUSH_FUNCTIONS(PUSH_API_SLOT)
#undef PUSH_API_SLOT
};

// A name that the library's threads assign and the caller's thread reads (AbortTransfer):
// each read and write is whole.
class SharedName {
public:
    SharedName& operator=(const std::wstring& name)
    {
        std::lock_guard<std::mutex> guard(lock_);
        name_ = name;
        return *this;
    }
    operator std::wstring() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return name_;
    }
    void clear() { *this = std::wstring(); }

private:
    mutable std::mutex lock_;
    std::wstring name_;
};

// A field of the client record that the caller's thread (the COM methods) and the library's
// threads (its callbacks) share: each read and write is made under the record's lock, which a
// method holds around several of them to see or change them together. The lock is never held
// across a library call or an event.
template <class T> class ClientField {
public:
    explicit ClientField(std::recursive_mutex& lock, T value = T()) : lock_(lock), value_(std::move(value)) {}
    ClientField(const ClientField&) = delete;
    ClientField& operator=(const ClientField&) = delete;
    ClientField& operator=(const T& value)
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        value_ = value;
        return *this;
    }
    operator T() const
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return value_;
    }
    void clear() { *this = T(); }

private:
    std::recursive_mutex& lock_;
    T value_;
};

class CObjectPush : public atl::ObjectRootBase,
                    public atl::DispatchImpl<IObjectPush, &IID_IObjectPush>,
                    public atl::SupportErrorInfoImpl<&IID_IObjectPush>,
                    public atl::ConnectionPointContainerImpl {
public:
    CObjectPush();
    ~CObjectPush();
    static const atl::InterfaceEntry* Interfaces();
    HRESULT FinalConstruct();
    void FinalRelease();

    // IObjectPush
    STDMETHODIMP get_BTInboxPath(BSTR* pVal) override;
    STDMETHODIMP put_BTInboxPath(BSTR newVal) override;
    STDMETHODIMP PutObject(SAFEARRAY** BDAddr, BSTR ObjectName, LONG bTempFile) override;
    STDMETHODIMP GetObject(LONG accept, BSTR ObjectName) override;
    STDMETHODIMP AbortTransfer(BSTR ObjectName) override;
    STDMETHODIMP DovCardExchange(SAFEARRAY** BDAddr, BSTR ObjectName) override;
    STDMETHODIMP Initialize(LONG bClientOnly) override;
    STDMETHODIMP get_DefaultvCard(BSTR* pVal) override;
    STDMETHODIMP put_DefaultvCard(BSTR newVal) override;
    STDMETHODIMP GetvCard(SAFEARRAY** BDAddr, BSTR ObjectName) override;
    STDMETHODIMP get_ServerAddress(SAFEARRAY** ppAddr) override;
    // The next GetObject answers the request of this number (fired with ObjReceiveRequest)
    // only: an answer that comes after its request ended is dropped.
    STDMETHODIMP AnswerFor(LONG Request) override;

    // The entry points ObexPushLib calls; they reach the most recently constructed object.
    static void ObStaticClientCallback(uint8_t event);
    static void ObStaticServerCallback(uint32_t event);
    static void ProgressCB(void* context, uint32_t bytesDone, uint32_t objectLength);

    // Tests: called on the server's thread when a request is about to wait for its answer
    // (false) and when that wait is over (true).
    static void (*AnswerWaitSeam)(bool over);

private:
    struct ClientRecord {
        // kind, the names, state and the abort mark: read by the COM methods as the library's
        // thread changes them
        mutable std::recursive_mutex lock;
        ClientField<int32_t> kind{lock, OP_KIND_NONE};
        // the name the operation was started with, kept until it ends: its cancel's name
        ClientField<std::wstring> askedName{lock};
        ClientField<std::wstring> objectName{lock};
        SharedName internalObjectName;
        ObStore store = nullptr;
        ClientField<uint8_t> state{lock, CLIENT_IDLE};
        // what the engine checks of a pulled card: its bytes, whether its name was refused
        uint32_t bytesDone = 0;
        bool hasLength = false;
        bool nameRefused = false;
        bool nameArrived = false;
        ClientField<bool> abortRequested{lock, false};
        // between its start and the report of its end: a cancel is this operation's
        bool Reporting() const
        {
            const uint8_t now = state;
            return now == CLIENT_TP_CONNECTING || now == CLIENT_CONNECTING || now == CLIENT_PUTTING ||
                   now == CLIENT_GETTING;
        }
    };
    struct ServerRecord {
        SharedName objectName;
        uint8_t transport = SERVER_TP_NONE;
        uint8_t operation = SERVER_OP_NONE;
        ObStore store = nullptr;
        int32_t pathNamePending = 0;
        uint8_t pathFlags = 0;
        uint32_t bytesDone = 0;
        bool hasLength = false;
        bool deleting = false; // the PUT asks to delete its named object
        bool deleted = false;  // and the object is gone: the request completes without a store
        // the request was raised to the front end: its name is fixed, and a NAME header that
        // comes now is refused unless it repeats the one it was raised with (namedAs)
        bool raised = false;
        std::wstring namedAs;
    };

    // binding and initialisation (object_push.cpp)
    bool InitObexDLL(LONG bClientOnly);
    // Takes the client for one operation (E_ACCESSDENIED while another runs) and starts it;
    // tempFile and pullOnly are the operation's own, set as it takes the client.
    HRESULT StartClientOperation(SAFEARRAY** BDAddr, BSTR ObjectName, int32_t kind, LONG tempFile, bool pullOnly,
                                 const wchar_t* trace);
    HRESULT DeviceHandleFromBdAddr(SAFEARRAY* BDAddr);
    // The one way events reach the sinks.
    void FireEvent(DISPID id, std::vector<VARIANT> args);
    void FireReceiveRequest(const std::wstring& name, LONG request);
    // An operation's end, told with the engine it ran on (the inbox server or the client) and
    // whether it failed: a failure is named "Error" or "Aborted", a success by its object, which a
    // device may name "Error" as well.
    void FireComplete(const std::wstring& name, bool server, bool failed);
    void FireClientEnd(const std::wstring& name) { FireComplete(name, false, false); }
    void FireClientFailure(const wchar_t* word) { FireComplete(word, false, true); }
    void FireServerEnd(const std::wstring& name) { FireComplete(name, true, false); }
    void FireServerFailure() { FireComplete(L"Error", true, true); }
    void UpdateProgress(bool isServer, uint32_t done, uint32_t length);

    // client engine (push_client.cpp)
    void ObClientEvent(uint8_t event);
    void ClientPushHandlerFunc(uint8_t event);
    void ClientCardStep(uint8_t event);
    void StartCheck(int status, const char* reasonFormat = nullptr);
    void ClientAborted(uint8_t reason);
    // A step that could not start: the operation's failure is told and its transport goes.
    void FailAndDisconnect(int status);
    void ClientLinkLost();
    void DropUnfinished(uint8_t state);
    void ClientReceivedHeader();
    int ClientPutObject();
    int ClientGetObject(const char* type);
    bool PulledCardIsWhole() const;

    // The store's folder is the library's, one for both engines: each engine sets it and
    // opens or creates its store in one step under storePath_. The server's folder below the
    // inbox (serverLevels_, and a SETPATH's folder not yet committed) is kept here, so that a
    // client step, which works in the inbox itself, puts it back afterwards.
    template <class Step> auto ClientStoreStep(Step step)
    {
        std::lock_guard<std::mutex> guard(storePath_);
        api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
        api_.OBSTORE_ResetPath();
        auto result = step();
        RestoreServerPath();
        return result;
    }
    void RestoreServerPath();
    void ServerPathReset();
    // Runs a store step of the server in the phone's folder, under storePath_; a folder gone
    // under the phone refuses it.
    template <class Step> uint8_t ServerStoreStep(Step step)
    {
        std::lock_guard<std::mutex> guard(storePath_);
        return serverFolderGone_ ? uint8_t(obex::RSP_NOT_FOUND) : uint8_t(step());
    }

    // Closes an open store of either engine, deleting its file first when `remove` (a store that
    // cannot be deleted is closed); the store is then gone.
    void DropStore(ObStore& store, bool remove);
    // whether the server's store object is an incoming object, removed when its request fails
    bool ReceivesObject() const { return server_.operation != SERVER_OP_GET && !server_.deleting; }

    // server engine (push_server.cpp)
    void ObServerEvent(uint8_t event);
    void ServerProcessHeaders();
    void ServerObjectRequest(bool isDelete);
    // A request about to wait for its answer: its number. WaitForAnswer then waits for the
    // answer, the link's end or the server's stop (StopAnswerWait(true), until a server start
    // calls StopAnswerWait(false)).
    LONG BeginAnswerWait();
    bool WaitForAnswer();
    void EndAnswerWait();
    void StopAnswerWait(bool stopping);
    void Refuse(uint8_t code, const wchar_t* why);

    HMODULE module_ = nullptr;
    ObexPushApi api_;
    bool initialised_ = false;
    ServerRecord server_;
    ClientRecord m_strClient;
    LONG tempFile_ = 0;
    std::wstring inboxPath_;
    std::wstring defaultCard_;
    std::mutex storePath_;
    std::vector<std::wstring> serverLevels_;
    std::wstring serverPending_;
    // the phone's folder went while a client step had the store: it stays the phone's folder,
    // whose requests are refused (Not Found) until the phone leaves it; the store is at the inbox
    bool serverFolderGone_ = false;
    // the folder the SETPATH under way started in: a refusal leaves the device there
    std::vector<std::wstring> setPathFrom_;
    // what this object started of the library, undone in reverse by FinalRelease
    bool clientStarted_ = false;
    bool serverRunning_ = false;
    bool storeInitialised_ = false;
    bool pullOnly_ = false;
    uint32_t deviceHandle_ = 0;
    uint8_t deviceAddress_[6] = {};
    atl::ConnectionPoint* events_ = nullptr;
};

using ObjectPushObject = atl::ComObject<CObjectPush>;

// The name tables of the trace lines.
const wchar_t* StatusName(int status);
const wchar_t* AbortReasonName(uint8_t reason);
const wchar_t* OperationName(uint8_t operation);

} // namespace push
