/*
 * Exercises a simulated Bluetooth stack through its public calls, with GoogleTest checking
 * replies, queued events and the simulated world's state. A test parses a text scenario of remote
 * devices, builds a Simulator on it, and usually drives it through Client, which sends numbered
 * requests and drains the events they raise. Requests and events are fixed-size raw records, so
 * tests read and write fields by byte offset. State that no request exposes is inspected or
 * changed inside Act, which hands the callback the StackWorld. Registrations must come before the
 * action under test, since events go to the handlers and openers registered by then.
 */
#include "bt_ddb_layout.h"
#include "bt_me_layout.h"
#include "stack_sim/device_record.h"
#include "bt_hf_layout.h"
#include "bt_hfg_layout.h"
#include "bt_pmgr_layout.h"
#include "stack_sim/audio_channels.h"
#include "stack_sim/event_records.h"
#include "stack_sim/profile_families.h"
#include "stack_sim/simulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <future>

namespace {

using namespace stacksim;

// Parses three devices, not two: the name counts those an inquiry can find, Phone and Silent.
// Silent is discoverable but ignores pages, so it gives the failure path for names and links;
// Hidden must never show up in inquiry results, which is what the event counts in the tests rely
// on. A parse failure is only an EXPECT, as a function returning a value cannot use ASSERT.
Scenario TwoDevices()
{
    Scenario s;
    std::string error;
    EXPECT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:A1\nname = Phone\nclass = 0x5A020C\n"
                              "services = 0x1105 0x111F\n"
                              "[device]\naddress = 00:00:00:00:00:A2\nname = Silent\nanswers-pages = no\n"
                              "[device]\naddress = 00:00:00:00:00:A3\nname = Hidden\ndiscoverable = no\n",
                              s, error))
        << error;
    return s;
}

// Address bytes are stored lowest first, so the scenario text 00:00:00:00:00:A1 becomes A1 at
// index 0 followed by five zeros. These constants must match the addresses in TwoDevices.
const _BD_ADDR kPhone = {{0xA1, 0, 0, 0, 0, 0}};
const _BD_ADDR kSilent = {{0xA2, 0, 0, 0, 0, 0}};

// One opener, used synchronously: requests answer at once, events are taken as they queue.
struct Client {
    explicit Client(Simulator& s) : sim(s), id(s.Open()) {}

    // Builds a zeroed request, stores the opcode, lets fill add the arguments, and returns the
    // reply as a record. The reply callback writes to this function's locals, so it must run
    // before Submit returns; a test that withholds replies has to call Submit itself. A size
    // pointer receives the length actually delivered.
    BtCoreRequest Request(uint32_t opcode, std::function<void(BtCoreRequest&)> fill = nullptr, size_t* size = nullptr)
    {
        BtCoreRequest r;
        r.clear();
        r.setU32(BtCoreRequest::kOpcode, opcode);
        if (fill)
            fill(r);
        // The reply starts zeroed and at most its own size is copied in, so a shortened or empty
        // answer reads as zeros beyond the delivered bytes. The status of an empty reply is
        // therefore 0, and the size has to be checked to notice the failure.
        BtCoreRequest reply;
        reply.clear();
        size_t got = 0;
        sim.Submit(id, r, [&](const uint8_t* data, size_t n) {
            got = n;
            if (n)
                std::memcpy(reply.raw, data, std::min(n, sizeof reply.raw));
        });
        if (size)
            *size = got;
        return reply;
    }

    // Drains the queue by issuing one read after another. A queued event is delivered inside
    // ReadEvent, which sets more and keeps the loop going; the first read that finds nothing stays
    // pending and ends it. Events raised later from another thread would be missed, so this suits
    // follow-ups that run before Submit returns.
    std::vector<BtCoreEventRecord> Events()
    {
        std::vector<BtCoreEventRecord> out;
        for (bool more = true; more;) {
            more = false;
            sim.ReadEvent(id, [&](const uint8_t* data, size_t n) {
                // Any other length, including the empty completion of a failed or cancelled read,
                // is no event, so more stays false and the loop ends.
                if (n != sizeof(BtCoreEventRecord))
                    return;
                BtCoreEventRecord r;
                std::memcpy(r.raw, data, n);
                out.push_back(r);
                more = true;
            });
            // The pending read's callback refers to locals of this function, so it must be
            // withdrawn before returning; otherwise the next injected event would write to a dead
            // stack frame.
            if (!more)
                sim.Stop(id); // takes back the read left pending
        }
        return out;
    }

    Simulator& sim;
    uint32_t id;
};

// Management-entity fields are offsets within the payload, so kPayload is added to reach them in
// the whole record.
uint8_t MeType(const BtCoreEventRecord& r) { return r.u8(BtCoreEventRecord::kPayload + ME_TYPE); }

