/*
 * Runs the BTSEC calls against a simulated stack holding two devices, one that pairs with a PIN
 * and one that refuses. The tests cover the bytes each request sends, the answers given without
 * sending anything, whole pairings, and events injected by hand. Both handlers of the fixture
 * share one callback, which appends a copy of each event to a global list under a lock; the tests
 * poll that list through copies. A test must call Start() before it expects real results, and
 * register a handler before it waits for pairing events.
 */
#include "support/family_test.h"

#include "btcoreapi/bt_sec.h"
#include "cookie_table.h"

#include <cstring>
#include <mutex>

namespace sec_family_test {

using namespace testsupport;

// Addresses are stored last pair first: 00:00:00:00:00:B1 in the scenario becomes 0xB1 in byte 0.
const _BD_ADDR kKeyboard = {{0xB1, 0, 0, 0, 0, 0}};
const _BD_ADDR kLocked = {{0xB2, 0, 0, 0, 0, 0}};
// The same six bytes as kKeyboard, in the form the layout table compares with.
const Bytes kKeyboardBytes = {0xB1, 0, 0, 0, 0, 0};

// EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used in
// a function that returns one. A parse error therefore marks the test as failed but still hands
// back the scenario.
stacksim::Scenario SecurityScenario()
{
    stacksim::Scenario s;
    std::string error;
    EXPECT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:00:00:00:00:B1\nname = Keyboard\npairing = pin\n"
                                        "pin = 8642\n"
                                        "[device]\naddress = 00:00:00:00:00:B2\nname = Locked\npairing = reject\n",
                                        s, error))
        << error;
    return s;
}

// Holds its own copy of the event's data bytes, so a test can read them after the callback has
// returned.
struct SecSeen {
    BtEventType type;
    BtErrorCode error;
    _BtHandler* handler;
    Bytes data;
};
// Guards g_seen; every read or write of the list takes it.
std::mutex g_lock;
std::vector<SecSeen> g_seen;

// A plain function with no test object to reach, which is why the record is global. The stored
// handler pointer is what tells the two handlers apart afterwards.
void Record(const BtEvent* event)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back({event->eType, event->errCode, event->handler, Bytes(event->data, event->data + BT_EVENT_DATA_SIZE)});
}

// Returns a copy, so callers loop over it without holding the lock and new events cannot disturb
// the loop.
std::vector<SecSeen> Seen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_seen;
}

class SecurityFamily : public FamilyTest {
protected:
    // The list outlives each test, so it is emptied here before the handlers can receive anything.
    SecurityFamily() : FamilyTest(SecurityScenario())
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.clear();
        pairing.callback = Record;
        authorize.callback = Record;
    }
    // Counts events since the list was last cleared, not since the call. To wait for a second
    // event of a type, pass 2; with 1 the first event would satisfy it at once.
    bool WaitFor(BtEventType type, size_t times = 1)
    {
        return WaitUntil([&] {
            size_t n = 0;
            for (const auto& e : Seen())
                n += e.type == type;
            return n >= times;
        });
    }
    // Gives the newest event of the type. If there is none, the result is zeroed with a null
    // handler and empty data, so an error of 0 alone does not prove that an event came.
    SecSeen Last(BtEventType type)
    {
        SecSeen found{};
        for (const auto& e : Seen())
            if (e.type == type)
                found = e;
        return found;
    }
    _BtHandler pairing{};
    _BtHandler authorize{};
};

