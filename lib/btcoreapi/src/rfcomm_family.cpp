// The RFCOMM family and its event delivery.

#include "btcoreapi/bt_rfcomm.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "family_request.h"

#include <cstring>


namespace {

enum class WhenClosed { Closed, Nothing };

// Form B: argument checks first (`refusal` non-zero), then no context 1, closed 34 (or 0 for
// the exports that have nothing to undo), then the request under the lock.
template <typename Fill, typename Read = btcore::NoResults>
BtStatus RfcommRequest(const char* name, uint32_t opcode, BtStatus refusal, WhenClosed closed, Fill fill, Read read = {})
{
    const btcore::CallForm form{btcore::Trace::Old, BT_STATUS_FAILED,
                                closed == WhenClosed::Closed ? BtStatus(BT_STATUS_CLOSED) : BtStatus(BT_STATUS_SUCCESS),
                                true, true};
    return btcore::FamilyRequest(form, name, opcode, refusal, fill, read);
}

template <typename Fill>
BtStatus RfcommRequest(const char* name, uint32_t opcode, WhenClosed closed, Fill fill)
{
    return RfcommRequest(name, opcode, 0, closed, fill);
}

BtStatus ChannelOnly(const char* name, uint32_t opcode, uint8_t channel, WhenClosed closed = WhenClosed::Closed)
{
    return RfcommRequest(name, opcode, closed, [&](BtCoreRequest& r) { r.setU8(RFREQ_CHANNEL, channel); });
}

BtStatus PortWords(const char* name, uint32_t opcode, uint8_t channel, uint32_t first, uint32_t second)
{
    return RfcommRequest(name, opcode, WhenClosed::Closed, [&](BtCoreRequest& r) {
        r.setU8(RFREQ_CHANNEL, channel);
        r.setU32(RFREQ_PORT_WORD1, first);
        r.setU32(RFREQ_PORT_WORD2, second);
    });
}

BtStatus DeregisterUser(uint8_t user)
{
    return RfcommRequest("BTRF_DeregisterUser", RF_DEREGISTER_USER, WhenClosed::Nothing,
                         [&](BtCoreRequest& r) { r.setU8(RFREQ_USER, user); });
}

size_t WideLength(const bt_wchar* text, size_t limit)
{
    size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return n;
}

} // namespace

