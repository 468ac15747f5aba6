// The profile and service enabling events.
#include "profile_fixture.h"

#include "qx_settings.h"

#include "qx_service.h"
#include "qx_service_maps.h"
#include "text_convert.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"

#include "btcoreapi/bt_pmgr.h"

#include <cstring>

namespace {

using namespace profiletest;
using regmsg::Id;

class ProfileEnabling : public ProfileTest {
protected:
    size_t Sent(uint32_t opcode)
    {
        size_t n = 0;
        for (const auto& logged : sim.Requests())
            n += logged.request.opcode() == opcode;
        return n;
    }
    // A HID host instance bound to the device, the instance disabled by the disconnect command.
    void DisableHidOf(CDevice* device, size_t count)
    {
        // the instance carries the service's name, its key
        const uint32_t hid = Client(ProfHidHost, device->m_address, 0x1124, Text(ServiceIndexMap().GetLabel(0x1124)).c_str());
        profiles.selected = ServiceOf(device, 0x1124);
        ASSERT_NE(profiles.selected, nullptr);
        ClearLog();
        ASSERT_TRUE(flow->HandleCommand(32793));
        ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_HID_DISABLED, count));
        (void)hid;
    }
};

// A disabled HID host instance of a keyboard or mouse removes the device; of any other device
// it only marks the HID service not connected.
TEST_F(ProfileEnabling, HidDisableRemovesAKeyboardButNotAPhone)
{
    CDevice* keyboard = AddDevice(0x07, "Keyboard", {0x1124}, 0x002540);
    profiles.onDelete = [this](CDevice* device) { frame.document.RemoveDevice(device); };
    DisableHidOf(keyboard, 1);
    EXPECT_EQ(Entries({"select and delete", "BroadcastDeviceSnapshot", "SaveDocument"}),
              (std::vector<std::string>{"select and delete " + AddressText(0x07), "BroadcastDeviceSnapshot"}));
    EXPECT_EQ(frame.document.FindDevice(Addr(0x07)), nullptr);

    CDevice* phone = AddDevice(0x01, "Phone", {0x1124}, 0x5A020C);
    ServiceOf(phone, 0x1124)->m_bConnected = 1;
    DisableHidOf(phone, 2);
    EXPECT_EQ(Entries({"select and delete", "BroadcastDeviceSnapshot", "SaveDocument"}),
              (std::vector<std::string>{"SaveDocument", "BroadcastDeviceSnapshot"}));
    EXPECT_EQ(ServiceOf(phone, 0x1124)->m_bConnected, 0);
    EXPECT_NE(frame.document.FindDevice(Addr(0x01)), nullptr);
}

// Two devices' HID instances: the settings page awaits phone A's disable when phone B's
// Disconnect comes. Only B's instance is disabled by it, and each disable is announced for its
// own device (A's announcement is not taken by B's).
TEST_F(ProfileEnabling, EachHidDisableIsAnnouncedForItsOwnDevice)
{
    CDevice* a = AddDevice(0x01, "Phone A", {0x1124}, 0x5A020C);
    CDevice* b = AddDevice(0x04, "Phone B", {0x1124}, 0x5A020C);
    const std::string label = Text(ServiceIndexMap().GetLabel(0x1124));
    const uint32_t hidA = Client(ProfHidHost, a->m_address, 0x1124, label.c_str());
    const uint32_t hidB = Client(ProfHidHost, b->m_address, 0x1124, label.c_str());
    ServiceOf(a, 0x1124)->m_bConnected = 1;
    // the settings page's step before it disables A
    manager.SetAwaitedHidId(hidA);

    discoveryHost.selected = b;
    profiles.selected = ServiceOf(b, 0x1124);
    sim.ClearRequests();
    ClearLog();
    ASSERT_TRUE(flow->HandleCommand(32793));
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_HID_DISABLED));
    EXPECT_EQ(Sent(PMGR_SERVICE_DISABLE), 1u) << "B's instance only";
    EXPECT_EQ(manager.GetServiceInstance(hidA)->state, PROFILESTATE_ENABLED);
    EXPECT_EQ(ServiceOf(a, 0x1124)->m_bConnected, 1);

    // the page's disable of A is announced for A
    ASSERT_EQ(manager.DisableService(hidA), 1);
    ASSERT_TRUE(Deliver(Id::WM_PM_PROFILE_HID_DISABLED, 2));
    EXPECT_EQ(ServiceOf(a, 0x1124)->m_bConnected, 0);
    (void)hidB;
}

