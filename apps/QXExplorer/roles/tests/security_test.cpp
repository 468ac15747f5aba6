/*
 * Drives the security role against the simulated stack and checks the outcome in three places: the
 * messages the recorder took, the device records the role keeps, and the requests the simulator
 * logged. An event reaches the role either from a pairing run through the simulator or as a
 * BtEvent that a case builds and hands to the static callback. The fixture holds the role by
 * reference and does not build it, so cases that loop delete old records, clear the request log
 * and count messages before each round, or an earlier round could satisfy a later check.
 */
#include "role_fixture.h"

#include "roles/security.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace rolestest;

class Security : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no case runs against
        // a role that did not initialise.
        ASSERT_TRUE(security.QXSEC_Initialize(kOwner));
    }
    // An event of the headset as the security handler receives it.
    BtEvent HeadsetEvent(BtEventType type, BtErrorCode error)
    {
        BtEvent event{};
        event.eType = type;
        event.errCode = error;
        uint32_t handle = 0;
        // The handle is copied out by reference and read on the next line, so this relies on Act
        // having run the lambda by the time it returns.
        Act([&](stacksim::StackWorld& w) { handle = w.AddDevice(Addr(0x02).addr).handle; });
        // The handle fills the first four bytes of data. Cases that need a number or a mode write
        // them afterwards at their BTEVDATA_ offsets, and the remaining bytes stay zero.
        std::memcpy(event.data, &handle, sizeof handle);
        return event;
    }
    // The last authorisation answer sent to the stack (an empty request when none was).
    BtCoreRequest LastAuthorisationAnswer()
    {
        BtCoreRequest answer;
        answer.clear();
        // The walk goes through the whole log and a later match replaces an earlier one. Callers
        // clear the log before they raise the event, then check the opcode, which tells a real
        // answer from the empty request returned when nothing matched.
        for (const auto& logged : sim.Requests())
            if (logged.request.opcode() == SEC_AUTHORIZE_SERVICE)
                answer = logged.request;
        return answer;
    }
    BtDeviceRecord Stored(const _BD_ADDR& address)
    {
        BtDeviceRecord record;
        record.clear();
        // A failed lookup is recorded but does not stop the test, since a function that returns a
        // value cannot use the fatal ASSERT form.
        EXPECT_TRUE(security.QXSEC_FindDeviceRecord(address, &record));
        return record;
    }
    CQXSecurity& security = TheSecurity();
};

// A pairing after which the stack stores no record: the role stores the key and type the
// event carries and trusts the device, whether the bonding started here or the remote device
// asked and the user answered with the PIN.
TEST_F(Security, PairingWithoutAStoredRecordKeepsTheEventsKey)
{
    const _BD_ADDR headset = Addr(0x02);
    // the key the stack gives this headset, from a pairing that stores a record
    ASSERT_TRUE(security.QXSEC_AuthenticateLink(0, headset));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PIN_REQUEST));
    ASSERT_TRUE(security.QXSEC_PinResponse(headset, L"0000", 0));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PAIRING_COMPLETE));
    const BtDeviceRecord reference = Stored(headset);
    // If the reference key began with zero, a record whose key was left cleared would be harder to
    // tell from a stored one in the comparison below.
    ASSERT_NE(reference.u8(BtDeviceRecord::kLinkKey), 0);
    // The switch comes after the reference pairing, so the reference key is the one the stack
    // stored itself.
    Act([&](stacksim::StackWorld&) { families.security->PairWithoutRecord(headset); });

    for (bool startedHere : {false, true}) {
        SCOPED_TRACE(startedHere);
        // Removes the record of the reference pairing or of the previous pass. Without this the
        // lookup could return the old key and the comparison would pass with nothing newly stored.
        security.QXSEC_DeleteDeviceRecord(&headset);
        // The recorder keeps messages from earlier rounds, so the waits below are for one more
        // than the count taken here. With one request left by the reference pairing, the first
        // pass waits for the second.
        const size_t requests = recorder.Named(regmsg::Id::WM_SEC_PIN_REQUEST).size();
        const size_t completions = recorder.Named(regmsg::Id::WM_SEC_PAIRING_COMPLETE).size();
        if (startedHere) {
            // The mark is set before the bonding starts, so it is in place when the completion
            // arrives. The other branch sets no mark, and there the PIN answer is what earns the
            // trust.
            security.AddTrustPending(headset);
            ASSERT_TRUE(security.QXSEC_AuthenticateLink(0, headset));
        } else {
            Act([&](stacksim::StackWorld& w) { families.security->RemoteRequestsPairing(w, headset); });
        }
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PIN_REQUEST, requests + 1));
        ASSERT_TRUE(security.QXSEC_PinResponse(headset, L"0000", 0));
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PAIRING_COMPLETE, completions + 1));
        const BtDeviceRecord record = Stored(headset);
        EXPECT_EQ(std::memcmp(record.at(BtDeviceRecord::kLinkKey), reference.at(BtDeviceRecord::kLinkKey),
                              BtDeviceRecord::kLinkKeySize),
                  0);
        EXPECT_EQ(record.u8(BtDeviceRecord::kKeyType), reference.u8(BtDeviceRecord::kKeyType));
        EXPECT_EQ(record.u8(BtDeviceRecord::kTrusted), 1);
        EXPECT_TRUE(security.QXSEC_IsDeviceTrusted(headset));
        security.RemoveTrustPending(headset);
    }
    // Index 0 is the completion of the reference pairing. The cast yields null unless the payload
    // was posted as an address, and 0x02 is the byte that Addr puts first.
    auto* address =
        dynamic_cast<qxroles::Posted<_BD_ADDR>*>(recorder.Named(regmsg::Id::WM_SEC_PAIRING_COMPLETE)[0].posted.get());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->value.addr[0], 0x02);
}

