// The AV remote control family and its event processor. Its exports do not log.

#include "btcoreapi/bt_avrcp.h"

#include "cookie_table.h"
#include "family_request.h"

#include <cstring>


namespace {

// Form A without logs: 1 when not started, 18 when refused, else the channel, the body and
// the request under the lock. `fill` may return false to end the call with 1 unsent.
template <typename Fill>
BtStatus Send(uint32_t opcode, const AvrcpChannel* channel, bool accepted, Fill fill)
{
    const btcore::CallForm form{btcore::Trace::None, BT_STATUS_FAILED, BT_STATUS_FAILED, false, false};
    return btcore::FamilyRequest(form, nullptr, opcode, btcore::RefuseUnless(channel && accepted),
                                 [&](BtCoreRequest& r) {
                                     r.setU32(AVREQ_CHANNEL, cookies::ToCookie(channel));
                                     return fill(r);
                                 });
}

BtStatus SendEmpty(uint32_t opcode, const AvrcpChannel* channel)
{
    return Send(opcode, channel, true, [](BtCoreRequest&) { return true; });
}

BtStatus SendU8(uint32_t opcode, const AvrcpChannel* channel, uint8_t value)
{
    return Send(opcode, channel, true, [&](BtCoreRequest& r) { r.setU8(AVREQ_BODY, value); return true; });
}

BtStatus SendU16(uint32_t opcode, const AvrcpChannel* channel, uint16_t value)
{
    return Send(opcode, channel, true, [&](BtCoreRequest& r) { r.setU16(AVREQ_BODY, value); return true; });
}

BtStatus SendU32(uint32_t opcode, const AvrcpChannel* channel, uint32_t value)
{
    return Send(opcode, channel, true, [&](BtCoreRequest& r) { r.setU32(AVREQ_BODY, value); return true; });
}

const uint8_t* FrameOperands(const AvrcpCmdFrame* frame)
{
    const uint8_t* operands;
    std::memcpy(&operands, frame->raw + AVFRAME_OPERANDS, sizeof(operands));
    return operands;
}

BtStatus SendFrame(uint32_t opcode, const AvrcpChannel* channel, const AvrcpCmdFrame* frame)
{
    const uint16_t length = frame ? bytes::ReadLE16(frame->raw + AVFRAME_OPERAND_LENGTH) : 0;
    const uint8_t* operands = frame ? FrameOperands(frame) : nullptr;
    const bool accepted = frame && !(operands && length > AVRCP_OPERANDS_MAX);
    return Send(opcode, channel, accepted, [&](BtCoreRequest& r) {
        std::memcpy(r.at(AVREQ_FRAME), frame->raw, AVRCP_FRAME_SIZE);
        if (operands)
            std::memcpy(r.at(AVREQ_OPERANDS), operands, length);
        r.setU32(AVREQ_FRAME_ADDRESS, cookies::ToCookie(frame));
        return true;
    });
}

// The further strings of a player-strings record, by kind: their address and length fields
// in the record and their slots in the request.
struct StringPlan {
    uint8_t count;
    uint8_t addresses[4];
    uint8_t lengths[4];
    uint16_t slots[4];
};
const StringPlan kStringPlans[4] = {
    {2, {12, 16}, {20, 21}, {184, 312}},
    {4, {12, 16, 20, 24}, {28, 29, 30, 31}, {440, 568, 696, 824}},
    {3, {12, 16, 20}, {24, 25, 26}, {952, 1080, 1208}},
    {3, {12, 16, 20}, {24, 25, 26}, {1336, 1464, 1592}},
};

} // namespace

