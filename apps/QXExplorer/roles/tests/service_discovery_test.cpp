#include "role_fixture.h"

#include "roles/service_discovery.h"

#include "cookie_table.h"

#include <cstring>

namespace {

using namespace rolestest;

class ServiceDiscovery : public RoleTest {};

TEST_F(ServiceDiscovery, AResponsePerServiceThenCompletion)
{
    CQXServiceDiscovery sdp(kOwner);
    ASSERT_TRUE(sdp.SDP_Initialize());
    ASSERT_TRUE(sdp.SDP_Query(Addr(0x01)));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SDP_QUERY_COMPLETE));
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
    const uint32_t context = cookies::ToCookie(sdp.get());
    sdp.reset();
    BtSdpQueryEvent late{};
    late.event = BTSDP_EVENT_QUERY_COMPLETE;
    late.context = context;
    CQXServiceDiscovery::SdpCallback(&late);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(ServiceDiscovery, AnUnreachableDeviceEndsWithOneCompletion)
{
    CQXServiceDiscovery sdp(kOwner);
    ASSERT_TRUE(sdp.SDP_Initialize());
    ASSERT_TRUE(sdp.SDP_Query(_BD_ADDR{{9, 9, 9, 9, 9, 9}}));
    ASSERT_TRUE(recorder.WaitFor(regmsg::Id::WM_SDP_QUERY_COMPLETE));
    EXPECT_TRUE(recorder.Named(regmsg::Id::WM_SDP_QUERY_RESPONSE).empty());
    EXPECT_NE(recorder.Named(regmsg::Id::WM_SDP_QUERY_COMPLETE)[0].wParam, 0u);
}

} // namespace
