// The server role: the engine's server event layer on each link the role serves (one at a
// time), its events turned into GOEP events on the library's thread. A request waits for the
// caller's answer: 46 accepts the object, 48 sends the response that is due, 45 refuses with
// a code, 52 adds a header to the response; 74 answers with an authentication challenge.
// An operation that the peer aborts, that the store fails or that the transport's loss cuts
// ends with event 10; one the caller refuses ends without an event.
// Links come from the RFCOMM server channel published with the role's service record, the
// TCP listener (127.0.0.1) or goep::ServeLink.

#include "goep_interface.h"
#include "goep_standin.h"
#include "goep_state.h"

#include "obex/md5.h"
#include "obex/posting_link.h"
#include "obex/rfcomm_link.h"
#include "obex/server_events.h"
#include "obex/tcp_link.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace goep {
namespace {

// Bodies move through the caller's object-store table.
class StoreObject : public obex::ServerObject {
public:
    StoreObject(const GoepStoreFunctions& store, void* object, bool sending)
        : store_(store), object_(object), remaining_(sending && store.length ? store.length(object) : 0)
    {
    }
    bool write(const uint8_t* data, size_t size) override
    {
        while (size) {
            uint16_t chunk = uint16_t(std::min<size_t>(size, 0xFFFF));
            uint8_t code = store_.write ? store_.write(object_, data, chunk) : uint8_t(obex::RSP_INTERNAL_ERROR);
            if (code != obex::RSP_SUCCESS) {
                code_ = code == obex::RSP_CONTINUE ? uint8_t(obex::RSP_INTERNAL_ERROR) : code;
                return false;
            }
            data += chunk;
            size -= chunk;
        }
        return true;
    }
    size_t read(uint8_t* buffer, size_t max) override
    {
        size_t want = std::min<size_t>({max, remaining_, 0xFFFF});
        if (!want || !store_.read)
            return 0;
        if (store_.read(object_, buffer, uint16_t(want)) != obex::RSP_SUCCESS) {
            failed_ = true;
            remaining_ = 0;
            return 0;
        }
        remaining_ -= want;
        return want;
    }
    uint8_t failure() const override { return code_; }
    bool readFailed() const { return failed_; }
    // A GET kept open serves the object again: as long as the store now says.
    void restart()
    {
        remaining_ = store_.length ? store_.length(object_) : 0;
        failed_ = false;
    }

private:
    GoepStoreFunctions store_;
    void* object_;
    size_t remaining_;
    uint8_t code_ = obex::RSP_INTERNAL_ERROR;
    bool failed_ = false;
};

struct Connection {
    std::unique_ptr<obex::Link> link;
    std::unique_ptr<obex::ServerEvents> events;
};

// Tags of the challenge and of the answer.
enum : uint8_t { AUTH_NONCE = 0x00, AUTH_OPTIONS = 0x01, AUTH_REALM = 0x02 };
enum : uint8_t { ANSWER_DIGEST = 0x00, ANSWER_NONCE = 0x02 };

int g_serverTcp = -2; // -2: not read from the environment yet

int ServerTcpSetting()
{
    if (g_serverTcp == -2) {
        const char* text = std::getenv("VLT_GOEP_SERVER_TCP");
        g_serverTcp = text && *text ? std::atoi(text) : -1;
    }
    return g_serverTcp;
}

// The service name of the record published for a server's class.
const char* ServiceName(uint16_t serviceClass)
{
    switch (serviceClass) {
    case 0x1104: return "IrMC Synchronization";
    case 0x1118: return "Direct Printing";
    case 0x1120: return "Referenced Objects";
    case 0x1123: return "Printing Status";
    case 0x111B: return "Imaging Responder";
    default: return "OBEX Server";
    }
}

// Where a server channel's links go: the server that took the channel, none before.
struct LinkForward {
    std::mutex lock;
    obex::RfcommListener::AcceptSink sink;
    void operator()(std::unique_ptr<obex::Link> link)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (sink)
            sink(std::move(link));
        else
            link->close();
    }
};

// A server channel the channel query reserved, without a record until a server takes it.
struct ReservedChannel {
    std::unique_ptr<obex::RfcommListener> listener;
    std::shared_ptr<LinkForward> forward;
};

