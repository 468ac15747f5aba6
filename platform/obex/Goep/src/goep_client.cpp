// The client role: one OBEX client session per registration record, on the link its
// transport connect opened. Every step runs on the library's thread, and so does every event.

#include "goep_interface.h"
#include "goep_state.h"

#include "obex/md5.h"
#include "obex/obex_client.h"
#include "obex/posting_link.h"

#include <algorithm>
#include <cstring>

namespace goep {

// Turns a registered client's calls into OBEX requests and the session's callbacks into events for
// the record's callback. The exported functions at the end reach the Client kept in
// record->session through WithClient, and begin() admits one operation at a time, marked by
// operation_ until it ends. A record has to be registered first, and requests are refused until
// the posted transport connect has created a session. Object bytes pass through the store
// functions, read for a push and written for a pull. Teardown is deferred to the worker, because a
// callback may drop the link or deregister the record while the session is still on the stack.
Library& TheLibrary()
{
    static Library* library = new Library; // outlives every static that could call in
    return *library;
}

namespace {

// Copies unit by unit up to the terminating zero and stops after 32767 units, so an unterminated
// name cannot run on without end. A null name gives an empty string.
std::u16string NameOf(const uint16_t* name)
{
    std::u16string text;
    for (size_t i = 0; name && name[i] && i < 0x7FFF; ++i)
        text.push_back(char16_t(name[i]));
    return text;
}

// A transport connection: the session goes before its link.
struct Attachment {
    // Members are destroyed in reverse order of declaration, so link has to stay above session:
    // the session holds a reference to it.
    std::unique_ptr<obex::Link> link;
    std::unique_ptr<obex::ClientSession> session;
};

// The Role base is what record->session points to; the Listener base is what the session calls.
// The record is kept by pointer and must stay in place until it is deregistered, while the store
// functions are copied.
class Client : public Role, public obex::ClientSession::Listener {
public:
    Client(GoepClientRecord* record, const GoepStoreFunctions& store) : record_(record), store_(store) {}
    ~Client() override { dropLink(); }

    uint16_t connectTransport(const ObexTransportAddress& address)
    {
        if (link_)
            return GOEP_IN_USE;
        // The address and the SDP request are copied because the posted step runs after the
        // caller's structure may be gone.
        std::memcpy(peer_, address.address, 6);
        sdpRequest_.clear();
        if (address.sdpRequest && address.sdpLength)
            sdpRequest_.assign(address.sdpRequest, address.sdpRequest + address.sdpLength);
        // the attempt finishes on the library's thread, after this call has returned
        TheLibrary().worker.post([this, alive = alive_] {
            // The lambda holds its own share of alive_, so the flag can be read even if the Client
            // has been deregistered and destroyed in the meantime. It has to be tested before any
            // member is touched.
            std::lock_guard<std::recursive_mutex> guard(TheLibrary().lock);
            if (!*alive)
                return;
            std::unique_ptr<obex::Link> raw = OpenRoute(peer_, sdpRequest_);
            if (!raw) {
                fire(GOEP_EV_CONNECT_FAILED, GOEP_OP_NONE);
                return;
            }
            // The session is built on the wrapped link, so link_ must be set first. The event
            // comes last, so its callback can already issue a connect.
            link_ = std::make_unique<obex::PostingLink>(std::move(raw), TheLibrary().worker, TheLibrary().lock);
            session_ = std::make_unique<obex::ClientSession>(*link_, *this);
            fire(GOEP_EV_TRANSPORT_UP, GOEP_OP_NONE);
        });
        return GOEP_PENDING;
    }

