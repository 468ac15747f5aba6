#include "stack_sim/rfcomm_layer.h"

#include "stack_sim/sdp_server.h"
#include "text_convert.h"

#include <algorithm>
#include <cstring>

namespace stacksim {

namespace {
enum : uint32_t { RF_FIRST_WORD = RFREQ_CLIENT_WORDS, RF_SECOND_WORD = RFREQ_CLIENT_WORDS + 4 };
} // namespace

BtCoreEventRecord RfcommEvent(uint8_t code, BtStatus status, uint8_t channel, uint8_t user, uint32_t callback)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_RFCOMM);
    r.setU8(RFEV_CODE, code);
    r.setU16(RFEV_STATUS, status);
    r.setU8(RFEV_CHANNEL, channel);
    r.setU8(RFEV_USER, user);
    r.setU32(RFEV_CALLBACK, callback);
    return r;
}

struct RfcommLayer::Channel {
    uint8_t id = 0;
    uint8_t user = 0;
    Key device{};
    uint32_t deviceHandle = 0;
    uint8_t serverChannel = 0;
    bool open = false;
    bool sniffer = false;
    std::shared_ptr<RemoteRfcommService> service;
    std::unique_ptr<Peer> peer;
};

class RfcommLayer::Peer : public RfcommPeer {
public:
    Peer(RfcommLayer& layer, uint8_t channel) : layer_(layer), channel_(channel) {}
    void Send(const uint8_t* data, size_t size) override
    {
        if (layer_.world_)
            layer_.RemoteSends(*layer_.world_, channel_, data, size);
    }
    void Close() override
    {
        if (layer_.world_)
            layer_.Close(*layer_.world_, channel_, false);
    }
    bool OpenLocal(uint16_t serviceClass, std::shared_ptr<RemoteRfcommService> service) override
    {
        auto found = layer_.channels_.find(channel_);
        if (!layer_.world_ || found == layer_.channels_.end())
            return false;
        _BD_ADDR device;
        std::memcpy(device.addr, found->second->device.data(), 6);
        return layer_.RemoteOpensService(*layer_.world_, device, serviceClass, std::move(service)) != 0;
    }

private:
    RfcommLayer& layer_;
    uint8_t channel_;
};

RfcommLayer::RfcommLayer() = default;
RfcommLayer::~RfcommLayer() = default;

void RfcommLayer::AttachService(const _BD_ADDR& address, uint8_t serverChannel,
                                std::shared_ptr<RemoteRfcommService> service)
{
    Key key;
    std::memcpy(key.data(), address.addr, 6);
    services_[{key, serverChannel}] = std::move(service);
}

const RemoteRfcommService* RfcommLayer::ServiceAt(const _BD_ADDR& address, uint8_t serverChannel) const
{
    Key key;
    std::memcpy(key.data(), address.addr, 6);
    auto found = services_.find({key, serverChannel});
    return found == services_.end() ? nullptr : found->second.get();
}

bool RfcommLayer::IsOpen(uint8_t channel) const
{
    auto found = channels_.find(channel);
    return found != channels_.end() && found->second->open;
}

bool RfcommLayer::SnifferOn(uint8_t channel) const
{
    auto found = channels_.find(channel);
    return found != channels_.end() && found->second->sniffer;
}

void RfcommLayer::Deliver(StackWorld& world, const Channel& channel, BtCoreEventRecord record)
{
    auto user = users_.find(channel.user);
    if (user == users_.end())
        return;
    record.setU8(RFEV_CHANNEL, channel.id);
    record.setU8(RFEV_USER, channel.user);
    record.setU32(RFEV_CALLBACK, user->second.callback);
    std::memcpy(record.at(BtCoreEventRecord::kAddress), channel.device.data(), 6);
    world.Send(user->second.opener, record);
}

