#include "support/family_test.h"

#include "bt_ddb_layout.h"
#include "btcoreapi/bt_sdp.h"
#include "cookie_table.h"

#include <atomic>
#include <future>
#include <cstring>
#include <mutex>
#include <chrono>
#include <thread>

namespace sdp_test {

using namespace testsupport;

const _BD_ADDR kSerialBox = {{0xC1, 0, 0, 0, 0, 0}};
const _BD_ADDR kBigRecord = {{0xC2, 0, 0, 0, 0, 0}};
const _BD_ADDR kSilent = {{0xC3, 0, 0, 0, 0, 0}};

stacksim::Scenario SdpScenario()
{
    stacksim::Scenario s;
    std::string error;
    EXPECT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:00:00:00:00:C1\nname = Serial Box\n"
                                        "services = 0x1105 0x110E\n"
                                        "[device]\naddress = 00:00:00:00:00:C2\nname = Big Record\n"
                                        "[device]\naddress = 00:00:00:00:00:C3\nname = Silent\nanswers-pages = no\n",
                                        s, error))
        << error;
    return s;
}

struct SdpSeen {
    uint16_t event;
    BtStatus status;
    uint16_t serviceClass;
    uint32_t context;
    std::string name;
    _BD_ADDR address;
};
std::mutex g_lock;
std::vector<SdpSeen> g_seen;

void Record(const BtSdpQueryEvent* e)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back({e->event, e->status, e->serviceClass, e->context,
                      std::string(reinterpret_cast<const char*>(e->name), e->nameLength), e->address});
}

std::vector<SdpSeen> Seen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_seen;
}

void IgnoreResult(uint8_t*) {}

