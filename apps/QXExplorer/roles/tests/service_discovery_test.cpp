/*
 * Checks how service discovery reports to its owner and how it ends. Queries run through the
 * simulator, and the recorder receives a response for each service found and then a completion.
 * Two cases skip the query and call the static callback with an event whose context is the role's
 * cookie, which lets them place the callback after the role's end or in the middle of it. The
 * second of these holds the callback inside its send with promises, so the order of the threads
 * does not depend on timing.
 */
#include "role_fixture.h"

#include "roles/service_discovery.h"

#include "cookie_table.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

namespace {

using namespace rolestest;

class ServiceDiscovery : public RoleTest {};

// Globals, because the release hook is a plain function pointer and cannot carry captured state.
std::promise<void>* releaseWaiting = nullptr;
std::atomic<bool> releaseWaited{false};
void OnReleaseWaits(const void*)
{
    // The exchange lets the first call alone through: setting the same promise twice would throw.
    if (releaseWaiting && !releaseWaited.exchange(true))
        releaseWaiting->set_value();
}

TEST_F(ServiceDiscovery, AResponsePerServiceThenCompletion)
{
    CQXServiceDiscovery sdp(kOwner);
    ASSERT_TRUE(sdp.SDP_Initialize());
    ASSERT_TRUE(sdp.SDP_Query(Addr(0x01)));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SDP_QUERY_COMPLETE));
    // Seven listed services, one for IrMC and the imaging responder counted twice make ten.
    const auto responses = recorder.Named(regmsg::Id::WM_SDP_QUERY_RESPONSE);
    // the default phone's seven listed services, its IrMC service and its imaging responder, which
    // the searches for 0x111A and 0x111B both find
    EXPECT_EQ(responses.size(), 10u);
    for (const Delivered& d : responses) {
        EXPECT_TRUE(d.sent);
        ASSERT_EQ(d.bytes.size(), sizeof(BtSdpQueryEvent));
        BtSdpQueryEvent event;
        std::memcpy(&event, d.bytes.data(), sizeof event);
        EXPECT_EQ(event.address.addr[0], 0x01);
    }
    EXPECT_FALSE(recorder.Named(regmsg::Id::WM_SDP_QUERY_COMPLETE)[0].sent);
}

TEST_F(ServiceDiscovery, AnEventAfterUnInitializeReachesNoOne)
{
    auto sdp = std::make_unique<CQXServiceDiscovery>(kOwner);
    ASSERT_TRUE(sdp->SDP_Initialize());
    // The cookie is taken while the role still exists, and outlives it as a plain number in the
    // late event.
    const uint32_t context = cookies::ToCookie(sdp.get());
    sdp.reset();
    BtSdpQueryEvent late{};
    late.event = BTSDP_EVENT_QUERY_COMPLETE;
    late.context = context;
    CQXServiceDiscovery::SdpCallback(&late);
    EXPECT_TRUE(recorder.Messages().empty());
}

// The owner frees the role on its thread while an answer's callback, which found the role,
// is still inside its send to the owner: the role goes only once the callback has left it.
TEST_F(ServiceDiscovery, ARoleFreedDuringItsCallbackGoesAfterTheCallback)
{
    static constexpr std::chrono::seconds kDeadline{30}; // only a fault reaches it
    auto sdp = std::make_unique<CQXServiceDiscovery>(kOwner);
    ASSERT_TRUE(sdp->SDP_Initialize());
    std::promise<void> inSend, goOn;
    // Shared because the lambda goes into a std::function, which needs a copyable callable, and a
    // plain future cannot be copied.
    std::shared_future<void> mayGoOn = goOn.get_future().share();
    recorder.onSend = [&inSend, mayGoOn](regmsg::Id message) {
        if (message != regmsg::Id::WM_SDP_QUERY_RESPONSE)
            return;
        inSend.set_value();
        mayGoOn.wait_for(kDeadline);
    };
    BtSdpQueryEvent answer{};
    answer.event = BTSDP_EVENT_QUERY_RSP;
    answer.context = cookies::ToCookie(sdp.get());
    std::thread callback([&answer] { CQXServiceDiscovery::SdpCallback(&answer); });
    // The release must not start until the callback is inside its send, or there would be nothing
    // for it to wait for.
    ASSERT_EQ(inSend.get_future().wait_for(kDeadline), std::future_status::ready);

    std::promise<void> waiting;
    releaseWaiting = &waiting;
    releaseWaited = false;
    cookies::SetReleaseWaitHook(&OnReleaseWaits);
    std::atomic<bool> freed{false};
    std::thread owner([&] {
        sdp.reset();
        freed = true;
    });
    const bool waited = waiting.get_future().wait_for(kDeadline) == std::future_status::ready;
    // Read while the callback is still held. After goOn is set the role may rightly be gone, and
    // the value would prove nothing.
    const bool freedEarly = freed.load();
    goOn.set_value();
    callback.join();
    owner.join();
    // Both threads are joined by now, so the hook and the pointer to the local promise can be
    // cleared without a thread still using them.
    cookies::SetReleaseWaitHook(nullptr);
    releaseWaiting = nullptr;
    recorder.onSend = nullptr;
    EXPECT_TRUE(waited) << "the role was freed without waiting for its callback";
    EXPECT_FALSE(freedEarly);
    EXPECT_TRUE(freed);
    EXPECT_EQ(recorder.Named(regmsg::Id::WM_SDP_QUERY_RESPONSE).size(), 1u);
}

TEST_F(ServiceDiscovery, AnUnreachableDeviceEndsWithOneCompletion)
{
    CQXServiceDiscovery sdp(kOwner);
    ASSERT_TRUE(sdp.SDP_Initialize());
    // The query itself is accepted. The failure shows up later, as a nonzero wParam in the
    // completion.
    ASSERT_TRUE(sdp.SDP_Query(_BD_ADDR{{9, 9, 9, 9, 9, 9}}));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SDP_QUERY_COMPLETE));
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_SDP_QUERY_RESPONSE).empty());
    EXPECT_NE(recorder.Named(regmsg::Id::WM_SDP_QUERY_COMPLETE)[0].wParam, 0u);
}

} // namespace
