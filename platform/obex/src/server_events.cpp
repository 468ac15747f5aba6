#include "obex/server_events.h"

#include <algorithm>
#include <cstring>

namespace obex {

ServerEvents::ServerEvents(Link& link, Listener& listener, const uint8_t* target, uint16_t maxPacket)
    : link_(link), maxPacket_(maxPacket), listener_(listener)
{
    if (target)
        targets_.emplace_back(target, target + 16);
}

ServerEvents::ServerEvents(Link& link, Listener& listener, Bytes target, uint16_t maxPacket)
    : link_(link), maxPacket_(maxPacket), listener_(listener)
{
    if (!target.empty())
        targets_.push_back(std::move(target));
}

ServerEvents::ServerEvents(Link& link, Listener& listener, std::vector<Bytes> targets, uint16_t maxPacket)
    : link_(link), maxPacket_(maxPacket), listener_(listener), targets_(std::move(targets))
{
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Bytes& t) { return t.empty(); }),
                   targets_.end());
}

ServerEvents::~ServerEvents() = default;

void ServerEvents::start()
{
    std::lock_guard<std::mutex> started(startLock_);
    if (session_)
        return;
    // the link's first bytes wait for this lock, so SE_CONNECTED comes first
    session_ = std::make_unique<ServerSession>(link_, static_cast<ServerSession::PacketHandler&>(*this), maxPacket_);
    raise(SE_CONNECTED);
}

// Called first by everything the session hands over: start() has finished.
void ServerEvents::waitForStart() { std::lock_guard<std::mutex> started(startLock_); }

void ServerEvents::raise(uint8_t event)
{
    ++inEvent_;
    listener_.onServerEvent(*this, event);
    --inEvent_;
}

uint8_t ServerEvents::awaiting() const
{
    if (opcode_ == 0 || wait_ != Wait::Answer || accepted_ || refusal_)
        return 0;
    return deleting_ ? SE_DELETE_REQUEST : SE_OBJECT_REQUEST;
}

bool ServerEvents::whileWaiting(uint32_t request, const std::function<void(uint8_t awaiting)>& step)
{
    if (!session_)
        return false;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    const uint8_t waitsFor = awaiting();
    if (request != request_ || !waitsFor)
        return false;
    step(waitsFor);
    return true;
}

void ServerEvents::accept(std::shared_ptr<ServerObject> object)
{
    if (!session_)
        return;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (wait_ != Wait::Answer || accepted_ || refusal_)
        return;
    accepted_ = true;
    object_ = std::move(object);
    proceed();
}

void ServerEvents::refuse(uint8_t code)
{
    if (!session_)
        return;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (opcode_ == 0 || refusal_ || code == RSP_SUCCESS || code == RSP_CONTINUE)
        return;
    refusal_ = code;
    proceed();
}

void ServerEvents::addHeader(Header header)
{
    if (!session_)
        return;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (opcode_ != 0)
        replyHeaders_.push_back(std::move(header));
}

void ServerEvents::sendResponse()
{
    if (!session_)
        return;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (wait_ != Wait::Response)
        return;
    responseAsked_ = true;
    proceed();
}

void ServerEvents::keepGetOpen()
{
    if (!session_)
        return;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (opcode_ == OP_GET && wait_ == Wait::Response && inEvent_)
        keepOpen_ = true;
}

void ServerEvents::resumeGet()
{
    if (!session_)
        return;
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (!getHeld_)
        return;
    getHeld_ = false;
    proceed();
}

void ServerEvents::onRefused(uint8_t code)
{
    waitForStart();
    // the session answered: the request ends here
    if (opcode_ == 0)
        return;
    lastResponse_ = code;
    wait_ = Wait::Nothing;
    raise(SE_ABORTED);
    opcode_ = 0;
    object_.reset();
    held_.clear();
    lastChunk_.clear();
}

void ServerEvents::onLinkClosed()
{
    waitForStart();
    std::lock_guard<std::recursive_mutex> guard(session_->lock());
    if (closed_)
        return;
    closed_ = true;
    raise(SE_DISCONNECTED);
    opcode_ = 0;
    object_.reset();
    wait_ = Wait::Nothing;
}

