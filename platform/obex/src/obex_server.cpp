#include "obex/obex_server.h"

#include <algorithm>

namespace obex {

ServerSession::ServerSession(Link& link, Handler& handler, uint16_t maxPacket)
    : link_(link), handler_(&handler),
      reader_(PacketReader::Side::Requests, [this](Packet&& p) { onPacket(std::move(p)); }),
      ownMax_(maxPacket < kMinPacket ? kMinPacket : maxPacket)
{
    link_.setSinks([this](const uint8_t* d, size_t n) { onData(d, n); }, [this] { handler_->onLinkClosed(); });
}

ServerSession::ServerSession(Link& link, PacketHandler& handler, uint16_t maxPacket)
    : link_(link), packets_(&handler),
      reader_(PacketReader::Side::Requests, [this](Packet&& p) { onPacket(std::move(p)); }),
      ownMax_(maxPacket < kMinPacket ? kMinPacket : maxPacket)
{
    link_.setSinks([this](const uint8_t* d, size_t n) { onData(d, n); }, [this] { packets_->onLinkClosed(); });
}

ServerSession::~ServerSession() { link_.setSinks(nullptr, nullptr); }

void ServerSession::onData(const uint8_t* data, size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (reader_.state() == PacketReader::State::Invalid)
        return;
    reader_.feed(data, size);
    if (reader_.state() == PacketReader::State::Invalid) {
        // a malformed packet ends the link; this side hears of it as of any other end
        link_.close();
        if (packets_)
            packets_->onLinkClosed();
        else
            handler_->onLinkClosed();
    }
}

bool ServerSession::send(uint8_t code, const Bytes& prefix, const Headers& headers, const BodyPart* body)
{
    // the buffer of the packet before is written over: under Wine a 64 KiB block freed and
    // allocated again for every packet is decommitted and committed each time. A send from
    // inside this one's link finds it taken and uses a buffer of its own.
    Bytes out = std::move(outgoing_);
    out.assign({code, 0, 0});
    out.insert(out.end(), prefix.begin(), prefix.end());
    EncodeHeaders(headers, out);
    if (body) {
        size_t length = 3 + body->size;
        out.insert(out.end(), {body->id, uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), body->data, body->data + body->size);
    }
    out[1] = uint8_t(out.size() >> 8);
    out[2] = uint8_t(out.size());
    bool sent = link_.send(out);
    outgoing_ = std::move(out);
    return sent;
}

void ServerSession::noteResponse(uint8_t opcode, uint8_t code, const Headers& headers)
{
    if (opcode == OP_CONNECT && (code & ~OP_FINAL) == RSP_SUCCESS) {
        connected_ = true;
        const Header* id = Find(headers, HI_CONNECTION_ID);
        hasConnectionId_ = id != nullptr;
        connectionId_ = id ? id->number : 0;
    }
    if (opcode == OP_DISCONNECT && (code & ~OP_FINAL) != RSP_CONTINUE)
        connected_ = hasConnectionId_ = false;
}

bool ServerSession::respond(uint8_t code, Headers headers) { return respond(code, std::move(headers), nullptr); }

bool ServerSession::respond(uint8_t code, Headers headers, const BodyPart& body) { return respond(code, std::move(headers), &body); }

bool ServerSession::respond(uint8_t code, Headers headers, const BodyPart* body)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    noteResponse(answering_, code, headers);
    // a final code ends the request it answers, however far it was gathered: the next
    // packet starts a new one
    if ((code & ~OP_FINAL) != RSP_CONTINUE)
        gathering_ = false;
    Bytes prefix;
    if (answering_ == OP_CONNECT)
        prefix = {kVersion, 0, uint8_t(ownMax_ >> 8), uint8_t(ownMax_)};
    return send(uint8_t(code | OP_FINAL), prefix, headers, body);
}

// The checks every request passes: a CONNECT first, the issued Connection Id, bounded
// headers. False when the packet was refused (and answered).
bool ServerSession::guard(const Packet& packet, uint8_t opcode, bool isFinal)
{
    bool continuing = gathering_;
    if (!gathering_) {
        request_ = Request();
        request_.opcode = opcode;
        tooLarge_ = false;
        refusal_ = 0;
        headerBytes_ = 0;
        gathering_ = true;
        if (!connected_ && opcode != OP_CONNECT)
            refusal_ = RSP_FORBIDDEN;
    } else if (opcode != request_.opcode) {
        refusal_ = RSP_BAD_REQUEST;
    }
    for (const auto& h : packet.headers) {
        if (refusal_)
            break;
        if (h.id == HI_CONNECTION_ID && opcode != OP_CONNECT && (!hasConnectionId_ || h.number != connectionId_))
            refusal_ = RSP_UNAVAILABLE;
        else if (h.id != HI_BODY && h.id != HI_END_OF_BODY && (headerBytes_ += h.encodedSize()) > kMaxHeaderBytes)
            refusal_ = RSP_TOO_LARGE;
    }
    if (refusal_) {
        // answered at once: nothing more of this request is gathered
        gathering_ = false;
        request_ = Request();
        answering_ = opcode;
        (void)send(uint8_t(refusal_ | OP_FINAL), opcode == OP_CONNECT ? Bytes{kVersion, 0, uint8_t(ownMax_ >> 8), uint8_t(ownMax_)} : Bytes(), {});
        if (continuing && packets_)
            packets_->onRefused(refusal_);
        return false;
    }
    if (opcode == OP_CONNECT && packet.prefix.size() == 4) {
        uint16_t max = uint16_t(packet.prefix[2] << 8 | packet.prefix[3]);
        peerMax_ = max < kMinPacket ? kMinPacket : max;
    }
    if (opcode == OP_SETPATH && !packet.prefix.empty())
        request_.flags = packet.prefix[0];
    if (isFinal)
        gathering_ = false;
    return true;
}