TEST_F(SecurityFamily, EveryExportSendsItsOpcodeAndFields)
{
    Start();
    const uint32_t pairingCookie = cookies::ToCookie(&pairing);
    // Rising byte values, 1 up in the record and 0x80 up in the other block, make a shifted or
    // shortened copy show up in the comparison.
    BtDeviceRecord record;
    for (size_t i = 0; i < sizeof record.raw; ++i)
        record.raw[i] = uint8_t(i + 1);
    BtOobData oob;
    for (size_t i = 0; i < sizeof oob.raw; ++i)
        oob.raw[i] = uint8_t(0x80 + i);
    const uint8_t pin[4] = {'8', '6', '4', '2'};
    BtDeviceRecord out;
    // Each row gives a name, the call, the expected opcode, and pairs of offset and bytes expected
    // in the request. In the SetPin row the address fills bytes 8 to 13, the PIN text starts at
    // 14, the length 4 and type 2 sit at 269 and 270, and byte 272 is 0 with a PIN and 1 without.
    // Rows run against one started stack, so values set here remain for the checks below.
    CheckLayouts({
        {"RegisterPairingHandler", [&] { BTSEC_RegisterPairingHandler(&pairing); }, 0x30000, {{8, LE32(pairingCookie)}}},
        {"RegisterPairingHandler(null)", [&] { BTSEC_RegisterPairingHandler(nullptr); }, 0x30000, {{8, LE32(0)}}},
        {"RegisterAuthorizeHandler", [&] { BTSEC_RegisterAuthorizeHandler(&authorize); }, 0x30001,
         {{8, LE32(cookies::ToCookie(&authorize))}}},
        {"AuthorizeServiceB", [&] { BTSEC_AuthorizeServiceB(&kKeyboard, 1, 1, 0); }, 0x30002,
         {{8, kKeyboardBytes}, {16, LE32(1)}, {20, LE32(1)}, {24, LE32(0)}}},
        {"SetPin with a PIN", [&] { BTSEC_SetPin(&kKeyboard, pin, 4, 2); }, 0x30004,
         {{8, kKeyboardBytes}, {14, Text("8642")}, {269, {4, 2}}, {272, {0}}}},
        {"SetPin without a PIN refuses", [&] { BTSEC_SetPin(&kKeyboard, nullptr, 0, 0); }, 0x30004,
         {{8, kKeyboardBytes}, {272, {1}}}},
        {"AuthenticateLink", [&] { BTSEC_AuthenticateLink(0x1234, &kKeyboard); }, 0x30005,
         {{8, kKeyboardBytes}, {16, LE32(0x1234)}}},
        {"SetLinkEncryption", [&] { BTSEC_SetLinkEncryption(0x55, &kKeyboard, 1); }, 0x30006,
         {{8, kKeyboardBytes}, {16, LE32(0x55)}, {20, {1}}}},
        {"EnableSecurityMode3", [&] { BTSEC_EnableSecurityMode3(&pairing, 7); }, 0x30007,
         {{8, LE32(pairingCookie)}, {12, LE32(7)}}},
        {"DisableSecurityMode3", [&] { BTSEC_DisableSecurityMode3(&pairing); }, 0x30008, {{8, LE32(pairingCookie)}}},
        {"DeleteDeviceRecord", [&] { BTSEC_DeleteDeviceRecord(&kKeyboard); }, 0x3000A, {{8, kKeyboardBytes}}},
        {"FindDeviceRecord", [&] { BTSEC_FindDeviceRecord(&kKeyboard, &out); }, 0x3000B, {{8, kKeyboardBytes}}},
        {"EnumDeviceRecords", [&] { BTSEC_EnumDeviceRecords(3, &out); }, 0x3000C, {{8, LE16(3)}}},
        {"AddDeviceRecord", [&] { BTSEC_AddDeviceRecord(&record); }, 0x3000D, {{8, Bytes(record.raw, record.raw + 32)}}},
        {"UserConfirm", [&] { BTSEC_UserConfirm(&kKeyboard, 1, 2); }, 0x3000E, {{8, kKeyboardBytes}, {14, {1, 2}}}},
        {"OobDataReceived", [&] { BTSEC_OobDataReceived(&oob); }, 0x3000F, {{8, Bytes(oob.raw, oob.raw + 39)}}},
        {"GetLocalOobData", [&] { BTSEC_GetLocalOobData(); }, 0x30010, {}},
        {"SetAuthRequirements", [&] { BTSEC_SetAuthRequirements(5); }, 0x30011, {{8, {5}}}},
        {"GetAuthRequirements", [&] { BTSEC_GetAuthRequirements(); }, 0x30012, {}},
        {"GetSimplePairingMode", [&] { BTSEC_GetSimplePairingMode(); }, 0x30013, {}},
        {"SetBondingMode", [&] { BTSEC_SetBondingMode(2); }, 0x30014, {{8, {2}}}},
        {"GetBondingMode", [&] { BTSEC_GetBondingMode(); }, 0x30015, {}},
        {"SetIoCapabilities", [&] { BTSEC_SetIoCapabilities(1); }, 0x30016, {{8, {1}}}},
        {"GetIoCapabilities", [&] { BTSEC_GetIoCapabilities(); }, 0x30017, {}},
    });
    // the value exports give the byte of the reply
    EXPECT_EQ(BTSEC_SetIoCapabilities(0), 0);
    // The table had set 1 and the default before starting is 3, so 0 can only come from the set
    // just above.
    EXPECT_EQ(BTSEC_GetIoCapabilities(), 0);
    // Left over from the SetBondingMode(2) row.
    EXPECT_EQ(BTSEC_GetBondingMode(), 2);
}

