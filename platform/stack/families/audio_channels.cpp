/*
 * Simulates the Bluetooth stack's two hands-free roles, the PC as audio gateway and the PC as
 * hands-free unit, by answering requests and sending event records back to each channel's opener.
 * Registering creates a channel in channels_, and other requests go through AnswerOnChannel to the
 * family's AnswerChannel. AT lines a request produces are appended to the channel's sent list, and
 * the simulated peer at the other end then hears the new ones. Link changes can start from either
 * side; both paths update the channel, send an event built by the family's LinkRecord, and then
 * tell the peer.
 */
#include "stack_sim/audio_channels.h"

#include <cstdio>
#include <cstring>

namespace stacksim {

namespace {

// Copies exactly length bytes and does not stop at a NUL, so the callers bound the length taken
// from the request before they call.
std::string Text(const BtCoreRequest& r, size_t offset, size_t length)
{
    return std::string(reinterpret_cast<const char*>(r.at(offset)), length);
}

// The flag a query or setter of either family reads: NREC, in-band ring, caller id,
// voice recognition, call waiting, sniff mode.
int FlagOf(uint32_t opcode)
{
    switch (opcode) {
    case HFG_IS_NREC_ENABLED: case HF_IS_NREC_ENABLED: return 0;
    case HFG_IS_INBAND_RING_ENABLED: case HF_IS_INBAND_RING_ENABLED: return 1;
    case HFG_IS_CALL_ID_NOTIFY_ENABLED: case HF_IS_CALL_ID_NOTIFY_ENABLED: return 2;
    case HFG_IS_VOICE_REC_ACTIVE: case HF_IS_VOICE_REC_ACTIVE: case HFG_ENABLE_VOICE_REC: return 3;
    case HFG_IS_CALL_WAITING_ACTIVE: case HF_IS_CALL_WAITING_ACTIVE: return 4;
    case HFG_IS_SNIFF_MODE_ENABLED: case HF_IS_SNIFF_MODE_ENABLED: case HFG_ENABLE_SNIFF_MODE:
    case HF_ENABLE_SNIFF_MODE: return 5;
    // -1 means the opcode has no flag. AnswerOnChannel passes it on unchecked, so a new case that
    // indexes flags must also get an entry here. A query and its setter share a slot:
    // HFG_ENABLE_VOICE_REC writes 3 and HFG_IS_VOICE_REC_ACTIVE reads 3.
    default: return -1;
    }
}

// The channel's service link is up with `device`, over an ACL link that comes up first.
void ServiceLinkUp(StackWorld& world, AudioChannel& c, DeviceState& device, bool deviceOpens)
{
    // A channel whose link is already up does not open the device's link a second time, which
    // keeps opens paired with the single close in ServiceLinkGone.
    if (!c.serviceLink)
        world.ServiceLinkOpens(device, deviceOpens);
    // The peer's address and handle stay in the channel after a disconnect. The Disconnected
    // event, ServiceLinkGone and the peer's LinkDown notice all read them once serviceLink is
    // already false.
    c.peer = device.info.address;
    c.peerHandle = device.handle;
    c.serviceLink = true;
}

// Once the channel's service link is down and its event sent: the ACL link goes with the last.
void ServiceLinkGone(StackWorld& world, const AudioChannel& c, uint8_t reason)
{
    if (DeviceState* device = world.FindDevice(c.peer.addr))
        world.ServiceLinkCloses(*device, reason);
}

// What the far side's end of a link is told as the reason the ACL link went.
uint8_t EndReason(BtErrorCode error)
{
    // A plain hang-up arrives as BEC_NO_ERROR, which is no reason for a link to end, so it becomes
    // BEC_USER_TERMINATED. Any other error passes through, cut to one byte.
    return error != BEC_NO_ERROR ? uint8_t(error) : uint8_t(BEC_USER_TERMINATED);
}
} // namespace

// Builds a gateway event. The param field has no fixed meaning: the service link events put the
// device handle there, while UnitEvent passes its caller's value.
BtCoreEventRecord HfgEventRecord(uint32_t channel, uint8_t event, BtStatus status, BtErrorCode error, uint32_t param,
                                 const std::string& data)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_HFG);
    r.setU32(HFGEV_CHANNEL, channel);
    r.setU8(HFGEV_EVENT, event);
    r.setU16(HFGEV_STATUS, status);
    r.setU8(HFGEV_ERROR, error);
    r.setU32(HFGEV_PARAM, param);
    // Longer text is cut so that the field's last byte stays as clear() left it. The length field
    // is one byte, so it stops at 255 even if more bytes were copied.
    const size_t n = std::min<size_t>(data.size(), HFGEV_DATA_SIZE - 1);
    std::memcpy(r.at(HFGEV_DATA), data.data(), n);
    r.setU8(HFGEV_AT_LENGTH, uint8_t(std::min<size_t>(n, 255)));
    return r;
}