void ServerEvents::headers(const Packet& packet, bool& sawBody)
{
    for (const auto& h : packet.headers) {
        // a GET's request body (a SOAP request, say) is the listener's to read, packet by packet
        if ((h.id == HI_BODY || h.id == HI_END_OF_BODY) && opcode_ != OP_GET) {
            sawBody = true;
            if (opcode_ == OP_PUT)
                held_.insert(held_.end(), h.value.begin(), h.value.end());
            continue;
        }
        if (h.id == HI_NAME)
            hasName_ = true;
        header_ = h;
        raise(SE_HEADER);
        if (refusal_)
            return;
    }
}

void ServerEvents::onPacket(const Packet& packet, uint8_t opcode, bool isFinal)
{
    waitForStart();
    if (opcode == OP_ABORT) {
        raise(SE_ABORT_START);
        // the packet that still waits for its answer is answered first, in order
        if (opcode_ != 0 && wait_ != Wait::Nothing)
            (void)session_->respond(RSP_INTERNAL_ERROR, {});
        if (opcode_ != 0) {
            raise(SE_ABORTED);
            opcode_ = 0;
            object_.reset();
            wait_ = Wait::Nothing;
        }
        lastResponse_ = RSP_SUCCESS;
        (void)session_->respond(RSP_SUCCESS, {});
        return;
    }
    if (opcode_ == 0) {
        if (opcode != OP_CONNECT && opcode != OP_DISCONNECT && opcode != OP_PUT && opcode != OP_GET &&
            opcode != OP_SETPATH) {
            lastResponse_ = RSP_NOT_IMPLEMENTED;
            (void)session_->respond(RSP_NOT_IMPLEMENTED, {});
            return;
        }
        if (opcode == OP_CONNECT && !targets_.empty()) {
            const Header* target = Find(packet.headers, HI_TARGET);
            auto named = target ? std::find(targets_.begin(), targets_.end(), target->value) : targets_.end();
            if (named == targets_.end()) {
                lastResponse_ = RSP_UNAVAILABLE;
                (void)session_->respond(RSP_UNAVAILABLE, {});
                return;
            }
            target_ = *named;
        }
        opcode_ = opcode;
        ++request_;
        pathFlags_ = opcode == OP_SETPATH && !packet.prefix.empty() ? packet.prefix[0] : 0;
        hasName_ = requested_ = deleting_ = accepted_ = responseAsked_ = keepOpen_ = getHeld_ = false;
        refusal_ = 0;
        held_.clear();
        lastChunk_.clear();
        replyHeaders_.clear();
        object_.reset();
        wait_ = Wait::Nothing;
        switch (opcode) {
        case OP_CONNECT: raise(SE_CONNECT_START); break;
        case OP_DISCONNECT: raise(SE_DISCONNECT_START); break;
        case OP_PUT: raise(SE_PUT_START); break;
        case OP_GET: raise(SE_GET_START); break;
        default: raise(SE_SETPATH_START); break;
        }
    } else if (wait_ != Wait::Nothing) {
        // the client did not wait for the answer to its last packet
        finish(RSP_BAD_REQUEST);
        return;
    }
    isFinal_ = isFinal;
    bool sawBody = false;
    if (!refusal_)
        headers(packet, sawBody);
    if (refusal_) {
        finish(refusal_);
        return;
    }
    if (opcode_ == OP_PUT) {
        if (!requested_ && (sawBody || isFinal)) {
            requested_ = true;
            deleting_ = !sawBody;
            wait_ = Wait::Answer;
            raise(deleting_ ? SE_DELETE_REQUEST : SE_OBJECT_REQUEST);
            proceed();
        } else if (accepted_) {
            wait_ = Wait::Answer;
            proceed();
        } else {
            (void)session_->respond(RSP_CONTINUE, {});
        }
        return;
    }
    if (opcode_ == OP_GET) {
        if (!isFinal) {
            (void)session_->respond(RSP_CONTINUE, {});
        } else if (!requested_) {
            requested_ = true;
            wait_ = Wait::Answer;
            raise(SE_OBJECT_REQUEST);
            proceed();
        } else {
            wait_ = Wait::Answer;
            proceed();
        }
        return;
    }
    if (!isFinal) {
        (void)session_->respond(RSP_CONTINUE, {});
        return;
    }
    wait_ = Wait::Response;
    // a SETPATH's path update is due before its answer
    if (opcode_ == OP_SETPATH)
        raise(SE_PRECOMPLETE);
    if (opcode_ != 0 && !refusal_)
        raise(SE_RESPONSE_DUE);
    proceed();
}

