#pragma once
// The PC's side of a simulated phone that is a client of one of the PC's servers: the trigger
// channel the PC opens and, through it, the phone's channel to a scripted server in this process.

#include "stack_sim/remote_services.h"

#include "obex/obex_server.h"

#include <memory>
#include <string>

namespace stacksim {

// The phone's end of the channel to the PC's server: an in-process pair whose far end the
// scripted server serves.
class PcServerChannel : public RfcommPeer {
public:
    PcServerChannel(std::shared_ptr<RemoteRfcommService> service, obex::ServerSession::Handler& pc)
        : service_(std::move(service))
    {
        auto pair = obex::MakeInProcessPair();
        phone_ = std::move(pair.first);
        server_ = std::move(pair.second);
        session_ = std::make_unique<obex::ServerSession>(*server_, pc);
        phone_->setSinks([this](const uint8_t* data, size_t size) { service_->Received(*this, data, size); },
                         [this] { service_->Closed(); });
        service_->Opened(*this);
    }
    void Send(const uint8_t* data, size_t size) override { (void)phone_->send(obex::Bytes(data, data + size)); }
    void Close() override { closed = true; }
    bool closed = false;

private:
    std::shared_ptr<RemoteRfcommService> service_;
    std::unique_ptr<obex::Link> phone_, server_;
    std::unique_ptr<obex::ServerSession> session_;
};

// The channel the PC opened; the PC offers a server of `serverClass` when `pc` is given.
class PcTrigger : public RfcommPeer {
public:
    PcTrigger(obex::ServerSession::Handler* pc, uint16_t serverClass) : pc_(pc), serverClass_(serverClass) {}
    void Send(const uint8_t* data, size_t size) override { report.append(reinterpret_cast<const char*>(data), size); }
    void Close() override { closed = true; }
    bool OpenLocal(uint16_t serviceClass, std::shared_ptr<RemoteRfcommService> service) override
    {
        if (!pc_ || serviceClass != serverClass_)
            return false;
        channel = std::make_unique<PcServerChannel>(std::move(service), *pc_);
        return true;
    }
    std::string report;
    bool closed = false;
    std::unique_ptr<PcServerChannel> channel;

private:
    obex::ServerSession::Handler* pc_;
    uint16_t serverClass_;
};

} // namespace stacksim