// On the library's thread.
std::vector<ReservedChannel>& Reserved()
{
    static auto* reserved = new std::vector<ReservedChannel>;
    return *reserved;
}

class Server;
std::vector<Server*>& Servers();

// The RFCOMM channel byte of a protocol descriptor list: the one after RFCOMM's UUID.
void FillRfcommChannel(std::vector<uint8_t>& list, uint8_t channel)
{
    for (size_t i = 0; i + 4 < list.size(); ++i)
        if (list[i] == 0x19 && list[i + 1] == 0x00 && list[i + 2] == 0x03 && list[i + 3] == 0x08) {
            list[i + 4] = channel;
            return;
        }
}

enum : uint16_t { ATTRIBUTE_PROTOCOLS = 0x0004, ATTRIBUTE_MORE_PROTOCOLS = 0x000D, CLASS_PRINTING_STATUS = 0x1123 };

class Server : public Role, public obex::ServerEvents::Listener {
public:
    Server(GoepServerRecord* record, const GoepStoreFunctions& store) : record_(record), store_(store)
    {
        // a CONNECT may name any of the record's targets
        for (uint32_t i = 0; i < std::min<uint32_t>(record->targetCount, GOEP_MAX_TARGETS); ++i) {
            const GoepTarget& target = record->targets[i];
            if (target.data && target.length)
                targets_.emplace_back(target.data, target.data + target.length);
        }
    }
    ~Server() override { end(true, false); }

    // On Windows: the RFCOMM server channel with the record of the role's class, where the
    // stack serves its pipe; TCP when a port is asked. False when that port cannot
    // be listened on.
    bool listen()
    {
#ifdef _WIN32
        if (record_->serviceClass)
            serveRfcomm();
#endif
        int port = record_->tcpPort ? record_->tcpPort : ServerTcpSetting();
        if (port < 0 || port > 0xFFFF)
            return true;
#ifdef _WIN32
        listener_ = obex::ListenTcpLoopback(uint16_t(port), [this, alive = alive_](std::unique_ptr<obex::Link> link) {
            Arrive(alive, std::move(link), nullptr);
        });
        return listener_ != nullptr;
#else
        return false;
#endif
    }
    // The channel the query reserved when the record names it (mode 1), else one the stack
    // gives (it chooses every channel); the record of the role's class goes with it.
    void serveRfcomm()
    {
        // a record of the caller's own (GoepPrint), published once the channel is known; the
        // status channel of a printer whose record lists it in 0x000D gets no record of its own
        const bool ownRecord = record_->attributes.count > 0;
        Server* printer = record_->serviceClass == CLASS_PRINTING_STATUS ? RecordListingStatus() : nullptr;
        const uint16_t simpleClass = ownRecord || printer ? 0 : record_->serviceClass;
        listenRfcomm(simpleClass);
        if (ownRecord)
            (void)publishOwnRecord();
        if (printer && rfcomm_)
            printer->setStatusChannel(rfcomm_->serverChannel());
    }

    // GoepPrint's record of the server: the caller's attributes, the RFCOMM channel bytes filled.
    bool publishOwnRecord()
    {
        if (!rfcomm_)
            return false;
        obex::RfcommListener::Attributes attributes;
        const GoepSdpAttributeTable& table = record_->attributes;
        for (uint32_t i = 0; i < std::min<uint32_t>(table.count, GOEP_MAX_ATTRIBUTES); ++i) {
            const GoepSdpAttribute& entry = table.entries[i];
            if (!entry.value || !entry.length)
                continue;
            std::vector<uint8_t> value(entry.value, entry.value + entry.length);
            if (entry.id == ATTRIBUTE_PROTOCOLS)
                FillRfcommChannel(value, rfcomm_->serverChannel());
            if (entry.id == ATTRIBUTE_MORE_PROTOCOLS)
                FillRfcommChannel(value, statusChannel_);
            attributes.emplace_back(entry.id, std::move(value));
        }
        return rfcomm_->publishRecord(attributes);
    }
    bool listsStatusChannel() const
    {
        const GoepSdpAttributeTable& table = record_->attributes;
        for (uint32_t i = 0; i < std::min<uint32_t>(table.count, GOEP_MAX_ATTRIBUTES); ++i)
            if (table.entries[i].id == ATTRIBUTE_MORE_PROTOCOLS)
                return true;
        return false;
    }
    void setStatusChannel(uint8_t channel)
    {
        statusChannel_ = channel;
        (void)publishOwnRecord();
    }