// Builds a hands-free unit event. Unlike the gateway's record it has a 16-bit event code, a device
// field of its own, and neither status nor text.
BtCoreEventRecord HfEventRecord(uint32_t channel, uint16_t event, BtErrorCode error, uint32_t device)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_HF);
    r.setU32(HFEV_CHANNEL, channel);
    r.setU16(HFEV_EVENT, event);
    r.setU8(HFEV_ERROR, error);
    r.setU32(HFEV_DEVICE, device);
    return r;
}

// Returns null for an id that is not registered. The pointer refers into channels_, so it must not
// be used after the entry is erased by a deregister request.
AudioChannel* AudioChannelFamily::Find(uint32_t channel)
{
    auto found = channels_.find(channel);
    return found == channels_.end() ? nullptr : &found->second;
}

// Finds the simulated peer by side as well as address, so a device with both a headset and a
// hands-free peer gets the one that matches how the channel was registered. Null means nothing is
// simulated there, and callers then carry on without a peer.
AudioPeer* AudioChannelFamily::PeerOf(const _BD_ADDR& address, const AudioChannel& c)
{
    const PeerSide side = SideOf(c);
    for (const auto& peer : peers_)
        if (peer->Side() == side && std::memcmp(peer->Address().addr, address.addr, 6) == 0)
            return peer.get();
    return nullptr;
}

// Tells the peer about a link change. Callers do this last, after the channel state is updated and
// the opener's event is sent, so a peer that reacts sees the finished state.
void AudioChannelFamily::Changed(StackWorld& world, AudioChannel& c, PeerTrigger change)
{
    if (AudioPeer* peer = PeerOf(c.peer, c))
        peer->LinkChanged(world, change);
}

// Runs a request on a registered channel, then plays the AT lines it added to the peer. With 4
// lines in sent before and 5 after, only index 4 is heard.
void AudioChannelFamily::AnswerOnChannel(Exchange& x, uint32_t id)
{
    AudioChannel* c = Find(id);
    if (!c) {
        x.setStatus(BT_STATUS_NOT_FOUND);
        return;
    }
    const int flag = FlagOf(x.request.opcode());
    const size_t said = c->sent.size();
    AnswerChannel(x, *c, flag);
    // Looked up again because a deregister request erases the channel, which leaves the earlier
    // pointer dangling.
    c = Find(id);
    // Lines added while the service link is down stay in sent but are not heard later, since the
    // next request starts from the size the list has then. The size is read on each pass, so lines
    // added to this channel during Heard are played too.
    for (size_t i = said; c && c->serviceLink && i < c->sent.size(); ++i)
        if (AudioPeer* peer = PeerOf(c->peer, *c))
            peer->Heard(x.world, c->sent[i]);
}

// A connection started by the remote device. The opener gets a connect request followed at once by
// the connected event, without being asked to accept. An unknown channel or device is ignored.
void AudioChannelFamily::FarSideConnects(StackWorld& world, uint32_t channel, const _BD_ADDR& address)
{
    AudioChannel* c = Find(channel);
    DeviceState* device = world.FindDevice(address.addr);
    if (!c || !device)
        return;
    ServiceLinkUp(world, *c, *device, true);
    world.Send(c->opener, LinkRecord(channel, LinkEvent::ConnectRequest, BEC_NO_ERROR, device->handle));
    world.Send(c->opener, LinkRecord(channel, LinkEvent::Connected, BEC_NO_ERROR, device->handle));
    Changed(world, *c, PeerTrigger::LinkUp);
}

