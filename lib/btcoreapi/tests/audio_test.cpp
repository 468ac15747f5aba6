/*
 * Drives the hands-free gateway and unit calls against a simulated stack and checks both
 * directions: the bytes a request carries, and the events that come back through the registered
 * callbacks. The callbacks copy what they get into two global lists under one lock, and the
 * fixture empties both before each test. A test has to call Start and register a channel before
 * events can reach it. It then waits on the recorded count, because an event may arrive after the
 * call that caused it has returned.
 */
#include "support/family_test.h"

#include "btcoreapi/bt_hf.h"
#include "btcoreapi/bt_hfg.h"
#include "cookie_table.h"

#include <cstring>
#include <mutex>

namespace audio_test {

using namespace testsupport;

const _BD_ADDR kHeadset = {{0x02, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
const Bytes kHeadsetBytes(kHeadset.addr, kHeadset.addr + 6);

// Param is kept as the raw value. For the dial and AT events it is a pointer meant for use during
// the callback, so tests compare the copied text instead of following it later.
struct GatewaySeen {
    HfgChannel* channel;
    uint8_t event;
    BtStatus status;
    uint8_t error;
    uintptr_t param;
    std::string text; // the dialled number or the AT data, read during the call
};
struct UnitSeen {
    HfChannel* channel;
    uint16_t event;
    uint8_t error;
    uint32_t device;
};
std::mutex g_lock;
std::vector<GatewaySeen> g_gateway;
std::vector<UnitSeen> g_unit;

void OnGateway(HfgChannel* channel, const HfgCallbackParms* p)
{
    GatewaySeen s{channel, p->event, p->status, p->errCode, p->param, {}};
    if (p->event == HFG_EVENT_DIAL_NUMBER)
        s.text = reinterpret_cast<const char*>(p->param);
    // AT data comes with a length and is copied by count, whereas the dialled number above is read
    // up to its terminating zero.
    if (p->event == HFG_EVENT_AT_COMMAND_DATA) {
        const auto* at = reinterpret_cast<const HfgAtData*>(p->param);
        s.text.assign(reinterpret_cast<const char*>(at->data), at->length);
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_gateway.push_back(s);
}

// The unit's fields recorded here are plain values, so nothing has to be followed through a
// pointer before the record is stored.
void OnUnit(HfChannel* channel, const HfCallbackParms* p)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_unit.push_back({channel, p->event, p->errCode, p->remoteDevice});
}

class AudioFamilies : public FamilyTest {
protected:
    // The lists are global and outlive a test, so leftovers would shift the counts and indexes
    // checked later. Both channels start zeroed. The flag then makes the gateway a hands-free one,
    // which registers with opcode 0x40000 instead of 0x40026.
    AudioFamilies()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_gateway.clear();
        g_unit.clear();
        std::memset(&gateway, 0, sizeof gateway);
        std::memset(&unit, 0, sizeof unit);
        const uint32_t handsFree = 1;
        std::memcpy(gateway.reserved + HFG_CHANNEL_HANDSFREE_FLAG, &handsFree, 4);
    }
    // Hands out a copy made under the lock, so a test can poll or index it while a callback adds
    // another record.
    std::vector<GatewaySeen> Gateway()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_gateway;
    }
    std::vector<UnitSeen> Unit()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_unit;
    }
    // The cookies in requests and events are obtained from the addresses of these two members, so
    // a channel has to stay in place while it is registered.
    HfgChannel gateway;
    HfChannel unit;
};