    void listenRfcomm(uint16_t serviceClass)
    {
        forward_->sink = [this, alive = alive_](std::unique_ptr<obex::Link> link) {
            uint8_t address[6] = {};
            const bool known = obex::IncomingPeerAddress(*link, address);
            Arrive(alive, std::move(link), known ? address : nullptr);
        };
        auto& reserved = Reserved();
        auto found = std::find_if(reserved.begin(), reserved.end(), [this](const ReservedChannel& r) {
            return record_->channelMode == GOEP_CHANNEL_GIVEN && r.listener->serverChannel() == record_->channel;
        });
        const char* name = serviceClass ? ServiceName(serviceClass) : nullptr;
        if (found != reserved.end()) {
            ReservedChannel taken = std::move(*found);
            reserved.erase(found);
            if (serviceClass && !taken.listener->publish(serviceClass, name))
                return;
            {
                std::lock_guard<std::mutex> guard(taken.forward->lock);
                taken.forward->sink = forward_->sink;
            }
            forward_ = taken.forward;
            rfcomm_ = std::move(taken.listener);
            return;
        }
        rfcomm_ = obex::ListenRfcomm(serviceClass, name,
                                     [forward = forward_](std::unique_ptr<obex::Link> link) { (*forward)(std::move(link)); });
    }

    // A registered server whose own record lists a status channel (0x000D).
    static Server* RecordListingStatus()
    {
        for (Server* server : Servers())
            if (server->listsStatusChannel())
                return server;
        return nullptr;
    }

    // The RFCOMM server channel served, 0 when none.
    uint8_t serverChannel() const { return rfcomm_ ? rfcomm_->serverChannel() : 0; }

    uint16_t port() const { return listener_ ? listener_->port() : 0; }

    // What an answer is for, taken when it is given: the request under way (0: none) and the
    // connection served (0: none). Each has a number of its own for the role's life.
    struct AnswerFor {
        uint32_t request;
        uint32_t link;
    };
    AnswerFor answerFor() const { return {underWay_, current_ ? link_ : 0}; }
    bool requestStill(const AnswerFor& asked) const { return asked.request != 0 && asked.request == underWay_; }
    bool linkStill(const AnswerFor& asked) const { return asked.link != 0 && current_ && asked.link == link_; }

    // A link that comes while one is served waits until that one has gone: a client that ends
    // a connection and opens the next may be heard opening before the first one's end.
    void serve(std::unique_ptr<obex::Link> raw, const uint8_t* address)
    {
        if (current_) {
            WaitingLink next{std::move(raw), {}, address != nullptr};
            if (address)
                std::copy_n(address, 6, next.peer.begin());
            waiting_.push_back(std::move(next));
            return;
        }
        std::memset(peer_, 0, sizeof peer_);
        if (address)
            std::memcpy(peer_, address, sizeof peer_);
        auto connection = std::make_shared<Connection>();
        link_ = ++lastLink_;
        connection->link = std::make_unique<obex::PostingLink>(std::move(raw), TheLibrary().worker, TheLibrary().lock);
        connection->events = std::make_unique<obex::ServerEvents>(*connection->link, *this, targets_);
        current_ = connection;
        operation_ = GOEP_OP_NONE;
        connection->events->start(); // SE_CONNECTED: event 11
    }

    void forget()
    {
        *alive_ = false;
        for (WaitingLink& next : waiting_)
            next.link->close();
        waiting_.clear();
        listener_.reset();
        {
            std::lock_guard<std::mutex> guard(forward_->lock);
            forward_->sink = nullptr;
        }
        rfcomm_.reset();
        end(true, true);
    }

    uint16_t accept(void* object)
    {
        obex::ServerEvents* events = Events();
        uint8_t awaiting = events ? events->awaiting() : 0;
        if (!awaiting)
            return GOEP_FAILED;
        std::shared_ptr<obex::ServerObject> store;
        if (awaiting == obex::SE_OBJECT_REQUEST)
            store = std::make_shared<StoreObject>(store_, object, operation_ == GOEP_OP_GET);
        sending_ = std::dynamic_pointer_cast<StoreObject>(store);
        events->accept(std::move(store));
        return GOEP_OK;
    }