void AudioChannelFamily::FarSideDisconnects(StackWorld& world, uint32_t channel, BtErrorCode error)
{
    AudioChannel* c = Find(channel);
    if (!c || !c->serviceLink)
        return;
    // Audio runs on top of the service link, so both drop together. The opener gets only the
    // Disconnected event, with no separate one for audio.
    c->serviceLink = c->audioLink = false;
    world.Send(c->opener, LinkRecord(channel, LinkEvent::Disconnected, error, c->peerHandle));
    ServiceLinkGone(world, *c, EndReason(error));
    Changed(world, *c, PeerTrigger::LinkDown);
}

// Opens a link at the PC's request. The reply is pending in every case, and the outcome travels in
// the Connected event's error: page timeout if the device is unknown or does not answer pages,
// user terminated if its peer refuses, otherwise no error.
void AudioChannelFamily::CreateServiceLink(Exchange& x, AudioChannel& c, uint32_t id, const uint8_t* address)
{
    DeviceState* device = x.world.FindDevice(address);
    x.setStatus(BT_STATUS_PENDING);
    const bool answers = device && device->info.answersPages;
    // The lookup uses the requested device's address, because c.peer is not set until
    // ServiceLinkUp and may still name an earlier device. A device without a simulated peer cannot
    // refuse.
    AudioPeer* peer = answers ? PeerOf(device->info.address, c) : nullptr;
    const bool refused = peer && !peer->Asked(x.world);
    if (answers && !refused)
        ServiceLinkUp(x.world, c, *device, false);
    const BtErrorCode error = !answers ? BtErrorCode(BEC_PAGE_TIMEOUT)
                              : refused ? BtErrorCode(BEC_USER_TERMINATED)
                                        : BtErrorCode(BEC_NO_ERROR);
    // A failed attempt sends the same Connected event with an error, so the opener has to check
    // the error field. The handle is 0 if the device is unknown.
    x.world.Send(c.opener, LinkRecord(id, LinkEvent::Connected, error, device ? device->handle : 0));
    if (error == BEC_NO_ERROR)
        Changed(x.world, c, PeerTrigger::LinkUp);
}

// The PC ends the link. This follows the order of FarSideDisconnects, but it answers the request,
// and both the event and the ACL link get BEC_LOCAL_TERMINATED as the reason.
void AudioChannelFamily::DisconnectServiceLink(Exchange& x, AudioChannel& c, uint32_t id)
{
    if (!c.serviceLink) {
        x.setStatus(BT_STATUS_NO_CONNECTION);
        return;
    }
    c.serviceLink = c.audioLink = false;
    x.setStatus(BT_STATUS_PENDING);
    x.world.Send(c.opener, LinkRecord(id, LinkEvent::Disconnected, BEC_LOCAL_TERMINATED, c.peerHandle));
    ServiceLinkGone(x.world, c, BEC_LOCAL_TERMINATED);
    Changed(x.world, c, PeerTrigger::LinkDown);
}

void AudioChannelFamily::SwitchAudioLink(Exchange& x, AudioChannel& c, uint32_t id, bool up)
{
    // Audio needs a service link and a real change of state. Asking for audio that is already up,
    // or dropping audio that is already down, also gets BT_STATUS_NO_CONNECTION and sends no
    // event.
    if (!c.serviceLink || c.audioLink == up) {
        x.setStatus(BT_STATUS_NO_CONNECTION);
        return;
    }
    c.audioLink = up;
    x.setStatus(BT_STATUS_PENDING);
    x.world.Send(c.opener, LinkRecord(id, up ? LinkEvent::AudioConnected : LinkEvent::AudioDisconnected, BEC_NO_ERROR,
                                      c.peerHandle));
    Changed(x.world, c, up ? PeerTrigger::ScoUp : PeerTrigger::ScoDown);
}

