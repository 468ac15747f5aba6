#include "stack_sim/remote_controls.h"

#include "whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace stacksim {

namespace {
enum : uint8_t { AVC_ACCEPTED = 0x09 };
enum : size_t { EV = AVRCP_EVENT_IN_RECORD };

void PutFrame(BtCoreEventRecord& r, const uint8_t* frame, const uint8_t* operands, size_t count)
{
    std::memcpy(r.at(EV + AVEV_FRAME), frame, AVRCP_FRAME_SIZE);
    std::memset(r.at(EV + AVEV_FRAME_OPERANDS), 0, 8);
    r.setU16(EV + AVEV_FRAME + AVFRAME_OPERAND_LENGTH, uint16_t(count));
    std::memcpy(r.at(EV + AVEV_OPERANDS), operands, std::min<size_t>(count, AVRCP_OPERANDS_MAX));
}
} // namespace

BtCoreEventRecord AvrcpEventRecord(uint32_t channel, uint8_t type, BtStatus status, uint8_t operation)
{
    BtCoreEventRecord r;
    r.clear();
    r.setU8(BtCoreEventRecord::kClass, BTEVCLASS_AVRCP);
    r.setU32(BtCoreEventRecord::kPayload + AVPAY_CHANNEL, channel);
    r.setU8(EV + AVEV_TYPE, type);
    r.setU16(EV + AVEV_STATUS, status);
    r.setU8(EV + AVEV_OPERATION, operation);
    return r;
}