    uint16_t proceed()
    {
        obex::ServerEvents* events = Events();
        if (!events)
            return GOEP_NOT_CONNECTED;
        if (responseDue_) {
            responseDue_ = false;
            events->sendResponse();
        } else if (getHeld_) {
            getHeld_ = false;
            if (sending_)
                sending_->restart();
            events->resumeGet();
        }
        return GOEP_OK;
    }

    uint16_t refuse(uint8_t code)
    {
        obex::ServerEvents* events = Events();
        if (!events || operation_ == GOEP_OP_NONE)
            return GOEP_FAILED;
        responseDue_ = getHeld_ = false;
        refusedHere_ = true;
        events->refuse(code == obex::RSP_SUCCESS || code == obex::RSP_CONTINUE ? uint8_t(obex::RSP_INTERNAL_ERROR) : code);
        return GOEP_OK;
    }

    bool queueHeader(uint8_t id, const void* data, uint16_t length)
    {
        obex::ServerEvents* events = Events();
        if (!events || operation_ == GOEP_OP_NONE || (!data && length))
            return false;
        events->addHeader(MakeHeader(id, data, length));
        return true;
    }

    uint16_t disconnectTransport()
    {
        if (!current_)
            return GOEP_NOT_CONNECTED;
        end(true, true);
        return GOEP_OK;
    }

    // The challenge goes with Unauthorized as the answer to the current request.
    bool challenge(const GoepAuthChallenge& challenge)
    {
        obex::ServerEvents* events = Events();
        if (!events || operation_ == GOEP_OP_NONE || (!challenge.challenge && challenge.challengeLength))
            return false;
        nonce_ = obex::Md5(challenge.challenge, challenge.challengeLength);
        challenged_ = true;
        answered_ = false;
        obex::Bytes value{AUTH_NONCE, 16};
        value.insert(value.end(), nonce_.begin(), nonce_.end());
        value.insert(value.end(), {AUTH_OPTIONS, 1, challenge.options});
        if (challenge.realm && challenge.realmLength) {
            size_t length = std::min<size_t>(challenge.realmLength, 254);
            value.push_back(AUTH_REALM);
            value.push_back(uint8_t(length + 1));
            value.push_back(0); // ASCII
            value.insert(value.end(), challenge.realm, challenge.realm + length);
        }
        events->addHeader(obex::Header::ByteSeq(obex::HI_AUTH_CHALLENGE, value.data(), value.size()));
        responseDue_ = getHeld_ = false;
        refusedHere_ = true;
        events->refuse(obex::RSP_UNAUTHORIZED);
        return true;
    }

    // The peer's digest is MD5 of the nonce sent, ':' and the password.
    bool verify(const char* password, uint16_t length) const
    {
        if (!challenged_ || !answered_ || (!password && length))
            return false;
        if (answerHasNonce_ && answerNonce_ != nonce_)
            return false;
        obex::Bytes text(nonce_.begin(), nonce_.end());
        text.push_back(':');
        text.insert(text.end(), password, password + length);
        return obex::Md5(text.data(), text.size()) == answer_;
    }

    bool connectionInfo(uint8_t* info) const override
    {
        if (!current_)
            return false;
        ConnectionInfo record;
        record.clear();
        std::memcpy(record.at(CONN_INFO_ADDRESS), peer_, sizeof peer_);
        std::memcpy(info, record.raw, CONN_INFO_SIZE);
        return true;
    }

