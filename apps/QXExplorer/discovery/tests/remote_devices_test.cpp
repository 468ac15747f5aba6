#include "discovery_fixture.h"

#include "qx_service.h"
#include "roles/security.h"

#include "bt_me_layout.h"


#include <algorithm>
#include <functional>

namespace {

using namespace discoverytest;
using regmsg::Id;
using Log = std::vector<std::string>;

const uint32_t kForceDisconnect = ME_FORCE_DISCONNECT_LINK_WITH_REASON;

class RemoteDevices : public DiscoveryTest {
protected:
    CDevice* AddDevice(uint8_t last, DWORD flags = 0)
    {
        auto* device = new CDevice(rolestest::Addr(last), L"Device");
        device->m_dwFlags = flags;
        frame.document.AddDevice(device);
        return device;
    }
    // The link events as the generic access role sends them (the address on its stack).
    void LinkEvent(Id message, uintptr_t wParam, uint8_t last)
    {
        const _BD_ADDR address = rolestest::Addr(last);
        SendToFlow(message, wParam, &address, sizeof address);
    }
    size_t Requests(uint32_t opcode)
    {
        size_t count = 0;
        for (const auto& logged : sim.Requests())
            count += logged.request.opcode() == opcode;
        return count;
    }
};

TEST_F(RemoteDevices, DisconnectOfADeviceNotConnectedAsksTheStackAndLeavesTheCount)
{
    CDevice* device = AddDevice(0x01);
    states->EnterDeviceState(DEVICESTATE_CONNECTED);
    ASSERT_EQ(states->Connections(), 1);
    host.selected = device;
    const size_t before = Requests(kForceDisconnect);
    flow->HandleCommand(ID_DEVICE_DISCONNECT);
    EXPECT_EQ(states->Connections(), 1) << "another link's count";
    EXPECT_EQ(device->m_nState, DWORD(DEVICESTATE_IDLE)) << "refused: unchanged";
    EXPECT_EQ(Requests(kForceDisconnect), before + 1) << "the second request is sent anyway";
}

// Each link is counted once as it comes up and uncounted once as it goes: a link that never
// came up, or a disconnect asked for, takes nothing off, so the local state stays connected
// while another device's link is up.
TEST_F(RemoteDevices, EachLinkCountsOnceInAndOut)
{
    const struct {
        const char* name;
        std::function<void()> events;  // for device 0x02, while 0x01's link is up
    } kCases[] = {
        {"our page fails", [&] { LinkEvent(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10004, 0x02); }},
        {"the remote side's link fails", [&] { LinkEvent(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x20005, 0x02); }},
        {"up, disconnected by command, down", [&] {
             LinkEvent(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10000, 0x02);
             host.selected = Device(0x02);
             flow->HandleCommand(ID_DEVICE_DISCONNECT);
             LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0x160000, 0x02);
         }},
        {"up, all disconnected on suspend, down", [&] {
             LinkEvent(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10000, 0x02);
             Device(0x01)->m_dwFlags &= ~DWORD(DEVFLAG_CONNECTED); // only 0x02 is dropped here
             flow->Devices().DisconnectAllDevices();
             Device(0x01)->m_dwFlags |= DEVFLAG_CONNECTED;
             LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0x160000, 0x02);
         }},
    };
    Act([](stacksim::StackWorld& w) {
        for (uint8_t last : {0x01, 0x02})
            w.AddDevice(rolestest::Addr(last).addr).known = true;
    });
    LinkEvent(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10000, 0x01);
    ASSERT_EQ(states->Connections(), 1);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.events();
        EXPECT_EQ(states->Connections(), 1);
        EXPECT_EQ(states->DeviceState(), DEVICESTATE_CONNECTED);
        ASSERT_NE(Device(0x02), nullptr);
        EXPECT_FALSE(Device(0x02)->m_dwFlags & DEVFLAG_CONNECTED);
    }
    LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0x130000, 0x01);
    EXPECT_EQ(states->Connections(), 0);
    EXPECT_EQ(states->DeviceState(), DEVICESTATE_IDLE);
}

TEST_F(RemoteDevices, LinkEventsForUnknownAddresses)
{
    LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0, 0x03);
    EXPECT_EQ(frame.document.GetDeviceCount(), 0) << "ignored on disconnect";
    // a device the stack has met: it reports its class
    Act([](stacksim::StackWorld& w) { w.AddDevice(rolestest::Addr(0x03).addr).known = true; });
    LinkEvent(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10000, 0x03);
    ASSERT_NE(Device(0x03), nullptr) << "added on connect";
    EXPECT_EQ(Device(0x03)->m_dwClassOfDevice, 0x040680u) << "the class the stack reports";
    EXPECT_TRUE(Device(0x03)->m_dwFlags & DEVFLAG_CONNECTED);
    EXPECT_EQ(Device(0x03)->m_nState, DWORD(DEVICESTATE_CONNECTED));
    EXPECT_EQ(states->Connections(), 1) << "counted once, as the link down uncounts once";
    LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0x130000, 0x03);
    EXPECT_EQ(states->Connections(), 0);
    EXPECT_EQ(Device(0x03)->m_nState, DWORD(DEVICESTATE_DISCONNECTED));
}