// A serial-port client whose enable failed shows "Failed to connect to Profile" with its port.
TEST_F(ProfileEnabling, AFailedSerialPortEnableShowsThePort)
{
    CDevice* laptop = AddDevice(0x04, "Laptop", {0x1101, 0x1105}, 0x3E010C);
    ServiceOf(laptop, 0x1101)->m_strName = L"COM Link";
    ServiceOf(laptop, 0x1101)->m_bConnected = 1;
    const uint32_t port = Client(ProfSppClient, Addr(0x04), 0x1101, "COM Link");
    std::wstring resource;
    ASSERT_TRUE(manager.PM_GetLocalResourceName(port, resource));
    ClearLog();
    PostValue(Id::WM_PM_PROFILE_DISABLED, 1, port);
    EXPECT_EQ(Popups(), std::vector<std::string>{"50096 " + text::WideToUtf8(resource)});
    EXPECT_EQ(ServiceOf(laptop, 0x1101)->m_bConnected, 0);
    // a disable that was no failed enable shows nothing
    ClearLog();
    PostValue(Id::WM_PM_PROFILE_DISABLED, 0, port);
    EXPECT_TRUE(Popups().empty());
    // a serial service of another name is not the instance's
    ServiceOf(laptop, 0x1101)->m_strName = L"Other";
    ServiceOf(laptop, 0x1101)->m_bConnected = 1;
    PostValue(Id::WM_PM_PROFILE_DISABLED, 1, port);
    EXPECT_EQ(ServiceOf(laptop, 0x1101)->m_bConnected, 1);
}

// Two serial-port servers: enabling and disabling 0x1101 marks each local service by its own
// instance's configuration.
TEST_F(ProfileEnabling, TwoSerialPortServersAreMarkedEachByItsConfiguration)
{
    AddLocalServices({{0x1101, "Serial Port A"}, {0x1101, "Serial Port B"}, {0x1105, "Object Push"}});
    ASSERT_EQ(frame.local.m_services.GetCount(), 3);
    const uint32_t a = Server(ProfSppServer, "Serial Port A");
    const uint32_t b = Server(ProfSppServer, "Serial Port B");
    _BtServiceConfig config;
    ASSERT_EQ(PMGR_GetConfiguration(b, &config), BT_STATUS_SUCCESS);
    config.setU32(_BtServiceConfig::kEnabled, 0);
    ASSERT_EQ(PMGR_SetConfiguration(b, &config), BT_STATUS_SUCCESS);
    CService* portA = frame.local.FindService(0x1101, L"Serial Port A");
    CService* portB = frame.local.FindService(0x1101, L"Serial Port B");
    ASSERT_TRUE(portA && portB && portA != portB);
    portA->m_bEnabled = portB->m_bEnabled = 0;
    ClearLog();
    PostValue(Id::WM_PM_SERVICE_ENABLED, 0, 0x1101);
    EXPECT_EQ(portA->m_bEnabled, 1);
    EXPECT_EQ(portB->m_bEnabled, 0);
    EXPECT_TRUE(Entries({"BroadcastDeviceSnapshot"}).empty()) << "the profile manager's: no snapshot";
    portA->m_bEnabled = portB->m_bEnabled = 1;
    PostValue(Id::WM_PM_SERVICE_DISABLED, 1, 0x1101);
    EXPECT_EQ(portA->m_bEnabled, 1);
    EXPECT_EQ(portB->m_bEnabled, 0);
    EXPECT_EQ(Entries({"BroadcastDeviceSnapshot"}).size(), 1u) << "the settings page's: a snapshot";
    // any other class: the local service of the class
    PostValue(Id::WM_PM_SERVICE_DISABLED, 0, 0x1105);
    EXPECT_EQ(LocalServiceOf(0x1105)->m_bEnabled, 0);
    PostValue(Id::WM_PM_SERVICE_ENABLED, 0, 0x1105);
    EXPECT_EQ(LocalServiceOf(0x1105)->m_bEnabled, 1);
    (void)a;
}