extern "C" {

BtStatus BTRF_RegisterUser(RfCallback callback, uint8_t* user)
{
    const BtStatus refusal = !callback ? BtStatus(BT_STATUS_FAILED) : !user ? BtStatus(BT_STATUS_INVALID_PARM) : 0;
    uint32_t id = 0;
    const BtStatus status = core::TakeSessionId(
        core::IdKind::RfcommUser, id,
        [&](uint32_t& got) {
            return RfcommRequest(
                "BTRF_RegisterUser", RF_REGISTER_USER, refusal, WhenClosed::Closed,
                [&](BtCoreRequest& r) { r.setU32(RFREQ_CALLBACK, cookies::FunctionCookie(callback)); },
                [&](const BtCoreRequest& r, BtStatus answer) {
                    if (answer == BT_STATUS_SUCCESS)
                        got = r.u8(RFREP_USER);
                });
        },
        [](uint32_t held) { DeregisterUser(uint8_t(held)); });
    if (status == BT_STATUS_SUCCESS)
        *user = uint8_t(id);
    return status;
}

BtStatus BTRF_DeregisterUser(uint8_t user)
{
    if (!core::GiveBackSessionId(core::IdKind::RfcommUser, user))
        return core::NothingToUndo("BTRF_DeregisterUser");
    return DeregisterUser(user);
}

BtStatus BTRF_RegisterServerChannel(void) { return BT_STATUS_FAILED; }

BtStatus BTRF_DeregisterService(uint8_t user, uint32_t value)
{
    return RfcommRequest("BTRF_DeregisterService", RF_DEREGISTER_SERVICE, WhenClosed::Nothing, [&](BtCoreRequest& r) {
        r.setU8(RFREQ_USER, user);
        r.setU32(RFREQ_SERVICE_VALUE, value);
    });
}

BtStatus BTRF_OpenClientChannel(void) { return BT_STATUS_FAILED; }

BtStatus BTRF_CloseChannel(uint8_t channel)
{
    return ChannelOnly("BTRF_CloseChannel", RF_CLOSE_CHANNEL, channel, WhenClosed::Nothing);
}
BtStatus BTRF_AcceptChannel(uint8_t channel) { return ChannelOnly("BTRF_AcceptChannel", RF_ACCEPT_CHANNEL, channel); }
BtStatus BTRF_RejectChannel(uint8_t channel) { return ChannelOnly("BTRF_RejectChannel", RF_REJECT_CHANNEL, channel); }

BtStatus BTRF_SendData(uint8_t channel, const uint8_t* data, uint32_t length, uint32_t value)
{
    const BtStatus refusal = !data || length > RF_SEND_MAX ? BtStatus(BT_STATUS_INVALID_PARM) : 0;
    return RfcommRequest(
        "BTRF_SendData", RF_SEND_DATA, refusal, WhenClosed::Closed,
        [&](BtCoreRequest& r) {
            r.setU8(RFREQ_CHANNEL, channel);
            std::memcpy(r.at(RFREQ_DATA), data, length);
            r.setU32(RFREQ_DATA_LENGTH, length);
            r.setU32(RFREQ_DATA_VALUE, value);
        },
        [](const BtCoreRequest&, BtStatus) {});
}

BtStatus BTRF_FrameSize(uint8_t channel, uint16_t* frameSize)
{
    return RfcommRequest(
        "BTRF_FrameSize", RF_FRAME_SIZE, frameSize ? 0 : BT_STATUS_INVALID_PARM, WhenClosed::Closed,
        [&](BtCoreRequest& r) { r.setU8(RFREQ_CHANNEL, channel); },
        [&](const BtCoreRequest& r, BtStatus status) {
            if (status == BT_STATUS_SUCCESS)
                *frameSize = r.u16(RFREP_FRAME_SIZE);
        });
}

BtStatus BTRF_SetModemStatus(uint8_t channel, uint16_t status)
{
    return RfcommRequest("BTRF_SetModemStatus", RF_SET_MODEM_STATUS, WhenClosed::Closed, [&](BtCoreRequest& r) {
        r.setU8(RFREQ_CHANNEL, channel);
        r.setU16(RFREQ_STATUS, status);
    });
}

BtStatus BTRF_SetLineStatus(uint8_t channel, uint8_t status)
{
    return RfcommRequest("BTRF_SetLineStatus", RF_SET_LINE_STATUS, WhenClosed::Closed, [&](BtCoreRequest& r) {
        r.setU8(RFREQ_CHANNEL, channel);
        r.setU8(RFREQ_STATUS, status);
    });
}

BtStatus BTRF_RequestPortSettings(uint8_t channel, uint32_t first, uint32_t second)
{
    return PortWords("BTRF_RequestPortSettings", RF_REQUEST_PORT_SETTINGS, channel, first, second);
}
BtStatus BTRF_AcceptPortSettings(uint8_t channel, uint32_t first, uint32_t second)
{
    return PortWords("BTRF_AcceptPortSettings", RF_ACCEPT_PORT_SETTINGS, channel, first, second);
}
BtStatus BTRF_RequestPortStatus(uint8_t channel)
{
    return ChannelOnly("BTRF_RequestPortStatus", RF_REQUEST_PORT_STATUS, channel);
}
BtStatus BTRF_SendPortSettings(uint8_t channel, uint32_t first, uint32_t second)
{
    return PortWords("BTRF_SendPortSettings", RF_SEND_PORT_SETTINGS, channel, first, second);
}

BtStatus BTRF_AdvanceCredit(uint8_t channel, uint8_t credits)
{
    return RfcommRequest("BTRF_AdvanceCredit", RF_ADVANCE_CREDIT, WhenClosed::Closed, [&](BtCoreRequest& r) {
        r.setU8(RFREQ_CHANNEL, channel);
        r.setU8(RFREQ_STATUS, credits);
    });
}

uint32_t BTRF_CreditFlowEnabled(uint8_t channel)
{
    core::TraceEnterOld("BTRF_CreditFlowEnabled");
    // the status word is the answer: a library that is not running answers "not enabled"
    BtStatus answer = 0;
    if (core::IsStarted()) {
        core::RequestScope request(RF_CREDIT_FLOW_ENABLED);
        request.record().setU8(RFREQ_CHANNEL, channel);
        answer = request.Send();
    }
    AppDebugTraceAltA("BtCoreApi: <==BTRF_CreditFlowEnabled (bStatus %d)\r\n", answer);
    return answer;
}

BtStatus BTRF_RegisterServerChannelEx(uint8_t user, uint32_t first, uint32_t second, uint32_t third, uint32_t* inOut,
                                      uint8_t* channel, uint32_t word, uint8_t value)
{
    return RfcommRequest(
        "BTRF_RegisterServerChannelEx", RF_REGISTER_SERVER_CHANNEL_EX,
        inOut && channel ? 0 : BT_STATUS_INVALID_PARM, WhenClosed::Closed,
        [&](BtCoreRequest& r) {
            r.setU8(RFREQ_USER, user);
            r.setU32(RFREQ_SERVER_WORDS, first);
            r.setU32(RFREQ_SERVER_WORDS + 4, second);
            r.setU32(RFREQ_SERVER_WORDS + 8, third);
            r.setU32(RFREQ_SERVER_INOUT, *inOut);
            r.setU32(RFREQ_SERVER_WORD, word);
            r.setU8(RFREQ_SERVER_BYTE, value);
        },
        [&](const BtCoreRequest& r, BtStatus status) {
            if (status != BT_STATUS_SUCCESS)
                return;
            *inOut = r.u32(RFREQ_SERVER_INOUT);
            *channel = r.u8(RFREP_SERVER_CHANNEL);
        });
}

BtStatus BTRF_OpenClientChannelEx(uint8_t user, uint32_t first, uint32_t second, uint32_t third, uint32_t fourth,
                                  uint32_t fifth, uint8_t* channel, uint32_t word, uint8_t value)
{
    return RfcommRequest(
        "BTRF_OpenClientChannelEx", RF_OPEN_CLIENT_CHANNEL_EX, channel ? 0 : BT_STATUS_INVALID_PARM,
        WhenClosed::Closed,
        [&](BtCoreRequest& r) {
            r.setU8(RFREQ_USER, user);
            const uint32_t words[5] = {first, second, third, fourth, fifth};
            for (unsigned i = 0; i < 5; ++i)
                r.setU32(RFREQ_CLIENT_WORDS + 4 * i, words[i]);
            r.setU32(RFREQ_CLIENT_WORD, word);
            r.setU8(RFREQ_CLIENT_BYTE, value);
        },
        [&](const BtCoreRequest& r, BtStatus status) {
            // only a pending open names its channel
            if (status == BT_STATUS_PENDING)
                *channel = r.u8(RFREP_CLIENT_CHANNEL);
        });
}

BtStatus BTRF_QueryForProfile(uint8_t user, uint32_t first, uint32_t second, uint32_t third, uint32_t fourth)
{
    return RfcommRequest("BTRF_QueryForProfile", RF_QUERY_FOR_PROFILE, WhenClosed::Closed, [&](BtCoreRequest& r) {
        r.setU8(RFREQ_USER, user);
        r.setU32(RFREQ_QUERY_FIRST, first);
        r.setU32(RFREQ_QUERY_SECOND, second);
        r.setU32(RFREQ_QUERY_THIRD, third);
        r.setU32(RFREQ_QUERY_FOURTH, fourth);
    });
}

BtStatus BTRF_AddServiceRecord(uint32_t first, uint32_t second, const bt_wchar* text1, const bt_wchar* text2,
                               const bt_wchar* text3, uint32_t* handle)
{
    const char* name = "BTRF_AddServiceRecord";
    const bt_wchar* texts[3] = {text1, text2, text3};
    size_t lengths[3] = {};
    BtStatus refusal = handle ? 0 : BT_STATUS_INVALID_PARM;
    for (unsigned i = 0; i < 3; ++i) {
        lengths[i] = texts[i] ? WideLength(texts[i], RF_RECORD_TEXT_CHARS) : 0;
        if (lengths[i] >= RF_RECORD_TEXT_CHARS)
            refusal = BT_STATUS_INVALID_PARM;
    }
    uint32_t id = handle ? *handle : 0;
    const BtStatus status = core::TakeSessionId(
        core::IdKind::ServiceRecord, id,
        [&](uint32_t& got) {
            return RfcommRequest(
                name, RF_ADD_SERVICE_RECORD, refusal, WhenClosed::Closed,
                [&](BtCoreRequest& r) {
                    r.setU32(RFREQ_RECORD_WORD1, first);
                    r.setU32(RFREQ_RECORD_WORD2, second);
                    for (unsigned i = 0; i < 3; ++i) {
                        uint8_t* field = r.at(RFREQ_RECORD_TEXT1 + RF_RECORD_TEXT_BYTES * i);
                        field[0] = field[1] = 0;
                        for (size_t c = 0; texts[i] && c <= lengths[i]; ++c)
                            bytes::WriteLE16(field + 2 * c, uint16_t(texts[i][c]));
                    }
                },
                [&](const BtCoreRequest& r, BtStatus) { got = r.u32(RFREP_RECORD_HANDLE); });
        },
        [](uint32_t held) { core::DeleteServiceRecord(held); });
    if (handle)
        *handle = id;
    return status;
}

BtStatus BTRF_ObexSnifferOn(uint8_t channel) { return ChannelOnly("BTRF_ObexSnifferOn", RF_OBEX_SNIFFER_ON, channel); }
BtStatus BTRF_ObexSnifferOff(uint8_t channel) { return ChannelOnly("BTRF_ObexSnifferOff", RF_OBEX_SNIFFER_OFF, channel); }

BtStatus BTRF_RemoteDevice(uint8_t channel, _BD_ADDR* address)
{
    return btcore::FamilyRequest(
        btcore::kFormA, "BTRF_RemoteDevice", RF_REMOTE_DEVICE, btcore::RefuseUnless(address != nullptr),
        [&](BtCoreRequest& r) { r.setU8(RFREQ_CHANNEL, channel); },
        [&](const BtCoreRequest& r) { std::memcpy(address->addr, r.at(RFREP_REMOTE_ADDRESS), 6); });
}

} // extern "C"

