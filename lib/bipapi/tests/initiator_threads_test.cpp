// The initiator between GOEP's thread and the application's: a request that the application
// sends from its own thread while GOEP's thread is still inside the end of the previous one.
// GOEP is a table of stubs here and the test delivers its events, so each step is held in place.

#include "bip_fixture.h"
#include "bip_module.h"
#include "outside_libraries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const bip::GoepApi kStubs{
    [](GoepServerRecord*, const GoepStoreFunctions*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepServerRecord*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepServerRecord*, uint8_t) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepServerRecord*, void*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepServerRecord*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](void*, uint8_t*) { return 0; },
    [](GoepServerRecord*, uint8_t, const void*, uint16_t) { return 1; },
    [](GoepClientRecord*, const GoepStoreFunctions*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepClientRecord*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepClientRecord*, const GoepTarget*) -> uint16_t { return BT_STATUS_PENDING; },
    [](GoepClientRecord*) -> uint16_t { return BT_STATUS_PENDING; },
    [](GoepClientRecord*, const GoepObjectRequest*) -> uint16_t { return BT_STATUS_PENDING; },
    [](GoepClientRecord*, const GoepObjectRequest*) -> uint16_t { return BT_STATUS_PENDING; },
    [](GoepClientRecord*) -> uint16_t { return BT_STATUS_PENDING; },
    [](GoepClientRecord*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepClientRecord*, const ObexTransportAddress*) -> uint16_t { return BT_STATUS_PENDING; },
    [](GoepClientRecord*) -> uint16_t { return BT_STATUS_SUCCESS; },
    [](GoepClientRecord*, uint8_t, const void*, uint16_t) { return 1; }};

// The callback's seam: at the end of the first request it waits until the test has sent the next.
struct Seam {
    std::mutex lock;
    std::condition_variable changed;
    uint8_t endEvent = 0;
    bool ended = false;
    bool nextSent = false;
} g_seam;

void HoldAtTheEnd(BipInitiatorEvent* event)
{
    std::unique_lock<std::mutex> guard(g_seam.lock);
    if (event->event != g_seam.endEvent || g_seam.ended)
        return;
    g_seam.ended = true;
    g_seam.changed.notify_all();
    g_seam.changed.wait_for(guard, std::chrono::seconds(30), [] { return g_seam.nextSent; });
}

void Deliver(BipInitiator& initiator, uint8_t type, uint8_t operation, uint8_t response = 0)
{
    GoepEvent event{};
    event.type = type;
    event.operation = operation;
    event.response = response;
    event.record = &initiator.client;
    initiator.client.callback(&event);
}

TEST(InitiatorThreads, ARequestSentWhileThePreviousOneEndsKeepsItsRecordAndObject)
{
    struct Row {
        const char* name;
        uint8_t goepEvent;
        uint8_t initiatorEvent;
        uint8_t response;
    };
    const Row rows[] = {
        {"completed", GOEP_EV_COMPLETE, BIPEV_COMPLETE, 0},
        {"aborted", GOEP_EV_ABORTED, BIPEV_ABORTED, 0xC3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bip::UseGoep(&kStubs);
        BipInitiator initiator{};
        ASSERT_EQ(BT_STATUS_SUCCESS, BIP_RegisterInitiator(&initiator, HoldAtTheEnd));
        Deliver(initiator, GOEP_EV_COMPLETE, GOEP_OP_CONNECT);
        ASSERT_EQ(BIPST_CONNECTED, initiator.state);
        {
            std::lock_guard<std::mutex> guard(g_seam.lock);
            g_seam.endEvent = row.initiatorEvent; // the connection's own end is not held
            g_seam.ended = g_seam.nextSent = false;
        }

        // the application sends the same request record twice, as the main program does
        BipRequest request{};
        request.kind = BIPOP_GET_CAPABILITIES;
        ASSERT_EQ(BT_STATUS_PENDING, BIP_SendRequest(&initiator, &request));
        // while it runs another request is refused, and the running one keeps its record
        void* running = initiator.objectRequest.object;
        BipRequest other{};
        other.kind = BIPOP_GET_CAPABILITIES;
        EXPECT_EQ(BT_STATUS_BUSY, BIP_SendRequest(&initiator, &other));
        EXPECT_EQ(&request, initiator.current);
        EXPECT_EQ(running, initiator.objectRequest.object);

        std::thread goep([&] { Deliver(initiator, row.goepEvent, GOEP_OP_PUT, row.response); });
        {
            std::unique_lock<std::mutex> guard(g_seam.lock);
            ASSERT_TRUE(g_seam.changed.wait_for(guard, std::chrono::seconds(30), [] { return g_seam.ended; }));
        }
        // GOEP's thread is inside the end's callback: the next request goes from this thread
        EXPECT_EQ(BT_STATUS_PENDING, BIP_SendRequest(&initiator, &request));
        {
            std::lock_guard<std::mutex> guard(g_seam.lock);
            g_seam.nextSent = true;
        }
        g_seam.changed.notify_all();
        goep.join();

        EXPECT_EQ(&request, initiator.current);
        EXPECT_NE(nullptr, initiator.objectRequest.object);
        EXPECT_EQ(BIPST_CONNECTED, initiator.state);

        BIP_DeregisterInitiator(&initiator);
        std::lock_guard<std::mutex> guard(g_seam.lock);
        g_seam.endEvent = 0;
    }
    biptest::UseLinkedLibraries();
}

} // namespace