TEST_F(SecurityFamily, RefusalsAndDefaultsSendNothing)
{
    BtDeviceRecord out;
    // These must run before Start(). The getters do not share one fallback: some give 0, others 3,
    // 4 or 23, so each row states its own number.
    const struct {
        const char* name;
        std::function<int()> call;
        int want;
    } kNotStarted[] = {
        {"RegisterPairingHandler", [&] { return BTSEC_RegisterPairingHandler(&pairing); }, 1},
        {"SetPin", [&] { return BTSEC_SetPin(&kKeyboard, nullptr, 0, 0); }, 1},
        {"GetAuthRequirements", [] { return BTSEC_GetAuthRequirements(); }, 0},
        {"GetSimplePairingMode", [] { return BTSEC_GetSimplePairingMode(); }, 0},
        {"SetBondingMode", [] { return BTSEC_SetBondingMode(1); }, 4},
        {"GetBondingMode", [] { return BTSEC_GetBondingMode(); }, 4},
        {"GetIoCapabilities", [] { return BTSEC_GetIoCapabilities(); }, 3},
        {"GetSecurityRecord", [] { return BTSEC_GetSecurityRecord(); }, 23},
        {"GetProtocolUuid", [] { return BTSEC_GetProtocolUuid(); }, 23},
    };
    for (const auto& row : kNotStarted) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.want);
    }
    Start();
    _BtHandler noCallback{};
    // Bad arguments on a started stack, so a refusal here cannot be mistaken for the answer given
    // before starting.
    const struct {
        const char* name;
        std::function<int()> call;
    } kRefused[] = {
        {"handler without a callback", [&] { return BTSEC_RegisterPairingHandler(&noCallback); }},
        {"mode 3 without a handler", [] { return BTSEC_EnableSecurityMode3(nullptr, 1); }},
        {"null address", [] { return BTSEC_AuthenticateLink(0, nullptr); }},
        {"null record", [] { return BTSEC_AddDeviceRecord(nullptr); }},
        {"null out record", [&] { return BTSEC_FindDeviceRecord(&kKeyboard, nullptr); }},
        {"confirm without address", [] { return BTSEC_UserConfirm(nullptr, 1, 0); }},
        {"out-of-band without data", [] { return BTSEC_OobDataReceived(nullptr); }},
    };
    for (const auto& row : kRefused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), BT_STATUS_INVALID_PARM);
    }
    // A count of zero shows the refusals above were decided in the library and never reached the
    // stack.
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(BTSEC_GetSecurityRecord(), BT_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(RequestCount(), 0u);
    // Comes after the last count check because a valid lookup does send a request. The stack
    // begins with no record for the keyboard.
    EXPECT_EQ(BTSEC_FindDeviceRecord(&kKeyboard, &out), BT_STATUS_NOT_FOUND);
}