// Registers two handlers on one opener and one on another, then starts a single inquiry. The
// fan-out is per handler: two discoverable devices plus the completion make three events, so the
// first opener queues 3 x 2 = 6 and the second 3 x 1 = 3, although the second never asked for an
// inquiry.
TEST(Simulator, InquiryReportsDiscoverableDevicesToEveryHandlerOfEveryOpener)
{
    Simulator sim(TwoDevices());
    Client a(sim), b(sim);
    a.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 0x11); });
    a.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 0x12); });
    b.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 0x21); });
    EXPECT_EQ(a.Request(0x10004, [](BtCoreRequest& r) { r.setU32(8, 0x9E8B33); }).status(), BT_STATUS_PENDING);

    auto events = a.Events();
    // Copies of one event are adjacent, in the order the handlers registered: indexes 0 and 1 are
    // the first device for 0x11 and 0x12, 2 and 3 the second device, 4 and 5 the completion.
    ASSERT_EQ(events.size(), 6u); // two results and the completion, for each of two handlers
    EXPECT_EQ(MeType(events[0]), BTEVENT_INQUIRY_RESULT);
    EXPECT_EQ(events[0].u32(BtCoreEventRecord::kPayload + ME_HANDLER), 0x11u);
    EXPECT_EQ(events[1].u32(BtCoreEventRecord::kPayload + ME_HANDLER), 0x12u);
    const uint8_t* result = events[0].at(BtCoreEventRecord::kPayload + ME_INQUIRY_RESULT);
    EXPECT_EQ(0, std::memcmp(result + INQ_ADDRESS, kPhone.addr, 6));
    EXPECT_EQ(bytes::ReadLE32(result + INQ_CLASS_OF_DEVICE), 0x5A020Cu);
    EXPECT_EQ(MeType(events[4]), BTEVENT_INQUIRY_COMPLETE);

    auto other = b.Events();
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[0].u32(BtCoreEventRecord::kPayload + ME_HANDLER), 0x21u);
}

// A stack answers the start of an inquiry at once and raises what it finds afterwards, in
// process before Submit returns, in the service on the timer thread; a record scripted after
// the reply still comes after the completion.
TEST(Simulator, InquiryAnswersBeforeRaisingItsResults)
{
    for (bool onTimer : {false, true}) {
        SCOPED_TRACE(onTimer ? "on the timer thread" : "before Submit returns");
        Simulator sim(TwoDevices());
        sim.RunFollowUpsOnTimer(onTimer);
        Client c(sim);
        c.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 0x11); });
        BtCoreEventRecord scripted;
        scripted.clear();
        scripted.setU8(BtCoreEventRecord::kPayload + ME_TYPE, BTEVENT_HCI_FATAL_ERROR);
        // The record is scripted before the request is sent, so it is already tied to this opcode
        // when the inquiry runs.
        sim.ScriptAfter(0x10004, scripted);

        BtCoreRequest inquiry;
        inquiry.clear();
        inquiry.setU32(BtCoreRequest::kOpcode, 0x10004);
        // 99 is a value the queue cannot have here, so the later check for 0 also proves that the
        // reply callback ran and looked.
        size_t queuedAtReply = 99;
        uint16_t status = 0;
        sim.Submit(c.id, inquiry, [&](const uint8_t* data, size_t n) {
            ASSERT_EQ(n, sizeof(BtCoreRequest));
            status = bytes::ReadLE16(data + BtCoreRequest::kStatus);
            // Looks at the opener's queue from within the reply callback, the only moment that
            // shows whether the results were raised before or after the answer. Act must therefore
            // be callable from inside a reply.
            sim.Act([&](StackWorld& world) { queuedAtReply = world.openers[c.id].events.size(); });
        });
        EXPECT_EQ(status, BT_STATUS_PENDING);
        EXPECT_EQ(queuedAtReply, 0u);

        std::vector<uint8_t> types;
        // Four events are due: two results, the completion and the scripted record. Each is
        // awaited through its own promise, because in the timer case the callback comes from
        // another thread and a drain like Client::Events would give up too early. A delivery of
        // the wrong size counts as type 0 and fails the comparison.
        while (types.size() < 4) {
            std::promise<uint8_t> next;
            std::future<uint8_t> got = next.get_future();
            sim.ReadEvent(c.id, [&next](const uint8_t* data, size_t n) {
                next.set_value(n == sizeof(BtCoreEventRecord) ? data[BtCoreEventRecord::kPayload + ME_TYPE] : 0);
            });
            // the deadline is reached only by a fault
            ASSERT_EQ(got.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            types.push_back(got.get());
        }
        EXPECT_EQ(types, (std::vector<uint8_t>{BTEVENT_INQUIRY_RESULT, BTEVENT_INQUIRY_RESULT,
                                               BTEVENT_INQUIRY_COMPLETE, BTEVENT_HCI_FATAL_ERROR}));
    }
}