uint8_t RfcommLayer::NewChannel(uint8_t user, DeviceState& device, uint8_t serverChannel, bool incoming)
{
    while (channels_.count(nextChannel_) || nextChannel_ == 0)
        ++nextChannel_;
    auto channel = std::make_unique<Channel>();
    channel->id = nextChannel_++;
    channel->user = user;
    std::memcpy(channel->device.data(), device.info.address.addr, 6);
    channel->deviceHandle = device.handle;
    channel->serverChannel = serverChannel;
    if (!incoming) {
        auto service = services_.find({channel->device, serverChannel});
        if (service != services_.end())
            channel->service = service->second;
    }
    channel->peer = std::make_unique<Peer>(*this, channel->id);
    const uint8_t id = channel->id;
    channels_[id] = std::move(channel);
    return id;
}

void RfcommLayer::Close(StackWorld& world, uint8_t id, bool tellService)
{
    auto found = channels_.find(id);
    if (found == channels_.end())
        return;
    std::unique_ptr<Channel> channel = std::move(found->second);
    channels_.erase(found);
    if (tellService && channel->service)
        channel->service->Closed();
    Deliver(world, *channel, RfcommEvent(RFEVENT_CLOSED, BT_STATUS_SUCCESS, 0, 0, 0));
}

uint8_t RfcommLayer::RemoteOpens(StackWorld& world, const _BD_ADDR& address, uint8_t serverChannel,
                                 std::shared_ptr<RemoteRfcommService> service)
{
    auto server = serverChannels_.find(serverChannel);
    DeviceState* device = world.FindDevice(address.addr);
    if (server == serverChannels_.end() || !device)
        return 0;
    StackWorld* const outer = world_; // a device's service may open a channel while a request runs
    world_ = &world;
    const uint8_t id = NewChannel(server->second, *device, serverChannel, true);
    channels_[id]->service = std::move(service);
    Deliver(world, *channels_[id], RfcommEvent(RFEVENT_OPEN_IND, BT_STATUS_SUCCESS, 0, 0, 0));
    world_ = outer;
    return id;
}

uint8_t RfcommLayer::RemoteOpensService(StackWorld& world, const _BD_ADDR& address, uint16_t serviceClass,
                                        std::shared_ptr<RemoteRfcommService> service)
{
    const uint8_t serverChannel = sdp_ ? sdp_->LocalRfcommChannel(serviceClass) : 0;
    return serverChannel ? RemoteOpens(world, address, serverChannel, std::move(service)) : 0;
}

void RfcommLayer::FreeServerChannel(uint8_t serverChannel)
{
    serverChannels_.erase(serverChannel);
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second != serverChannel) {
            ++it;
            continue;
        }
        if (sdp_)
            sdp_->RemoveLocalRecord(it->first);
        it = records_.erase(it);
    }
}

void RfcommLayer::RemoteSends(StackWorld& world, uint8_t id, const uint8_t* data, size_t size)
{
    auto found = channels_.find(id);
    if (found == channels_.end() || !found->second->open)
        return;
    const size_t block = std::max<size_t>(1, std::min<size_t>(frameSize_, RF_INLINE_MAX));
    for (size_t at = 0; at < size; at += block) {
        const size_t n = std::min(block, size - at);
        BtCoreEventRecord r = RfcommEvent(RFEVENT_DATA, BT_STATUS_SUCCESS, 0, 0, 0);
        r.setU16(RFEV_LENGTH, uint16_t(n));
        std::memcpy(r.at(RFEV_EXTRA), data + at, n);
        Deliver(world, *found->second, r);
    }
}

void RfcommLayer::RemoteCloses(StackWorld& world, uint8_t channel) { Close(world, channel, true); }

