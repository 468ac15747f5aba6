#include "obex/obex_client.h"

#include <algorithm>

namespace obex {

namespace {

// The request a packet belongs to: CONNECT, DISCONNECT, SETPATH and ABORT always carry the
// final bit, so they keep it; PUT and GET lose it.
uint8_t RequestOf(uint8_t code)
{
    switch (code) {
    case OP_CONNECT: case OP_DISCONNECT: case OP_SETPATH: case OP_ABORT: return code;
    default: return uint8_t(code & ~OP_FINAL);
    }
}

} // namespace

ClientSession::ClientSession(Link& link, Listener& listener, uint16_t maxPacket)
    : link_(link), listener_(listener),
      reader_(PacketReader::Side::Responses, [this](Packet&& p) { onPacket(std::move(p)); }),
      ownMax_(maxPacket < kMinPacket ? kMinPacket : maxPacket)
{
    link_.setSinks([this](const uint8_t* d, size_t n) { onData(d, n); }, [this] { listener_.onLinkClosed(); });
}

ClientSession::~ClientSession() { link_.setSinks(nullptr, nullptr); }

bool ClientSession::sendPacket(uint8_t code, const Bytes& prefix, Headers headers)
{
    Packet packet{code, prefix, std::move(headers)};
    uint8_t request = RequestOf(code);
    // the response may arrive before send returns
    awaiting_.push_back(request);
    if (awaiting_.size() == 1)
        reader_.expectResponseTo(request);
    if (link_.send(Encode(packet)))
        return true;
    awaiting_.pop_back();
    return false;
}

bool ClientSession::start(uint8_t opcode, Bytes prefix, Headers headers)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (running_)
        return false;
    running_ = RequestOf(opcode);
    if (sendPacket(opcode, prefix, std::move(headers)))
        return true;
    running_ = 0;
    return false;
}

bool ClientSession::connect(Headers headers)
{
    Bytes prefix{kVersion, 0, uint8_t(ownMax_ >> 8), uint8_t(ownMax_)};
    return start(OP_CONNECT, prefix, std::move(headers));
}

bool ClientSession::disconnect(Headers headers) { return start(OP_DISCONNECT, {}, std::move(headers)); }

// The packets of a GET request no larger than max: a Body or End-of-Body header too long for
// the room left is cut, its last part keeping its id.
static std::deque<Headers> SplitRequest(Headers headers, size_t max)
{
    std::deque<Headers> packets(1);
    size_t used = 3;
    for (auto& h : headers) {
        const bool isBody = h.id == HI_BODY || h.id == HI_END_OF_BODY;
        while (isBody && used + h.encodedSize() > max && h.value.size() > 0) {
            size_t room = max > used + 3 ? max - used - 3 : 0;
            if (room == 0 && used == 3)
                break; // cannot happen with max >= kMinPacket
            if (room > 0) {
                Bytes part(h.value.begin(), h.value.begin() + long(std::min(room, h.value.size())));
                h.value.erase(h.value.begin(), h.value.begin() + long(part.size()));
                packets.back().push_back(Header::ByteSeq(HI_BODY, part.data(), part.size()));
            }
            packets.emplace_back();
            used = 3;
        }
        if (used + h.encodedSize() > max && used > 3) {
            packets.emplace_back();
            used = 3;
        }
        used += h.encodedSize();
        packets.back().push_back(std::move(h));
    }
    return packets;
}

bool ClientSession::get(Headers headers)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (running_)
        return false;
    getRest_ = SplitRequest(std::move(headers), peerMax_);
    Headers first = std::move(getRest_.front());
    getRest_.pop_front();
    if (start(getRest_.empty() ? OP_GET | OP_FINAL : OP_GET, {}, std::move(first)))
        return true;
    getRest_.clear();
    return false;
}

bool ClientSession::setPath(uint8_t flags, Headers headers) { return start(OP_SETPATH, {flags, 0}, std::move(headers)); }