// Switches the inquiry mode to 2 and feeds the extended response data of the first result back to
// the stack's own decoding requests, so the simulator's encoder and decoder are checked against
// each other.
TEST(Simulator, ExtendedInquiryCarriesNameAndServicesThatTheStackDecodes)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    c.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 1); });
    c.Request(0x10030, [](BtCoreRequest& r) { r.setU8(8, 2); });
    c.Request(0x10004);
    auto events = c.Events();
    ASSERT_FALSE(events.empty());
    // This points into events[0], so the events vector must stay alive and unchanged while the two
    // decoding requests below copy from it.
    const uint8_t* result = events[0].at(BtCoreEventRecord::kPayload + ME_INQUIRY_RESULT);
    EXPECT_EQ(result[INQ_MODE], 2);

    // The 240 data bytes start at offset 8 and end at 248, so the fields that follow begin there.
    // In the reply the decoded name replaces the data at 8 and its length, 5 for Phone, sits at
    // 248.
    BtCoreRequest name = c.Request(0x1002E, [&](BtCoreRequest& r) { std::memcpy(r.at(8), result + INQ_EIR, 240); });
    EXPECT_EQ(name.u8(248), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.at(8)), 5), "Phone");
    EXPECT_EQ(name.u32(252), 0u) << "a whole name";

    BtCoreRequest list = c.Request(0x1002F, [&](BtCoreRequest& r) {
        std::memcpy(r.at(8), result + INQ_EIR, 240);
        r.setU8(248, 1); // 16-bit service classes
    });
    // The count is in bytes, not in entries: two 16-bit classes take 4 bytes, at offsets 8 and 10,
    // in the order of the scenario's services line.
    EXPECT_EQ(list.u8(249), 4);
    EXPECT_EQ(list.u16(8), 0x1105);
    EXPECT_EQ(list.u16(10), 0x111F);
}

// Runs one name request for a device that answers, one that ignores pages and one the scenario
// lacks. The last two look alike to the caller: the request is still accepted as pending, and the
// failure arrives only in the event, as error 4 with an empty name.
TEST(Simulator, NameRequestEchoesTokenAndCallbackOrReportsPageTimeout)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    const struct {
        const char* name;
        _BD_ADDR address;
        uint8_t error;
        std::string text;
    } kCases[] = {
        {"answers", kPhone, 0, "Phone"},
        {"does not answer pages", kSilent, 4, ""},
        {"not in the world", {{9, 9, 9, 9, 9, 9}}, 4, ""},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(c.Request(0x10006, [&](BtCoreRequest& r) {
                       std::memcpy(r.at(8), k.address.addr, 6);
                       // Two distinct arbitrary values, so that a swap of callback and token in
                       // the event would be noticed. They must come back on failure as well, since
                       // the caller has nothing else to match the event to its request.
                       r.setU32(20, 0xCA11);
                       r.setU32(24, 0x70CE);
                   }).status(),
                  BT_STATUS_PENDING);
        auto events = c.Events();
        ASSERT_EQ(events.size(), 1u);
        const uint8_t* p = events[0].at(BtCoreEventRecord::kPayload);
        EXPECT_EQ(p[ME_TYPE], BTEVENT_NAME_RESULT);
        EXPECT_EQ(p[ME_ERROR], k.error);
        // The name is built from its length field rather than up to a terminator, so a failed
        // request must report length 0 to give the empty text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + ME_NAME), p[ME_NAME_LENGTH]), k.text);
        EXPECT_EQ(bytes::ReadLE32(p + ME_NAME_CALLBACK), 0xCA11u);
        EXPECT_EQ(bytes::ReadLE32(p + ME_NAME_TOKEN), 0x70CEu);
    }
}

TEST(Simulator, LinksComeUpGoDownAndReachTheNamedHandlerAndStackEventOpeners)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    // Signs this opener up for raw stack events, which is why each link change below yields two
    // records: the management-entity event first, then its stack-event copy.
    c.Request(0x60001);
    EXPECT_EQ(c.Request(0x10026, [](BtCoreRequest& r) {
                   r.setU32(8, 0x77);
                   std::memcpy(r.at(12), kPhone.addr, 6);
               }).status(),
              BT_STATUS_PENDING);
    auto up = c.Events();
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(MeType(up[0]), BTEVENT_LINK_CONNECT_CNF);
    EXPECT_EQ(up[0].u32(BtCoreEventRecord::kPayload + ME_HANDLER), 0x77u);
    // The handle comes with the connect event and is the key for the address lookup below, which
    // must give back the paged device.
    const uint32_t handle = up[0].u32(BtCoreEventRecord::kPayload + ME_DATA);
    // The stack event keeps its code at an offset of the record itself, so kPayload is not added
    // here, unlike for the management-entity fields.
    EXPECT_EQ(up[1].u8(STACK_EVENT_CODE), BTEVENT_LINK_CONNECT_CNF);
    EXPECT_EQ(c.Request(0x1002A).u8(8), 1);
    EXPECT_EQ(0, std::memcmp(c.Request(0x1001A, [&](BtCoreRequest& r) { r.setU32(8, handle); }).at(12),
                             kPhone.addr, 6));

    c.Request(0x10027, [](BtCoreRequest& r) {
        r.setU32(8, 0x77);
        std::memcpy(r.at(12), kPhone.addr, 6);
        // The reason byte follows the six address bytes at 12 to 17, and the disconnect event must
        // carry the same 19.
        r.setU8(18, 19);
    });
    auto down = c.Events();
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(MeType(down[0]), BTEVENT_LINK_DISCONNECT);
    EXPECT_EQ(down[0].u8(BtCoreEventRecord::kPayload + ME_DISCONNECT_REASON), 19);
    EXPECT_EQ(c.Request(0x1002A).u8(8), 0);

    c.Request(0x10026, [](BtCoreRequest& r) {
        r.setU32(8, 0x77);
        std::memcpy(r.at(12), kSilent.addr, 6);
    });
    auto failed = c.Events();
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0].u8(BtCoreEventRecord::kPayload + ME_ERROR), 4); // page time-out
}