    // obex::ServerEvents::Listener, on the library's thread
    void onServerEvent(obex::ServerEvents& events, uint8_t event) override
    {
        if (!current_ || current_->events.get() != &events)
            return; // a connection that has ended
        switch (event) {
        case obex::SE_CONNECTED: fire(GOEP_EV_TRANSPORT_UP, GOEP_OP_NONE); break;
        case obex::SE_DISCONNECTED: end(false, true); break;
        case obex::SE_CONNECT_START: begin(GOEP_OP_CONNECT); break;
        case obex::SE_DISCONNECT_START: begin(GOEP_OP_DISCONNECT); break;
        case obex::SE_PUT_START: begin(GOEP_OP_PUT); break;
        case obex::SE_GET_START: begin(GOEP_OP_GET); break;
        case obex::SE_SETPATH_START: begin(GOEP_OP_SETPATH); break;
        case obex::SE_ABORT_START: peerAborted_ = true; break;
        case obex::SE_HEADER: onHeader(events.header()); break;
        case obex::SE_DELETE_REQUEST:
            operation_ = GOEP_OP_DELETE;
            fire(GOEP_EV_OBJECT_WANTED, operation_);
            break;
        case obex::SE_OBJECT_REQUEST: {
            GoepServerEvent wanted{};
            if (operation_ == GOEP_OP_GET)
                objectLength_ = 0; // what the caller writes is the object's
            fire(GOEP_EV_OBJECT_WANTED, operation_, wanted);
            // the length the caller wrote into a GET's event goes out as the Length header
            if (operation_ == GOEP_OP_GET && wanted.objectLength)
                events.addHeader(obex::Header::Four(obex::HI_LENGTH, wanted.objectLength));
            break;
        }
        case obex::SE_PRECOMPLETE:
            if (operation_ == GOEP_OP_PUT || operation_ == GOEP_OP_DELETE)
                fire(GOEP_EV_PUT_ANSWER, operation_);
            break;
        case obex::SE_RESPONSE_DUE: {
            // a GET whose object could not be read ends with the failure
            if (sending_ && sending_->readFailed()) {
                events.refuse(obex::RSP_INTERNAL_ERROR);
                break;
            }
            responseDue_ = true;
            GoepServerEvent due{};
            due.complete = 1;
            fire(GOEP_EV_CONTINUE, operation_, due);
            // a caller that clears complete keeps the GET open: what was read goes as
            // Continue, and its continue (48) serves the object again
            if (operation_ == GOEP_OP_GET && !due.complete && responseDue_ && sending_) {
                responseDue_ = false;
                getHeld_ = true;
                events.keepGetOpen();
            }
            break;
        }
        case obex::SE_COMPLETE: finish(GOEP_EV_COMPLETE, 0); break;
        case obex::SE_ABORTED:
            // the caller's own refusal ends the operation without an event
            if (refusedHere_)
                finish(0, 0);
            else
                finish(GOEP_EV_ABORTED, peerAborted_ ? 0 : events.lastResponse());
            break;
        default: break;
        }
    }

private:
    // A link from a listener's thread, served on the library's thread while the role lives.
    void Arrive(const std::shared_ptr<bool>& alive, std::unique_ptr<obex::Link> link, const uint8_t* address)
    {
        auto held = std::make_shared<std::unique_ptr<obex::Link>>(std::move(link));
        std::array<uint8_t, 6> peer{};
        if (address)
            std::copy_n(address, 6, peer.begin());
        const bool known = address != nullptr;
        TheLibrary().worker.post([alive, this, held, peer, known] {
            std::lock_guard<std::recursive_mutex> guard(TheLibrary().lock);
            if (*alive)
                serve(std::move(*held), known ? peer.data() : nullptr);
            else
                (*held)->close();
        });
    }

    obex::ServerEvents* Events() const { return current_ ? current_->events.get() : nullptr; }

    void begin(uint8_t operation)
    {
        operation_ = operation;
        underWay_ = ++lastRequest_;
        name_.clear();
        type_.clear();
        objectLength_ = 0;
        responseDue_ = getHeld_ = peerAborted_ = refusedHere_ = false;
        sending_.reset();
        fire(GOEP_EV_START, operation);
    }

    void finish(uint8_t type, uint8_t response)
    {
        uint8_t operation = operation_;
        operation_ = GOEP_OP_NONE;
        underWay_ = 0;
        responseDue_ = getHeld_ = false;
        sending_.reset();
        refusedHere_ = false;
        if (!type)
            return;
        GoepServerEvent event{};
        event.response = response;
        fire(type, operation, event);
    }