TEST_F(SecurityFamily, PairingWithAPinStoresTheKeyItReportsAndNeverTracesEither)
{
    // Created before Start() so that the captured text covers the whole run.
    LibraryTraces traces;
    Start();
    ASSERT_EQ(BTSEC_RegisterPairingHandler(&pairing), BT_STATUS_SUCCESS);
    // Pending means the outcome arrives later as events: first the PIN request, then, once SetPin
    // answers it, the completion and the confirmation.
    ASSERT_EQ(BTSEC_AuthenticateLink(0, &kKeyboard), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitFor(BTEVENT_PIN_REQ));
    EXPECT_EQ(Last(BTEVENT_PIN_REQ).handler, &pairing);

    const uint8_t pin[4] = {'8', '6', '4', '2'};
    ASSERT_EQ(BTSEC_SetPin(&kKeyboard, pin, 4, 0), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitFor(BTEVENT_AUTHENTICATE_CNF));
    // Read without a wait of its own: the test relies on the completion being recorded before the
    // confirmation it has just waited for.
    const SecSeen done = Last(BTEVENT_PAIRING_COMPLETE);
    EXPECT_EQ(done.type, BTEVENT_PAIRING_COMPLETE);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(Last(BTEVENT_AUTHENTICATE_CNF).error, 0);

    BtDeviceRecord stored;
    ASSERT_EQ(BTSEC_FindDeviceRecord(&kKeyboard, &stored), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(stored.at(BtDeviceRecord::kAddress), kKeyboard.addr, 6));
    EXPECT_EQ(done.data[4], stored.u8(BtDeviceRecord::kKeyType)); // key type in data byte 4
    // The 16 key bytes follow the key type, in data bytes 5 to 20.
    EXPECT_EQ(Bytes(done.data.begin() + 5, done.data.begin() + 21),
              Bytes(stored.at(BtDeviceRecord::kLinkKey), stored.at(BtDeviceRecord::kLinkKey) + 16));
    // a PIN not given as save-trusted pairs without trust
    EXPECT_EQ(stored.u32(BtDeviceRecord::kTrusted), 0u);
    // The only record is at index 0 and must match the looked-up one byte for byte.
    BtDeviceRecord first;
    ASSERT_EQ(BTSEC_EnumDeviceRecords(0, &first), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(first.raw, stored.raw, sizeof first.raw));

    // paired again with the save-trusted type: the device is kept as trusted
    ASSERT_EQ(BTSEC_DeleteDeviceRecord(&kKeyboard), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTSEC_AuthenticateLink(0, &kKeyboard), BT_STATUS_PENDING);
    // The list still holds the first pairing's events, so the second round waits for two of each.
    ASSERT_TRUE(WaitFor(BTEVENT_PIN_REQ, 2));
    ASSERT_EQ(BTSEC_SetPin(&kKeyboard, pin, 4, SEC_PIN_SAVE_TRUSTED), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitFor(BTEVENT_AUTHENTICATE_CNF, 2));
    ASSERT_EQ(BTSEC_FindDeviceRecord(&kKeyboard, &stored), BT_STATUS_SUCCESS);
    EXPECT_EQ(stored.u32(BtDeviceRecord::kTrusted), 1u);

    const std::string log = traces.Text();
    // Proves that the call was traced at all; with an empty log the two searches below would pass
    // for nothing.
    EXPECT_NE(log.find("BTSEC_SetPin <== "), std::string::npos);
    EXPECT_EQ(log.find("8642"), std::string::npos);
    char keyStart[8];
    // Record bytes 12 and 13 as four lower-case hex digits: 0x0A and 0xB3 would give "0ab3".
    std::snprintf(keyStart, sizeof keyStart, "%02x%02x", stored.raw[12], stored.raw[13]);
    EXPECT_EQ(log.find(keyStart), std::string::npos);
}

