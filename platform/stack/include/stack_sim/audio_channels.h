#pragma once
// The simulated audio-gateway (request class 4, event class 3) and hands-free unit (request
// class 5, event class 4) channels: service-level and audio links with the scenario's
// devices, the gateway's indicators, and the AT traffic of the far side.

#include "bt_hf_layout.h"
#include "stack_sim/audio_peer.h"
#include "stack_sim/world.h"

#include <memory>
#include <string>

namespace stacksim {

// An audio-gateway event (class 3) for a channel: event, status, error, the 4 inline bytes,
// and data for the data area (a dialled number, call-hold data or AT command bytes).
BtCoreEventRecord HfgEventRecord(uint32_t channel, uint8_t event, BtStatus status, BtErrorCode error, uint32_t param,
                                 const std::string& data = std::string());
// A hands-free unit event (class 4) for a channel with the device handle at 16.
BtCoreEventRecord HfEventRecord(uint32_t channel, uint16_t event, BtErrorCode error, uint32_t device);

struct AudioChannel {
    uint32_t opener = 0;
    bool handsFree = true;       // gateway channels: hands-free (or headset) gateway
    _BD_ADDR peer{};
    uint32_t peerHandle = 0;
    bool serviceLink = false;
    bool audioLink = false;
    uint8_t indicators[8] = {};
    uint32_t flags[6] = {};      // NREC, in-band ring, caller id, voice recognition, call waiting, sniff
    uint8_t sniffExitPolicy = 0;
    uint32_t masterRole = 0;
    std::vector<std::string> sent;  // what the channel sent to the far side, as AT texts
};

// What the gateway and the unit channels share: the channels by id, the scenario's far sides,
// and the service and audio links that either side opens and closes.
class AudioChannelFamily : public RequestFamily {
public:
    AudioChannel* Find(uint32_t channel);
    // A scripted far side of the scenario (its side says which channels it faces).
    void AddPeer(std::shared_ptr<AudioPeer> peer) { peers_.push_back(std::move(peer)); }

protected:
    enum class LinkEvent { ConnectRequest, Connected, Disconnected, AudioConnected, AudioDisconnected };
    // The family's event record for a link event of a channel.
    virtual BtCoreEventRecord LinkRecord(uint32_t channel, LinkEvent event, BtErrorCode error, uint32_t device) = 0;
    // The side of the far sides that the channel faces.
    virtual PeerSide SideOf(const AudioChannel& c) const = 0;
    virtual void AnswerChannel(Exchange& x, AudioChannel& c, int flag) = 0;

    AudioPeer* PeerOf(const _BD_ADDR& address, const AudioChannel& c);
    void Changed(StackWorld& world, AudioChannel& c, PeerTrigger change);
    // Answers a request on an open channel, then the far side hears what the channel sent
    // while its link is up.
    void AnswerOnChannel(Exchange& x, uint32_t id);
    // The far side at `address` asks to connect, then connects.
    void FarSideConnects(StackWorld& world, uint32_t channel, const _BD_ADDR& address);
    // The far side ends (or loses) the service link.
    void FarSideDisconnects(StackWorld& world, uint32_t channel, BtErrorCode error);
    // The requests that open the service link to the device at `address`, close it, and open
    // or close the audio link.
    void CreateServiceLink(Exchange& x, AudioChannel& c, uint32_t id, const uint8_t* address);
    void DisconnectServiceLink(Exchange& x, AudioChannel& c, uint32_t id);
    void SwitchAudioLink(Exchange& x, AudioChannel& c, uint32_t id, bool up);

    std::map<uint32_t, AudioChannel> channels_;
    std::vector<std::shared_ptr<AudioPeer>> peers_;
};

class AudioGateways : public AudioChannelFamily {
public:
    void Answer(Exchange& x) override;
    // The hands-free unit or headset at `address` connects to the channel.
    void UnitConnects(StackWorld& world, uint32_t channel, const _BD_ADDR& address);
    // The unit dials: the number as text in the data area.
    void UnitDials(StackWorld& world, uint32_t channel, const std::string& number);
    // An AT command the gateway does not decode itself.
    void UnitSendsAt(StackWorld& world, uint32_t channel, const std::string& command);
    // Any other event of the unit, with its four inline bytes.
    void UnitEvent(StackWorld& world, uint32_t channel, uint8_t event, uint32_t param);
    // The unit or headset ends the link (or loses it: the error says which).
    void UnitDisconnects(StackWorld& world, uint32_t channel, BtErrorCode error);
    // While set, a service link asked for stays pending: no answer ever comes.
    bool unitsSilent = false;

private:
    BtCoreEventRecord LinkRecord(uint32_t channel, LinkEvent event, BtErrorCode error, uint32_t device) override;
    PeerSide SideOf(const AudioChannel& c) const override;
    void AnswerChannel(Exchange& x, AudioChannel& c, int flag) override;
    void Send(StackWorld& world, uint32_t channel, const BtCoreEventRecord& record);
};

class HandsFreeUnits : public AudioChannelFamily {
public:
    void Answer(Exchange& x) override;
    // The audio gateway (a phone) at `address` asks to connect, then connects.
    void GatewayConnects(StackWorld& world, uint32_t channel, const _BD_ADDR& address);
    void GatewayEvent(StackWorld& world, uint32_t channel, uint16_t event, BtErrorCode error);
    // The phone opens or closes the audio link, or ends (or loses) the service link.
    void GatewayAudio(StackWorld& world, uint32_t channel, bool up);
    void GatewayDisconnects(StackWorld& world, uint32_t channel, BtErrorCode error);

private:
    BtCoreEventRecord LinkRecord(uint32_t channel, LinkEvent event, BtErrorCode error, uint32_t device) override;
    PeerSide SideOf(const AudioChannel& c) const override;
    void AnswerChannel(Exchange& x, AudioChannel& c, int flag) override;
};

} // namespace stacksim