// A "just works" bond that the remote device starts asks the user nothing: it is stored
// untrusted, and the device's service request is not granted with trust. A bond the user took
// part in (a PIN entered, a number shown, a bonding started here) is trusted and served.
TEST_F(Security, OnlyABondTheUserTookPartInIsTrusted)
{
    // The kind chooses how the simulated device pairs, and startedHere chooses which side begins.
    // The trusted value is checked twice: against the stored record's flag and against the grant
    // given to the service request.
    enum Kind { JUST_WORKS, PIN, NUMBER };
    const struct {
        const char* name;
        Kind kind;
        bool startedHere;
        uint8_t trusted;
    } kRows[] = {
        {"just works, started by the remote device", JUST_WORKS, false, 0},
        {"just works, started here", JUST_WORKS, true, 1},
        {"a PIN entered for the remote device", PIN, false, 1},
        {"a number shown for the remote device", NUMBER, false, 1},
    };
    uint8_t last = 0x20;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // A new address for each row, 0x20 to 0x23, keeps one row's record and pairing mode away
        // from the next.
        const _BD_ADDR device = Addr(last++);
        uint32_t handle = 0;
        Act([&](stacksim::StackWorld& w) {
            stacksim::DeviceState& added = w.AddDevice(device.addr);
            added.info.pin = "0000";
            handle = added.handle;
            // the role stores the record
            families.security->PairWithoutRecord(device);
            if (row.kind == JUST_WORKS)
                families.security->UseJustWorks(device);
            else if (row.kind == NUMBER)
                families.security->UseSimplePairing(device, 314159);
        });
        // The count doubles as the index of this row's completion: with two already recorded, the
        // row waits for three and reads element 2.
        const size_t completions = recorder.Named(regmsg::Id::WM_SEC_PAIRING_COMPLETE).size();
        const size_t pins = recorder.Named(regmsg::Id::WM_SEC_PIN_REQUEST).size();
        const size_t numbers = recorder.Named(regmsg::Id::WM_SEC_CONFIRM_NUMERIC_MSG).size();
        if (row.startedHere) {
            security.AddTrustPending(device);
            ASSERT_TRUE(security.QXSEC_AuthenticateLink(0, device));
        } else {
            Act([&](stacksim::StackWorld& w) { families.security->RemoteRequestsPairing(w, device); });
        }
        if (row.kind == PIN) {
            ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PIN_REQUEST, pins + 1));
            ASSERT_TRUE(security.QXSEC_PinResponse(device, L"0000", 0));
        } else if (row.kind == NUMBER) {
            // the number to compare, as the stack reports it (the simulator's own confirmation
            // request is of type 60, which the role leaves alone)
            BtEvent compare{};
            // The event is laid out by hand: the handle first, then the number and the mode at
            // their own offsets. It goes straight into the role's callback, which must post the
            // number before the test confirms it.
            compare.eType = BtEventType(61);
            std::memcpy(compare.data, &handle, sizeof handle);
            const uint32_t value = 314159;
            std::memcpy(compare.data + BTEVDATA_NUMERIC, &value, sizeof value);
            compare.data[BTEVDATA_SP_MODE] = 2;
            CQXSecurity::QXClientCallback(&compare);
            ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_CONFIRM_NUMERIC_MSG, numbers + 1));
            // The confirmation goes to the library and not through the role. A pending status is
            // the expected reply, and the result of the pairing comes later as the completion
            // message.
            ASSERT_EQ(BTSEC_UserConfirm(&device, 1, 0), BT_STATUS_PENDING);
        }
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PAIRING_COMPLETE, completions + 1));
        EXPECT_EQ(recorder.Named(regmsg::Id::WM_SEC_PAIRING_COMPLETE)[completions].wParam, 0u);
        // Checked once the completion is in, so a prompt raised during the pairing would already
        // have changed these counts.
        if (row.kind == JUST_WORKS) {
            EXPECT_EQ(recorder.Named(regmsg::Id::WM_SEC_PIN_REQUEST).size(), pins);
            EXPECT_EQ(recorder.Named(regmsg::Id::WM_SEC_CONFIRM_NUMERIC_MSG).size(), numbers);
        }
        const BtDeviceRecord record = Stored(device);
        EXPECT_EQ(record.u8(BtDeviceRecord::kTrusted), row.trusted);
        const uint8_t* key = record.at(BtDeviceRecord::kLinkKey);
        EXPECT_TRUE(std::any_of(key, key + BtDeviceRecord::kLinkKeySize, [](uint8_t b) { return b != 0; }))
            << "the event's key is kept either way";

        // the device's first service request
        sim.ClearRequests();
        BtEvent request{};
        request.eType = BtEventType(BTEVENT_AUTHORIZATION_REQ);
        std::memcpy(request.data, &handle, sizeof handle);
        CQXSecurity::QXClientCallback(&request);
        const BtCoreRequest answer = LastAuthorisationAnswer();
        ASSERT_EQ(answer.opcode(), uint32_t(SEC_AUTHORIZE_SERVICE));
        EXPECT_EQ(answer.u32(SECREQ_GRANT), row.trusted);
        security.RemoveTrustPending(device);
    }
}