namespace {
uint64_t DeviceKey(const _BD_ADDR& device)
{
    uint64_t key = 0;
    for (int i = 5; i >= 0; --i)
        key = key << 8 | device.addr[i];
    return key;
}

bool ParsePlayerNumber(std::string_view text, uint32_t& out)
{
    const std::string s(text);
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

std::string_view TrimPlayerLine(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}
} // namespace

bool ParseRemotePlayer(std::string_view text, RemotePlayer& player, std::string& why)
{
    static const struct {
        const char* key;
        uint32_t attribute;
    } kTexts[] = {{"title", 1}, {"artist", 2}, {"album", 3}, {"track", 4}, {"tracks", 5}, {"genre", 6}};
    static const struct {
        const char* key;
        unsigned setting;
    } kSettings[] = {{"equalizer", 0}, {"repeat", 1}, {"shuffle", 2}, {"scan", 3}};
    unsigned lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = TrimPlayerLine(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        const size_t equals = line.find('=');
        const std::string_view key = TrimPlayerLine(line.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : TrimPlayerLine(line.substr(equals + 1));
        const auto fail = [&](const std::string& what) {
            why = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        if (equals == std::string_view::npos)
            return fail("no \"=\"");
        bool known = false;
        for (const auto& t : kTexts)
            if (key == t.key) {
                if (value.size() > AVRCP_MEDIA_TEXT_MAX)
                    return fail("text longer than 128 bytes");
                player.media[t.attribute] = std::string(value);
                known = true;
            }
        for (const auto& s : kSettings)
            if (key == s.key) {
                uint32_t v = 0;
                if (!ParsePlayerNumber(value, v) || v < 1 || v > 4)
                    return fail("a setting is 1 to 4");
                player.settings[s.setting] = uint8_t(v);
                known = true;
            }
        uint32_t number = 0;
        if (known) {
        } else if (key == "length" || key == "position" || key == "events") {
            if (!ParsePlayerNumber(value, number) || (key == "events" && number > 0xFF))
                return fail("bad number \"" + std::string(value) + "\"");
            if (key == "length")
                player.length = number;
            else if (key == "position")
                player.position = number;
            else
                player.supportedEvents = uint8_t(number);
        } else if (key == "status") {
            if (value == "stopped")
                player.status = AVRCP_PLAY_STOPPED;
            else if (value == "playing")
                player.status = AVRCP_PLAY_PLAYING;
            else if (value == "paused")
                player.status = AVRCP_PLAY_PAUSED;
            else
                return fail("status is stopped, playing or paused");
        } else {
            return fail("unknown key \"" + std::string(key) + "\"");
        }
    }
    player.media[AVRCP_MEDIA_PLAYING_TIME] = std::to_string(player.length);
    return true;
}

void RemoteControls::SetPlayer(const _BD_ADDR& device, const RemotePlayer& player) { players_[DeviceKey(device)] = player; }

RemotePlayer& RemoteControls::PlayerOf(const _BD_ADDR& device)
{
    auto found = players_.find(DeviceKey(device));
    return found == players_.end() ? player_ : found->second;
}

void RemoteControls::SetController(const _BD_ADDR&, const std::string& transcriptPath)
{
    controllerTranscript_ = transcriptPath;
    std::ofstream(files::PathFromUtf8(controllerTranscript_), std::ios::trunc);
}

// What the remote controller learns of the PC's player after a target request.
void RemoteControls::TellController(uint32_t opcode, const TargetMetadata& t)
{
    if (controllerTranscript_.empty())
        return;
    std::string line;
    switch (opcode) {
    case AVRCP_CMD_TG_BIND_USER_CHANNEL: line = "connected to the PC's player"; break;
    case AVRCP_CMD_TG_MDA_EVENT_MASK: line = "notifications " + std::to_string(t.eventMask); break;
    case AVRCP_CMD_TG_MDA_PLAYER_MASK: line = "player settings " + std::to_string(t.playerSettingsMask); break;
    case AVRCP_CMD_TG_MDA_ATTRIB_MASK: line = "media attributes " + std::to_string(t.mediaAttributesMask); break;
    case AVRCP_CMD_TG_SET_MDA_MEDIA_INFO:
        for (const auto& [attribute, text] : t.media)
            line += (line.empty() ? "" : "\n") + ("attribute " + std::to_string(attribute) + " " + text);
        break;
    case AVRCP_CMD_TG_SET_MDA_PLAY_STATUS: line = "play status " + std::to_string(t.playStatus); break;
    case AVRCP_CMD_TG_SET_MDA_PLAY_POS:
        line = "position " + std::to_string(t.position) + " of " + std::to_string(t.length);
        break;
    case AVRCP_CMD_TG_SET_MDA_TRACK: line = "track " + std::to_string(t.track); break;
    case AVRCP_CMD_TG_SET_MDA_TRACK_START: line = "track start"; break;
    case AVRCP_CMD_TG_SET_MDA_TRACK_END: line = "track end"; break;
    default: return;
    }
    std::ofstream(files::PathFromUtf8(controllerTranscript_), std::ios::app) << line << "\n";
}

RemoteControlChannel* RemoteControls::Find(uint32_t channel)
{
    auto found = channels_.find(channel);
    return found == channels_.end() ? nullptr : &found->second;
}

void RemoteControls::RemoteAsksToConnect(StackWorld& world, uint32_t channel, const _BD_ADDR& address)
{
    if (RemoteControlChannel* c = Find(channel)) {
        c->peer = address;
        c->connectPending = true;
        world.Send(c->opener, AvrcpEventRecord(channel, AVRCP_EVENT_CONNECT_IND, BT_STATUS_SUCCESS));
    }
}

void RemoteControls::RemotePanelKey(StackWorld& world, uint32_t channel, uint16_t operation, bool pressed)
{
    if (RemoteControlChannel* c = Find(channel)) {
        BtCoreEventRecord r = AvrcpEventRecord(channel, pressed ? AVRCP_EVENT_PANEL_PRESS : AVRCP_EVENT_PANEL_RELEASE,
                                               BT_STATUS_SUCCESS);
        r.setU16(EV + AVEV_PARMS, operation);
        world.Send(c->opener, r);
    }
}

void RemoteControls::RemoteCommand(StackWorld& world, uint32_t channel, const uint8_t frame[AVRCP_FRAME_SIZE],
                                   const std::vector<uint8_t>& operands)
{
    if (RemoteControlChannel* c = Find(channel)) {
        BtCoreEventRecord r = AvrcpEventRecord(channel, AVRCP_EVENT_COMMAND, BT_STATUS_SUCCESS);
        PutFrame(r, frame, operands.data(), operands.size());
        world.Send(c->opener, r);
    }
}

void RemoteControls::RemoteNotifies(StackWorld& world, uint32_t channel, uint8_t event, uint32_t value)
{
    RemoteControlChannel* c = Find(channel);
    if (!c)
        return;
    BtCoreEventRecord r = AvrcpEventRecord(channel, AVRCP_EVENT_MDA_NOTIFY, BT_STATUS_SUCCESS, AVRCP_MDA_REGISTER_NOTIFY);
    r.setU8(EV + AVEV_PARMS, event);
    if (event == AVRCP_NOTIFY_PLAY_POSITION)
        r.setU32(EV + AVEV_PARMS + 4, value);
    else
        r.setU8(EV + AVEV_PARMS + 4, uint8_t(value));
    world.Send(c->opener, r);
}

// The remote player answers a controller metadata request.
void RemoteControls::ControllerAnswer(StackWorld& world, uint32_t id, RemoteControlChannel& c, const BtCoreRequest& in)
{
    static const struct {
        uint32_t opcode;
        uint8_t operation;
    } kOperations[] = {
        {AVRCP_CMD_CT_GET_CAPABILITIES, AVRCP_MDA_GET_CAPABILITIES},
        {AVRCP_CMD_CT_LIST_PLAYER_ATTRS, AVRCP_MDA_LIST_PLAYER_SETTING_ATTRIBS},
        {AVRCP_CMD_CT_LIST_PLAYER_VALUES, AVRCP_MDA_LIST_PLAYER_SETTING_VALUES},
        {AVRCP_CMD_CT_GET_PLAYER_VALUES, AVRCP_MDA_GET_PLAYER_SETTING_VALUE},
        {AVRCP_CMD_CT_SET_PLAYER_VALUES, AVRCP_MDA_SET_PLAYER_SETTING_VALUE},
        {AVRCP_CMD_CT_GET_PLAYER_ATTR_TEXT, AVRCP_MDA_GET_PLAYER_SETTING_ATTR_TEXT},
        {AVRCP_CMD_CT_GET_PLAYER_VALUE_TEXT, AVRCP_MDA_GET_PLAYER_SETTING_VALUE_TEXT},
        {AVRCP_CMD_CT_INFORM_CHARSET, AVRCP_MDA_INFORM_DISP_CHAR_SET},
        {AVRCP_CMD_CT_INFORM_BATTERY, AVRCP_MDA_INFORM_BATT_STATUS},
        {AVRCP_CMD_CT_GET_MEDIA_INFO, AVRCP_MDA_GET_MEDIA_INFO},
        {AVRCP_CMD_CT_GET_PLAY_STATUS, AVRCP_MDA_GET_PLAY_STATUS},
        {AVRCP_CMD_CT_REGISTER_NOTIFY, AVRCP_MDA_REGISTER_NOTIFY},
        {AVRCP_CMD_CT_METADATA_ABORT, AVRCP_MDA_ABORT_CONT_RESP},
    };
    uint8_t operation = 0;
    for (const auto& o : kOperations)
        if (o.opcode == in.opcode())
            operation = o.operation;
    BtCoreEventRecord r = AvrcpEventRecord(id, AVRCP_EVENT_MDA_RESPONSE, BT_STATUS_SUCCESS, operation);
    RemotePlayer& p = PlayerOf(c.peer);
    switch (operation) {
    case AVRCP_MDA_GET_CAPABILITIES:
        r.setU8(EV + AVEV_PARMS, in.u8(AVREQ_BODY));
        r.setU8(EV + AVEV_PARMS + 1, p.supportedEvents);
        break;
    case AVRCP_MDA_LIST_PLAYER_SETTING_ATTRIBS:
        r.setU8(EV + AVEV_PARMS, 4);
        break;
    case AVRCP_MDA_GET_PLAYER_SETTING_VALUE:
        r.setU8(EV + AVEV_PARMS, p.settingsPresent);
        for (unsigned i = 0; i < 4; ++i)
            r.setU8(EV + AVEV_PARMS + 1 + i, p.settings[i]);
        break;
    case AVRCP_MDA_SET_PLAYER_SETTING_VALUE: {
        const uint8_t attribute = in.u8(AVREQ_BODY);
        if (attribute >= 1 && attribute <= 4)
            p.settings[attribute - 1] = in.u8(AVREQ_BODY + 1);
        break;
    }
    case AVRCP_MDA_GET_MEDIA_INFO: {
        const uint8_t mask = in.u8(AVREQ_BODY);
        uint8_t count = 0;
        for (const auto& [attribute, text] : p.media) {
            if (!(mask & (1u << (attribute - 1))) || count == AVEV_MEDIA_ENTRIES_MAX)
                continue;
            const size_t entry = EV + AVEV_MEDIA_ENTRIES + AVEV_MEDIA_ENTRY_SIZE * count++;
            r.setU32(entry + AVEV_MEDIA_ENTRY_ATTRIBUTE, attribute);
            const size_t n = std::min<size_t>(text.size(), AVRCP_MEDIA_TEXT_MAX);
            r.setU16(entry + AVEV_MEDIA_ENTRY_LENGTH, uint16_t(n));
            std::memcpy(r.at(entry + AVEV_MEDIA_ENTRY_TEXT), text.data(), n);
        }
        r.setU8(EV + AVEV_PARMS, count);
        break;
    }
    case AVRCP_MDA_GET_PLAY_STATUS:
        r.setU32(EV + AVEV_PARMS, p.length);
        r.setU32(EV + AVEV_PARMS + 4, p.position);
        r.setU8(EV + AVEV_PARMS + 8, p.status);
        break;
    case AVRCP_MDA_REGISTER_NOTIFY:
        r.setU8(EV + AVEV_PARMS, in.u8(AVREQ_BODY));
        break;
    default:
        break;
    }
    world.Send(c.opener, r);
}

void RemoteControls::Answer(Exchange& x)
{
    const BtCoreRequest& in = x.request;
    const uint32_t opcode = in.opcode();
    const uint32_t id = in.u32(AVREQ_CHANNEL);
    if (opcode == AVRCP_CMD_REGISTER) {
        RemoteControlChannel& c = channels_[id];
        c = RemoteControlChannel{};
        c.opener = x.opener;
        c.serviceClass = in.u16(AVREQ_BODY);
        return;
    }
    // the user channel of the target side is never registered: binding makes it known
    if (opcode == AVRCP_CMD_TG_BIND_USER_CHANNEL && !Find(id)) {
        RemoteControlChannel& c = channels_[id];
        c.opener = x.opener;
        c.serviceClass = in.u16(AVREQ_BODY);
    }
    RemoteControlChannel* c = Find(id);
    if (!c) {
        x.setStatus(BT_STATUS_NOT_FOUND);
        return;
    }
    TargetMetadata& t = c->target;
    if (opcode >= AVRCP_CMD_CT_GET_CAPABILITIES && opcode <= AVRCP_CMD_CT_METADATA_ABORT) {
        c->controllerRequests.push_back(opcode);
        if (!c->connected) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            return;
        }
        x.setStatus(BT_STATUS_PENDING);
        ControllerAnswer(x.world, id, *c, in);
        return;
    }
    switch (opcode) {
    case AVRCP_CMD_DEREGISTER:
        channels_.erase(id);
        break;
    case AVRCP_CMD_CONNECT: {
        DeviceState* device = x.world.FindDevice(in.at(AVREQ_BODY));
        const bool answers = device && device->info.answersPages;
        x.setStatus(BT_STATUS_PENDING);
        if (answers) {
            c->connected = true;
            c->peer = device->info.address;
        }
        x.world.Send(c->opener, AvrcpEventRecord(id, answers ? AVRCP_EVENT_CONNECT : AVRCP_EVENT_DISCONNECT,
                                                 answers ? BT_STATUS_SUCCESS : BT_STATUS_CONNECTION_FAILED));
        break;
    }
    case AVRCP_CMD_CONNECT_RSP:
        if (!c->connectPending) {
            x.setStatus(BT_STATUS_FAILED);
            break;
        }
        c->connectPending = false;
        c->connected = in.u32(AVREQ_BODY) != 0;
        if (c->connected)
            x.world.Send(c->opener, AvrcpEventRecord(id, AVRCP_EVENT_CONNECT, BT_STATUS_SUCCESS));
        break;
    case AVRCP_CMD_DISCONNECT:
        if (!c->connected) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        c->connected = false;
        x.setStatus(BT_STATUS_PENDING);
        x.world.Send(c->opener, AvrcpEventRecord(id, AVRCP_EVENT_DISCONNECT, BT_STATUS_SUCCESS));
        break;
    case AVRCP_CMD_SEND_CMD:
    case AVRCP_CMD_SEND_RSP: {
        const size_t count = std::min<size_t>(in.u16(AVREQ_FRAME + AVFRAME_OPERAND_LENGTH), AVRCP_OPERANDS_MAX);
        std::vector<uint8_t> sent(in.at(AVREQ_FRAME), in.at(AVREQ_OPERANDS) + count);
        c->frames.push_back(sent);
        if (opcode == AVRCP_CMD_SEND_CMD && c->connected) {
            // the remote target accepts every pass-through command
            uint8_t frame[AVRCP_FRAME_SIZE];
            std::memcpy(frame, in.at(AVREQ_FRAME), sizeof frame);
            frame[0] = AVC_ACCEPTED;
            BtCoreEventRecord r = AvrcpEventRecord(id, AVRCP_EVENT_RESPONSE, BT_STATUS_SUCCESS);
            PutFrame(r, frame, in.at(AVREQ_OPERANDS), count);
            x.setStatus(BT_STATUS_PENDING);
            x.world.Send(c->opener, r);
        }
        break;
    }
    case AVRCP_CMD_SET_PANEL_KEY:
        if (!c->connected) {
            x.setStatus(BT_STATUS_NO_CONNECTION);
            break;
        }
        x.setStatus(BT_STATUS_PENDING);
        x.world.Send(c->opener, AvrcpEventRecord(id, AVRCP_EVENT_PANEL_CNF, BT_STATUS_SUCCESS));
        break;
    case AVRCP_CMD_TG_MDA_EVENT_MASK: t.eventMask = in.u8(AVREQ_BODY); break;
    case AVRCP_CMD_TG_MDA_PLAYER_MASK: t.playerSettingsMask = in.u8(AVREQ_BODY); break;
    case AVRCP_CMD_TG_MDA_ATTRIB_MASK: t.mediaAttributesMask = in.u8(AVREQ_BODY); break;
    case AVRCP_CMD_TG_SET_MDA_PLAYER: std::memcpy(t.playerSetting, in.at(AVREQ_BODY), 8); break;
    case AVRCP_CMD_TG_SET_MDA_PLAYER_STRING: break;
    case AVRCP_CMD_TG_SET_MDA_MEDIA_INFO: {
        const uint8_t count = std::min<uint8_t>(in.u8(AVREQ_BODY), AVRCP_MEDIA_COUNT_MAX);
        for (unsigned i = 0; i < count; ++i) {
            const size_t entry = AVREQ_MEDIA_ENTRIES + AVRCP_MEDIA_ENTRY_SIZE * i;
            const size_t n = std::min<size_t>(in.u16(entry + AVRCP_MEDIA_ENTRY_LENGTH), AVRCP_MEDIA_TEXT_MAX);
            // the slot is read whatever the entry's address field says: a pass-by from the
            // plug-in carries its texts in the slots and no addresses
            const char* slot = reinterpret_cast<const char*>(in.at(AVREQ_MEDIA_TEXTS + AVRCP_MEDIA_TEXT_MAX * i));
            t.media[in.u32(entry + AVRCP_MEDIA_ENTRY_ATTRIBUTE)] = std::string(slot, strnlen(slot, n));
        }
        break;
    }
    case AVRCP_CMD_TG_SET_MDA_PLAY_STATUS: t.playStatus = in.u8(AVREQ_BODY); break;
    case AVRCP_CMD_TG_SET_MDA_PLAY_POS:
        t.position = in.u32(AVREQ_BODY);
        t.length = in.u32(AVREQ_SECOND);
        break;
    case AVRCP_CMD_TG_SET_MDA_BATT_STAT: t.battery = in.u8(AVREQ_BODY); break;
    case AVRCP_CMD_TG_SET_MDA_SYS_STAT: t.system = in.u8(AVREQ_BODY); break;
    case AVRCP_CMD_TG_SET_MDA_TRACK: t.track = in.u32(AVREQ_BODY); break;
    case AVRCP_CMD_TG_SET_MDA_TRACK_START: ++t.trackStarts; break;
    case AVRCP_CMD_TG_SET_MDA_TRACK_END: ++t.trackEnds; break;
    case AVRCP_CMD_TG_SET_CHAR_SET: t.charSet = in.u16(AVREQ_BODY); break;
    case AVRCP_CMD_TG_BIND_USER_CHANNEL: c->bound = true; break;
    case AVRCP_CMD_TG_METADATA_ABORT: break;
    default: {
        std::vector<uint8_t> body(in.raw, in.raw + 4);
        body.insert(body.end(), in.at(AVREQ_BODY), in.raw + sizeof in.raw);
        t.passedBy.push_back(body);
        x.setStatus(BT_STATUS_NOT_SUPPORTED);
        break;
    }
    }
    if (opcode >= AVRCP_CMD_TG_MDA_EVENT_MASK && opcode <= AVRCP_CMD_TG_BIND_USER_CHANNEL)
        TellController(opcode, t);
}

} // namespace stacksim
