#pragma once
// The simulated RFCOMM layer (request class 9, event class 6): RFCOMM users, local server
// channels with their simple service records, and channels that carry bytes between the
// local side and services of simulated devices: those on the devices' server channels, and
// those at a device's end of a channel the device opened to a local server channel.

#include "bt_rfcomm_layout.h"
#include "stack_sim/world.h"

#include <array>
#include <memory>

namespace stacksim {

// Record offsets of the stack's own data in an RFCOMM event.
enum : size_t { RFEV_CHANNEL = 8, RFEV_USER = 9 };

// An RFCOMM event (class 6) for a user's callback; the channel and user at 8 and 9.
BtCoreEventRecord RfcommEvent(uint8_t code, BtStatus status, uint8_t channel, uint8_t user, uint32_t callback);

class RemoteRfcommService;

// The far end of an open channel, as a service on a simulated device sees it.
class RfcommPeer {
public:
    virtual ~RfcommPeer() = default;
    // Bytes to the local side; long blocks go out in several data events.
    virtual void Send(const uint8_t* data, size_t size) = 0;
    virtual void Close() = 0;
    // The same device opens the local server channel that the local service record of
    // `serviceClass` names, with `service` at its end of the new channel (told Opened once
    // the local side accepts, Closed when it rejects or closes). False when no record names
    // a registered server channel.
    virtual bool OpenLocal(uint16_t /*serviceClass*/, std::shared_ptr<RemoteRfcommService> /*service*/)
    {
        return false;
    }
};

// A service on a server channel of a simulated device (an OBEX server, a serial echo), or at
// the device's end of a channel it opened to a local server channel.
class RemoteRfcommService {
public:
    virtual ~RemoteRfcommService() = default;
    virtual void Opened(RfcommPeer&) {}
    virtual void Received(RfcommPeer& peer, const uint8_t* data, size_t size) = 0;
    virtual void Closed() {}
};

// Sends back whatever it receives.
class EchoService : public RemoteRfcommService {
public:
    void Received(RfcommPeer& peer, const uint8_t* data, size_t size) override { peer.Send(data, size); }
};

class SdpServer;

// Local service records (BTRF_AddServiceRecord): the first word is the service class, the
// second the server channel, the first text the service name. They are kept by the SDP
// layer, and go with their server channel.
class RfcommLayer : public RequestFamily {
public:
    RfcommLayer();
    ~RfcommLayer() override;
    void Answer(Exchange& x) override;

    // Where local service records are kept (none: their handles are only counted).
    void KeepRecordsIn(SdpServer* sdp) { sdp_ = sdp; }

    void AttachService(const _BD_ADDR& address, uint8_t serverChannel, std::shared_ptr<RemoteRfcommService> service);
    // A simulated device opens a local server channel, with `service` (may be null) at its
    // end: the channel's user is asked to accept. 0 when there is no such channel or device.
    uint8_t RemoteOpens(StackWorld& world, const _BD_ADDR& address, uint8_t serverChannel,
                        std::shared_ptr<RemoteRfcommService> service = nullptr);
    // The same for the server channel that the local service record of a class names.
    uint8_t RemoteOpensService(StackWorld& world, const _BD_ADDR& address, uint16_t serviceClass,
                               std::shared_ptr<RemoteRfcommService> service);
    // The device's service sends on an open channel.
    void RemoteSends(StackWorld& world, uint8_t channel, const uint8_t* data, size_t size);
    void RemoteCloses(StackWorld& world, uint8_t channel);

    // The service attached to a server channel of a simulated device; null when none.
    const RemoteRfcommService* ServiceAt(const _BD_ADDR& address, uint8_t serverChannel) const;
    bool IsOpen(uint8_t channel) const;
    bool SnifferOn(uint8_t channel) const;
    // Largest data block of one event (at most the inline area).
    void SetFrameSize(uint16_t bytes) { frameSize_ = bytes; }

private:
    struct User {
        uint32_t opener;
        uint32_t callback;
    };
    struct Channel;
    class Peer;
    using Key = std::array<uint8_t, 6>;

    void Deliver(StackWorld& world, const Channel& channel, BtCoreEventRecord record);
    void Close(StackWorld& world, uint8_t id, bool tellService);
    uint8_t NewChannel(uint8_t user, DeviceState& device, uint8_t serverChannel, bool incoming);
    // Frees a local server channel and its service records.
    void FreeServerChannel(uint8_t serverChannel);

    std::map<uint8_t, User> users_;
    std::map<uint8_t, uint8_t> serverChannels_; // local server channel -> user
    std::map<uint8_t, std::unique_ptr<Channel>> channels_;
    std::map<std::pair<Key, uint8_t>, std::shared_ptr<RemoteRfcommService>> services_;
    std::map<uint32_t, uint8_t> records_; // local service record -> its server channel
    SdpServer* sdp_ = nullptr;
    uint8_t nextUser_ = 1;
    uint8_t nextServerChannel_ = 1;
    uint8_t nextChannel_ = 1;
    uint32_t nextRecord_ = 0x20000;
    uint16_t frameSize_ = 990;
    StackWorld* world_ = nullptr; // set while a request or happening runs
};

} // namespace stacksim