// Holds CallbackThread in an RFCOMM callback until released.
std::atomic<bool> g_holding{false};
std::atomic<bool> g_release{false};
void Hold(uint8_t*)
{
    g_holding = true;
    while (!g_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class Sdp : public FamilyTest {
protected:
    Sdp() : FamilyTest(SdpScenario())
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.clear();
    }
    void TearDown() override
    {
        // the library stops first: a callback still waiting on the test clock gets its time
        FamilyTest::TearDown();
        BTSDP_Deregister();
    }
    void AddRecords(const _BD_ADDR& address, const std::vector<stacksim::SdpServer::Record>& records)
    {
        Act([&](stacksim::StackWorld& w) {
            auto& database = families.sdp->Database(w, *w.FindDevice(address.addr));
            database.insert(database.end(), records.begin(), records.end());
        });
    }
    bool WaitForCompletion()
    {
        return WaitUntil([] {
            for (const auto& e : Seen())
                if (e.event == BTSDP_EVENT_QUERY_COMPLETE || e.event == BTSDP_EVENT_QUERY_CANCELED)
                    return true;
            return false;
        });
    }
    // The searches' ends told so far.
    static std::vector<SdpSeen> Ends()
    {
        std::vector<SdpSeen> out;
        for (const auto& e : Seen())
            if (e.event == BTSDP_EVENT_QUERY_COMPLETE)
                out.push_back(e);
        return out;
    }
    // How often a service of this name was reported.
    static size_t Reports(const std::string& name)
    {
        size_t n = 0;
        for (const auto& e : Seen())
            n += e.name == name;
        return n;
    }
    std::vector<BtCoreRequest> Sent(uint32_t opcode)
    {
        std::vector<BtCoreRequest> out;
        for (const auto& r : sim.Requests())
            if (r.request.opcode() == opcode)
                out.push_back(r.request);
        return out;
    }
};

TEST_F(Sdp, RawExportsSendTheirFieldsAndRefuseBadArguments)
{
    EXPECT_EQ(SDPKeepClientAlive(&kSerialBox, 1), BT_STATUS_FAILED);
    uint32_t handle = 0;
    EXPECT_EQ(SDPCreateRecord(&handle), BT_STATUS_CLOSED);
    EXPECT_EQ(handle, 0xFFFFFFFFu);
    Start();
    ASSERT_EQ(SDPCreateRecord(&handle), BT_STATUS_SUCCESS);
    EXPECT_EQ(handle, families.sdp->LocalRecords().begin()->first);
    uint32_t another = 0;
    const uint8_t parms[15] = {0x35, 0x03, 0x19, 0x11, 0x01, 0x02, 0xA0, 0x35, 0x06, 0x09, 0, 1, 0x09, 1, 0};
    BtSdpQueryToken token{};
    token.device = 0x101;
    token.kind = 6;
    token.parms = parms;
    token.parmLength = 15;
    token.contState[0] = 2;
    token.contState[2] = 15;
    token.contCount = 3;
    token.callback = IgnoreResult;
    Bytes contState(17, 0);
    contState[0] = 2;
    contState[2] = 15;
    CheckLayouts({
        {"SDPCreateRecord", [&] { SDPCreateRecord(&another); }, 0x70001, {}},
        {"SDPAddAttribute", [&] { SDPAddAttribute(handle, 0x00030100, reinterpret_cast<const uint8_t*>("abc")); },
         0x70002, {{8, LE32(handle)}, {12, LE16(0x0100)}, {14, LE16(3)}, {16, Text("abc")}}},
        {"SDPCommitRecord", [&] { SDPCommitRecord(handle); }, 0x70003, {{8, LE32(handle)}}},
        {"SDPDeleteRecord", [&] { SDPDeleteRecord(handle); }, 0x70004, {{8, LE32(handle)}}},
        {"SDPQuery", [&] { SDPQuery(token, 1); }, 0x70005,
         {{8, LE32(0x101)}, {12, {6}}, {13, Bytes(parms, parms + 15)}, {270, LE16(15)},
          {272, LE32(cookies::FunctionCookie(IgnoreResult))}, {276, contState}, {293, {3}}, {296, {1}}}},
        {"SDPKeepClientAlive", [&] { SDPKeepClientAlive(&kSerialBox, 1); }, 0x70006,
         {{8, Bytes(kSerialBox.addr, kSerialBox.addr + 6)}, {16, LE32(1)}}},
        {"SDPQueryCancel", [&] { SDPQueryCancel(&kSerialBox); }, 0x70007, {{8, Bytes(kSerialBox.addr, kSerialBox.addr + 6)}}},
    });

    sim.ClearRequests();
    const uint8_t value[4] = {};
    BtSdpQueryToken longParms = token;
    longParms.parmLength = 257;
    BtSdpQueryToken noCallback = token;
    noCallback.callback = nullptr;
    const struct {
        const char* name;
        std::function<BtStatus()> call;
        BtStatus want;
    } kRefused[] = {
        {"query parameters of 257 bytes", [&] { return SDPQuery(longParms, 0); }, 18},
        {"query without callback", [&] { return SDPQuery(noCallback, 0); }, 18},
        {"attribute of 0 bytes", [&] { return SDPAddAttribute(handle, 0x00000100, value); }, 18},
        {"attribute of 2049 bytes", [&] { return SDPAddAttribute(handle, 0x08010100, value); }, 18},
        {"attribute without value", [&] { return SDPAddAttribute(handle, 0x00040100, nullptr); }, 18},
        {"invalid record handle", [] { return SDPCommitRecord(0xFFFFFFFF); }, 18},
        {"keep-alive without address", [] { return SDPKeepClientAlive(nullptr, 1); }, 1},
    };
    for (const auto& row : kRefused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.want);
    }
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(Sdp, ClientReassemblesAnswersOverThreeContinuationsAndReportsEachService)
{
    Start();
    families.sdp->SetFragmentSize(15);
    AddRecords(kSerialBox, {stacksim::SdpServer::ServiceRecord(0x10010, 0x1101, "COM Alpha", 3),
                            stacksim::SdpServer::ServiceRecord(0x10011, 0x1101, "COM Beta", 4)});
    ASSERT_EQ(BTSDP_Register(Record, 0, 0xC0FFEE), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING); // the link comes up later
    ASSERT_TRUE(WaitForCompletion());

    const auto seen = Seen();
    const struct {
        uint16_t event;
        uint16_t serviceClass;
        const char* name;
    } kWant[] = {
        {BTSDP_EVENT_QUERY_RSP, 0x1105, "OBEX Object Push"},
        {BTSDP_EVENT_QUERY_RSP, 0x110E, "AV Remote Control"},
        {BTSDP_EVENT_QUERY_RSP, 0x1101, "COM Alpha"},
        {BTSDP_EVENT_QUERY_RSP, 0x1101, "COM Beta"},
    };
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].event, kWant[i].event);
        EXPECT_EQ(seen[i].serviceClass, kWant[i].serviceClass);
        EXPECT_EQ(seen[i].name, kWant[i].name);
        EXPECT_EQ(seen[i].context, 0xC0FFEEu);
        EXPECT_EQ(0, std::memcmp(seen[i].address.addr, kSerialBox.addr, 6));
    }
    EXPECT_EQ(seen[4].event, BTSDP_EVENT_QUERY_COMPLETE);
    EXPECT_EQ(seen[4].status, BT_STATUS_SUCCESS);

    // 21 class queries; the serial-port answer took three continuations, the others fit
    const auto queries = Sent(SDP_QUERY);
    size_t continued = 0;
    for (const auto& q : queries)
        continued += q.u8(SDPREQ_CONTINUE);
    EXPECT_EQ(queries.size() - continued, 21u);
    EXPECT_GE(continued, 3u + 1u); // the AV remote record continued too
    const auto last = queries.back();
    EXPECT_EQ(Bytes(last.at(SDPREQ_PARMS), last.at(SDPREQ_PARMS) + 5), Bytes({0x35, 0x03, 0x19, 0x11, 0x0C}));
    EXPECT_FALSE(families.sdp->KeptAlive(kSerialBox));
    EXPECT_FALSE(Sent(0xA0005).empty()); // the link was let go
}

