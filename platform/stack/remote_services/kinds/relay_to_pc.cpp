// "relay-to-pc": when the PC opens this service's channel on the device, the device opens the
// PC's own server channel of the same service class (the one its local service record names)
// and carries the bytes between the two channels; no argument. So a program on the PC reaches
// a server on the same PC over simulated RFCOMM. One relayed session at a time; either end
// closing closes the other.

#include "stack_sim/remote_services.h"

#include <vector>

namespace stacksim::kinds {

namespace {

// The two channels of a session: the PC's client to the device, the device to the PC's server.
struct RelayedPair {
    RfcommPeer* client = nullptr;
    RfcommPeer* server = nullptr;
    std::vector<uint8_t> waiting; // from the client before the server accepted
};

// Closes the other channel of a pair once one has gone.
void CloseOther(RfcommPeer*& other)
{
    RfcommPeer* const peer = other;
    other = nullptr;
    if (peer)
        peer->Close();
}

// The device's end of the channel to the PC's server.
class RelayServerLeg : public RemoteRfcommService {
public:
    explicit RelayServerLeg(std::shared_ptr<RelayedPair> pair) : pair_(std::move(pair)) {}
    void Opened(RfcommPeer& peer) override
    {
        if (!pair_->client) { // the client went before the server accepted
            peer.Close();
            return;
        }
        pair_->server = &peer;
        std::vector<uint8_t> waiting;
        waiting.swap(pair_->waiting);
        if (!waiting.empty())
            peer.Send(waiting.data(), waiting.size());
    }
    void Received(RfcommPeer& peer, const uint8_t* data, size_t size) override
    {
        if (pair_->server == &peer && pair_->client)
            pair_->client->Send(data, size);
    }
    void Closed() override
    {
        pair_->server = nullptr;
        CloseOther(pair_->client);
    }

private:
    std::shared_ptr<RelayedPair> pair_;
};

class RelayService : public RemoteRfcommService {
public:
    explicit RelayService(uint16_t serviceClass) : serviceClass_(serviceClass) {}
    void Opened(RfcommPeer& peer) override
    {
        pair_ = std::make_shared<RelayedPair>();
        pair_->client = &peer;
        if (!peer.OpenLocal(serviceClass_, std::make_shared<RelayServerLeg>(pair_))) {
            pair_.reset(); // nothing listens on the PC
            peer.Close();
        }
    }
    void Received(RfcommPeer& peer, const uint8_t* data, size_t size) override
    {
        if (!pair_ || pair_->client != &peer)
            return;
        if (pair_->server)
            pair_->server->Send(data, size);
        else
            pair_->waiting.insert(pair_->waiting.end(), data, data + size);
    }
    void Closed() override
    {
        if (!pair_)
            return;
        std::shared_ptr<RelayedPair> pair = std::move(pair_);
        pair->client = nullptr;
        pair->waiting.clear();
        CloseOther(pair->server);
    }

private:
    uint16_t serviceClass_;
    std::shared_ptr<RelayedPair> pair_;
};

const char* CheckRelayToPc(std::string_view argument) { return argument.empty() ? nullptr : "takes no argument"; }

std::shared_ptr<RemoteRfcommService> MakeRelayToPc(const ServiceSite& site)
{
    return std::make_shared<RelayService>(site.service.serviceClass);
}

} // namespace

const RemoteServiceKind& relay_to_pc()
{
    static const RemoteServiceKind kind{"relay-to-pc", CheckRelayToPc, MakeRelayToPc};
    return kind;
}

} // namespace stacksim::kinds