    void onHeader(const obex::Header& header)
    {
        if (header.id == obex::HI_NAME)
            name_ = header.unicodeText();
        else if (header.id == obex::HI_TYPE)
            type_ = header.byteText();
        else if (header.id == obex::HI_LENGTH)
            objectLength_ = header.number;
        uint8_t type = GOEP_EV_HEADER;
        if (header.id == obex::HI_AUTH_CHALLENGE)
            type = GOEP_EV_AUTH_CHALLENGE;
        if (header.id == obex::HI_AUTH_RESPONSE) {
            type = GOEP_EV_AUTH_RESPONSE;
            readAnswer(header.value);
        }
        GoepServerEvent event{};
        event.headerId = header.id;
        event.headerNumber = header.number;
        event.headerValue = header.value.empty() ? nullptr : header.value.data();
        event.headerLength = uint16_t(std::min<size_t>(header.value.size(), 0xFFFF));
        fire(type, operation_, event);
    }

    void readAnswer(const obex::Bytes& value)
    {
        answered_ = answerHasNonce_ = false;
        bool digest = false;
        for (size_t at = 0; at + 2 <= value.size() && at + 2 + value[at + 1] <= value.size(); at += 2 + value[at + 1]) {
            const uint8_t* field = value.data() + at + 2;
            if (value[at] == ANSWER_DIGEST && value[at + 1] == 16) {
                std::copy_n(field, 16, answer_.begin());
                digest = true;
            } else if (value[at] == ANSWER_NONCE && value[at + 1] == 16) {
                std::copy_n(field, 16, answerNonce_.begin());
                answerHasNonce_ = true;
            }
        }
        answered_ = digest;
    }

    // Ends the connection: the link closed (when we end it), the operation under way aborted,
    // the transport reported down; the connection goes once no call of it is on the stack.
    void end(bool closeLink, bool report)
    {
        std::shared_ptr<Connection> connection = std::move(current_);
        if (!connection)
            return;
        // nothing more of the link reaches the session
        if (closeLink)
            connection->link->stop();
        uint8_t operation = operation_;
        operation_ = GOEP_OP_NONE;
        underWay_ = 0;
        responseDue_ = getHeld_ = false;
        sending_.reset();
        if (report) {
            if (operation != GOEP_OP_NONE) {
                GoepServerEvent event{};
                event.response = obex::RSP_UNAVAILABLE;
                fire(GOEP_EV_ABORTED, operation, event);
            }
            fire(GOEP_EV_TRANSPORT_DOWN, GOEP_OP_NONE);
        }
        TheLibrary().worker.releaseLater(TheLibrary().lock, std::move(connection));
        // the next link is served once the callers of this one have returned
        if (*alive_ && !waiting_.empty()) {
            WaitingLink next = std::move(waiting_.front());
            waiting_.pop_front();
            Arrive(alive_, std::move(next.link), next.known ? next.peer.data() : nullptr);
        }
    }

    void fire(uint8_t type, uint8_t operation)
    {
        GoepServerEvent event{};
        fire(type, operation, event);
    }
    void fire(uint8_t type, uint8_t operation, GoepServerEvent& event)
    {
        if (!*alive_)
            return;
        event.type = type;
        event.operation = operation;
        event.record = record_;
        event.objectLength = objectLength_;
        size_t n = std::min<size_t>(name_.size(), GOEP_NAME_CHARS - 1);
        for (size_t i = 0; i < n; ++i)
            event.name[i] = uint16_t(name_[i]);
        event.name[n] = 0;
        std::strncpy(event.typeText, type_.c_str(), GOEP_TYPE_CHARS - 1);
        if (record_->callback)
            record_->callback(reinterpret_cast<GoepEvent*>(&event));
    }