extern "C" {

BtStatus BTAVRCP_Register(AvrcpChannel* channel, AvrcpCallback callback, uint16_t serviceClass)
{
    return Send(AVRCP_CMD_REGISTER, channel, callback != nullptr, [&](BtCoreRequest& r) {
        channel->callback = callback;
        r.setU16(AVREQ_BODY, serviceClass);
        return true;
    });
}

BtStatus BTAVRCP_Deregister(AvrcpChannel* channel) { return SendEmpty(AVRCP_CMD_DEREGISTER, channel); }

BtStatus BTAVRCP_Connect(AvrcpChannel* channel, const _BD_ADDR* address)
{
    return Send(AVRCP_CMD_CONNECT, channel, address != nullptr, [&](BtCoreRequest& r) {
        std::memcpy(r.at(AVREQ_BODY), address->addr, 6);
        return true;
    });
}

BtStatus BTAVRCP_ConnectRsp(AvrcpChannel* channel, uint32_t accept) { return SendU32(AVRCP_CMD_CONNECT_RSP, channel, accept); }
BtStatus BTAVRCP_Disconnect(AvrcpChannel* channel) { return SendEmpty(AVRCP_CMD_DISCONNECT, channel); }

BtStatus BTAVRCP_SendCommand(AvrcpChannel* channel, const AvrcpCmdFrame* frame)
{
    return SendFrame(AVRCP_CMD_SEND_CMD, channel, frame);
}
BtStatus BTAVRCP_SendResponse(AvrcpChannel* channel, const AvrcpCmdFrame* frame)
{
    return SendFrame(AVRCP_CMD_SEND_RSP, channel, frame);
}

BtStatus BTAVRCP_SetPanelKey(AvrcpChannel* channel, uint16_t operation, uint32_t pressed)
{
    return Send(AVRCP_CMD_SET_PANEL_KEY, channel, true, [&](BtCoreRequest& r) {
        r.setU16(AVREQ_BODY, operation);
        r.setU32(AVREQ_SECOND, pressed);
        return true;
    });
}

BtStatus BTAVRCP_TgSetMdaEventMask(AvrcpChannel* c, uint8_t mask) { return SendU8(AVRCP_CMD_TG_MDA_EVENT_MASK, c, mask); }
BtStatus BTAVRCP_TgSetMdaPlayerSettingsMask(AvrcpChannel* c, uint8_t mask)
{
    return SendU8(AVRCP_CMD_TG_MDA_PLAYER_MASK, c, mask);
}
BtStatus BTAVRCP_TgSetMdaMediaAttributesMask(AvrcpChannel* c, uint8_t mask)
{
    return SendU8(AVRCP_CMD_TG_MDA_ATTRIB_MASK, c, mask);
}

BtStatus BTAVRCP_TgSetMdaPlayerSetting(AvrcpChannel* channel, const uint8_t* settings8)
{
    return Send(AVRCP_CMD_TG_SET_MDA_PLAYER, channel, settings8 != nullptr, [&](BtCoreRequest& r) {
        std::memcpy(r.at(AVREQ_BODY), settings8, 8);
        return true;
    });
}

BtStatus BTAVRCP_TgSetMdaPlayerStrings(AvrcpChannel* channel, uint8_t kind, const uint8_t* record32)
{
    const uint8_t firstLength = record32 ? record32[8] : 0;
    const bool accepted = record32 && firstLength <= AVRCP_STRING_SLOT;
    return Send(AVRCP_CMD_TG_SET_MDA_PLAYER_STRING, channel, accepted, [&](BtCoreRequest& r) {
        r.setU8(AVREQ_BODY, kind);
        std::memcpy(r.at(AVREQ_STRINGS_RECORD), record32, 32);
        const auto* first = reinterpret_cast<const uint8_t*>(uintptr_t(bytes::ReadLE64(record32)));
        if (firstLength && first)
            std::memcpy(r.at(AVREQ_FIRST_STRING), first, firstLength);
        if (kind == 0 || kind > 4)
            return false;
        const StringPlan& plan = kStringPlans[kind - 1];
        for (unsigned i = 0; i < plan.count; ++i) {
            // 32-bit address fields: pointers by the cookie rule
            const auto text = cookies::FromCookie<const uint8_t>(bytes::ReadLE32(record32 + plan.addresses[i]));
            const uint8_t length = record32[plan.lengths[i]];
            if (length && text)
                std::memcpy(r.at(plan.slots[i]), text.get(), length);
        }
        return true;
    });
}

BtStatus BTAVRCP_TgSetMdaMediaInfo(AvrcpChannel* channel, uint8_t count, const uint8_t* entries)
{
    const bool accepted = entries && count > 0 && count <= AVRCP_MEDIA_COUNT_MAX;
    return Send(AVRCP_CMD_TG_SET_MDA_MEDIA_INFO, channel, accepted, [&](BtCoreRequest& r) {
        r.setU8(AVREQ_BODY, count);
        for (unsigned i = 0; i < count; ++i) {
            const uint8_t* entry = entries + AVRCP_MEDIA_ENTRY_SIZE * i;
            std::memcpy(r.at(AVREQ_MEDIA_ENTRIES + AVRCP_MEDIA_ENTRY_SIZE * i), entry, AVRCP_MEDIA_ENTRY_SIZE);
            const auto* text = reinterpret_cast<const uint8_t*>(uintptr_t(bytes::ReadLE64(entry + AVRCP_MEDIA_ENTRY_TEXT)));
            const uint16_t length = bytes::ReadLE16(entry + AVRCP_MEDIA_ENTRY_LENGTH);
            if (length == 0 || !text)
                continue;
            if (length > AVRCP_MEDIA_TEXT_MAX)
                return false;
            std::memcpy(r.at(AVREQ_MEDIA_TEXTS + AVRCP_MEDIA_TEXT_MAX * i), text, length);
        }
        return true;
    });
}

BtStatus BTAVRCP_TgSetMdaPlayStatus(AvrcpChannel* c, uint8_t status) { return SendU8(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS, c, status); }

BtStatus BTAVRCP_TgSetMdaPlayPosition(AvrcpChannel* channel, uint32_t position, uint32_t length)
{
    return Send(AVRCP_CMD_TG_SET_MDA_PLAY_POS, channel, true, [&](BtCoreRequest& r) {
        r.setU32(AVREQ_BODY, position);
        r.setU32(AVREQ_SECOND, length);
        return true;
    });
}

BtStatus BTAVRCP_TgSetMdaBattStatus(AvrcpChannel* c, uint8_t status) { return SendU8(AVRCP_CMD_TG_SET_MDA_BATT_STAT, c, status); }
BtStatus BTAVRCP_TgSetMdaSystemStatus(AvrcpChannel* c, uint8_t status) { return SendU8(AVRCP_CMD_TG_SET_MDA_SYS_STAT, c, status); }
BtStatus BTAVRCP_TgSetMdaTrack(AvrcpChannel* c, uint32_t track) { return SendU32(AVRCP_CMD_TG_SET_MDA_TRACK, c, track); }
BtStatus BTAVRCP_TgSignalMdaTrackStart(AvrcpChannel* c) { return SendEmpty(AVRCP_CMD_TG_SET_MDA_TRACK_START, c); }
BtStatus BTAVRCP_TgSignalMdaTrackEnd(AvrcpChannel* c) { return SendEmpty(AVRCP_CMD_TG_SET_MDA_TRACK_END, c); }
BtStatus BTAVRCP_TgSetCurrentMdaCharSet(AvrcpChannel* c, uint16_t charSet) { return SendU16(AVRCP_CMD_TG_SET_CHAR_SET, c, charSet); }

BtStatus BTAVRCP_TgGetCurrentMdaCharSet(AvrcpChannel* channel)
{
    // sends the set request with whatever character set is left in the buffer and reports
    // nothing back: the stack has no way to answer one
    SendEmpty(AVRCP_CMD_TG_SET_CHAR_SET, channel);
    return BT_STATUS_SUCCESS;
}

BtStatus BTAVRCP_TgBindUserChannel(AvrcpChannel* c, uint16_t serviceClass)
{
    return SendU16(AVRCP_CMD_TG_BIND_USER_CHANNEL, c, serviceClass);
}
BtStatus BTAVRCP_TgMetadataAbort(AvrcpChannel* c) { return SendEmpty(AVRCP_CMD_TG_METADATA_ABORT, c); }

BtStatus BTAVRCP_PluginDataPassby(AvrcpChannel* channel, uint32_t opcode, const uint8_t* data, uint32_t length)
{
    // the body ends with the request: a longer one is refused, never cut
    const bool accepted = length <= AVRCP_PASSBY_MAX && (data || length == 0);
    return Send(opcode, channel, accepted, [&](BtCoreRequest& r) {
        if (length)
            std::memcpy(r.at(AVREQ_BODY), data, length);
        return true;
    });
}

BtStatus BTAVRCP_CtGetMdaCapabilities(AvrcpChannel* c, uint8_t capability)
{
    return SendU8(AVRCP_CMD_CT_GET_CAPABILITIES, c, capability);
}
BtStatus BTAVRCP_CtListMdaPlayerSettingAttrs(AvrcpChannel* c) { return SendEmpty(AVRCP_CMD_CT_LIST_PLAYER_ATTRS, c); }
BtStatus BTAVRCP_CtListMdaPlayerSettingValues(AvrcpChannel* c, uint8_t attribute)
{
    return SendU8(AVRCP_CMD_CT_LIST_PLAYER_VALUES, c, attribute);
}
BtStatus BTAVRCP_CtGetMdaPlayerSettingValues(AvrcpChannel* c, uint8_t value)
{
    return SendU8(AVRCP_CMD_CT_GET_PLAYER_VALUES, c, value);
}

BtStatus BTAVRCP_CtSetMdaPlayerSettingValues(AvrcpChannel* channel, uint32_t count, const uint8_t* pairs)
{
    // only the first pair travels; the count is not sent
    return Send(AVRCP_CMD_CT_SET_PLAYER_VALUES, channel, true, [&](BtCoreRequest& r) {
        if (pairs)
            std::memcpy(r.at(AVREQ_BODY), pairs, 2);
        return true;
    });
}

BtStatus BTAVRCP_CtGetMdaPlayerSettingAttrTxt(AvrcpChannel* c, uint8_t attribute)
{
    return SendU8(AVRCP_CMD_CT_GET_PLAYER_ATTR_TEXT, c, attribute);
}
BtStatus BTAVRCP_CtGetMdaPlayerSettingValueTxt(AvrcpChannel* c, uint8_t attribute)
{
    return SendU8(AVRCP_CMD_CT_GET_PLAYER_VALUE_TEXT, c, attribute);
}
BtStatus BTAVRCP_CtInformMdaCharset(AvrcpChannel* c, uint32_t count, uint16_t charSet)
{
    return SendU16(AVRCP_CMD_CT_INFORM_CHARSET, c, charSet);
}
BtStatus BTAVRCP_CtInformMdaBatteryStatus(AvrcpChannel* c, uint8_t status)
{
    return SendU8(AVRCP_CMD_CT_INFORM_BATTERY, c, status);
}
BtStatus BTAVRCP_CtGetMdaMediaInfo(AvrcpChannel* c, uint8_t mask) { return SendU8(AVRCP_CMD_CT_GET_MEDIA_INFO, c, mask); }
BtStatus BTAVRCP_CtGetMdaPlayStatus(AvrcpChannel* c) { return SendEmpty(AVRCP_CMD_CT_GET_PLAY_STATUS, c); }

BtStatus BTAVRCP_CtRegisterMdaNotification(AvrcpChannel* channel, uint8_t event, uint32_t interval)
{
    return Send(AVRCP_CMD_CT_REGISTER_NOTIFY, channel, true, [&](BtCoreRequest& r) {
        r.setU8(AVREQ_BODY, event);
        r.setU32(AVREQ_SECOND, interval);
        return true;
    });
}

BtStatus BTAVRCP_CtMetadataAbort(AvrcpChannel* c) { return SendEmpty(AVRCP_CMD_CT_METADATA_ABORT, c); }

} // extern "C"

void ProcessAvrcpEvent(uint8_t* payload)
{
    const auto channel = cookies::FromCookie<AvrcpChannel>(bytes::ReadLE32(payload + AVPAY_CHANNEL));
    auto* event = reinterpret_cast<AvrcpEvent*>(payload + AVPAY_EVENT);
    if (AvrcpEventHasFrame(event->raw[AVEV_TYPE])) {
        uint8_t* frame = event->raw + AVEV_FRAME;
        // the high half of a 32-bit address is its sign extension
        bytes::WriteLE64(event->raw + AVEV_FRAME_ADDRESS, uint64_t(int64_t(intptr_t(frame))));
        const uint8_t* operands = event->raw + AVEV_OPERANDS;
        std::memcpy(event->raw + AVEV_FRAME_OPERANDS, &operands, sizeof(operands));
    }
    if (channel && channel->callback)
        channel->callback(channel.get(), event);
}