bool ClientSession::put(Headers headers, bool withBody)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (running_)
        return false;
    if (!withBody)
        return start(OP_PUT | OP_FINAL, {}, std::move(headers));
    running_ = OP_PUT;
    bodyDone_ = false;
    if (sendPutPacket(std::move(headers)))
        return true;
    running_ = 0;
    return false;
}

bool ClientSession::sendPutPacket(Headers headers)
{
    size_t used = 3;
    for (const auto& h : headers)
        used += h.encodedSize();
    size_t room = peerMax_ > used + 3 ? peerMax_ - used - 3 : 0;
    Bytes chunk(room);
    size_t got = room ? listener_.readBody(chunk.data(), room) : 0;
    // a listener whose source failed aborts from inside the read: nothing more of the PUT goes
    // out, and the ABORT's answer ends it
    if (running_ != OP_PUT)
        return true;
    chunk.resize(got);
    // a full chunk may still be the last one: its End-of-Body then goes out empty next time
    bool isLast = got < room;
    headers.push_back(Header::ByteSeq(isLast ? HI_END_OF_BODY : HI_BODY, chunk.data(), chunk.size()));
    bodyDone_ = isLast;
    return sendPacket(isLast ? OP_PUT | OP_FINAL : OP_PUT, {}, std::move(headers));
}

bool ClientSession::abort()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!running_ || running_ == OP_ABORT)
        return false;
    running_ = OP_ABORT;
    return sendPacket(OP_ABORT, {}, {});
}

void ClientSession::onData(const uint8_t* data, size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    reader_.feed(data, size);
}

void ClientSession::finish(uint8_t response)
{
    getRest_.clear();
    uint8_t request = running_;
    running_ = 0;
    listener_.onDone(request, response);
}

void ClientSession::onPacket(Packet&& packet)
{
    if (awaiting_.empty())
        return;
    uint8_t answered = awaiting_.front();
    awaiting_.pop_front();
    if (!awaiting_.empty())
        reader_.expectResponseTo(awaiting_.front());
    // a response to a packet sent before an abort is dropped; the abort's own answer ends it
    if (running_ == OP_ABORT && answered != OP_ABORT)
        return;
    if (running_ == 0)
        return;
    const uint8_t request = running_;
    uint8_t response = uint8_t(packet.code & ~OP_FINAL);
    if (answered == OP_CONNECT && packet.prefix.size() == 4 && response == RSP_SUCCESS) {
        uint16_t max = uint16_t(packet.prefix[2] << 8 | packet.prefix[3]);
        peerMax_ = max < kMinPacket ? kMinPacket : max;
    }
    for (const auto& h : packet.headers) {
        if (h.id == HI_BODY || h.id == HI_END_OF_BODY) {
            if (running_ == OP_GET && !h.value.empty())
                listener_.onBody(h.value.data(), h.value.size());
        } else {
            listener_.onHeader(h);
        }
    }
    // the listener aborted while it took the response (its store failed, say): the ABORT's
    // answer ends the request
    if (running_ != request)
        return;
    if (response == RSP_CONTINUE && running_ == OP_GET && !getRest_.empty()) {
        Headers next = std::move(getRest_.front());
        getRest_.pop_front();
        if (!sendPacket(getRest_.empty() ? OP_GET | OP_FINAL : OP_GET, {}, std::move(next)))
            finish(RSP_INTERNAL_ERROR);
        return;
    }
    if (response == RSP_CONTINUE && (running_ == OP_GET || (running_ == OP_PUT && !bodyDone_))) {
        Headers next;
        listener_.onContinue(next);
        // the listener may have aborted meanwhile
        if (running_ != request)
            return;
        bool sent = running_ == OP_GET ? sendPacket(OP_GET | OP_FINAL, {}, std::move(next)) : sendPutPacket(std::move(next));
        if (!sent)
            finish(RSP_INTERNAL_ERROR);
        return;
    }
    // Continue after the last PUT packet is a peer's mistake; it counts as refusal
    finish(response == RSP_CONTINUE ? uint8_t(RSP_INTERNAL_ERROR) : response);
}

} // namespace obex