    GoepServerRecord* record_;
    GoepStoreFunctions store_;
    std::vector<obex::Bytes> targets_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<obex::TcpListener> listener_;
    std::unique_ptr<obex::RfcommListener> rfcomm_;
    std::shared_ptr<LinkForward> forward_ = std::make_shared<LinkForward>();
    uint8_t statusChannel_ = 0; // the status server's channel, for 0x000D of the own record
    std::shared_ptr<Connection> current_;
    struct WaitingLink {
        std::unique_ptr<obex::Link> link;
        std::array<uint8_t, 6> peer;
        bool known;
    };
    std::deque<WaitingLink> waiting_;
    uint8_t peer_[6] = {};
    uint8_t operation_ = GOEP_OP_NONE;
    uint32_t lastRequest_ = 0;
    uint32_t underWay_ = 0; // the request under way's number, 0 between requests
    uint32_t lastLink_ = 0;
    uint32_t link_ = 0;     // the connection served's number
    std::u16string name_;
    std::string type_;
    uint32_t objectLength_ = 0;
    bool responseDue_ = false;
    bool getHeld_ = false; // a GET kept open waits for the caller's continue
    bool peerAborted_ = false;
    bool refusedHere_ = false; // by 45 or 74
    std::shared_ptr<StoreObject> sending_;
    // authentication
    obex::Digest nonce_{};
    obex::Digest answer_{};
    obex::Digest answerNonce_{};
    bool challenged_ = false;
    bool answered_ = false;
    bool answerHasNonce_ = false;
};

// Every registered server, so that a record that is not one is told apart.
std::vector<Server*>& Servers()
{
    static auto* servers = new std::vector<Server*>;
    return *servers;
}

Server* ServerOf(void* record)
{
    if (!record)
        return nullptr;
    auto* server = static_cast<Server*>(static_cast<Role*>(static_cast<GoepServerFields*>(record)->session));
    auto& all = Servers();
    return std::find(all.begin(), all.end(), server) != all.end() ? server : nullptr;
}

template <typename T, typename F> T WithServer(void* record, T otherwise, F f)
{
    return OnLibraryThread<T>([&]() -> T {
        Server* server = ServerOf(record);
        return server ? f(*server) : otherwise;
    });
}

std::mutex& SeamLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}
std::function<void()>& AnswerSeam()
{
    static auto* seam = new std::function<void()>;
    return *seam;
}

// An answer acts on what was under way when it was given, read on the caller's thread: the
// library's step hands `f` what it was given for, and `f` acts only while that request (or
// connection) is still the one, so an answer that waited for the library's thread while its
// request ended (the peer's ABORT, the link lost) does nothing to the next one.
template <typename T, typename F> T Answer(void* record, T otherwise, F f)
{
    Server::AnswerFor asked{0, 0};
    {
        std::lock_guard<std::recursive_mutex> guard(TheLibrary().lock);
        if (Server* server = ServerOf(record))
            asked = server->answerFor();
    }
    std::function<void()> seam;
    {
        std::lock_guard<std::mutex> guard(SeamLock());
        seam.swap(AnswerSeam());
    }
    if (seam)
        seam();
    return WithServer<T>(record, otherwise, [&](Server& server) -> T { return f(server, asked); });
}
// An answer to the request under way; `ended` once that request is over.
template <typename T, typename F> T AnswerRequest(void* record, T otherwise, T ended, F f)
{
    return Answer<T>(record, otherwise,
                     [&](Server& server, const Server::AnswerFor& asked) { return server.requestStill(asked) ? f(server) : ended; });
}

} // namespace

void HoldNextAnswer(std::function<void()> hold)
{
    std::lock_guard<std::mutex> guard(SeamLock());
    AnswerSeam() = std::move(hold);
}

uint8_t ReserveServerChannel()
{
#ifdef _WIN32
    return OnLibraryThread<uint8_t>([]() -> uint8_t {
        auto forward = std::make_shared<LinkForward>();
        std::unique_ptr<obex::RfcommListener> listener =
            obex::ListenRfcomm(0, nullptr, [forward](std::unique_ptr<obex::Link> link) { (*forward)(std::move(link)); });
        if (!listener)
            return 0xFF;
        const uint8_t channel = listener->serverChannel();
        Reserved().push_back({std::move(listener), forward});
        return channel;
    });
#else
    return 0xFF;
#endif
}

void SetServerTcp(int port)
{
    OnLibraryThread<int>([port] { return g_serverTcp = port; });
}

uint16_t ServerTcpPort(GoepServerRecord* record)
{
    return WithServer<uint16_t>(record, 0, [](Server& server) { return server.port(); });
}

uint8_t ServerRfcommChannel(GoepServerRecord* record)
{
    return WithServer<uint8_t>(record, 0, [](Server& server) { return server.serverChannel(); });
}