TEST_F(RemoteDevices, PairingFollowUpOfAnAclLink)
{
    const struct {
        const char* name;
        uintptr_t wParam;
        bool pending;
        Log want;  // trust completions posted, as "status"
    } kCases[] = {
        {"remote side, status 5", 0x20005, false, {"5"}},
        {"remote side, status 0", 0x20000, true, {}},
        {"pending, status 5", 0x10005, true, {"5"}},
        {"pending, status 6", 0x10006, true, {"6"}},
        {"pending, other status, MITM on", 0x10008, true, {"8"}},
        {"not pending, status 5", 0x10005, false, {"5"}},
        {"not pending, status 6", 0x10006, false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.pending)
            TheSecurity().AddTrustPending(rolestest::Addr(0x02));
        else
            TheSecurity().RemoveTrustPending(rolestest::Addr(0x02));
        Deliver();
        ClearLog();
        flow->Devices().OnAclConnectionComplete(c.wParam, rolestest::Addr(0x02));
        ASSERT_TRUE(Deliver());
        // the completion carries the address as its payload, never the device
        Log posted;
        for (const std::string& e : Entries("msg WM_SEC_TRUST_OPERATION_COMPLETE_MSG"))
            posted.push_back(e.substr(e.find("MSG ") + 4));
        Log want;
        for (const std::string& status : c.want)
            want.push_back(status + " 00:1A:7D:DA:71:02");
        EXPECT_EQ(posted, want);
    }
}

TEST_F(RemoteDevices, DeletingAConnectedDeviceWaitsForItsLinkToGo)
{
    CDevice* device = AddDevice(0x01, DEVFLAG_CONNECTED);
    device->AddService(new CService(0x1106, L"FTP", L"FTP", rolestest::Addr(0x01)));
    device->AddService(new CService(0x1101, L"Serial", L"COM", rolestest::Addr(0x01)));
    frame.linkUp.insert("00:1A:7D:DA:71:01");
    states->EnterDeviceState(DEVICESTATE_CONNECTED);
    host.selected = device;
    flow->HandleCommand(ID_DEVICE_DELETE);
    ASSERT_EQ(Device(0x01), device) << "kept while its link is up";
    EXPECT_EQ(device->m_bDeletePending, 1);
    EXPECT_EQ(Requests(kForceDisconnect), 1u);
    // the serial port's instance goes, the file transfer's is kept
    EXPECT_EQ(Entries("destroy instance"), Log{"destroy instance 4353"});

    LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0x130000, 0x01);
    EXPECT_EQ(Device(0x01), nullptr);
    EXPECT_EQ(Entries("forget"), Log{"forget 00:1A:7D:DA:71:01"});
    EXPECT_EQ(Entries("outlook prompt").size(), 1u);
    EXPECT_EQ(states->Connections(), 0);

    // not connected: removed at once and the document saved
    CDevice* other = AddDevice(0x02);
    host.selected = other;
    ClearLog();
    flow->HandleCommand(ID_DEVICE_DELETE);
    EXPECT_EQ(Device(0x02), nullptr);
    EXPECT_EQ(Entries("forget"), Log{"forget 00:1A:7D:DA:71:02"});
    EXPECT_EQ(Entries("SaveDocument").size(), 1u);
}

TEST_F(RemoteDevices, LinkDownWithAnAuthenticationFailureTellsTheUser)
{
    CDevice* device = AddDevice(0x02, DEVFLAG_CONNECTED);
    device->m_strDisplayName = L"Headset";
    auto* service = new CService(0x1108, L"Headset", L"HS", rolestest::Addr(0x02));
    service->m_bConnected = 1;
    device->AddService(service);
    _BtNumericReq request;
    request.address = rolestest::Addr(0x02);
    host.OpenNumericDialog(true, device, request);
    ClearLog();
    LinkEvent(Id::WM_LINK_ACLDISCONNECTED, 0x050000, 0x02);
    EXPECT_EQ(Entries("RequestNotification"), Log{"RequestNotification 50099 Headset"});
    EXPECT_EQ(Entries("close numeric"), Log{"close numeric 00:1A:7D:DA:71:02"});
    EXPECT_EQ(service->m_bConnected, 0);
    EXPECT_FALSE(device->m_dwFlags & DEVFLAG_CONNECTED);
    EXPECT_EQ(device->m_nState, DWORD(DEVICESTATE_DISCONNECTED));
}

TEST_F(RemoteDevices, DisconnectAllDropsEveryLink)
{
    for (uint8_t last : {0x01, 0x02, 0x03})
        AddDevice(last, DEVFLAG_CONNECTED);
    AddDevice(0x04);
    // its closing 100 ms run on the real clock: the stack's own waits sleep on the installed one
    flow->Devices().DisconnectAllDevices();
    EXPECT_EQ(Requests(kForceDisconnect), 3u);
}

TEST_F(RemoteDevices, AudioSinkOfAnAddress)
{
    CDevice* device = AddDevice(0x02);
    device->AddService(new CService(0x1108, L"Headset", L"HS", rolestest::Addr(0x02)));
    auto* sink = new CService(0x110B, L"Audio Sink", L"Stereo", rolestest::Addr(0x02));
    device->AddService(sink);
    EXPECT_EQ(flow->Devices().GetServiceDromDoc(rolestest::Addr(0x02), L"any name"), sink);
    EXPECT_EQ(flow->Devices().GetServiceDromDoc(rolestest::Addr(0x05), L""), nullptr);
}

} // namespace