// Carries the request on as far as the answers given allow.
void ServerEvents::proceed()
{
    if (inEvent_ || opcode_ == 0)
        return;
    if (refusal_) {
        // a held GET is answered when the client's next packet is there
        if (!(getHeld_ && wait_ == Wait::Nothing))
            finish(refusal_);
        return;
    }
    if (wait_ == Wait::Answer) {
        if (!accepted_)
            return;
        if (opcode_ == OP_GET) {
            if (!getHeld_)
                sendGetChunk();
            return;
        }
        if (!held_.empty() && (!object_ || !object_->write(held_.data(), held_.size()))) {
            finish(object_ ? object_->failure() : uint8_t(RSP_INTERNAL_ERROR));
            return;
        }
        held_.clear();
        if (!isFinal_) {
            wait_ = Wait::Nothing;
            (void)session_->respond(RSP_CONTINUE, {});
            return;
        }
        wait_ = Wait::Response;
        raise(SE_PRECOMPLETE);
        if (opcode_ != 0 && !refusal_)
            raise(SE_RESPONSE_DUE);
        proceed();
        return;
    }
    if (wait_ == Wait::Response && responseAsked_)
        finish(RSP_SUCCESS);
}

void ServerEvents::sendGetChunk()
{
    Headers headers = std::move(replyHeaders_);
    replyHeaders_.clear();
    size_t used = 3 + 3;
    for (const auto& h : headers)
        used += h.encodedSize();
    size_t room = session_->peerMaxPacket() > used ? session_->peerMaxPacket() - used : 0;
    chunk_.resize(room);
    size_t n = object_ ? object_->read(chunk_.data(), room) : 0;
    if (n == room && room > 0) {
        wait_ = Wait::Nothing;
        (void)session_->respond(RSP_CONTINUE, std::move(headers), {HI_BODY, chunk_.data(), n});
        return;
    }
    // the last part goes with the final response
    replyHeaders_ = std::move(headers);
    lastChunk_.assign(chunk_.begin(), chunk_.begin() + long(n));
    wait_ = Wait::Response;
    raise(SE_PRECOMPLETE);
    if (opcode_ != 0 && !refusal_)
        raise(SE_RESPONSE_DUE);
    if (keepOpen_ && opcode_ == OP_GET && !refusal_ && !responseAsked_) {
        keepOpen_ = false;
        getHeld_ = true;
        wait_ = Wait::Nothing;
        Headers held = std::move(replyHeaders_);
        replyHeaders_.clear();
        (void)session_->respond(RSP_CONTINUE, std::move(held), {HI_BODY, lastChunk_.data(), lastChunk_.size()});
        lastChunk_.clear();
        return;
    }
    keepOpen_ = false;
    proceed();
}

void ServerEvents::finish(uint8_t code)
{
    Headers headers = std::move(replyHeaders_);
    replyHeaders_.clear();
    if (code == RSP_SUCCESS && opcode_ == OP_CONNECT) {
        headers.push_back(Header::Four(HI_CONNECTION_ID, ++nextConnectionId_));
        if (!target_.empty())
            headers.push_back(Header::ByteSeq(HI_WHO, target_.data(), target_.size()));
    }
    if (code == RSP_SUCCESS && opcode_ == OP_GET)
        headers.push_back(Header::ByteSeq(HI_END_OF_BODY, lastChunk_.data(), lastChunk_.size()));
    // a success such as Partial Content keeps its headers, and so does a challenge
    if ((code & 0x70) != RSP_SUCCESS && code != RSP_UNAUTHORIZED)
        headers.clear();
    wait_ = Wait::Nothing;
    lastResponse_ = code;
    // the listener finishes its part (closing the object, say) before the client hears
    raise(code == RSP_SUCCESS ? SE_COMPLETE : SE_ABORTED);
    (void)session_->respond(code, std::move(headers));
    opcode_ = 0;
    object_.reset();
    held_.clear();
    lastChunk_.clear();
}

} // namespace obex