TEST_F(Sdp, AnAnswerOver2048BytesEndsTheSearchWithAFailure)
{
    Start();
    AddRecords(kBigRecord, {stacksim::SdpServer::ServiceRecord(0x10020, 0x1103, std::string(2100, 'n'), 1)});
    ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTSDP_QueryServices(&kBigRecord), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitForCompletion());
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, BTSDP_EVENT_QUERY_COMPLETE);
    EXPECT_EQ(seen[0].status, BT_STATUS_FAILED);
    EXPECT_EQ(Sent(SDP_QUERY).size(), 9u); // 8 x 241 bytes fit, the 9th would pass 2048
}

TEST_F(Sdp, ADeviceThatDoesNotAnswerPagingEndsWithATimeOut)
{
    Start();
    ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTSDP_QueryServices(&kSilent), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitForCompletion());
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, BT_STATUS_TIMEOUT);
    EXPECT_TRUE(Sent(SDP_QUERY).empty());
    // nothing is left pending: a second search starts afresh
    EXPECT_EQ(BTSDP_QueryServices(&kSilent), BT_STATUS_PENDING);
    EXPECT_TRUE(WaitUntil([] { return Seen().size() == 2; }));
}

TEST_F(Sdp, AContinuationThatIsNeverAnsweredTimesOutOnTheClock)
{
    seams::ManualClock& clock = UseManualClock();
    Start();
    families.sdp->SetFragmentSize(1);
    Act([](stacksim::StackWorld& w) { w.FindDevice(kSerialBox.addr)->linkUp = true; });
    ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);

    // CallbackThread waits in a callback while the first fragment is asked for
    g_release = false;
    g_holding = false;
    BtCoreEventRecord hold = stacksim::ClassEvent(BTEVCLASS_RFCOMM);
    hold.setU32(RF_CALLBACK, cookies::FunctionCookie(&Hold));
    sim.Inject(hold);
    ASSERT_TRUE(WaitUntil([] { return g_holding.load(); }));
    ASSERT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING); // the link is there: asked at once
    sim.WithholdReplies(SDP_QUERY);
    g_release = true;

    ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() == 1; })); // the continuation waits for its reply
    clock.Advance(10000);
    ASSERT_TRUE(WaitForCompletion());
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].event, BTSDP_EVENT_QUERY_COMPLETE);
    EXPECT_EQ(seen[0].status, BT_STATUS_FAILED);
    // the device layer keeps the unanswered request until the stack gives it back
    sim.ReleaseWithheld();
}