// Records are written by hand here instead of coming from a pairing, so the stored flag is the one
// thing that varies between the two rows with a record. Grant and trust must move together: 0 and
// 0 without a record or with flag 0, 1 and 1 with flag 1.
TEST_F(Security, AuthorisationIsGrantedWithTrustOnlyToATrustedRecord)
{
    const _BD_ADDR headset = Addr(0x02);
    struct Row {
        const char* name;
        int record;  // -1 none, else its trusted flag
        uint32_t grant;
    };
    const Row rows[] = {{"no record", -1, 0}, {"untrusted record", 0, 0}, {"trusted record", 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        security.QXSEC_DeleteDeviceRecord(&headset);
        if (row.record >= 0) {
            // Just the address and the trusted flag are filled in. The decision must therefore
            // come out right for a record that holds no key.
            BtDeviceRecord record;
            record.clear();
            std::memcpy(record.at(BtDeviceRecord::kAddress), headset.addr, 6);
            record.setU8(BtDeviceRecord::kTrusted, uint8_t(row.record));
            ASSERT_TRUE(security.QXSEC_AddDeviceRecord(record));
        }
        sim.ClearRequests();
        BtEvent request = HeadsetEvent(BtEventType(BTEVENT_AUTHORIZATION_REQ), 0);
        CQXSecurity::QXClientCallback(&request);
        const BtCoreRequest answer = LastAuthorisationAnswer();
        ASSERT_EQ(answer.opcode(), uint32_t(SEC_AUTHORIZE_SERVICE));
        EXPECT_EQ(answer.u32(SECREQ_GRANT), row.grant);
        EXPECT_EQ(answer.u32(SECREQ_TRUST), row.grant);
    }
    EXPECT_TRUE(recorder.Messages().empty()) << "the main frame is not asked";
}

// Both events have type 61 and differ in their error code. One message in total, carrying 123456,
// shows that it came from the second event and that the one with error 5 was dropped.
TEST_F(Security, NumericRequestsOnlyWithoutError)
{
    BtEvent failed = HeadsetEvent(BtEventType(61), 5);
    CQXSecurity::QXClientCallback(&failed);
    BtEvent confirm = HeadsetEvent(BtEventType(61), 0);
    const uint32_t value = 123456;
    std::memcpy(confirm.data + BTEVDATA_NUMERIC, &value, sizeof value);
    confirm.data[BTEVDATA_SP_MODE] = 2;
    CQXSecurity::QXClientCallback(&confirm);
    const auto posted = recorder.Messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, regmsg::Id::WM_SEC_CONFIRM_NUMERIC_MSG);
    EXPECT_EQ(posted[0].wParam, 61u);
    auto* request = dynamic_cast<qxroles::Posted<_BtNumericReq>*>(posted[0].posted.get());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->value.numericValue, value);
    EXPECT_EQ(request->value.needsConfirmation, 1u);
}