    uint16_t disconnectTransport()
    {
        if (!link_)
            return GOEP_NOT_CONNECTED;
        dropLink();
        fire(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
        return GOEP_OK;
    }

    uint16_t connect(const GoepTarget* target)
    {
        if (!session_)
            return GOEP_NOT_CONNECTED;
        obex::Headers headers;
        if (target && target->data && target->length)
            headers.push_back(obex::Header::ByteSeq(obex::HI_TARGET, target->data, target->length));
        // A challenge arrives as a header of an earlier response, so the answer goes out with a
        // later connect, once the caller has put authResponse in the record.
        if (record_->authResponse && challenged_)
            headers.push_back(authAnswer(*record_->authResponse));
        // The headers are assembled inside the lambda, which begin() runs only after its busy
        // check. A refused request therefore leaves the queued headers in place for the next one.
        return begin(GOEP_OP_CONNECT, nullptr, [&] { return session_->connect(withQueued(std::move(headers))); });
    }

    uint16_t disconnect()
    {
        if (!session_)
            return GOEP_NOT_CONNECTED;
        return begin(GOEP_OP_DISCONNECT, nullptr, [&] { return session_->disconnect(withQueued({})); });
    }

    uint16_t push(const GoepObjectRequest& request)
    {
        if (!session_)
            return GOEP_NOT_CONNECTED;
        obex::Headers headers = objectHeaders(request);
        // no object is the delete form: no body at all
        bool withBody = request.object != nullptr;
        remaining_ = withBody ? request.length : 0;
        // A length of 0 means the caller did not give one, so the store is asked. With
        // request.length 0 and a store answer of 5000, the Length header says 5000 and readBody
        // hands out 5000 bytes. If the store cannot tell, both stay at 0.
        if (withBody && store_.length && remaining_ == 0)
            remaining_ = store_.length(request.object);
        if (withBody)
            headers.push_back(obex::Header::Four(obex::HI_LENGTH, remaining_));
        return begin(withBody ? GOEP_OP_PUT : GOEP_OP_DELETE, request.object,
                     [&] { return session_->put(withQueued(std::move(headers)), withBody); });
    }

    uint16_t pull(const GoepObjectRequest& request)
    {
        if (!session_)
            return GOEP_NOT_CONNECTED;
        return begin(GOEP_OP_GET, request.object,
                     [&] { return session_->get(withQueued(objectHeaders(request))); });
    }

    // Needs a running request. operation_ stays set, so new requests get GOEP_BUSY until onDone
    // reports the end as GOEP_EV_ABORTED.
    uint16_t abort()
    {
        if (!session_ || !session_->isBusy())
            return GOEP_FAILED;
        return session_->abort() ? GOEP_PENDING : GOEP_FAILED;
    }

    // Headers pile up here until the next request starts or the next continue event returns,
    // whichever takes them first. Null data is accepted only with length 0.
    bool queueHeader(uint8_t id, const void* data, uint16_t length)
    {
        if (!data && length)
            return false;
        queued_.push_back(MakeHeader(id, data, length));
        return true;
    }

    // The address is the one field filled in after clear(). The caller's buffer must hold
    // CONN_INFO_SIZE bytes and is left untouched when there is no link.
    bool connectionInfo(uint8_t* info) const override
    {
        if (!link_)
            return false;
        ConnectionInfo record;
        record.clear();
        std::memcpy(record.at(CONN_INFO_ADDRESS), peer_, 6);
        std::memcpy(info, record.raw, CONN_INFO_SIZE);
        return true;
    }

    // Silences fire() and cancels a transport connect still waiting on the worker, since both test
    // the same flag.
    void forget() { *alive_ = false; }

    // obex::ClientSession::Listener, on the library's thread. A session let go from inside one
    // of its callbacks may still call on its way out: it is heard no more.
    void onHeader(const obex::Header& header) override
    {
        if (!session_)
            return;
        uint8_t type = GOEP_EV_HEADER;
        if (header.id == obex::HI_AUTH_CHALLENGE) {
            type = GOEP_EV_AUTH_CHALLENGE;
            readChallenge(header.value);
        }
        // Stored before the event is fired, so this header's own event already carries the length
        // in objectLength.
        if (header.id == obex::HI_LENGTH)
            responseLength_ = header.number;
        GoepClientEvent event{};
        event.headerId = header.id;
        event.headerNumber = header.number;
        // The event borrows the header's bytes, so a callback that needs them later must copy
        // them. The reported length is capped at 65535.
        event.headerValue = header.value.empty() ? nullptr : header.value.data();
        event.headerLength = uint16_t(std::min<size_t>(header.value.size(), 0xFFFF));
        fire(type, operation_, event);
    }
    void onContinue(obex::Headers& next) override
    {
        if (!session_)
            return;
        // The event comes before the queue is taken, so headers queued from inside the callback
        // travel in this very packet.
        fire(GOEP_EV_CONTINUE, operation_);
        next = takeQueued();
    }
    void onBody(const uint8_t* data, size_t size) override
    {
        // The store takes 16-bit lengths, so 70000 bytes are written as 65535 and then 4465. The
        // conditions are tested again for each chunk because a store call may drop the link, which
        // clears object_ and session_.
        while (size && object_ && !failed_ && session_) {
            uint16_t chunk = uint16_t(std::min<size_t>(size, 0xFFFF));
            if (!store_.write || store_.write(object_, data, chunk) != obex::RSP_SUCCESS) {
                // Set before the abort, so that onDone can tell a store failure from an abort the
                // caller asked for.
                failed_ = true;
                (void)session_->abort();
                return;
            }
            data += chunk;
            size -= chunk;
        }
    }
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        // With max 1000 and 2500 bytes remaining, successive calls return 1000, 1000, 500 and then
        // 0. The store must fill the whole requested size when it reports success, since
        // remaining_ drops by that amount.
        size_t want = std::min<size_t>({max, remaining_, 0xFFFF});
        if (!want || !store_.read || failed_ || !session_)
            return 0;
        if (store_.read(object_, buffer, uint16_t(want)) != obex::RSP_SUCCESS) {
            failed_ = true;
            (void)session_->abort();
            return 0;
        }
        remaining_ -= want;
        return want;
    }
    void onDone(uint8_t request, uint8_t response) override
    {
        if (!session_)
            return;
        // The state is cleared before the event is fired, so operation_ no longer blocks a request
        // started from the callback.
        uint8_t operation = operation_;
        operation_ = GOEP_OP_NONE;
        object_ = nullptr;
        if (request == obex::OP_ABORT || response != obex::RSP_SUCCESS) {
            GoepClientEvent event{};
            // A store failure ends in an abort the peer may well answer with success, so the event
            // reports an internal error instead. An abort by the caller passes on the response as
            // received.
            event.response = request == obex::OP_ABORT && failed_ ? uint8_t(obex::RSP_INTERNAL_ERROR) : response;
            failed_ = false;
            fire(GOEP_EV_ABORTED, operation, event);
            return;
        }
        fire(GOEP_EV_COMPLETE, operation);
    }
    void onLinkClosed() override
    {
        if (!session_)
            return;
        uint8_t operation = operation_;
        operation_ = GOEP_OP_NONE;
        object_ = nullptr;
        // A running request is ended first, so the caller sees its operation aborted before it
        // hears that the transport is down.
        if (operation != GOEP_OP_NONE) {
            GoepClientEvent event{};
            event.response = obex::RSP_UNAVAILABLE;
            fire(GOEP_EV_ABORTED, operation, event);
        }
        // The callback above may have disconnected the transport already; without this test the
        // down event would be sent twice.
        if (link_) {
            dropLink();
            fire(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
        }
    }

private:
    // The nonce (tag 0) of a server's challenge.
    void readChallenge(const obex::Bytes& value)
    {
        // Walks tag, length, value triplets. In a 21-byte value holding a 16-byte nonce and a
        // 1-byte option, it steps from 0 to 18 to 21 and stops. The first bound protects the read
        // of the length byte, and a triplet running past the end stops the walk.
        for (size_t at = 0; at + 2 <= value.size() && at + 2 + value[at + 1] <= value.size(); at += 2 + value[at + 1]) {
            if (value[at] == 0x00 && value[at + 1] == 16) {
                std::copy_n(value.data() + at + 2, 16, nonce_.begin());
                challenged_ = true;
            }
        }
    }

    // Digest (tag 0) of nonce ':' password, the user id (1) when given, the nonce (2).
    obex::Header authAnswer(const GoepAuthResponse& response) const
    {
        // The digest covers the nonce, a colon and the password, so the password itself is not
        // sent. With a 5-byte user id the value is 18 + 7 + 18 = 43 bytes.
        obex::Bytes text(nonce_.begin(), nonce_.end());
        text.push_back(':');
        if (response.password)
            text.insert(text.end(), response.password, response.password + response.passwordLength);
        obex::Digest digest = obex::Md5(text.data(), text.size());
        obex::Bytes value{0x00, 16};
        value.insert(value.end(), digest.begin(), digest.end());
        if (response.userId && response.userIdLength) {
            value.push_back(0x01);
            value.push_back(response.userIdLength);
            value.insert(value.end(), response.userId, response.userId + response.userIdLength);
        }
        value.insert(value.end(), {0x02, 16});
        value.insert(value.end(), nonce_.begin(), nonce_.end());
        return obex::Header::ByteSeq(obex::HI_AUTH_RESPONSE, value.data(), value.size());
    }

    // Callers must have checked session_. GOEP_PENDING means the outcome will come as an event;
    // GOEP_BUSY and GOEP_FAILED mean this request will produce none.
    template <typename Start> uint16_t begin(uint8_t operation, void* object, Start start)
    {
        if (session_->isBusy() || operation_ != GOEP_OP_NONE)
            return GOEP_BUSY;
        responseLength_ = 0;
        // Set before start() because a session callback made from inside it would read these
        // fields. A failed start clears them again, or later requests would be refused as busy.
        operation_ = operation;
        object_ = object;
        failed_ = false;
        if (!start()) {
            operation_ = GOEP_OP_NONE;
            object_ = nullptr;
            return GOEP_FAILED;
        }
        return GOEP_PENDING;
    }

    obex::Headers objectHeaders(const GoepObjectRequest& request)
    {
        obex::Headers headers;
        if (request.name)
            headers.push_back(obex::Header::Unicode(obex::HI_NAME, NameOf(request.name)));
        if (request.type)
            headers.push_back(obex::Header::Text(obex::HI_TYPE, request.type));
        return headers;
    }

    obex::Headers takeQueued()
    {
        obex::Headers headers = std::move(queued_);
        queued_.clear();
        return headers;
    }

    // Queued headers go after the request's own, in the order they were queued, and the queue is
    // left empty.
    obex::Headers withQueued(obex::Headers headers)
    {
        for (auto& header : takeQueued())
            headers.push_back(std::move(header));
        return headers;
    }

    void fire(uint8_t type, uint8_t operation) { GoepClientEvent event{}; fire(type, operation, event); }
    void fire(uint8_t type, uint8_t operation, GoepClientEvent& event)
    {
        // a deregistered record may be gone already
        if (!*alive_)
            return;
        event.type = type;
        event.operation = operation;
        event.record = record_;
        // Zero counts as not set and is replaced by the last Length header of this request, so a
        // completion event can report the object's size.
        if (!event.objectLength)
            event.objectLength = responseLength_;
        if (record_->callback)
            record_->callback(reinterpret_cast<GoepEvent*>(&event));
    }

    // The link stops at once, so nothing more of it reaches the session; both go once no call of
    // theirs is on the stack (this may run inside one of the session's callbacks).
    void dropLink()
    {
        if (link_)
            link_->stop();
        // Moving both out leaves the members null at once. The callbacks test session_, so a
        // session still unwinding is ignored from here on.
        if (link_ || session_)
            TheLibrary().worker.releaseLater(TheLibrary().lock, Attachment{std::move(link_), std::move(session_)});
        // Headers meant for the lost connection must not leak into the next one.
        queued_.clear();
        operation_ = GOEP_OP_NONE;
        object_ = nullptr;
    }

    GoepClientRecord* record_;
    GoepStoreFunctions store_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    uint8_t peer_[6] = {};
    std::vector<uint8_t> sdpRequest_;
    std::unique_ptr<obex::Link> link_;
    std::unique_ptr<obex::ClientSession> session_;
    obex::Headers queued_;
    uint8_t operation_ = GOEP_OP_NONE;
    void* object_ = nullptr;
    uint32_t remaining_ = 0;
    bool failed_ = false;
    uint32_t responseLength_ = 0; // the Length header of the running request's responses
    obex::Digest nonce_{};
    bool challenged_ = false;
};

// Client has two bases, so its address as a Role can differ from its address as a Client. The cast
// back therefore goes through Role, matching what registration stored.
Client* ClientOf(GoepClientRecord* record) { return record ? static_cast<Client*>(static_cast<Role*>(record->session)) : nullptr; }

// Runs f on the library's thread and hands back its result. A null or unregistered record gives
// GOEP_INVALID without running f.
template <typename F> uint16_t WithClient(GoepClientRecord* record, F f)
{
    return OnLibraryThread<uint16_t>([&]() -> uint16_t {
        Client* client = ClientOf(record);
        return client ? f(*client) : uint16_t(GOEP_INVALID);
    });
}

} // namespace
} // namespace goep

using goep::Client;
using goep::WithClient;

extern "C" {

// record->session must be null on entry, as any other value reads as already registered.
uint16_t GOEP_RegisterClient(GoepClientRecord* record, const GoepStoreFunctions* store)
{
    if (!record || !record->callback || !store)
        return GOEP_INVALID;
    return goep::OnLibraryThread<uint16_t>([&]() -> uint16_t {
        if (record->session)
            return GOEP_IN_USE;
        record->session = static_cast<goep::Role*>(new Client(record, *store));
        return GOEP_OK;
    });
}

uint16_t GOEP_DeregisterClient(GoepClientRecord* record)
{
    return WithClient(record, [&](Client& client) -> uint16_t {
        // Events stop here, before the record is detached, because the caller may free it as soon
        // as this call returns. The Client itself lives a little longer.
        client.forget();
        record->session = nullptr;
        // a callback may be running further up this thread's stack
        goep::TheLibrary().worker.releaseLater(goep::TheLibrary().lock, std::unique_ptr<Client>(&client));
        return GOEP_OK;
    });
}

uint16_t GOEP_TpConnect(GoepClientRecord* record, const ObexTransportAddress* address)
{
    if (!address || address->kind != GOEP_TRANSPORT_BLUETOOTH)
        return GOEP_INVALID;
    return WithClient(record, [&](Client& client) { return client.connectTransport(*address); });
}

uint16_t GOEP_TpDisconnect(GoepClientRecord* record)
{
    return WithClient(record, [&](Client& client) { return client.disconnectTransport(); });
}

uint16_t GOEP_Connect(GoepClientRecord* record, const GoepTarget* target)
{
    return WithClient(record, [&](Client& client) { return client.connect(target); });
}

uint16_t GOEP_Disconnect(GoepClientRecord* record)
{
    return WithClient(record, [&](Client& client) { return client.disconnect(); });
}

uint16_t GOEP_Push(GoepClientRecord* record, const GoepObjectRequest* request)
{
    if (!request)
        return GOEP_INVALID;
    return WithClient(record, [&](Client& client) { return client.push(*request); });
}

uint16_t GOEP_Pull(GoepClientRecord* record, const GoepObjectRequest* request)
{
    // A pull needs an object because onBody skips data without one. A push may leave it out, which
    // makes it a delete.
    if (!request || !request->object)
        return GOEP_INVALID;
    return WithClient(record, [&](Client& client) { return client.pull(*request); });
}

uint16_t GOEP_ClientAbort(GoepClientRecord* record)
{
    return WithClient(record, [&](Client& client) { return client.abort(); });
}

// Each further packet goes when the continue event's callback returns; the answer itself
// only confirms it.
uint16_t GOEP_ClientContinue(GoepClientRecord* record)
{
    return WithClient(record, [&](Client&) -> uint16_t { return GOEP_OK; });
}

int GOEP_ClientQueueHeader(GoepClientRecord* record, uint8_t id, const void* data, uint16_t length)
{
    return WithClient(record, [&](Client& client) -> uint16_t { return client.queueHeader(id, data, length) ? 1 : 0; });
}

} // extern "C"