BtCoreEventRecord AudioGateways::LinkRecord(uint32_t channel, LinkEvent event, BtErrorCode error, uint32_t device)
{
    switch (event) {
    case LinkEvent::ConnectRequest: return HfgEventRecord(channel, HFG_EVENT_SERVICE_CONNECT_REQ, 0, error, device);
    case LinkEvent::Connected: return HfgEventRecord(channel, HFG_EVENT_SERVICE_CONNECTED, 0, error, device);
    case LinkEvent::Disconnected: return HfgEventRecord(channel, HFG_EVENT_SERVICE_DISCONNECTED, 0, error, device);
    // the gateway's audio events carry no device
    case LinkEvent::AudioConnected: return HfgEventRecord(channel, HFG_EVENT_AUDIO_CONNECTED, 0, error, 0);
    case LinkEvent::AudioDisconnected: return HfgEventRecord(channel, HFG_EVENT_AUDIO_DISCONNECTED, 0, error, 0);
    }
    // Reached only by a value outside the enumerators, which yields a record with event code 0.
    return HfgEventRecord(channel, 0, 0, error, device);
}

// One gateway family serves two kinds of channel, and handsFree, set from the register opcode,
// decides which peers belong to it.
PeerSide AudioGateways::SideOf(const AudioChannel& c) const
{
    return c.handsFree ? PeerSide::HandsFreeGateway : PeerSide::HeadsetGateway;
}

// Sends a record to whoever registered the channel and drops it if the channel is unknown. It does
// not check the service link, so the unit's dial, AT and other events also arrive while the link
// is down.
void AudioGateways::Send(StackWorld& world, uint32_t channel, const BtCoreEventRecord& record)
{
    if (AudioChannel* c = Find(channel))
        world.Send(c->opener, record);
}

void AudioGateways::UnitConnects(StackWorld& world, uint32_t channel, const _BD_ADDR& address)
{
    FarSideConnects(world, channel, address);
}

void AudioGateways::UnitDisconnects(StackWorld& world, uint32_t channel, BtErrorCode error)
{
    FarSideDisconnects(world, channel, error);
}

void AudioGateways::UnitDials(StackWorld& world, uint32_t channel, const std::string& number)
{
    Send(world, channel, HfgEventRecord(channel, HFG_EVENT_DIAL_NUMBER, 0, BEC_NO_ERROR, 0, number));
}

void AudioGateways::UnitSendsAt(StackWorld& world, uint32_t channel, const std::string& command)
{
    Send(world, channel, HfgEventRecord(channel, HFG_EVENT_AT_COMMAND_DATA, 0, BEC_NO_ERROR, 0, command));
}

void AudioGateways::UnitEvent(StackWorld& world, uint32_t channel, uint8_t event, uint32_t param)
{
    Send(world, channel, HfgEventRecord(channel, event, 0, BEC_NO_ERROR, param));
}

void AudioGateways::Answer(Exchange& x)
{
    const BtCoreRequest& in = x.request;
    const uint32_t opcode = in.opcode();
    const uint32_t id = in.u32(HFREQ_CHANNEL);
    // Registering is handled before AnswerOnChannel because the channel need not exist yet. An id
    // already in use is reset to a fresh state with the new opener.
    if (opcode == HFG_REGISTER || opcode == HFG_REGISTER_HEADSET) {
        AudioChannel& c = channels_[id];
        c = AudioChannel{};
        c.opener = x.opener;
        c.handsFree = opcode == HFG_REGISTER;
        // Read after handsFree is set, since SideOf depends on it. Only peers on the matching side
        // learn of the new channel, so a headset peer does not react to a hands-free registration.
        const PeerSide side = SideOf(c);
        for (const auto& peer : peers_)
            if (peer->Side() == side)
                peer->Registered(x.world, id);
        return;
    }
    // the far side hears what the PC's gateway sent
    AnswerOnChannel(x, id);
}

