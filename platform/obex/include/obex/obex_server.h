#pragma once
// One OBEX server session on a link: gathers each request's packets (headers and body),
// hands the whole request to a handler and sends its reply, split into packets of the
// client's size. Only CONNECT is served before a successful CONNECT; a request that names a
// Connection Id other than the one the CONNECT reply gave is refused with Service
// Unavailable; a request whose headers (other than the body) outgrow kMaxHeaderBytes is
// refused; a refusal is answered at once and nothing more of the request is gathered.

#include "obex/obex_link.h"
#include "obex/obex_reader.h"

#include <memory>
#include <mutex>

namespace obex {

class ServerSession {
public:
    // Where a PUT's body goes when the handler takes it as it comes rather than whole.
    struct BodySink {
        virtual ~BodySink() = default;
        // false ends the request with Internal Server Error at once
        [[nodiscard]] virtual bool write(const uint8_t* data, size_t size) = 0;
    };
    // Where a GET reply's body comes from when it is not held in memory.
    struct BodySource {
        virtual ~BodySource() = default;
        // Fills up to `size` bytes; fewer than asked before the end is a failure.
        virtual size_t read(uint8_t* data, size_t size) = 0;
    };
    struct Request {
        uint8_t opcode = 0;   // without the final bit, except CONNECT, DISCONNECT and SETPATH
        uint8_t flags = 0;    // SETPATH flags
        Headers headers;      // every header of every packet but Body and End-of-Body
        Bytes body;
        bool hasBody = false; // a PUT without any body header is a delete
        // set when the handler opened a sink for the body: `body` stays empty
        std::shared_ptr<BodySink> sink;
    };
    struct Reply {
        uint8_t code = RSP_SUCCESS;
        Headers headers;
        Bytes body;           // a GET's object
        // in place of `body`: `sourceLength` bytes read as the client asks for them
        std::shared_ptr<BodySource> source;
        uint64_t sourceLength = 0;
    };
    struct Handler {
        virtual ~Handler() = default;
        virtual Reply onRequest(const Request& request) = 0;
        // A PUT's first body bytes came with these headers: a sink takes the body from here
        // on (kMaxObject does not apply to it); null gathers it in memory.
        virtual std::shared_ptr<BodySink> openBodySink(const Request&) { return nullptr; }
        virtual void onAbort() {}
        virtual void onLinkClosed() {}
    };
    // Takes each request packet as it comes (ABORT included) and answers it with respond(),
    // then or later, from any thread; the link is read meanwhile. The session's guards run
    // first: a refused packet is answered by the session and not handed over.
    struct PacketHandler {
        virtual ~PacketHandler() = default;
        // opcode as Request::opcode has it; isFinal: the request's last packet.
        virtual void onPacket(const Packet& packet, uint8_t opcode, bool isFinal) = 0;
        // The session refused (and answered) a packet of the request handed over so far.
        virtual void onRefused(uint8_t code) {}
        virtual void onLinkClosed() {}
    };

    // PUT bodies gathered in memory above this are refused with Request Entity Too Large.
    static constexpr size_t kMaxObject = 64u << 20;
    // Headers other than the body, over all the packets of one request.
    static constexpr size_t kMaxHeaderBytes = 128u << 10;

    ServerSession(Link& link, Handler& handler, uint16_t maxPacket = kMaxPacket);
    ServerSession(Link& link, PacketHandler& handler, uint16_t maxPacket = kMaxPacket);
    ~ServerSession();

    // Packet handlers: the response to the packet handed over last (a CONNECT's carries the
    // session's prefix). A successful CONNECT response's Connection Id is the one later
    // requests must name. Any code but Continue ends the request, whether or not its last
    // packet came: the next packet starts a new request.
    [[nodiscard]] bool respond(uint8_t code, Headers headers);
    // A Body or End-of-Body header sent from where its bytes are, after the other headers.
    struct BodyPart {
        uint8_t id = HI_BODY;
        const uint8_t* data = nullptr;
        size_t size = 0;
    };
    [[nodiscard]] bool respond(uint8_t code, Headers headers, const BodyPart& body);
    // The largest packet the client takes.
    uint16_t peerMaxPacket() const { return peerMax_; }
    // Held while a packet is handed over; a packet handler's answers from other threads take
    // it too, so the two never wait for each other.
    std::recursive_mutex& lock() { return lock_; }

private:
    void onData(const uint8_t* data, size_t size);
    void onPacket(Packet&& packet);
    void reply(Reply&& reply);
    void sendNextChunk();
    bool respond(uint8_t code, Headers headers, const BodyPart* body);
    bool send(uint8_t code, const Bytes& prefix, const Headers& headers, const BodyPart* body = nullptr);

    void noteResponse(uint8_t opcode, uint8_t code, const Headers& headers);
    bool guard(const Packet& packet, uint8_t opcode, bool isFinal);

    Link& link_;
    Handler* handler_ = nullptr;
    PacketHandler* packets_ = nullptr;
    uint8_t answering_ = 0;   // packet handlers: the opcode of the packet handed over last
    PacketReader reader_;
    std::recursive_mutex lock_;
    uint16_t ownMax_;
    uint16_t peerMax_ = kMinPacket;
    Request request_;
    bool gathering_ = false;
    bool tooLarge_ = false;
    uint8_t refusal_ = 0;         // the request being gathered is refused with this code
    size_t headerBytes_ = 0;
    bool connected_ = false;
    bool hasConnectionId_ = false;
    uint32_t connectionId_ = 0;
    // a GET reply still being sent
    Reply pending_;
    size_t sent_ = 0;
    bool sending_ = false;
    uint64_t sourceSent_ = 0; // of a reply's source
    Bytes chunk_;             // the part of a source being sent
    Bytes outgoing_; // the packet sent last, its room kept for the next
};

} // namespace obex