void ProcessRfEvent(uint8_t* payload)
{
    uint8_t* record = payload - BtCoreEventRecord::kPayload;
    const uint8_t code = record[RFEV_CODE];
    AppDebugTraceAltA("BtCoreApi: EVENT (RF event %d BtStatus %d)\r\n", code, bytes::ReadLE16(record + RFEV_STATUS));
    switch (code) {
    case RFEVENT_DATA: {
        const uint16_t length = bytes::ReadLE16(record + RFEV_LENGTH);
        AppDebugTraceAltA("Data Len = %d\n", length);
        if (length > RF_INLINE_MAX) {
            // would run over the callback address: neither cut (the receiver would take a
            // partial block for a whole one) nor copied
            AppDebugTraceAltA("BtCoreApi: RF data event of %d bytes dropped\r\n", length);
            return;
        }
        std::memmove(record + RFEV_INLINE, record + RFEV_EXTRA, length);
        break;
    }
    case RFEVENT_PORT_SETTINGS:
    case RFEVENT_PORT_STATUS:
    case RFEVENT_PORT_SETTINGS_CNF:
        std::memmove(record + RFEV_INLINE, record + RFEV_EXTRA, 8);
        break;
    case RFEVENT_MODEM_STATUS:
        std::memmove(record + RFEV_INLINE, record + RFEV_EXTRA, 2);
        break;
    case RFEVENT_LINE_STATUS:
        record[RFEV_INLINE] = record[RFEV_EXTRA];
        break;
    case RFEVENT_SERVICE_FOUND:
        for (unsigned i = 0; i < 3; ++i)
            bytes::WriteLE32(record + RFEV_AREA1 + 4 * i,
                             cookies::ToCookie(record + RFEV_EXTRA + RFEV_AREA_SIZE * i));
        break;
    default:
        break;
    }
    const auto callback = cookies::FunctionFromCookie<void(uint8_t*)>(bytes::ReadLE32(record + RFEV_CALLBACK));
    if (callback)
        callback.get()(payload);
}