TEST_F(AudioFamilies, GatewayRequestsPlaceFieldsAndTextsAtTheirOffsets)
{
    Start();
    ASSERT_EQ(BTHFG_Register(&gateway, OnGateway), BT_STATUS_SUCCESS);
    EXPECT_EQ(LastRequest().opcode(), 0x40000u); // hands-free flag set
    const Bytes ch = LE32(cookies::ToCookie(&gateway));
    HfgCallListParms list{1, 0, 2, 0, 0, {}, "5551234", 129};
    HfgCallerIdParms callerId{"5550000", 145};
    HfgSubscriberNumberParms subscriber{"5559999", 4, 5};
    HfgCallWaitingParms waiting{"5557777", 129, 1};
    HfgNetworkOperatorParms op{0, 1, {}, "Veltora Mobile"};
    // Starts at 0 so that the 1 expected after the rows can only have come from the query's
    // answer.
    uint8_t indicator = 0;
    // Each row gives a call, its opcode and the bytes expected at certain offsets. What a length
    // counts depends on the call: the call list sends 7 for "5551234", without the terminator,
    // while the caller id sends 8 for "5550000", with it. The length stands behind the full text
    // area, as in 32 + 128 = 160 for the call list and 12 + 1024 = 1036 for the AT response.
    CheckLayouts({
        {"CreateServiceLink", [&] { BTHFG_CreateServiceLink(&gateway, &kHeadset); }, 0x40002, {{8, ch}, {12, kHeadsetBytes}}},
        {"SetIndicatorValue", [&] { BTHFG_SetIndicatorValue(&gateway, 2, 1); }, 0x40006, {{8, ch}, {12, {2, 1}}}},
        {"GetIndicatorValue", [&] { BTHFG_GetIndicatorValue(&gateway, 2, &indicator); }, 0x40007, {{12, {2}}}},
        {"IsNRECEnabled", [&] { BTHFG_IsNRECEnabled(&gateway); }, 0x40008, {{8, ch}}},
        {"SetSniffExitPolicy", [&] { BTHFG_SetSniffExitPolicy(&gateway, 3); }, 0x4000D, {{12, {3}}}},
        {"SetMasterRole", [&] { BTHFG_SetMasterRole(&gateway, 1); }, 0x4000F, {{12, LE32(1)}}},
        {"SendError", [&] { BTHFG_SendError(&gateway, 30); }, 0x40011, {{12, {30}}}},
        {"SendCallListRsp", [&] { BTHFG_SendCallListRsp(&gateway, &list, 1); }, 0x40013,
         {{12, {1, 0, 2, 0, 0}}, {24, {129}}, {28, LE32(1)}, {32, Text("5551234")}, {160, LE16(7)}}},
        {"SendCallerId", [&] { BTHFG_SendCallerId(&gateway, &callerId); }, 0x40014,
         {{16, {145}}, {20, Text(std::string("5550000", 8))}, {148, LE16(8)}}},
        {"SendSubscriberNumberRsp", [&] { BTHFG_SendSubscriberNumberRsp(&gateway, &subscriber); }, 0x40015,
         {{16, {4, 5}}, {20, Text("5559999")}}},
        {"SendNetworkOperatorRsp", [&] { BTHFG_SendNetworkOperatorRsp(&gateway, &op); }, 0x40016,
         {{12, {0, 1}}, {20, Text(std::string("Veltora Mobile", 15))}, {148, LE16(15)}}},
        {"SendMicVolume writes 13 only", [&] { BTHFG_SendMicVolume(&gateway, 9); }, 0x40017, {{12, {0, 9}}}},
        {"SendRingToneStatus", [&] { BTHFG_SendRingToneStatus(&gateway, 1); }, 0x40019, {{16, LE32(1)}}},
        {"CallWaiting", [&] { BTHFG_CallWaiting(&gateway, &waiting); }, 0x4001B,
         {{16, {129, 1}}, {20, Text("5557777")}, {148, LE16(7)}}},
        {"EnableVoiceRec", [&] { BTHFG_EnableVoiceRec(&gateway, 1); }, 0x4001C, {{16, LE32(1)}}},
        {"VoiceTagRsp", [&] { BTHFG_VoiceTagRsp(&gateway, "5551111"); }, 0x4001D, {{12, Text("5551111")}, {140, LE16(7)}}},
        {"SendAtResponse", [&] { BTHFG_SendAtResponse(&gateway, "+CIND: 1,0"); }, 0x40023,
         {{12, Text("+CIND: 1,0")}, {1036, LE16(10)}}},
        {"EnableSniffMode", [&] { BTHFG_EnableSniffMode(&gateway, 1); }, 0x40024, {{12, LE32(1)}}},
        {"SendOK", [&] { BTHFG_SendOK(&gateway); }, 0x40010, {{8, ch}}},
        {"BlacklistedRsp", [&] { BTHFG_BlacklistedRsp(&gateway); }, 0x40022, {{8, ch}}},
    });
    // The rows share one gateway: SetIndicatorValue stored 1 for indicator 2, and the
    // GetIndicatorValue row after it read that back.
    EXPECT_EQ(indicator, 1);
    // BlacklistedRsp has to stay the last row, because this looks at the newest entry the
    // simulated gateway noted.
    EXPECT_EQ(families.gateways->Find(cookies::ToCookie(&gateway))->sent.back(), "BLACKLISTED");
}