void AudioGateways::AnswerChannel(Exchange& x, AudioChannel& channel, int flag)
{
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    const uint32_t opcode = in.opcode();
    const uint32_t id = in.u32(HFREQ_CHANNEL);
    AudioChannel* c = &channel;
    switch (opcode) {
    // The link is closed before the erase because ServiceLinkGone reads the peer's address from
    // the channel. After the erase, c and channel are dangling and nothing below may touch them.
    // The opener gets no Disconnected event.
    case HFG_DEREGISTER:
        if (c->serviceLink)
            ServiceLinkGone(x.world, *c, BEC_LOCAL_TERMINATED);
        channels_.erase(id);
        break;
    case HFG_CREATE_SERVICE_LINK:
        // With unitsSilent set, the request stays pending and no Connected event follows, which
        // simulates a unit that gives no response at all.
        if (unitsSilent)
            x.setStatus(BT_STATUS_PENDING);
        else
            CreateServiceLink(x, *c, id, in.at(HFREQ_ARG));
        break;
    case HFG_DISCONNECT_SERVICE_LINK:
        DisconnectServiceLink(x, *c, id);
        break;
    case HFG_CREATE_AUDIO_LINK:
    case HFG_DISCONNECT_AUDIO_LINK:
        SwitchAudioLink(x, *c, id, opcode == HFG_CREATE_AUDIO_LINK);
        break;
    case HFG_SET_INDICATOR_VALUE:
    case HFG_GET_INDICATOR_VALUE: {
        const uint8_t indicator = in.u8(HFREQ_ARG);
        // Indicators count from 1, so 0 is refused. The upper bound uses sizeof, which equals the
        // number of entries only while each entry is one byte.
        if (indicator == 0 || indicator >= sizeof c->indicators) {
            x.setStatus(BT_STATUS_INVALID_PARM);
        } else if (opcode == HFG_SET_INDICATOR_VALUE) {
            c->indicators[indicator] = in.u8(HFGREQ_SECOND_BYTE);
            // Setting an indicator also announces it: indicator 2 set to 1 sends "+CIEV: 2,1". The
            // line goes out even if the value did not change.
            c->sent.push_back("+CIEV: " + std::to_string(indicator) + "," + std::to_string(c->indicators[indicator]));
        } else {
            out.setU8(HFGREQ_SECOND_BYTE, c->indicators[indicator]);
        }
        break;
    }
    case HFG_IS_NREC_ENABLED: case HFG_IS_INBAND_RING_ENABLED: case HFG_IS_CALL_ID_NOTIFY_ENABLED:
    case HFG_IS_VOICE_REC_ACTIVE: case HFG_IS_CALL_WAITING_ACTIVE: case HFG_IS_SNIFF_MODE_ENABLED:
        out.setU32(HFREQ_ARG, c->flags[flag]);
        break;
    case HFG_SET_SNIFF_EXIT_POLICY:
        c->sniffExitPolicy = in.u8(HFREQ_ARG);
        break;
    case HFG_GET_SNIFF_EXIT_POLICY:
        out.setU8(HFREQ_ARG, c->sniffExitPolicy);
        break;
    case HFG_SET_MASTER_ROLE:
        c->masterRole = in.u32(HFREQ_ARG);
        break;
    case HFG_ENABLE_SNIFF_MODE:
        c->flags[flag] = in.u32(HFREQ_ARG);
        break;
    case HFG_ENABLE_VOICE_REC:
        c->flags[flag] = in.u32(HFGREQ_FLAG);
        // The flag keeps the full 32-bit value for later queries, but the line carries only 0 or
        // 1, so a request with 5 sends "+BVRA: 1".
        c->sent.push_back("+BVRA: " + std::to_string(c->flags[flag] ? 1 : 0));
        break;
    case HFG_SEND_OK:
    case HFG_SEND_ERROR:
        c->sent.push_back(opcode == HFG_SEND_OK ? "OK" : "+CME ERROR: " + std::to_string(in.u8(HFREQ_ARG)));
        // Both OK and an error complete the response. The opener gets this event before the peer
        // hears the line, because AnswerOnChannel plays the lines only after this method returns.
        x.world.Send(c->opener, HfgEventRecord(id, HFG_EVENT_RESPONSE_COMPLETE, 0, BEC_NO_ERROR, 0));
        break;
    case HFG_SEND_RING:
        c->sent.push_back("RING");
        break;
    case HFG_SEND_CALL_LIST_RSP:
        // Fields follow the order of the +CLCC result, with the number quoted. Index 1, number
        // 5551234, type 129 and zeros elsewhere give +CLCC: 1,0,0,0,0,"5551234",129.
        c->sent.push_back("+CLCC: " + std::to_string(in.u8(HFGREQ_LIST_INDEX)) + "," +
                          std::to_string(in.u8(HFGREQ_LIST_DIRECTION)) + "," + std::to_string(in.u8(HFGREQ_LIST_STATE)) +
                          "," + std::to_string(in.u8(HFGREQ_LIST_MODE)) + "," +
                          std::to_string(in.u8(HFGREQ_LIST_MULTIPARTY)) + ",\"" +
                          Text(in, HFGREQ_LIST_NUMBER, std::min<size_t>(in.u16(HFGREQ_LIST_NUMBER_LENGTH), HFG_NUMBER_MAX)) +
                          "\"," + std::to_string(in.u8(HFGREQ_LIST_TYPE)));
        break;
    case HFG_SEND_CALLER_ID: {
        const size_t length = in.u16(HFGREQ_TEXT_LENGTH);
        // The length here includes a closing NUL, so a length of 11 yields 10 characters. Zero is
        // handled apart because 0 - 1 would wrap to a huge unsigned value, and the limit would
        // then copy that many bytes from an empty field.
        c->sent.push_back("+CLIP: \"" +
                          Text(in, HFGREQ_TEXT, length ? std::min<size_t>(length - 1, HFG_NUMBER_WITH_NUL_MAX) : 0) +
                          "\"," + std::to_string(in.u8(HFGREQ_TEXT_TYPE)));
        break;
    }
    case HFG_SEND_SUBSCRIBER_NUMBER_RSP:
        // Unlike the caller id, this length is taken as text only, with no NUL to remove. The
        // empty field before the comma is the optional name in +CNUM.
        c->sent.push_back("+CNUM: ,\"" + Text(in, HFGREQ_TEXT, std::min<size_t>(in.u16(HFGREQ_TEXT_LENGTH), HFG_NUMBER_MAX)) +
                          "\"," + std::to_string(in.u8(HFGREQ_TEXT_TYPE)));
        break;
    case HFG_SEND_NETWORK_OPERATOR_RSP: {
        const size_t length = in.u16(HFGREQ_TEXT_LENGTH);
        // The operator name's length counts the closing NUL, as for the caller id, so one is taken
        // off and zero gives an empty name.
        c->sent.push_back("+COPS: " + std::to_string(in.u8(HFGREQ_OPERATOR_MODE)) + "," +
                          std::to_string(in.u8(HFGREQ_OPERATOR_FORMAT)) + ",\"" +
                          Text(in, HFGREQ_TEXT, length ? std::min<size_t>(length - 1, HFG_NUMBER_WITH_NUL_MAX) : 0) +
                          "\"");
        break;
    }
    case HFG_SEND_MIC_VOLUME:
    case HFG_SEND_SPEAKER_VOLUME:
        c->sent.push_back(std::string(opcode == HFG_SEND_MIC_VOLUME ? "+VGM: " : "+VGS: ") +
                          std::to_string(in.u8(HFGREQ_SECOND_BYTE)));
        break;
    case HFG_SEND_RING_TONE_STATUS:
        c->sent.push_back("+BSIR: " + std::to_string(in.u32(HFGREQ_FLAG) ? 1 : 0));
        break;
    case HFG_CALL_WAITING:
        c->sent.push_back("+CCWA: \"" + Text(in, HFGREQ_TEXT, std::min<size_t>(in.u16(HFGREQ_TEXT_LENGTH), HFG_NUMBER_MAX)) +
                          "\"," + std::to_string(in.u8(HFGREQ_TEXT_TYPE)));
        break;
    case HFG_VOICE_TAG_RSP:
        c->sent.push_back("+BINP: \"" + Text(in, HFGREQ_VOICE_TAG, std::min<size_t>(in.u16(HFGREQ_VOICE_TAG_LENGTH), HFG_NUMBER_MAX)) + "\"");
        break;
    case HFG_NO_CARRIER_RSP: c->sent.push_back("NO CARRIER"); break;
    case HFG_BUSY_RSP: c->sent.push_back("BUSY"); break;
    case HFG_NO_ANSWER_RSP: c->sent.push_back("NO ANSWER"); break;
    case HFG_DELAYED_RSP: c->sent.push_back("DELAYED"); break;
    case HFG_BLACKLISTED_RSP: c->sent.push_back("BLACKLISTED"); break;
    // The application's own text goes out unchanged apart from the length limit, so it must
    // already be a complete result line.
    case HFG_SEND_AT_RESPONSE:
        c->sent.push_back(Text(in, HFGREQ_AT_TEXT, std::min<size_t>(in.u16(HFGREQ_AT_LENGTH), HFG_AT_MAX)));
        break;
    default:
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
}

BtCoreEventRecord HandsFreeUnits::LinkRecord(uint32_t channel, LinkEvent event, BtErrorCode error, uint32_t device)
{
    switch (event) {
    case LinkEvent::ConnectRequest: return HfEventRecord(channel, HF_EVENT_SERVICE_CONNECT_REQ, error, device);
    case LinkEvent::Connected: return HfEventRecord(channel, HF_EVENT_SERVICE_CONNECTED, error, device);
    case LinkEvent::Disconnected: return HfEventRecord(channel, HF_EVENT_SERVICE_DISCONNECTED, error, device);
    case LinkEvent::AudioConnected: return HfEventRecord(channel, HF_EVENT_AUDIO_CONNECTED, error, device);
    case LinkEvent::AudioDisconnected: return HfEventRecord(channel, HF_EVENT_AUDIO_DISCONNECTED, error, device);
    }
    return HfEventRecord(channel, 0, error, device);
}

PeerSide HandsFreeUnits::SideOf(const AudioChannel&) const { return PeerSide::HandsFreeUnit; }

void HandsFreeUnits::GatewayConnects(StackWorld& world, uint32_t channel, const _BD_ADDR& address)
{
    FarSideConnects(world, channel, address);
}

// The phone moves the audio. The conditions match SwitchAudioLink, but there is no request to
// answer, so a change that does not apply is silently ignored.
void HandsFreeUnits::GatewayAudio(StackWorld& world, uint32_t channel, bool up)
{
    AudioChannel* c = Find(channel);
    if (!c || !c->serviceLink || c->audioLink == up)
        return;
    c->audioLink = up;
    world.Send(c->opener, LinkRecord(channel, up ? LinkEvent::AudioConnected : LinkEvent::AudioDisconnected,
                                     BEC_NO_ERROR, c->peerHandle));
    Changed(world, *c, up ? PeerTrigger::ScoUp : PeerTrigger::ScoDown);
}

void HandsFreeUnits::GatewayDisconnects(StackWorld& world, uint32_t channel, BtErrorCode error)
{
    FarSideDisconnects(world, channel, error);
}

// Sends any other event from the phone, stamped with the handle of the channel's current or last
// peer, whether or not the link is up.
void HandsFreeUnits::GatewayEvent(StackWorld& world, uint32_t channel, uint16_t event, BtErrorCode error)
{
    if (AudioChannel* c = Find(channel))
        world.Send(c->opener, HfEventRecord(channel, event, error, c->peerHandle));
}

void HandsFreeUnits::Answer(Exchange& x)
{
    const BtCoreRequest& in = x.request;
    const uint32_t opcode = in.opcode();
    const uint32_t id = in.u32(HFREQ_CHANNEL);
    if (opcode == HF_REGISTER) {
        AudioChannel& c = channels_[id];
        c = AudioChannel{};
        c.opener = x.opener;
        // No filter by side is needed here, since SideOf gives the same side for every channel of
        // this family.
        for (const auto& peer : peers_)
            peer->Registered(x.world, id);
        return;
    }
    // the phone hears the unit's commands
    AnswerOnChannel(x, id);
}

void HandsFreeUnits::AnswerChannel(Exchange& x, AudioChannel& channel, int flag)
{
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    const uint32_t opcode = in.opcode();
    const uint32_t id = in.u32(HFREQ_CHANNEL);
    AudioChannel* c = &channel;
    switch (opcode) {
    // As with the gateway, the link closes while the channel still exists, and the erase comes
    // last because it invalidates c.
    case HF_DEREGISTER:
        if (c->serviceLink)
            ServiceLinkGone(x.world, *c, BEC_LOCAL_TERMINATED);
        channels_.erase(id);
        break;
    case HF_CREATE_SERVICE_LINK:
        CreateServiceLink(x, *c, id, in.at(HFREQ_ADDRESS));
        break;
    case HF_DISCONNECT_SERVICE_LINK:
        DisconnectServiceLink(x, *c, id);
        break;
    case HF_CREATE_AUDIO_LINK:
    case HF_DISCONNECT_AUDIO_LINK:
        SwitchAudioLink(x, *c, id, opcode == HF_CREATE_AUDIO_LINK);
        break;
    case HF_ANSWER_CALL: c->sent.push_back("ATA"); break;
    case HF_HANGUP: c->sent.push_back("AT+CHUP"); break;
    case HF_SEND_AT_COMMAND:
        c->sent.push_back(Text(in, HFREQ_AT_TEXT, std::min<size_t>(in.u16(HFREQ_AT_LENGTH), HF_AT_MAX)));
        break;
    case HF_DIAL_NUMBER:
    case HF_MEMORY_DIAL:
        // A number is dialled as ATD and a memory entry as ATD>, both ending in a semicolon, which
        // marks a voice call. Number 12345 gives "ATD12345;" and memory entry 3 gives "ATD>3;".
        c->sent.push_back((opcode == HF_DIAL_NUMBER ? "ATD" : "ATD>") +
                          Text(in, HFREQ_BODY, std::min<size_t>(in.u16(HFREQ_NUMBER_LENGTH), HF_NUMBER_MAX)) + ";");
        break;
    case HF_IS_CHANNEL_OPEN: case HF_IS_HANDSFREE_CONNECTED:
        out.setU32(HFREP_VALUE, c->serviceLink);
        break;
    case HF_IS_ACL_CONNECTED:
        // The answer comes from this channel's service link, not from the device's ACL link, so an
        // ACL link held up by something else still reads as not connected here.
        out.setU32(HFREP_VALUE, c->serviceLink);
        break;
    case HF_IS_AUDIO_CONNECTED:
        out.setU32(HFREP_VALUE, c->audioLink);
        break;
    case HF_IS_NREC_ENABLED: case HF_IS_INBAND_RING_ENABLED: case HF_IS_CALL_ID_NOTIFY_ENABLED:
    case HF_IS_VOICE_REC_ACTIVE: case HF_IS_CALL_WAITING_ACTIVE: case HF_IS_SNIFF_MODE_ENABLED:
        out.setU32(HFREP_VALUE, c->flags[flag]);
        break;
    // Call state, profile version and gateway features are fixed answers. They do not follow the
    // channel's state or the events sent through GatewayEvent.
    case HF_CALL_STATE:
        out.setU8(HFREP_CALL_STATE, 0);
        break;
    case HF_PROFILE_VERSION:
        out.setU16(HFREP_VALUE, 0x0105);
        break;
    case HF_GATEWAY_FEATURES:
        out.setU32(HFREP_VALUE, 0x1EF);
        break;
    case HF_ENABLE_SNIFF_MODE:
        c->flags[flag] = in.u8(HFREQ_ARG);
        break;
    case HF_SET_SNIFF_EXIT_POLICY:
        c->sniffExitPolicy = in.u8(HFREQ_ARG);
        break;
    case HF_GET_SNIFF_EXIT_POLICY:
        out.setU8(HFREP_VALUE, c->sniffExitPolicy);
        break;
    // Only the low 16 bits are compared, so acceptance depends on the command's number: those up
    // to HF_SET_MASTER_ROLE leave the status untouched and have no effect, and higher ones are not
    // supported. A new command above that limit needs its own case.
    default:
        // the other commands of the unit are accepted as they are
        if ((opcode & 0xFFFF) > (HF_SET_MASTER_ROLE & 0xFFFF))
            x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
}

} // namespace stacksim