// Sends HCI commands by two routes, the raw stack-event family and the management entity, and
// checks that both end in the same radio state and the same log, in the order sent.
TEST(Simulator, PassedThroughHciCommandsChangeTheRadioAndAreLogged)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    const std::string name = "Renamed PC";
    // through the raw stack-event family
    c.Request(0x60006, [&](BtCoreRequest& r) {
        r.setU16(WBREQ_HCI_OPCODE, HCI_WRITE_LOCAL_NAME);
        // The declared length covers the full name field, while only the text and its terminator
        // are copied; the rest stays zero from the cleared request. The log must keep all 248
        // bytes, not just the text.
        r.setU16(WBREQ_HCI_LENGTH, 248);
        std::memcpy(r.at(WBREQ_HCI_PARMS), name.c_str(), name.size() + 1);
    });
    c.Request(0x60007, [&](BtCoreRequest& r) {
        r.setU16(WBREQ_HCI_OPCODE, HCI_WRITE_CLASS_OF_DEVICE);
        r.setU16(WBREQ_HCI_LENGTH, 3);
        // The class of device travels lowest byte first, so 0C 01 1E must be stored as 0x1E010C.
        std::memcpy(r.at(WBREQ_HCI_PARMS), "\x0C\x01\x1E", 3);
    });
    // through a management-entity token
    c.Request(0x10025, [&](BtCoreRequest& r) {
        r.setU8(MEREQ_HCI_PARMS, 2);
        r.setU16(MEREQ_HCI_OPCODE, HCI_WRITE_SCAN_ENABLE);
        r.setU8(MEREQ_HCI_PARM_LENGTH, 1);
    });
    c.Request(0x10025, [&](BtCoreRequest& r) {
        r.setU8(MEREQ_HCI_PARMS, 1);
        r.setU16(MEREQ_HCI_OPCODE, 0xFCFE);
        r.setU8(MEREQ_HCI_PARM_LENGTH, 1);
    });
    // Checked before the read-back below, which is a further HCI command and would spoil the count
    // of four.
    sim.Act([&](StackWorld& w) {
        EXPECT_EQ(w.radio.info.name, name);
        EXPECT_EQ(w.radio.info.classOfDevice, 0x1E010Cu);
        EXPECT_EQ(w.radio.scanEnable, 2);
        ASSERT_EQ(w.radio.hciCommands.size(), 4u);
        EXPECT_EQ(w.radio.hciCommands[0].parameters.size(), 248u);
        EXPECT_EQ(w.radio.hciCommands[3].opcode, 0xFCFE); // a vendor command is only logged
        EXPECT_EQ(w.radio.hciCommands[3].parameters, std::vector<uint8_t>{1});
    });
    // the name reads back through Read Local Name
    c.Request(0x10025, [&](BtCoreRequest& r) { r.setU16(MEREQ_HCI_OPCODE, 0x0C14); });
    const auto events = c.Events();
    // Earlier commands may have queued events of their own, so the last one is taken. The returned
    // parameters open with a status byte, which is why the name starts at ME_DATA + 1.
    ASSERT_FALSE(events.empty());
    EXPECT_STREQ(reinterpret_cast<const char*>(events.back().at(BtCoreEventRecord::kPayload + ME_DATA + 1)),
                 name.c_str());
}

// Walks the device database from empty, through an explicit add, to an inquiry that fills it, then
// enumerates the entries up to the end.
TEST(Simulator, DeviceDatabaseKnowsAddedAndDiscoveredDevices)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    EXPECT_EQ(c.Request(0xA0001).status(), BT_STATUS_NOT_FOUND);
    BtCoreRequest added = c.Request(0xA0008, [](BtCoreRequest& r) { std::memcpy(r.at(8), kPhone.addr, 6); });
    EXPECT_EQ(added.status(), BT_STATUS_SUCCESS);
    // Adding an address twice is refused with status 33 instead of making a second entry or
    // returning the handle again.
    EXPECT_EQ(c.Request(0xA0008, [](BtCoreRequest& r) { std::memcpy(r.at(8), kPhone.addr, 6); }).status(), 33);
    const uint32_t handle = added.u32(20);

    BtCoreRequest info = c.Request(0xA0007, [&](BtCoreRequest& r) { r.setU32(8, handle); });
    EXPECT_EQ(info.status(), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(info.at(12 + DEVREC_ADDRESS), kPhone.addr, 6));
    EXPECT_STREQ(reinterpret_cast<const char*>(info.at(12 + DEVREC_NAME)), "Phone");

    c.Request(0xA0003); // inquiry adds the two discoverable devices
    BtCoreRequest first = c.Request(0xA0001);
    // The phone was already added by hand, so the inquiry must not duplicate it: one old entry
    // plus Silent gives 2, and Hidden stays out because it is not discoverable.
    EXPECT_EQ(first.u32(24), 2u);
    // The enumeration state is the 20-byte block at offsets 8 to 27 of the reply, and the caller
    // must hand it back to get the next entry. The device record follows it at 28. Passing on the
    // block from the second reply ends the walk with BT_STATUS_NOT_FOUND.
    BtCoreRequest second = c.Request(0xA0002, [&](BtCoreRequest& r) { std::memcpy(r.at(8), first.at(8), 20); });
    EXPECT_EQ(second.status(), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(second.at(28 + DEVREC_ADDRESS), kSilent.addr, 6));
    EXPECT_EQ(c.Request(0xA0002, [&](BtCoreRequest& r) { std::memcpy(r.at(8), second.at(8), 20); }).status(),
              BT_STATUS_NOT_FOUND);
}

