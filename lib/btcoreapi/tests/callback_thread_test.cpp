/*
 * Injects event records into the simulated stack and checks what the library's callback thread
 * passes on to registered callbacks. RFCOMM events go to RecordRfEvent, which leaves its findings
 * in the globals below; stack events go to a StackRecorder, whose nodes stand for separate
 * registrations. Each test calls Start before it registers or injects, and reads the results only
 * after InjectAndSettle has returned.
 */
#include "support/sim_binding.h"

#include "cookie_table.h"

#include <cstring>

namespace {

using testsupport::StackRecorder;
using testsupport::StackTest;

class CallbackThreadTest : public StackTest {};

// What the RFCOMM callback saw: a copy of the whole record and where its payload was.
BtCoreEventRecord seenRecord;
// Points into the library's own record, so the tests use it for address arithmetic and read the
// contents from seenRecord.
uint8_t* seenPayload;
// Runs on across tests and is never reset, so a test compares it with the value it had before.
int rfCalls;

// Stepping back by kPayload finds the start of the record, so the copy can be checked with record
// offsets. The copy is made during the call, while the record is there to read.
void RecordRfEvent(uint8_t* payload)
{
    seenPayload = payload;
    std::memcpy(seenRecord.raw, payload - BtCoreEventRecord::kPayload, sizeof seenRecord.raw);
    ++rfCalls;
}

// Builds an RFCOMM event whose bytes show where they came from. From RF_EXTRA on, each byte is its
// offset times 7, cut to 8 bits, so neighbours differ and a shifted copy is noticed. The area from
// RF_DATA up to RF_CALLBACK holds 0xEE, which marks bytes nobody has moved.
BtCoreEventRecord RfEvent(uint8_t code)
{
    BtCoreEventRecord r = stacksim::ClassEvent(BTEVCLASS_RFCOMM);
    r.setU8(RF_EVENT_CODE, code);
    r.setU16(RF_STATUS, 7);
    // The record field has 32 bits, so the function travels as a cookie instead of a pointer.
    r.setU32(RF_CALLBACK, cookies::FunctionCookie(&RecordRfEvent));
    for (size_t i = RF_EXTRA; i < r.size(); ++i)
        r.setU8(i, uint8_t(i * 7));
    for (size_t i = RF_DATA; i < RF_CALLBACK; ++i)
        r.setU8(i, 0xEE);
    return r;
}

TEST_F(CallbackThreadTest, RfcommEventsMoveTheirExtraDataBeforeTheCallback)
{
    Start();
    const struct {
        const char* name;
        uint8_t code;
        uint16_t length;  // at record offset 12
        size_t movedTo;   // record offset of the moved bytes
        size_t movedSize; // how many came from offset 2064
    } kCases[] = {
        {"data, 10 bytes", 5, 10, 16, 10},
        {"modem status: two words", 8, 0, 16, 8},
        {"line status: two words", 9, 0, 16, 8},
        {"port settings: two words", 11, 0, 16, 8},
        {"credit: one 16-bit word", 12, 0, 16, 2},
        {"flow: one byte", 14, 0, 16, 1},
        {"code 4 moves nothing", 4, 0, 16, 0},
        {"code 71 moves nothing", 71, 0, 16, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        BtCoreEventRecord sent = RfEvent(c.code);
        // Only the data event takes its size from the length field; for the other codes the table
        // expects a fixed size.
        if (c.length)
            sent.setU16(RF_DATA_LENGTH, c.length);
        const int before = rfCalls;
        InjectAndSettle(sent);
        ASSERT_EQ(rfCalls, before + 1);
        EXPECT_EQ(0, std::memcmp(seenRecord.at(c.movedTo), sent.at(RF_EXTRA), c.movedSize));
        const size_t after = c.movedTo + c.movedSize;
        // For the 10-byte row this looks at offset 26, the first byte past the moved ones. The
        // limit keeps the check inside the 0xEE area, and rows that move nothing are checked below
        // instead.
        if (after < RF_CALLBACK && after > c.movedTo) {
            EXPECT_EQ(seenRecord.u8(after), 0xEE); // nothing beyond what the code moves
        }
        if (c.movedSize == 0) {
            EXPECT_EQ(seenRecord.u8(RF_DATA), 0xEE);
        }
    }
}

TEST_F(CallbackThreadTest, RfcommCode70PointsAtThreeAreasOfTheRecord)
{
    Start();
    InjectAndSettle(RfEvent(70));
    uint8_t* record = seenPayload - BtCoreEventRecord::kPayload;
    // The cookies must lead into the record the callback was given, so the addresses are compared
    // with that record and not with the copy in seenRecord. The three areas start 200 bytes apart.
    EXPECT_EQ(cookies::FromCookie(seenRecord.u32(20)).get(), record + 2064);
    EXPECT_EQ(cookies::FromCookie(seenRecord.u32(24)).get(), record + 2264);
    EXPECT_EQ(cookies::FromCookie(seenRecord.u32(28)).get(), record + 2464);
}

TEST_F(CallbackThreadTest, StackEventsReachCallbacksByTheMaskOfTheirCode)
{
    StackRecorder recorder;
    Start();
    // node 0: every bit but presence; node 1: inquiry results only; node 2: no mask;
    // node 3: presence only
    const uint32_t kMasks[] = {0xBFFFFFFF, 0x1, 0, BTME_MASK_PRESENCE};
    // Registered from 3 down to 0 because the newest registration is called first; the node lists
    // below therefore read in ascending order.
    for (int node = 3; node >= 0; --node) {
        WbtmeRegistration* registration;
        ASSERT_EQ(WBTME_RegisterCallback(StackRecorder::CallbackOf(node), &registration), BT_STATUS_SUCCESS);
        ASSERT_EQ(WBTME_SetEventMask(registration, kMasks[node]), BT_STATUS_SUCCESS);
    }
    // Codes 37 and 40 reach even node 2, whose mask is 0, so they pass whatever the mask. Code 41
    // needs the presence bit and reaches node 3 alone. The codes in the last row with empty lists
    // reach nobody, not even node 0 with nearly every bit set.
    const struct {
        uint8_t code;
        std::vector<int> nodes;
    } kCases[] = {
        {1, {0, 1}}, {2, {0}},     {3, {0}},       {4, {0}},  {6, {0}},  {7, {0}},  {11, {0}},
        {35, {0}},   {36, {0}},    {37, {0, 1, 2, 3}}, {39, {0}}, {40, {0, 1, 2, 3}}, {41, {3}},
        {5, {}},     {8, {}},      {38, {}},       {42, {}},  {0, {}},   {255, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(int(c.code));
        recorder.Clear();
        // The parameter differs for each code, 0x1025 for code 37, so an event left over from an
        // earlier row would not match.
        InjectAndSettle(stacksim::StackEvent(c.code, 0, 0x1000u + c.code));
        std::vector<int> nodes;
        for (const auto& e : recorder.Events()) {
            nodes.push_back(e.node);
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.param, 0x1000u + c.code);
        }
        EXPECT_EQ(nodes, c.nodes);
    }
}

TEST_F(CallbackThreadTest, ClassesWithoutProcessorAreReadAndDropped)
{
    StackRecorder recorder;
    testsupport::MeRecorder me;
    Start();
    _BtHandler& handler = handlers[0];
    ASSERT_EQ(BTME_RegisterGlobalHandler(&handler), BT_STATUS_SUCCESS);
    WbtmeRegistration* registration;
    ASSERT_EQ(WBTME_RegisterCallback(StackRecorder::CallbackOf(0), &registration), BT_STATUS_SUCCESS);
    const int rfBefore = rfCalls;
    for (uint8_t eventClass : {1, 10, 11, 200, 255}) {
        SCOPED_TRACE(int(eventClass));
        // the payload would make sense to every processor, were it dispatched
        BtCoreEventRecord r = RfEvent(37);
        r.setU8(BtCoreEventRecord::kClass, eventClass);
        r.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, cookies::ToCookie(&handler));
        InjectAndSettle(r);
    }
    // Checked once after the loop: a single delivery from any of the five classes would show in
    // one of these three.
    EXPECT_EQ(rfCalls, rfBefore);
    EXPECT_TRUE(recorder.Events().empty());
    EXPECT_TRUE(me.Events().empty());
}

} // namespace