TEST_F(AudioFamilies, TextLimitsAndDefaultsRefuseWithoutSending)
{
    // An arbitrary mark that is neither 0 nor 1, so a write by the failed query further down would
    // show.
    uint8_t indicator = 0x5A;
    // These three calls come before Start on purpose: the query reads as 0 and both registrations
    // fail.
    EXPECT_EQ(BTHFG_IsNRECEnabled(&gateway), 0u);
    EXPECT_EQ(BTHFG_Register(&gateway, OnGateway), BT_STATUS_FAILED);
    EXPECT_EQ(BTHF_Register(&unit, OnUnit), BT_STATUS_FAILED);
    HfCallback written;
    std::memcpy(&written, unit.reserved + HF_CHANNEL_CALLBACK, sizeof written);
    EXPECT_EQ(written, nullptr); // nothing written while not started
    Start();
    // Each text sits exactly at a limit or one past it. The parameter blocks below hold only
    // pointers into these strings, so the strings must outlive the rows.
    const std::string n127(127, '1'), n128(128, '1'), n129(129, '1');
    const std::string at1024(1024, 'A'), at1025(1025, 'A');
    // The caller id counts its terminator, so 127 characters fill the 128 bytes and 128 would need
    // 129. The call list leaves the terminator out and therefore still takes 128.
    HfgCallerIdParms id127{n127.c_str(), 0}, id128{n128.c_str(), 0};
    HfgCallListParms list128{}, list129{};
    list128.number = n128.c_str();
    list129.number = n129.c_str();
    // No channel is registered at this point. A call that passes the argument checks therefore
    // still fails, but in the simulator and after one request, which tells an accepted length from
    // a refused one.
    const struct {
        const char* name;
        std::function<BtStatus()> call;
        BtStatus want; // 18: refused, nothing sent
    } kRows[] = {
        {"caller id of 127", [&] { return BTHFG_SendCallerId(&gateway, &id127); }, BT_STATUS_NOT_FOUND},
        {"caller id of 128", [&] { return BTHFG_SendCallerId(&gateway, &id128); }, 18},
        {"call list of 128", [&] { return BTHFG_SendCallListRsp(&gateway, &list128, 0); }, BT_STATUS_NOT_FOUND},
        {"call list of 129", [&] { return BTHFG_SendCallListRsp(&gateway, &list129, 0); }, 18},
        {"AT response of 1024", [&] { return BTHFG_SendAtResponse(&gateway, at1024.c_str()); }, BT_STATUS_NOT_FOUND},
        {"AT response of 1025", [&] { return BTHFG_SendAtResponse(&gateway, at1025.c_str()); }, 18},
        {"AT command of 1024", [&] { return BTHF_SendAtCommand(&unit, at1024.c_str(), 0); }, BT_STATUS_NOT_FOUND},
        {"AT command of 1025", [&] { return BTHF_SendAtCommand(&unit, at1025.c_str(), 0); }, 18},
        {"dial 12 digits", [&] { return BTHF_DialNumber(&unit, reinterpret_cast<const uint8_t*>("123456789012"), 12, 0); },
         BT_STATUS_NOT_FOUND},
        {"dial 13 digits", [&] { return BTHF_DialNumber(&unit, reinterpret_cast<const uint8_t*>("1234567890123"), 13, 0); },
         18},
        {"indicator without out byte", [&] { return BTHFG_GetIndicatorValue(&gateway, 1, nullptr); }, 18},
        {"null channel", [] { return BTHFG_SendOK(nullptr); }, 18},
        {"register without callback", [&] { return BTHFG_Register(&gateway, nullptr); }, 18},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Clearing before each call makes the count below belong to this row alone.
        sim.ClearRequests();
        EXPECT_EQ(row.call(), row.want); // 13: the simulator knows no such channel
        EXPECT_EQ(RequestCount(), row.want == 18 ? 0u : 1u);
    }
    // a failed query leaves the caller's byte and reads as its default
    EXPECT_EQ(BTHFG_GetIndicatorValue(&gateway, 1, &indicator), BT_STATUS_NOT_FOUND);
    EXPECT_EQ(indicator, 0x5A);
    // The call state has no separate status, so a failed query shows as the value 0xFE.
    EXPECT_EQ(BTHF_CallState(&unit, 1), 0xFE);

    // With the flag cleared the same register call takes the headset opcode. The earlier attempts
    // left no registration behind, so this one succeeds.
    std::memset(gateway.reserved + HFG_CHANNEL_HANDSFREE_FLAG, 0, 4);
    ASSERT_EQ(BTHFG_Register(&gateway, OnGateway), BT_STATUS_SUCCESS);
    EXPECT_EQ(LastRequest().opcode(), 0x40026u); // a headset gateway
}