// Covers the controls for making the stack misbehave on purpose: cutting a reply to a given
// length, raising a scripted event after a request, and holding a reply back until it is released.
TEST(Simulator, RepliesCanBeWithheldShortenedAndFollowedByScriptedEvents)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    sim.ShortenReplies(0x10008, 100);
    size_t size = 0;
    c.Request(0x10008, nullptr, &size);
    EXPECT_EQ(size, 100u);

    sim.ScriptAfter(0x10005, ClassEvent(9));
    c.Request(0x10005);
    auto events = c.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventClass(), 9);

    sim.WithholdReplies(0x10005);
    BtCoreRequest r;
    r.clear();
    r.setU32(0, 0x10005);
    // The callback sets got to the delivered length, so 99 means it has not run yet, which even an
    // empty reply would change. Submit is called directly because Client::Request could not
    // outlive a withheld answer.
    size_t got = 99;
    sim.Submit(c.id, r, [&](const uint8_t*, size_t n) { got = n; });
    EXPECT_EQ(got, 99u);
    sim.ReleaseWithheld();
    EXPECT_EQ(got, sizeof(BtCoreRequest));
}

// Checks how a read with a limit above one behaves. Five queued events come out as 3 and then 2,
// so a read returns what is there without waiting to be filled.
TEST(Simulator, AReadTakesTheEventsQueuedUpToItsLimitInTheirOrder)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    for (uint8_t n = 1; n <= 5; ++n)
        sim.Inject(ClassEvent(n), c.id);
    std::vector<std::vector<int>> reads;
    auto read = [&](size_t max) {
        sim.ReadEvent(
            c.id,
            [&](const uint8_t* data, size_t size) {
                // One inner vector is added per completed read, so the expected nesting shows
                // which events arrived together as well as their order.
                reads.emplace_back();
                EXPECT_EQ(size % sizeof(BtCoreEventRecord), 0u);
                for (size_t at = 0; at + sizeof(BtCoreEventRecord) <= size; at += sizeof(BtCoreEventRecord))
                    reads.back().push_back(data[at + BtCoreEventRecord::kClass]);
            },
            max);
    };
    read(3);
    read(3);
    EXPECT_EQ(reads, (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5}}));
    // a read left waiting takes what comes first, alone
    read(3);
    sim.Inject(ClassEvent(6), c.id);
    sim.Inject(ClassEvent(7), c.id);
    read(1);
    EXPECT_EQ(reads, (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5}, {6}, {7}}));
}

// Taking the device away must complete a waiting read with no data, make Open return 0 and answer
// requests with zero bytes. Once it is back, a newly opened client works again; the old one is not
// reused here.
TEST(Simulator, AbsentDeviceFailsPendingIoAndRefusesOpeners)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    size_t read = 99;
    sim.ReadEvent(c.id, [&](const uint8_t*, size_t n) { read = n; });
    sim.SetPresent(false);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(sim.Open(), 0u);
    size_t size = 99;
    c.Request(0x10008, nullptr, &size);
    EXPECT_EQ(size, 0u);
    sim.SetPresent(true);
    Client again(sim);
    EXPECT_NE(again.id, 0u);
    EXPECT_EQ(again.Request(0x10008, nullptr, &size).status(), BT_STATUS_SUCCESS);
}

// Shows that a family can be plugged in at run time. The same 0x9 family is first refused as not
// supported and, once Echo is registered, answered by it.
TEST(Simulator, LogsEveryRequestAndTakesNewFamilies)
{
    struct Echo : RequestFamily {
        // function() is the low part of the opcode, so 0x90004 gives 4 and the reply holds 5.
        void Answer(Exchange& x) override { x.reply.setU32(8, x.function() + 1); }
    };
    Simulator sim(TwoDevices());
    Client c(sim);
    EXPECT_EQ(c.Request(0x90001).status(), BT_STATUS_NOT_SUPPORTED);
    sim.RegisterFamily(BTREQ_RFCOMM, std::make_unique<Echo>());
    EXPECT_EQ(c.Request(0x90004).u32(8), 5u);
    auto log = sim.Requests();
    // The refused request is logged too, so the log has two entries and the answered one is at
    // index 1.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].opener, c.id);
    EXPECT_EQ(log[1].request.opcode(), 0x90004u);
}