// The server start with wParam 0 only logs; 1 creates the servers.
TEST_F(ProfileEnabling, ServerStartRunsOnlyForOne)
{
    sim.ClearRequests();
    PostValue(Id::QXWM_APP_INITIALIZE_PROFILE_SERVERS, 0, 0);
    EXPECT_EQ(Sent(PMGR_SERVICE_CREATE), 0u);
    PostValue(Id::QXWM_APP_INITIALIZE_PROFILE_SERVERS, 1, 0);
    EXPECT_GT(Sent(PMGR_SERVICE_CREATE), 0u);
}

// WM_PM_PROFILE_CREATED for type 12 registers the headset gateway and the hands-free gateway
// independently, each when its class is offered; 13 the hands-free unit.
TEST_F(ProfileEnabling, TypeTwelveRegistersEachGatewayWhenOffered)
{
    AddLocalServices({{0x1112, "Headset Audio Gateway"}, {0x111F, "Handsfree Audio Gateway"}, {0x111E, "Handsfree"}});
    for (uint16_t c : {0x1112, 0x111F, 0x111E})
        LocalServiceOf(c)->m_bEnabled = 0;
    frame.offered = {0x1112};
    PostValue(Id::WM_PM_PROFILE_CREATED, 12, 0);
    EXPECT_EQ(qxroles::CQXHeadset_AG::Gateway().State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(qxroles::CQXHandsfree_AG::Gateway().State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(LocalServiceOf(0x1112)->m_bEnabled, 1);
    EXPECT_EQ(LocalServiceOf(0x111F)->m_bEnabled, 0);
    ASSERT_EQ(qxroles::CQXHeadset_AG::Gateway().QXHSG_UnInitialize(), 1);

    frame.offered = {0x111F};
    PostValue(Id::WM_PM_PROFILE_CREATED, 12, 0);
    EXPECT_EQ(qxroles::CQXHeadset_AG::Gateway().State(), qxroles::HFSTATE_NONE);
    EXPECT_EQ(qxroles::CQXHandsfree_AG::Gateway().State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(LocalServiceOf(0x111F)->m_bEnabled, 1);

    frame.offered = {0x111E};
    PostValue(Id::WM_PM_PROFILE_CREATED, 13, 0);
    EXPECT_EQ(qxroles::CQXHandsfree_HF::Unit().State(), qxroles::HFSTATE_IDLE);
    EXPECT_EQ(LocalServiceOf(0x111E)->m_bEnabled, 1);
}

// The property request maps the class to its page's kind; a class outside the table does
// nothing. The local device's connection sets the idle icon and sends a snapshot.
TEST_F(ProfileEnabling, DisplayPropertyAndLocalDeviceConnected)
{
    ClearLog();
    for (uint16_t c : {0x110B, 0x1112, 0x1124, 0x1106, 0x1234})
        PostValue(Id::WM_PM_SERVICE_DISPLAY_PROPERTY, c, 0);
    EXPECT_EQ(Entries({"property"}), (std::vector<std::string>{"property 4", "property 13", "property 0", "property 20"}));
    ClearLog();
    PostValue(Id::QXWM_APP_DEVICE_CONNECTED, 0, 0);
    EXPECT_EQ(Entries({"SetTrayIcon", "BroadcastDeviceSnapshot"}),
              (std::vector<std::string>{"SetTrayIcon 217", "BroadcastDeviceSnapshot"}));
}

} // namespace
