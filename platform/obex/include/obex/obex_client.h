#pragma once
// One OBEX client session on a link: one request at a time, body chunking by the peer's
// packet size, continuation packets, abort. The caller chooses every header; the session
// adds only Body and End-of-Body.

#include "obex/obex_link.h"
#include "obex/obex_reader.h"

#include <deque>
#include <mutex>

namespace obex {

class ClientSession {
public:
    struct Listener {
        virtual ~Listener() = default;
        // Every header of a response other than Body and End-of-Body, in order.
        virtual void onHeader(const Header& header) {}
        // Before each further packet of a multi-packet request: headers to add to it.
        virtual void onContinue(Headers& next) {}
        virtual void onBody(const uint8_t* data, size_t size) {}
        // PUT body source: up to max bytes into buffer; fewer than max means the end.
        virtual size_t readBody(uint8_t* buffer, size_t max) { return 0; }
        // A request ended with this response code (final bit removed). OP_ABORT for the abort.
        virtual void onDone(uint8_t request, uint8_t response) {}
        virtual void onLinkClosed() {}
    };

    ClientSession(Link& link, Listener& listener, uint16_t maxPacket = kMaxPacket);
    ~ClientSession();

    // Each returns false when a request is running or the link refuses the bytes.
    [[nodiscard]] bool connect(Headers headers);
    [[nodiscard]] bool disconnect(Headers headers);
    // Headers that do not fit one packet go in several, a Body split across them.
    [[nodiscard]] bool get(Headers headers);
    // withBody false is the delete form: no Body or End-of-Body header at all.
    [[nodiscard]] bool put(Headers headers, bool withBody);
    [[nodiscard]] bool setPath(uint8_t flags, Headers headers);
    // Sends ABORT for the running request; its end is reported as onDone(OP_ABORT, ...).
    [[nodiscard]] bool abort();

    bool isBusy() const { return running_ != 0; }
    uint16_t peerMaxPacket() const { return peerMax_; }

private:
    void onData(const uint8_t* data, size_t size);
    void onPacket(Packet&& packet);
    bool start(uint8_t opcode, Bytes prefix, Headers headers);
    bool sendPacket(uint8_t code, const Bytes& prefix, Headers headers);
    bool sendPutPacket(Headers headers);
    void finish(uint8_t response);

    Link& link_;
    Listener& listener_;
    PacketReader reader_;
    std::recursive_mutex lock_;
    uint16_t ownMax_;
    uint16_t peerMax_ = kMinPacket;
    uint8_t running_ = 0;       // opcode of the running request, 0 when none
    bool bodyDone_ = false;     // PUT: End-of-Body has been sent
    std::deque<uint8_t> awaiting_; // the request each outstanding packet was, in send order
    std::deque<Headers> getRest_;  // GET: the request's packets still to send
};

} // namespace obex