// Raises two stack-wide events from inside the world, with no request behind them. Two handlers
// times two events gives four records; the fourth is the deinitialisation for the second handler.
TEST(Simulator, FatalErrorAndDeinitialisationReachEveryRegisteredHandler)
{
    Simulator sim(TwoDevices());
    Client c(sim);
    c.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 1); });
    c.Request(0x10000, [](BtCoreRequest& r) { r.setU32(8, 2); });
    sim.Act([](StackWorld& w) { w.RaiseFatalError(); });
    sim.Act([](StackWorld& w) { w.DeinitializeHci(); });
    auto events = c.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(MeType(events[0]), BTEVENT_HCI_FATAL_ERROR);
    EXPECT_EQ(MeType(events[3]), BTEVENT_HCI_DEINITIALIZED);
    EXPECT_EQ(events[3].u32(BtCoreEventRecord::kPayload + ME_HANDLER), 2u);
}

} // namespace

namespace {

// A device that opens a connection to the PC's A2DP source server once that server is enabled:
// once only, as the remote opener (status 27), naming its own class (0x110B).
TEST(Simulator, ConnectsToOpensOneConnectionOnceTheServerIsEnabled)
{
    Scenario s;
    std::string error;
    ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:B1\nname = Speaker\nconnects-to = 0x110A\n"
                              "[device]\naddress = 00:00:00:00:00:B2\nname = Other\n",
                              s, error))
        << error;
    ASSERT_EQ(s.devices[0].connectsTo, 0x110A);
    // Not every service class is accepted for connects-to: 0x1105 fails the parse, and the message
    // must name the offending key. The same Scenario object was passed to this failed parse, so it
    // is parsed again before the simulator uses it.
    EXPECT_FALSE(ParseScenario("[device]\naddress = 00:00:00:00:00:B1\nconnects-to = 0x1105\n", s, error));
    EXPECT_NE(error.find("connects-to"), std::string::npos) << error;
    ASSERT_TRUE(ParseScenario("[device]\naddress = 00:00:00:00:00:B1\nname = Speaker\nconnects-to = 0x110A\n", s, error));

    Simulator sim(s);
    const ProfileFamilies families = InstallProfileFamilies(sim);
    Client c(sim);
    // Registered before any service is created, so that the enable and connection events below
    // have a monitor to go to.
    c.Request(PMGR_REGISTER_MONITOR, [](BtCoreRequest& r) {
        r.setU32(PMREQ_CALLBACK, 0x77);
        r.setU32(PMREQ_CONTEXT, 0x88);
    });
    auto create = [&](_BtProfileType type) {
        return c.Request(PMGR_SERVICE_CREATE, [&](BtCoreRequest& r) {
                    r.setU32(PMREQ_ID, 0xFFFFFFFFu);
                    r.setU32(PMREQ_TYPE, type);
                }).u32(PMREP_ID);
    };
    const uint32_t sink = create(ProfA2dpSnk);
    const uint32_t source = create(ProfA2dpSrc);
    auto enable = [&](uint32_t id, bool on) {
        c.Request(on ? PMGR_SERVICE_ENABLE : PMGR_SERVICE_DISABLE, [&](BtCoreRequest& r) { r.setU32(PMREQ_ID, id); });
    };
    // Turns the queued events into lines of the form server:code/status, with 4 for the source
    // server and 5 for any other. A connection event adds the lowest address byte and the peer's
    // class, so 4:3/27 B1 0x110B is the source server, code 3, status 27, from device B1.
    auto codes = [&]() {
        std::vector<std::string> out;
        for (const BtCoreEventRecord& e : c.Events()) {
            std::string line = std::to_string(e.u32(PMEV_SERVICE_ID) == source ? 4 : 5) + ":" +
                               std::to_string(e.u8(PMEV_EVENT + PmgrEvent::kCode)) + "/" +
                               std::to_string(e.u16(PMEV_EVENT + PmgrEvent::kStatus));
            if (e.u8(PMEV_EVENT + PmgrEvent::kCode) == PMGREVENT_PROFILE_CONNECT_CNF) {
                char peer[32];
                std::snprintf(peer, sizeof peer, " %02X 0x%04X", e.u8(PMEV_EVENT + PmgrEvent::kAddress),
                              unsigned(e.u16(PMEV_EVENT + PmgrEvent::kPeerClass)));
                line += peer;
            }
            out.push_back(line);
        }
        return out;
    };
    enable(sink, true);
    EXPECT_EQ(codes(), std::vector<std::string>{"5:1/0"}) << "another server: no connection";
    enable(source, true);
    EXPECT_EQ(codes(), (std::vector<std::string>{"4:1/0", "4:3/27 B1 0x110B"}));
    BtServiceStatus status;
    // The pointer from at() leads into the temporary reply, which lives only to the end of this
    // statement, so the bytes are copied within it.
    std::memcpy(status.raw, c.Request(PMGR_SERVICE_GET_STATUS, [&](BtCoreRequest& r) { r.setU32(PMREQ_ID, source); })
                                .at(PMREP_STATUS),
                sizeof status.raw);
    EXPECT_EQ(status.u8(BtServiceStatus::kConnections), 1);
    // enabled again: the device connected once already
    enable(source, false);
    enable(source, true);
    EXPECT_EQ(codes(), (std::vector<std::string>{"4:2/0", "4:1/0"}));
    (void)families;
}

} // namespace