TEST_F(Security, PinPairingWithTheHeadsetAndAnEmptyPinRefused)
{
    testsupport::LibraryTraces traces(APPDEBUG_NARROW | APPDEBUG_NARROW_ALT);
    const _BD_ADDR headset = Addr(0x02);
    Act([&](stacksim::StackWorld& w) { w.AddDevice(headset.addr).info.pin = "7391"; });
    struct Row {
        const wchar_t* pin;
        bool paired;
    };
    const Row rows[] = {{L"", false}, {L"7391", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.paired);
        // Counts completions but also serves for the PIN requests, because each pass produces one
        // of both. In the second pass it is 1, so the test waits for the second request and then
        // the second completion.
        const size_t before = recorder.Named(regmsg::Id::WM_SEC_PAIRING_COMPLETE).size();
        ASSERT_TRUE(security.QXSEC_AuthenticateLink(0, headset));
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PIN_REQUEST, before + 1));
        // True is expected in both rows: it says that the answer was taken, while the outcome of
        // the pairing is read from the completion's wParam.
        EXPECT_TRUE(security.QXSEC_PinResponse(headset, row.pin, 0));
        ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SEC_PAIRING_COMPLETE, before + 1));
        EXPECT_EQ(recorder.Named(regmsg::Id::WM_SEC_PAIRING_COMPLETE)[before].wParam == 0, row.paired);
    }
    const std::string text = traces.Text();
    // Finding the function's name first proves that the trace was captured. Otherwise the check
    // that the PIN is absent would also pass on an empty text.
    EXPECT_NE(text.find("CQXSecurity::QXSEC_PinResponse"), std::string::npos);
    EXPECT_EQ(text.find("7391"), std::string::npos) << "no PIN in the trace";
}

TEST_F(Security, AFailedPostFreesThePinRequestsAddress)
{
    // Compared with the count before the event and not with zero, so payloads already pending
    // elsewhere do not matter.
    const size_t before = qxroles::PendingPostedPayloads();
    recorder.failPosts = true;
    BtEvent pin = HeadsetEvent(BtEventType(BTEVENT_PIN_REQ), 0);
    CQXSecurity::QXClientCallback(&pin);
    EXPECT_EQ(qxroles::PendingPostedPayloads(), before);
}

TEST(PinSetting, FourDecimalDigitsElseTheDefault)
{
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"0000", L"0000"}, {L"1234", L"1234"}, {L"", L"5182"}, {L"12345", L"5182"}, {L"12a4", L"5182"}};
    for (const auto& row : rows)
        EXPECT_EQ(qxroles::ValidPin(row.first), row.second);
}

} // namespace