void ServerSession::onPacket(Packet&& packet)
{
    uint8_t code = packet.code;
    if (code == OP_ABORT) {
        gathering_ = sending_ = false;
        pending_ = Reply();
        request_ = Request(); // a sink drops what it took
        if (packets_) {
            answering_ = OP_ABORT;
            packets_->onPacket(packet, OP_ABORT, true);
            return;
        }
        handler_->onAbort();
        (void)send(RSP_SUCCESS | OP_FINAL, {}, {});
        return;
    }
    // the client asks for the next part of a GET reply
    if (sending_ && (code & ~OP_FINAL) == OP_GET) {
        sendNextChunk();
        return;
    }
    bool isFinal = code & OP_FINAL;
    uint8_t opcode = (code == OP_CONNECT || code == OP_DISCONNECT || code == OP_SETPATH) ? code : uint8_t(code & ~OP_FINAL);
    if (!guard(packet, opcode, isFinal))
        return;
    if (packets_) {
        answering_ = opcode;
        packets_->onPacket(packet, opcode, isFinal);
        return;
    }
    for (auto& h : packet.headers) {
        if (h.id == HI_BODY || h.id == HI_END_OF_BODY) {
            if (!request_.hasBody && opcode == OP_PUT)
                request_.sink = handler_->openBodySink(request_);
            request_.hasBody = true;
            if (request_.sink) {
                if (!request_.sink->write(h.value.data(), h.value.size())) {
                    // answered at once, like a refusal: nothing more of it is taken
                    gathering_ = false;
                    request_ = Request();
                    (void)send(RSP_INTERNAL_ERROR | OP_FINAL, {}, {});
                    return;
                }
            } else if (request_.body.size() + h.value.size() > kMaxObject) {
                tooLarge_ = true;
            } else {
                request_.body.insert(request_.body.end(), h.value.begin(), h.value.end());
            }
        } else {
            request_.headers.push_back(std::move(h));
        }
    }
    if (!isFinal) {
        (void)send(RSP_CONTINUE | OP_FINAL, {}, {});
        return;
    }
    if (tooLarge_) {
        (void)send(RSP_TOO_LARGE | OP_FINAL, {}, {});
        return;
    }
    Reply answer = handler_->onRequest(request_);
    request_.sink.reset(); // what the handler did not keep is dropped
    reply(std::move(answer));
}

void ServerSession::reply(Reply&& reply)
{
    noteResponse(request_.opcode, reply.code, reply.headers);
    if (request_.opcode == OP_CONNECT) {
        Bytes prefix{kVersion, 0, uint8_t(ownMax_ >> 8), uint8_t(ownMax_)};
        (void)send(uint8_t(reply.code | OP_FINAL), prefix, reply.headers);
        return;
    }
    if (request_.opcode != OP_GET || reply.code != RSP_SUCCESS) {
        (void)send(uint8_t(reply.code | OP_FINAL), {}, reply.headers);
        return;
    }
    pending_ = std::move(reply);
    sent_ = 0;
    sourceSent_ = 0;
    sending_ = true;
    sendNextChunk();
}

void ServerSession::sendNextChunk()
{
    Headers headers = std::move(pending_.headers);
    pending_.headers.clear();
    size_t used = 3;
    for (const auto& h : headers)
        used += h.encodedSize();
    size_t room = peerMax_ > used + 3 ? peerMax_ - used - 3 : 0;
    BodyPart part;
    bool isLast;
    if (pending_.source) {
        const uint64_t left = pending_.sourceLength - sourceSent_;
        const size_t take = size_t(std::min<uint64_t>(room, left));
        chunk_.resize(take);
        if (take && pending_.source->read(chunk_.data(), take) != take) {
            sending_ = false;
            pending_ = Reply();
            (void)send(RSP_INTERNAL_ERROR | OP_FINAL, {}, {});
            return;
        }
        isLast = take == left;
        part = BodyPart{uint8_t(isLast ? HI_END_OF_BODY : HI_BODY), chunk_.data(), take};
        sourceSent_ += take;
    } else {
        const size_t take = std::min(room, pending_.body.size() - sent_);
        isLast = sent_ + take == pending_.body.size();
        part = BodyPart{uint8_t(isLast ? HI_END_OF_BODY : HI_BODY), pending_.body.data() + sent_, take};
        sent_ += take;
    }
    (void)send(uint8_t((isLast ? RSP_SUCCESS : RSP_CONTINUE) | OP_FINAL), {}, headers, &part);
    if (isLast) {
        sending_ = false;
        pending_ = Reply();
    }
}

} // namespace obex