TEST_F(SecurityFamily, ARefusedPairingEndsWithAnErrorAndNoRecord)
{
    Start();
    ASSERT_EQ(BTSEC_RegisterPairingHandler(&pairing), BT_STATUS_SUCCESS);
    // The first case fails because no PIN is given, the second although one is, and each has its
    // own error code.
    const struct {
        const char* name;
        const _BD_ADDR* device;
        bool withPin;
        BtErrorCode want;
    } kCases[] = {
        {"the user gives no PIN", &kKeyboard, false, 5},
        {"the device does not allow pairing", &kLocked, true, 24},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        {
            // Clearing between cases lets the waits below use a count of one and keeps Last() from
            // returning the previous case's events.
            std::lock_guard<std::mutex> guard(g_lock);
            g_seen.clear();
        }
        ASSERT_EQ(BTSEC_AuthenticateLink(0, c.device), BT_STATUS_PENDING);
        ASSERT_TRUE(WaitFor(BTEVENT_PIN_REQ));
        const uint8_t pin[4] = {'8', '6', '4', '2'};
        // Giving no PIN is itself a request, so it too returns pending and the failure arrives as
        // an event.
        ASSERT_EQ(BTSEC_SetPin(c.device, c.withPin ? pin : nullptr, c.withPin ? 4 : 0, 0), BT_STATUS_PENDING);
        ASSERT_TRUE(WaitFor(BTEVENT_AUTHENTICATE_CNF));
        EXPECT_EQ(Last(BTEVENT_PAIRING_COMPLETE).error, c.want);
        BtDeviceRecord none;
        EXPECT_EQ(BTSEC_FindDeviceRecord(c.device, &none), BT_STATUS_NOT_FOUND);
    }
}

TEST_F(SecurityFamily, EventsReachOnlyAHandlerWithACallbackWithTheirFixUps)
{
    Start();
    _BtHandler noCallback{};
    const stacksim::DeviceState* keyboard = nullptr;
    // The pointer is used after Act returns, by the event builder and the final checks, so the
    // device must stay in the simulated world.
    Act([&](stacksim::StackWorld& w) { keyboard = w.FindDevice(kKeyboard.addr); });
    // Writes the numeric value and mode into every event, whatever its type, so the checks can see
    // where each lands in the data.
    auto event = [&](BtEventType type, uint32_t handler) {
        BtCoreEventRecord r = stacksim::SecurityEvent(type, 0, handler, keyboard);
        uint8_t* p = r.at(BtCoreEventRecord::kPayload);
        bytes::WriteLE32(p + SECEV_NUMERIC, 0x000F4240);
        p[SECEV_SP_MODE] = 3;
        return r;
    };
    // A zero cookie and a handler without a callback must both drop the event. Nothing arrives
    // that could be waited for, so the injection has to settle before the list is checked.
    InjectAndSettle(event(BTEVENT_PIN_REQ, 0));
    InjectAndSettle(event(BTEVENT_PIN_REQ, cookies::ToCookie(&noCallback)));
    EXPECT_TRUE(Seen().empty());

    // Sent to the authorize handler on purpose: the cookie in the event picks the receiver, not
    // the event type.
    InjectAndSettle(event(BTEVENT_PASSKEY_NOTIFY, cookies::ToCookie(&authorize)));
    InjectAndSettle(event(BTEVENT_USER_CONFIRM_REQ, cookies::ToCookie(&pairing)));
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].handler, &authorize);
    EXPECT_EQ(bytes::ReadLE32(seen[0].data.data()), keyboard->handle); // data word 0: the device
    EXPECT_EQ(bytes::ReadLE32(seen[0].data.data() + 4), 0x000F4240u);  // the numeric value
    // The mode byte comes after the two words, at 0 to 3 and 4 to 7.
    EXPECT_EQ(seen[0].data[8], 3);
    EXPECT_EQ(seen[1].handler, &pairing);
    EXPECT_EQ(seen[1].data[8], 3);
}

} // namespace sec_family_test