// A cancel that finds no search running, or that names another device than the one searched,
// leaves the client as it was: the next search of a device that has to be paged first reports
// its services and its end. The link of the searched device comes up on CallbackThread, which
// is held while the search starts and the cancel comes.
TEST_F(Sdp, ACancelOfNoRunningSearchLeavesTheNextSearchAlone)
{
    const auto searchAndWait = [this](const _BD_ADDR& device) {
        EXPECT_EQ(BTSDP_QueryServices(&device), BT_STATUS_PENDING);
        EXPECT_TRUE(WaitForCompletion());
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.clear();
    };
    const struct {
        const char* name;
        std::function<void()> before;  // leaves the client idle
        const _BD_ADDR* cancelFor;
        bool cancelWhilePaging;        // the cancel comes once the search has started
        uint16_t wantEnd;
    } kCases[] = {
        {"right after the registration", [] {}, &kSerialBox, false, BTSDP_EVENT_QUERY_COMPLETE},
        {"after a finished search", [&] { searchAndWait(kSerialBox); }, &kSerialBox, false,
         BTSDP_EVENT_QUERY_COMPLETE},
        {"after a failed page", [&] { searchAndWait(kSilent); }, &kSilent, false, BTSDP_EVENT_QUERY_COMPLETE},
        {"for another device while paging", [] {}, &kSerialBox, true, BTSDP_EVENT_QUERY_COMPLETE},
        {"for the paged device", [] {}, &kBigRecord, true, BTSDP_EVENT_QUERY_CANCELED},
    };
    Start();
    AddRecords(kBigRecord, {stacksim::SdpServer::ServiceRecord(0x10030, 0x1101, "COM Gamma", 5)});
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_seen.clear();
        }
        Act([](stacksim::StackWorld& w) {
            for (const _BD_ADDR* device : {&kSerialBox, &kBigRecord, &kSilent})
                w.FindDevice(device->addr)->linkUp = false;
        });
        ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);
        row.before();

        sim.ClearRequests();
        g_release = false;
        g_holding = false;
        BtCoreEventRecord hold = stacksim::ClassEvent(BTEVCLASS_RFCOMM);
        hold.setU32(RF_CALLBACK, cookies::FunctionCookie(&Hold));
        if (!row.cancelWhilePaging)
            EXPECT_EQ(BTSDP_CancelQueryServices(row.cancelFor), BT_STATUS_SUCCESS);
        sim.Inject(hold);
        ASSERT_TRUE(WaitUntil([] { return g_holding.load(); }));
        ASSERT_EQ(BTSDP_QueryServices(&kBigRecord), BT_STATUS_PENDING); // paged
        if (row.cancelWhilePaging)
            EXPECT_EQ(BTSDP_CancelQueryServices(row.cancelFor), BT_STATUS_SUCCESS);
        g_release = true;
        ASSERT_TRUE(WaitForCompletion());

        const auto seen = Seen();
        EXPECT_EQ(seen.back().event, row.wantEnd);
        EXPECT_EQ(seen.back().status, BT_STATUS_SUCCESS);
        if (row.wantEnd == BTSDP_EVENT_QUERY_COMPLETE) {
            EXPECT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen.front().name, "COM Gamma");
            // nothing was sent to stop a query that was not running
            EXPECT_TRUE(Sent(SDP_QUERY_CANCEL).empty());
        }
        BTSDP_Deregister();
    }
}