TEST_F(AudioFamilies, GatewayEventsAreFilteredAndCarryTheirDataByPointer)
{
    Start();
    ASSERT_EQ(BTHFG_Register(&gateway, OnGateway), BT_STATUS_SUCCESS);
    const uint32_t ch = cookies::ToCookie(&gateway);
    // Nine actions should give six records: the connect gives two, the two dials, the AT text and
    // the button one each. The audio data events and the numbers 8 and 32 must give none.
    Act([&](stacksim::StackWorld& w) {
        auto* g = families.gateways;
        g->UnitConnects(w, ch, kHeadset);
        g->UnitEvent(w, ch, HFG_EVENT_AUDIO_DATA, 0);
        g->UnitEvent(w, ch, HFG_EVENT_AUDIO_DATA_SENT, 0);
        g->UnitEvent(w, ch, 8, 0);
        g->UnitEvent(w, ch, 32, 0);
        g->UnitDials(w, ch, "5550123");
        g->UnitDials(w, ch, "");
        g->UnitSendsAt(w, ch, "AT+XAPL=ABCD-1234-0100,10");
        g->UnitEvent(w, ch, HFG_EVENT_HEADSET_BUTTON, 0x01020304);
    });
    ASSERT_TRUE(WaitUntil([&] { return Gateway().size() == 6; }));
    // The wait above ends as soon as six records exist. Settling once more gives a wrongly
    // delivered event time to show up as a seventh before the size is checked again.
    InjectAndSettle(stacksim::ClassEvent(BTEVCLASS_RFCOMM)); // nothing more comes
    const auto seen = Gateway();
    ASSERT_EQ(seen.size(), 6u);
    uint32_t headsetHandle = 0;
    // The handle is assigned by the simulated stack, so it is looked up there rather than written
    // as a constant.
    Act([&](stacksim::StackWorld& w) { headsetHandle = w.FindDevice(kHeadset.addr)->handle; });
    EXPECT_EQ(seen[0].event, HFG_EVENT_SERVICE_CONNECT_REQ);
    EXPECT_EQ(seen[1].event, HFG_EVENT_SERVICE_CONNECTED);
    // For the connected event param is the device handle, a plain value and not a pointer.
    EXPECT_EQ(seen[1].param, headsetHandle);
    EXPECT_EQ(seen[1].channel, &gateway);
    EXPECT_EQ(seen[2].event, HFG_EVENT_DIAL_NUMBER);
    EXPECT_EQ(seen[2].text, "5550123");
    EXPECT_EQ(seen[3].text, ""); // an empty number is an event too
    EXPECT_EQ(seen[4].event, HFG_EVENT_AT_COMMAND_DATA);
    EXPECT_EQ(seen[4].text, "AT+XAPL=ABCD-1234-0100,10");
    EXPECT_EQ(seen[5].event, HFG_EVENT_HEADSET_BUTTON);
    EXPECT_EQ(seen[5].param, 0x01020304u);

    // a callback may answer from inside the call
    EXPECT_EQ(BTHFG_CreateAudioLink(&gateway), BT_STATUS_PENDING);
    // The request itself only returns pending; its outcome arrives as the seventh record, at index
    // 6.
    ASSERT_TRUE(WaitUntil([&] { return Gateway().size() == 7; }));
    EXPECT_EQ(Gateway()[6].event, HFG_EVENT_AUDIO_CONNECTED);
}

