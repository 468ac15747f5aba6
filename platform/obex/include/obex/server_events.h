#pragma once
// A server event layer on one server session: each request becomes numbered events (begin,
// each header, the object or delete request, pre-complete, response due, complete or
// aborted) for a listener that reads the current header, and answers when it accepts an
// object, refuses with a code or is told a response is due. Bodies stream between the link
// and the accepted object one packet at a time, and a request waiting for its answer does
// not stop the link being read. The outside OBEX libraries' server stand-ins sit on it.

#include "obex/obex_server.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace obex {

enum ServerEvent : uint8_t {
    SE_CONNECTED = 1,       // the transport came up
    SE_DISCONNECTED = 2,    // the transport went down
    SE_ABORTED = 3,         // the request was refused or aborted (raised before the answer goes)
    SE_COMPLETE = 4,        // the request ended well (raised before the answer goes)
    SE_PUT_START = 5,
    SE_GET_START = 6,
    SE_SETPATH_START = 7,
    SE_CONNECT_START = 8,
    SE_DISCONNECT_START = 9,
    SE_ABORT_START = 10,
    SE_HEADER = 11,         // header() is the header just received
    SE_OBJECT_REQUEST = 12, // a PUT's body or a GET's headers are complete: accept or refuse
    SE_DELETE_REQUEST = 13, // a PUT without a body: accept (nothing is read) or refuse
    SE_PRECOMPLETE = 14,    // the last body packet has been moved, or a SETPATH's path update is due
    SE_RESPONSE_DUE = 15,   // call sendResponse()
};

// Where a PUT's body goes and where a GET's body comes from.
class ServerObject {
public:
    virtual ~ServerObject() = default;
    virtual bool write(const uint8_t* data, size_t size) = 0;
    // Up to max bytes; fewer than max means the end of the object.
    virtual size_t read(uint8_t* buffer, size_t max) = 0;
    // The response code of a write that failed.
    virtual uint8_t failure() const { return RSP_INTERNAL_ERROR; }
};

class ServerEvents : private ServerSession::PacketHandler {
public:
    struct Listener {
        virtual ~Listener() = default;
        virtual void onServerEvent(ServerEvents& server, uint8_t event) = 0;
    };

    // target: the service a CONNECT must name (16 bytes); null serves a CONNECT without one.
    ServerEvents(Link& link, Listener& listener, const uint8_t* target, uint16_t maxPacket = kMaxPacket);
    // target: a service name of any length; empty serves a CONNECT without one.
    ServerEvents(Link& link, Listener& listener, Bytes target, uint16_t maxPacket = kMaxPacket);
    // targets: a CONNECT may name any one of them, which its Who header then echoes; none serves a
    // CONNECT without one.
    ServerEvents(Link& link, Listener& listener, std::vector<Bytes> targets, uint16_t maxPacket = kMaxPacket);
    ~ServerEvents() override;

    // Starts reading the link and raises SE_CONNECTED before any other event.
    void start();

    // During SE_HEADER: the header; during any event: the request's SETPATH flags and whether
    // it carried a Name header.
    const Header& header() const { return header_; }
    uint8_t pathFlags() const { return pathFlags_; }
    bool hasName() const { return hasName_; }
    uint8_t opcode() const { return opcode_; }

    // Answers of the listener, from its events or later from any thread.
    void accept(std::shared_ptr<ServerObject> object);
    // Unauthorized (0x41) keeps the headers added, which carry the challenge.
    void refuse(uint8_t code);
    // A header for the next response of this request.
    void addHeader(Header header);
    // Due after SE_RESPONSE_DUE.
    void sendResponse();
    // During a GET's SE_RESPONSE_DUE: the last part goes as Continue instead and the GET stays
    // open; the object is read again once resumeGet() is called and the client has asked.
    void keepGetOpen();
    void resumeGet();

    // SE_OBJECT_REQUEST or SE_DELETE_REQUEST while that request waits for its answer, else 0.
    uint8_t awaiting() const;

    // The number of the request under way (during its events, or later under the session's
    // lock): each request of this connection has one of its own.
    uint32_t request() const { return request_; }
    // Runs `step` under the session's lock while `request` is the one under way and waits for
    // its answer, passing what it waits for (see awaiting()); false when it no longer does. An
    // answer meant for one request thus never reaches the next one.
    bool whileWaiting(uint32_t request, const std::function<void(uint8_t awaiting)>& step);
    // The response code of the request that ended last.
    uint8_t lastResponse() const { return lastResponse_; }

private:
    enum class Wait { Nothing, Answer, Response };

    void onPacket(const Packet& packet, uint8_t opcode, bool isFinal) override;
    void waitForStart();
    void onRefused(uint8_t code) override;
    void onLinkClosed() override;
    void raise(uint8_t event);
    void headers(const Packet& packet, bool& sawBody);
    void proceed();
    void finish(uint8_t code);
    void sendGetChunk();

    Link& link_;
    uint16_t maxPacket_;
    Listener& listener_;
    std::vector<Bytes> targets_;
    Bytes target_; // the one the CONNECT named
    // made by start(), which holds startLock_ until SE_CONNECTED has been raised
    std::unique_ptr<ServerSession> session_;
    std::mutex startLock_;
    uint32_t nextConnectionId_ = 0;

    // the request
    uint32_t request_ = 0;
    uint8_t opcode_ = 0;
    uint8_t pathFlags_ = 0;
    bool hasName_ = false;
    bool isFinal_ = false;
    bool requested_ = false;   // SE_OBJECT_REQUEST or SE_DELETE_REQUEST was raised
    bool deleting_ = false;
    bool responseAsked_ = false;
    bool keepOpen_ = false;    // keepGetOpen() during this SE_RESPONSE_DUE
    bool getHeld_ = false;     // the GET stays open until resumeGet()
    Bytes lastChunk_;          // a GET's last body packet, sent with the final response
    Bytes chunk_;              // a GET's body packet as read, kept from packet to packet
    Header header_;
    Bytes held_;               // a PUT's body of the packet that waits for the answer
    Headers replyHeaders_;
    std::shared_ptr<ServerObject> object_;
    uint8_t refusal_ = 0;
    bool accepted_ = false;
    int inEvent_ = 0;
    Wait wait_ = Wait::Nothing;
    uint8_t lastResponse_ = 0;
    bool closed_ = false;
};

} // namespace obex