// The application's callback sends to the GUI thread, which may be stopping the search: the
// stop must neither wait for the delivery nor let an answer made before it through.
std::atomic<bool> g_inDelivery{false};
std::atomic<bool> g_stopReturned{false};
std::atomic<bool> g_sawStopReturn{false};
void RecordHoldingFirstSerialPort(const BtSdpQueryEvent* e)
{
    Record(e);
    if (e->event != BTSDP_EVENT_QUERY_RSP || e->serviceClass != 0x1101 || g_inDelivery.exchange(true))
        return;
    // only a stop that waits for this delivery keeps it here until the bound
    g_sawStopReturn = WaitUntil([] { return g_stopReturned.load(); }, 20000);
}

TEST_F(Sdp, AStopDuringADeliveryReturnsAtOnceAndDropsTheAnswersMadeBeforeIt)
{
    const struct {
        const char* name;
        BtStatus (*stop)();
        bool wantCancelReport;
    } kStops[] = {
        {"cancel", [] { return BTSDP_CancelQueryServices(&kSerialBox); }, true},
        {"deregister", [] { return BTSDP_Deregister(); }, false},
    };
    Start();
    AddRecords(kSerialBox, {stacksim::SdpServer::ServiceRecord(0x10010, 0x1101, "COM Alpha", 3),
                            stacksim::SdpServer::ServiceRecord(0x10011, 0x1101, "COM Beta", 4)});
    for (const auto& row : kStops) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_seen.clear();
        }
        g_inDelivery = false;
        g_stopReturned = false;
        g_sawStopReturn = false;
        sim.ClearRequests();
        ASSERT_EQ(BTSDP_Register(RecordHoldingFirstSerialPort, 0, 7), BT_STATUS_SUCCESS);
        ASSERT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING);
        ASSERT_TRUE(WaitUntil([] { return g_inDelivery.load(); }));

        auto stopped = std::async(std::launch::async, [&] {
            const BtStatus status = row.stop();
            g_stopReturned = true;
            return status;
        });
        // the deadline is reached only when the stop waits for the held delivery
        ASSERT_TRUE(WaitUntil([] { return g_sawStopReturn.load(); }, 20000));
        EXPECT_EQ(stopped.get(), BT_STATUS_SUCCESS);

        if (row.wantCancelReport) {
            ASSERT_TRUE(WaitForCompletion());
            const auto seen = Seen();
            ASSERT_EQ(seen.size(), 4u);
            EXPECT_EQ(seen[2].name, "COM Alpha");
            EXPECT_EQ(seen[3].event, BTSDP_EVENT_QUERY_CANCELED); // "COM Beta" was made before the cancel
        } else {
            // nothing reaches a callback that is gone; the search winds down and lets the link go
            ASSERT_TRUE(WaitUntil([&] { return !Sent(0xA0005).empty(); }));
            EXPECT_EQ(Seen().size(), 3u);
        }
        BTSDP_Deregister();
    }
}


// A search of a device started from the end of the last search of it: the link that search let
// go goes down after the new search asked for a link of its own. That end is the old link's,
// not the new search's failure: the new search takes its own link when it comes, reports the
// device's services and lets its link go in turn.
std::atomic<int> g_searchesStarted{0};
std::atomic<BtStatus> g_againStatus{BT_STATUS_SUCCESS};
void SearchAgainAtTheEnd(const BtSdpQueryEvent* e)
{
    Record(e);
    if (e->event == BTSDP_EVENT_QUERY_COMPLETE && g_searchesStarted.fetch_add(1) == 0)
        g_againStatus = BTSDP_QueryServices(&kSerialBox);
}