bool ServeLink(GoepServerRecord* record, std::unique_ptr<obex::Link> link, const uint8_t address[6])
{
    auto held = std::make_shared<std::unique_ptr<obex::Link>>(std::move(link));
    bool served = WithServer<bool>(record, false, [&](Server& server) {
        server.serve(std::move(*held), address);
        return true;
    });
    if (!served && *held)
        (*held)->close();
    return served;
}

} // namespace goep

using goep::AnswerRequest;
using goep::Server;
using goep::WithServer;

extern "C" {

uint16_t GOEP_RegisterServer(GoepServerRecord* record, const GoepStoreFunctions* store)
{
    if (!record || !record->callback || !store)
        return GOEP_INVALID;
    return goep::OnLibraryThread<uint16_t>([&]() -> uint16_t {
        if (goep::ServerOf(record))
            return GOEP_IN_USE;
        auto* server = new Server(record, *store);
        if (!server->listen()) {
            delete server;
            return GOEP_FAILED;
        }
        record->session = static_cast<goep::Role*>(server);
        goep::Servers().push_back(server);
        return GOEP_OK;
    });
}

uint16_t GOEP_DeregisterServer(GoepServerRecord* record)
{
    return WithServer<uint16_t>(record, GOEP_INVALID, [&](Server& server) -> uint16_t {
        auto& all = goep::Servers();
        all.erase(std::find(all.begin(), all.end(), &server));
        record->session = nullptr;
        server.forget();
        // a callback may be running further up this thread's stack
        goep::TheLibrary().worker.releaseLater(goep::TheLibrary().lock, std::unique_ptr<Server>(&server));
        return GOEP_OK;
    });
}

uint16_t GOEP_ServerAbort(GoepServerRecord* record, uint8_t response)
{
    return AnswerRequest<uint16_t>(record, GOEP_INVALID, GOEP_FAILED,
                                   [&](Server& server) { return server.refuse(response); });
}

uint16_t GOEP_ServerAccept(GoepServerRecord* record, void* object)
{
    return AnswerRequest<uint16_t>(record, GOEP_INVALID, GOEP_FAILED, [&](Server& server) { return server.accept(object); });
}

uint16_t GOEP_ServerContinue(GoepServerRecord* record)
{
    // one whose request has ended continues nothing, as one with nothing due does
    return goep::Answer<uint16_t>(record, GOEP_INVALID, [](Server& server, const Server::AnswerFor& asked) -> uint16_t {
        if (server.requestStill(asked))
            return server.proceed();
        return server.answerFor().link ? uint16_t(GOEP_OK) : uint16_t(GOEP_NOT_CONNECTED);
    });
}

int GOEP_ServerQueueHeader(GoepServerRecord* record, uint8_t id, const void* data, uint16_t length)
{
    return AnswerRequest<int>(record, 0, 0, [&](Server& server) { return server.queueHeader(id, data, length) ? 1 : 0; });
}

uint16_t GOEP_ServerTpDisconnect(GoepServerRecord* record)
{
    // the connection it was given for: one that has gone meanwhile leaves the next one alone
    return goep::Answer<uint16_t>(record, GOEP_INVALID, [](Server& server, const Server::AnswerFor& asked) -> uint16_t {
        return server.linkStill(asked) ? server.disconnectTransport() : uint16_t(GOEP_NOT_CONNECTED);
    });
}

uint16_t GOEP_AuthChallenge(void* record, int, const GoepAuthChallenge* challenge)
{
    if (!challenge)
        return 1;
    return AnswerRequest<uint16_t>(record, 1, 1,
                                   [&](Server& server) -> uint16_t { return server.challenge(*challenge) ? 0 : 1; });
}

int GOEP_AuthVerify(void* record, const char* password, uint16_t length)
{
    return WithServer<int>(record, 0, [&](Server& server) { return server.verify(password, length) ? 1 : 0; });
}

int GOEP_GetConnectionInfo(void* record, uint8_t* info)
{
    if (!record || !info)
        return 0;
    return goep::OnLibraryThread<int>([&]() -> int {
        auto* role = static_cast<goep::Role*>(static_cast<GoepClientFields*>(record)->session);
        return role && role->connectionInfo(info) ? 1 : 0;
    });
}

} // extern "C"