void RfcommLayer::Answer(Exchange& x)
{
    StackWorld& w = x.world;
    world_ = &w;
    const BtCoreRequest& in = x.request;
    BtCoreRequest& out = x.reply;
    const uint8_t id = in.u8(RFREQ_CHANNEL);
    auto channel = channels_.find(id);
    const bool known = channel != channels_.end();
    switch (in.opcode()) {
    case RF_REGISTER_USER:
        while (users_.count(nextUser_) || nextUser_ == 0)
            ++nextUser_;
        users_[nextUser_] = {x.opener, in.u32(RFREQ_CALLBACK)};
        out.setU8(RFREP_USER, nextUser_++);
        break;
    case RF_DEREGISTER_USER: {
        const uint8_t user = in.u8(RFREQ_USER);
        std::vector<uint8_t> servers;
        for (const auto& server : serverChannels_)
            if (server.second == user)
                servers.push_back(server.first);
        for (uint8_t server : servers)
            FreeServerChannel(server);
        std::vector<uint8_t> owned;
        for (auto& c : channels_)
            if (c.second->user == user)
                owned.push_back(c.first);
        for (uint8_t c : owned)
            Close(w, c, true);
        if (!users_.erase(user))
            x.setStatus(BT_STATUS_NOT_FOUND);
        break;
    }
    case RF_DEREGISTER_SERVICE: {
        const uint8_t server = uint8_t(in.u32(RFREQ_SERVICE_VALUE));
        if (!serverChannels_.count(server))
            x.setStatus(BT_STATUS_NOT_FOUND);
        else
            FreeServerChannel(server);
        break;
    }
    case RF_CLOSE_CHANNEL:
        if (!known)
            x.setStatus(BT_STATUS_NO_CONNECTION);
        else {
            x.setStatus(BT_STATUS_PENDING);
            Close(w, id, true);
        }
        break;
    case RF_ACCEPT_CHANNEL:
    case RF_REJECT_CHANNEL:
        if (!known || channel->second->open) {
            x.setStatus(BT_STATUS_FAILED);
        } else if (in.opcode() == RF_REJECT_CHANNEL) {
            std::unique_ptr<Channel> rejected = std::move(channel->second);
            channels_.erase(channel);
            if (rejected->service)
                rejected->service->Closed();
        } else {
            Channel& accepted = *channel->second;
            accepted.open = true;
            Deliver(w, accepted, RfcommEvent(RFEVENT_OPEN, BT_STATUS_SUCCESS, 0, 0, 0));
            if (accepted.service) {
                auto service = accepted.service; // may close the channel while it runs
                service->Opened(*accepted.peer);
            }
        }
        break;
    case RF_SEND_DATA: {
        const uint32_t length = in.u32(RFREQ_DATA_LENGTH);
        if (!known || !channel->second->open) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
        } else if (length > RF_SEND_MAX) {
            x.setStatus(BT_STATUS_INVALID_PARM);
        } else if (channel->second->service) {
            auto service = channel->second->service; // may close the channel while it runs
            service->Received(*channel->second->peer, in.at(RFREQ_DATA), length);
        }
        break;
    }
    case RF_FRAME_SIZE:
        if (!known)
            x.setStatus(BT_STATUS_NO_CONNECTION);
        else
            out.setU16(RFREP_FRAME_SIZE, frameSize_);
        break;
    case RF_SET_MODEM_STATUS:
    case RF_SET_LINE_STATUS:
    case RF_ACCEPT_PORT_SETTINGS:
    case RF_SEND_PORT_SETTINGS:
    case RF_ADVANCE_CREDIT:
        if (!known)
            x.setStatus(BT_STATUS_NO_CONNECTION);
        break;
    case RF_REQUEST_PORT_SETTINGS:
    case RF_REQUEST_PORT_STATUS:
        if (!known) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
        } else {
            // the device accepts what it is asked and reports its port as idle
            BtCoreEventRecord r = RfcommEvent(in.opcode() == RF_REQUEST_PORT_STATUS ? RFEVENT_PORT_STATUS
                                                                                   : RFEVENT_PORT_SETTINGS_CNF,
                                              BT_STATUS_SUCCESS, 0, 0, 0);
            if (in.opcode() == RF_REQUEST_PORT_SETTINGS) {
                r.setU32(RFEV_EXTRA, in.u32(RFREQ_PORT_WORD1));
                r.setU32(RFEV_EXTRA + 4, in.u32(RFREQ_PORT_WORD2));
            }
            x.setStatus(BT_STATUS_PENDING);
            Deliver(w, *channel->second, r);
        }
        break;
    case RF_CREDIT_FLOW_ENABLED:
        x.setStatus(known && channel->second->open ? 1 : 0);
        break;
    case RF_REGISTER_SERVER_CHANNEL_EX: {
        if (!users_.count(in.u8(RFREQ_USER))) {
            x.setStatus(BT_STATUS_NOT_FOUND);
            break;
        }
        while (serverChannels_.count(nextServerChannel_))
            ++nextServerChannel_;
        serverChannels_[nextServerChannel_] = in.u8(RFREQ_USER);
        out.setU8(RFREP_SERVER_CHANNEL, nextServerChannel_++);
        break;
    }
    case RF_OPEN_CLIENT_CHANNEL_EX: {
        // this stack reads the device handle from the first word and the remote server
        // channel from the second
        DeviceState* device = w.FindHandle(in.u32(RF_FIRST_WORD));
        const uint8_t user = in.u8(RFREQ_USER);
        if (!users_.count(user) || !device) {
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
            break;
        }
        const uint8_t serverChannel = uint8_t(in.u32(RF_SECOND_WORD));
        const uint8_t newId = NewChannel(user, *device, serverChannel, false);
        Channel& opened = *channels_[newId];
        out.setU8(RFREP_CLIENT_CHANNEL, newId);
        x.setStatus(BT_STATUS_PENDING);
        if (!device->info.answersPages || !opened.service) {
            Deliver(w, opened, RfcommEvent(RFEVENT_OPEN, BT_STATUS_CONNECTION_FAILED, 0, 0, 0));
            channels_.erase(newId);
            break;
        }
        opened.open = true;
        Deliver(w, opened, RfcommEvent(RFEVENT_OPEN, BT_STATUS_SUCCESS, 0, 0, 0));
        opened.service->Opened(*opened.peer);
        break;
    }
    case RF_QUERY_FOR_PROFILE: {
        // device handle in the second word (offset 12), service class in the first (16)
        const uint8_t user = in.u8(RFREQ_USER);
        DeviceState* device = w.FindHandle(in.u32(RFREQ_QUERY_SECOND));
        auto found = users_.find(user);
        if (found == users_.end() || !device) {
            x.setStatus(BT_STATUS_DEVICE_NOT_FOUND);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        const uint16_t serviceClass = uint16_t(in.u32(RFREQ_QUERY_FIRST));
        const auto& services = device->info.services;
        const bool has = std::find(services.begin(), services.end(), serviceClass) != services.end();
        BtCoreEventRecord r = RfcommEvent(RFEVENT_SERVICE_FOUND, has ? BT_STATUS_SUCCESS : BT_STATUS_NOT_FOUND, 0,
                                          user, found->second.callback);
        r.setU16(RFEV_EXTRA, serviceClass);
        std::memcpy(r.at(BtCoreEventRecord::kAddress), device->info.address.addr, 6);
        w.Send(found->second.opener, r);
        break;
    }
    case RF_ADD_SERVICE_RECORD: {
        const uint16_t serviceClass = uint16_t(in.u32(RFREQ_RECORD_WORD1));
        const uint8_t server = uint8_t(in.u32(RFREQ_RECORD_WORD2));
        std::wstring name;
        for (size_t c = 0; c + 1 < RF_RECORD_TEXT_CHARS && in.u16(RFREQ_RECORD_TEXT1 + 2 * c); ++c)
            name.push_back(wchar_t(in.u16(RFREQ_RECORD_TEXT1 + 2 * c)));
        const uint32_t handle = sdp_ ? sdp_->AddLocalRecord(serviceClass, text::WideToUtf8(name), server) : nextRecord_++;
        records_[handle] = server;
        out.setU32(RFREP_RECORD_HANDLE, handle);
        break;
    }
    case RF_OBEX_SNIFFER_ON:
    case RF_OBEX_SNIFFER_OFF:
        if (!known)
            x.setStatus(BT_STATUS_NO_CONNECTION);
        else
            channel->second->sniffer = in.opcode() == RF_OBEX_SNIFFER_ON;
        break;
    case RF_REMOTE_DEVICE:
        if (!known)
            x.setStatus(BT_STATUS_NO_CONNECTION);
        else
            std::memcpy(out.at(RFREP_REMOTE_ADDRESS), channel->second->device.data(), 6);
        break;
    default:
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
    world_ = nullptr;
}

} // namespace stacksim