TEST_F(AudioFamilies, UnitRequestsAndEventsReachTheChannelUnchanged)
{
    Start();
    ASSERT_EQ(BTHF_Register(&unit, OnUnit), BT_STATUS_SUCCESS);
    const Bytes ch = LE32(cookies::ToCookie(&unit));
    EXPECT_EQ(LastRequest().opcode(), 0x50000u);
    // The rows run against the registered unit and end with Deregister, since a request after it
    // would no longer find the channel.
    CheckLayouts({
        {"CreateServiceLink", [&] { BTHF_CreateServiceLink(&unit, &kHeadset); }, 0x50002, {{8, ch}, {12, kHeadsetBytes}}},
        {"AnswerCall", [&] { BTHF_AnswerCall(&unit, 0x77); }, 0x50006, {{8, ch}, {12, LE32(0x77)}}},
        {"Hangup", [&] { BTHF_Hangup(&unit, 0x78); }, 0x5000D, {{12, LE32(0x78)}}},
        {"SendAtCommand", [&] { BTHF_SendAtCommand(&unit, "AT+CBC?", 0x79); }, 0x5001A,
         {{12, LE32(0x79)}, {16, Text("AT+CBC?")}, {1040, LE16(7)}}},
        {"DisconnectServiceLink", [&] { BTHF_DisconnectServiceLink(&unit); }, 0x50003, {{8, ch}}},
        {"Deregister", [&] { BTHF_Deregister(&unit); }, 0x50001, {{8, ch}}},
    });
    // The last row removed the registration, so the channel is registered again before events are
    // injected.
    ASSERT_EQ(BTHF_Register(&unit, OnUnit), BT_STATUS_SUCCESS);
    const uint32_t cookie = cookies::ToCookie(&unit);
    // Each record is settled before the next is injected, which keeps the arrival order fixed for
    // the checks on the last two.
    for (uint16_t event : {9, 10, 11, 19, 24, 42, 43, 3})
        InjectAndSettle(stacksim::HfEventRecord(cookie, event, 0x13, 0x105));
    const auto seen = Unit();
    // before the injected ones: the connect and disconnect of the layout rows
    ASSERT_GE(seen.size(), 2u);
    // Taken from the end because the layout rows add records of their own, whose number is not
    // fixed here. The size check above keeps end() - 2 inside the list.
    const std::vector<UnitSeen> injected(seen.end() - 2, seen.end());
    EXPECT_EQ(injected[0].event, 42);
    EXPECT_EQ(injected[1].event, HF_EVENT_AUDIO_CONNECTED);
    // The error and device are the values given to the injected record, so they must pass through
    // unchanged.
    EXPECT_EQ(injected[1].error, 0x13);
    EXPECT_EQ(injected[1].device, 0x105u);
    EXPECT_EQ(injected[1].channel, &unit);
}

} // namespace audio_test