namespace {

// Each event an opener read, as a line: the management entity's link events with their error
// or reason, the audio channels' events with their error.
std::vector<std::string> LinkLines(const std::vector<BtCoreEventRecord>& events)
{
    std::vector<std::string> lines;
    for (const BtCoreEventRecord& e : events) {
        const uint8_t* p = e.at(BtCoreEventRecord::kPayload);
        // Events that are not about links, such as other management-entity types, give no line, so
        // the expected lists hold only what matters for the order of link and service events.
        switch (e.u8(BtCoreEventRecord::kClass)) {
        case BTEVCLASS_ME:
            if (p[ME_TYPE] == BTEVENT_LINK_CONNECT_CNF)
                lines.push_back("link up cnf " + std::to_string(p[ME_ERROR]));
            else if (p[ME_TYPE] == BTEVENT_LINK_CONNECT_IND)
                lines.push_back("link up ind");
            else if (p[ME_TYPE] == BTEVENT_LINK_DISCONNECT)
                lines.push_back("link down " + std::to_string(p[ME_DISCONNECT_REASON]));
            break;
        case BTEVCLASS_HFG:
            lines.push_back("hfg " + std::to_string(e.u8(HFGEV_EVENT)) + " " + std::to_string(e.u8(HFGEV_ERROR)));
            break;
        case BTEVCLASS_HF:
            lines.push_back("hf " + std::to_string(e.u16(HFEV_EVENT)) + " " + std::to_string(e.u8(HFEV_ERROR)));
            break;
        default:
            break;
        }
    }
    return lines;
}

using Lines = std::vector<std::string>;

// A service link to a device brings its ACL link up before the link's own event, whichever side
// opens it, and the last service link to go takes the ACL link down after its own event.
TEST(Simulator, ServiceLinksBringTheAclLinkUpAndTheLastTakesItDown)
{
    const std::string hfgConnected = "hfg " + std::to_string(HFG_EVENT_SERVICE_CONNECTED) + " 0";
    const std::string hfgRequest = "hfg " + std::to_string(HFG_EVENT_SERVICE_CONNECT_REQ) + " 0";
    // Ends with a space because the reason is appended per case, whereas the connected and request
    // texts already carry their 0.
    const std::string hfgGone = "hfg " + std::to_string(HFG_EVENT_SERVICE_DISCONNECTED) + " ";
    const std::string hfConnected = "hf " + std::to_string(HF_EVENT_SERVICE_CONNECTED) + " 0";
    const std::string hfRequest = "hf " + std::to_string(HF_EVENT_SERVICE_CONNECT_REQ) + " 0";
    const std::string hfGone = "hf " + std::to_string(HF_EVENT_SERVICE_DISCONNECTED) + " ";
    const std::string local = std::to_string(BEC_LOCAL_TERMINATED), user = std::to_string(BEC_USER_TERMINATED);
    // A case is one way to open a service link and the matching way to end it, with the event
    // lines expected after either step.
    struct Case {
        const char* name;
        uint32_t registers; // the channel's kind
        std::function<void(Client&, ProfileFamilies&, uint32_t channel)> open, close;
        Lines opened, closed;
    };
    // Makes an open or close step from an opcode. The offset is a parameter because the gateway
    // requests keep the address at HFREQ_ARG and the unit's at HFREQ_ADDRESS. Both values are
    // captured by copy, since the returned step runs after this call has ended.
    auto request = [](uint32_t opcode, size_t addressAt) {
        return [opcode, addressAt](Client& c, ProfileFamilies&, uint32_t channel) {
            c.Request(opcode, [&](BtCoreRequest& r) {
                r.setU32(HFREQ_CHANNEL, channel);
                std::memcpy(r.at(addressAt), kPhone.addr, 6);
            });
        };
    };
    // The side that opens decides the lines: a link opened by the PC gives a confirmation, one
    // opened by the device gives an indication and a connect request before the connected event.
    // The reason on the ACL link follows the close: a local close gives BEC_LOCAL_TERMINATED, an
    // orderly close by the unit shows 0 on the service but BEC_USER_TERMINATED on the link, and a
    // loss with 8 shows 8 on both.
    const Case kCases[] = {
        {"the PC's gateway connects and disconnects", HFG_REGISTER, request(HFG_CREATE_SERVICE_LINK, HFREQ_ARG),
         request(HFG_DISCONNECT_SERVICE_LINK, HFREQ_ARG), {"link up cnf 0", hfgConnected},
         {hfgGone + local, "link down " + local}},
        {"the device's unit connects to the gateway and ends the link", HFG_REGISTER,
         [](Client& c, ProfileFamilies& f, uint32_t channel) {
             c.sim.Act([&](StackWorld& w) { f.gateways->UnitConnects(w, channel, kPhone); });
         },
         [](Client& c, ProfileFamilies& f, uint32_t channel) {
             c.sim.Act([&](StackWorld& w) { f.gateways->UnitDisconnects(w, channel, BEC_NO_ERROR); });
         },
         {"link up ind", hfgRequest, hfgConnected}, {hfgGone + "0", "link down " + user}},
        {"the PC's unit connects to the phone and disconnects", HF_REGISTER, request(HF_CREATE_SERVICE_LINK, HFREQ_ADDRESS),
         request(HF_DISCONNECT_SERVICE_LINK, HFREQ_ADDRESS), {"link up cnf 0", hfConnected},
         {hfGone + local, "link down " + local}},
        {"the phone connects to the unit and loses the link", HF_REGISTER,
         [](Client& c, ProfileFamilies& f, uint32_t channel) {
             c.sim.Act([&](StackWorld& w) { f.handsFree->GatewayConnects(w, channel, kPhone); });
         },
         [](Client& c, ProfileFamilies& f, uint32_t channel) {
             c.sim.Act([&](StackWorld& w) { f.handsFree->GatewayDisconnects(w, channel, BtErrorCode(8)); });
         },
         {"link up ind", hfRequest, hfConnected}, {hfGone + "8", "link down 8"}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // A new simulator per case keeps links, registrations and queued events of one case out of
        // the next.
        Simulator sim(TwoDevices());
        ProfileFamilies families = InstallProfileFamilies(sim);
        Client c(sim);
        c.Request(ME_REGISTER_GLOBAL_HANDLER, [](BtCoreRequest& r) { r.setU32(MEREQ_HANDLER, 0x77); });
        c.Request(k.registers, [](BtCoreRequest& r) { r.setU32(HFREQ_CHANNEL, 5); });
        // Discards whatever the two registrations queued, so that the next drain holds only what
        // the open step raised.
        c.Events();
        k.open(c, families, 5);
        EXPECT_EQ(LinkLines(c.Events()), k.opened);
        sim.Act([](StackWorld& w) { EXPECT_EQ(w.LinkCount(), 1u); });
        k.close(c, families, 5);
        EXPECT_EQ(LinkLines(c.Events()), k.closed);
        sim.Act([](StackWorld& w) { EXPECT_EQ(w.LinkCount(), 0u); });
    }
}

// Two service links share one ACL link: it comes up once and goes with the second; a link the PC
// paged itself is not taken down by the service links over it, and a refused one brings none.
TEST(Simulator, ServiceLinksShareTheAclLinkAndLeaveAPagedOneUp)
{
    Simulator sim(TwoDevices());
    InstallProfileFamilies(sim);
    Client c(sim);
    c.Request(ME_REGISTER_GLOBAL_HANDLER, [](BtCoreRequest& r) { r.setU32(MEREQ_HANDLER, 0x77); });
    // Sends one gateway request and returns the link lines it caused. As the queue is drained on
    // each call, including the two registrations, an expected list covers exactly one request.
    auto gateway = [&](uint32_t opcode, uint32_t channel, const _BD_ADDR& address = kPhone) {
        c.Request(opcode, [&](BtCoreRequest& r) {
            r.setU32(HFREQ_CHANNEL, channel);
            std::memcpy(r.at(HFREQ_ARG), address.addr, 6);
        });
        return LinkLines(c.Events());
    };
    const std::string connected = "hfg " + std::to_string(HFG_EVENT_SERVICE_CONNECTED) + " 0";
    const std::string gone = "hfg " + std::to_string(HFG_EVENT_SERVICE_DISCONNECTED) + " " +
                             std::to_string(BEC_LOCAL_TERMINATED);
    gateway(HFG_REGISTER, 1);
    gateway(HFG_REGISTER_HEADSET, 2);
    EXPECT_EQ(gateway(HFG_CREATE_SERVICE_LINK, 1), (Lines{"link up cnf 0", connected}));
    // The second channel reaches the same phone, so no further link event appears, only its own
    // connected event. Likewise, ending channel 1 leaves the link up because channel 2 still uses
    // it.
    EXPECT_EQ(gateway(HFG_CREATE_SERVICE_LINK, 2), (Lines{connected}));
    EXPECT_EQ(gateway(HFG_DISCONNECT_SERVICE_LINK, 1), (Lines{gone}));
    EXPECT_EQ(gateway(HFG_DISCONNECT_SERVICE_LINK, 2),
              (Lines{gone, "link down " + std::to_string(BEC_LOCAL_TERMINATED)}));

    // the PC pages the phone, then a service link comes and goes over that link
    c.Request(ME_CREATE_LINK, [](BtCoreRequest& r) {
        r.setU32(MEREQ_HANDLER, 0x77);
        std::memcpy(r.at(MEREQ_LINK_ADDRESS), kPhone.addr, 6);
    });
    EXPECT_EQ(LinkLines(c.Events()), (Lines{"link up cnf 0"}));
    EXPECT_EQ(gateway(HFG_CREATE_SERVICE_LINK, 1), (Lines{connected}));
    EXPECT_EQ(gateway(HFG_DISCONNECT_SERVICE_LINK, 1), (Lines{gone}));
    // The link was there before the service came, so it must still be counted after the service
    // has gone.
    sim.Act([](StackWorld& w) { EXPECT_EQ(w.LinkCount(), 1u); });

    // a device that does not answer pages brings no link up
    EXPECT_EQ(gateway(HFG_CREATE_SERVICE_LINK, 2, kSilent),
              (Lines{"hfg " + std::to_string(HFG_EVENT_SERVICE_CONNECTED) + " " + std::to_string(BEC_PAGE_TIMEOUT)}));
    // Still 1, which is the paged link to the phone: the failed attempt neither added a link to
    // the silent device nor disturbed the existing one.
    sim.Act([](StackWorld& w) { EXPECT_EQ(w.LinkCount(), 1u); });
}

} // namespace