TEST_F(Sdp, TheLinkTheLastSearchLetGoIsNotTheNextSearchsFailure)
{
    Start();
    AddRecords(kSerialBox, {stacksim::SdpServer::ServiceRecord(0x10010, 0x1101, "COM Alpha", 3)});
    g_searchesStarted = 0;
    ASSERT_EQ(BTSDP_Register(SearchAgainAtTheEnd, 0, 1), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([&] { return Ends().size() == 2; }));
    EXPECT_EQ(g_againStatus.load(), BT_STATUS_PENDING); // the link was down: paged again
    EXPECT_EQ(Ends()[1].status, BT_STATUS_SUCCESS);
    EXPECT_EQ(Reports("COM Alpha"), 2u);
    // each search let its own link go
    EXPECT_TRUE(WaitUntil([&] { return Sent(0xA0005).size() == 2; }));
}

// A search of a device started on another thread while the last search of it is letting its
// link go (the stack answers the release "in progress" and it is asked again on the clock):
// the old link is no link for the new search, which the release would drop under it. The new
// search asks for a link of its own once the release has returned, and reports the device's
// services.
TEST_F(Sdp, ASearchStartedWhileTheLastOneLetsItsLinkGoTakesALinkOfItsOwn)
{
    seams::ManualClock& clock = UseManualClock();
    Start();
    AddRecords(kSerialBox, {stacksim::SdpServer::ServiceRecord(0x10010, 0x1101, "COM Alpha", 3)});
    ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);
    sim.AnswerWithStatus(DDB_UNBIND_FROM_ACL, BT_STATUS_IN_PROGRESS, 1);
    ASSERT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING);
    // the first search's release waits on the clock to be asked again, the link still up
    ASSERT_TRUE(WaitUntil([&] { return Sent(DDB_UNBIND_FROM_ACL).size() == 1 && clock.Waiters() == 1; }));
    EXPECT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING);
    clock.Advance(500); // the release is asked again half a second on

    ASSERT_TRUE(WaitUntil([&] { return Ends().size() == 2; }));
    EXPECT_EQ(Ends()[1].status, BT_STATUS_SUCCESS);
    EXPECT_EQ(Reports("COM Alpha"), 2u);
    EXPECT_EQ(Sent(DDB_BIND_TO_ACL).size(), 2u); // the second search paged the device again
    EXPECT_TRUE(WaitUntil([&] { return Sent(DDB_UNBIND_FROM_ACL).size() == 3; }));
}

// The stack refuses the event-mask update of a deregistration: the registration and the
// callback are gone all the same (a search then reports to nobody), and the next registration
// touches no other registrant's, which may have been given the memory the old one had.
void OtherRegistrant(const uint8_t*, uint32_t) {}

TEST_F(Sdp, ADeregistrationTheStackRefusesStillLetsGoOfItsRegistration)
{
    Start();
    Act([](stacksim::StackWorld& w) { w.FindDevice(kSerialBox.addr)->linkUp = true; });
    ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);
    sim.AnswerWithStatus(WB_STOP_EVENTS, BT_STATUS_FAILED, 1);
    EXPECT_NE(BTSDP_Deregister(), BT_STATUS_SUCCESS);
    sim.ClearRequests();
    ASSERT_EQ(BTSDP_QueryServices(&kSerialBox), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([&] { return !Sent(0xA0005).empty(); })); // the search ended
    EXPECT_TRUE(Seen().empty());
    std::vector<WbtmeRegistration*> others(16, nullptr);
    for (auto& other : others)
        ASSERT_EQ(WBTME_RegisterCallback(OtherRegistrant, &other), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTSDP_Register(Record, 0, 1), BT_STATUS_SUCCESS);
    for (size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(WBTME_SetEventMask(others[i], BTME_MASK_LINK_DISCONNECT), BT_STATUS_SUCCESS);
    }
    for (auto* other : others)
        WBTME_UnregisterCallback(other);
}

} // namespace sdp_test
