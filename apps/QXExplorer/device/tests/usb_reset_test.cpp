// The USB controller reset against the stand-in's USB tree: host controllers, hubs, ports,
// driver keys and device descriptions.
#include "device/device_lists.h"
#include "device/usb_reset.h"
#include "devenv/stand_in.h"
#include "devenv/usb_layout.h"

#include <gtest/gtest.h>

namespace {

using devenv::UsbPort;

// The key links a port to its node in the device tree, so a test has to use the same one in
// SetPort and AddTreeNode for the adapter to be recognised.
constexpr const wchar_t* kAdapterKey = L"{e0cbf06c-cd8b-4647-bb8a-263b43f0f974}\\0003";
constexpr const wchar_t* kPrinterKey = L"{36fc9e60-c465-11cf-8056-444553540000}\\0011";

// Configuration 1 is the default and makes a working device; 0 makes one that calls for a reset.
UsbPort Device(const std::wstring& key, uint8_t configuration = 1)
{
    UsbPort port;
    port.kind = UsbPort::Kind::Device;
    port.driverKey = key;
    port.configuration = configuration;
    return port;
}

// Fills only the port. The hub it names has to be declared with AddHub under the same name before
// a scan can go below it.
UsbPort Hub(const std::wstring& name)
{
    UsbPort port;
    port.kind = UsbPort::Kind::Hub;
    port.hubName = name;
    return port;
}

class UsbResetTest : public ::testing::Test {
protected:
    void SetUp() override { devenv::InstallEnvironment(&env); }
    void TearDown() override { devenv::InstallEnvironment(nullptr); }

    // The device tree: controllers' nodes with the adapter and printer nodes below a hub node.
    void DeclareTree(const std::wstring& adapterDescription = qxdevice::kAdapterDescription)
    {
        // The first argument is the parent, with 0 for the top level. The printer's node comes
        // before the adapter's, so the lookup has to pass over a node that does not match.
        const auto controller = env.AddTreeNode(0, L"{36fc9e60-c465-11cf-8056-444553540000}\\0000", L"Host Controller");
        const auto hub = env.AddTreeNode(controller, L"{36fc9e60-c465-11cf-8056-444553540000}\\0004", L"Generic USB Hub");
        env.AddTreeNode(hub, kPrinterKey, L"USB Printing Support");
        env.AddTreeNode(hub, kAdapterKey, adapterDescription);
        env.AddTreeNode(0, L"{4d36e96d-e325-11ce-bfc1-08002be10318}\\0000", L"Modem");
    }

    // The adapter behind an external hub on port 1 of the root hub, a printer on port 2.
    void DeclareAdapterBehindHub(uint8_t configuration)
    {
        env.AddHostController(L"HC0", L"HCD0RootHub");
        env.AddHub(L"HCD0RootHub", 2);
        env.SetPort(L"HCD0RootHub", 1, Hub(L"ExternalHub"));
        env.SetPort(L"HCD0RootHub", 2, Device(kPrinterKey));
        env.AddHub(L"ExternalHub", 4);
        // Port 3 of 4, so that the list of ports asked shows whether the scan stopped at the
        // adapter.
        env.SetPort(L"ExternalHub", 3, Device(kAdapterKey, configuration));
        // The entry that StateReset disables and enables. It is separate from the port and the
        // tree node, which serve only to find the adapter.
        env.AddAdapter(L"USB\\VID_0A12&PID_0001\\5&1", true);
        DeclareTree();
    }

    // The ports of a hub that were asked for their connection.
    std::vector<uint32_t> PortsAsked(const std::wstring& hub)
    {
        std::vector<uint32_t> ports;
        // Counts the extended query alone, so a port that is asked again with the plain query
        // would still appear once. The first input byte is the low byte of the port number.
        for (const auto& request : env.Requests())
            if (request.path == L"\\\\.\\" + hub && request.code == devenv::usb::kGetNodeConnectionInformationEx)
                ports.push_back(uint32_t(request.input[0]));
        return ports;
    }

    devenv::StandInEnvironment env;
};

TEST_F(UsbResetTest, ConfiguredAdapterBehindAHubEndsTheScanAtItsPort)
{
    DeclareAdapterBehindHub(1);
    EXPECT_EQ(qxdevice::ResetUSBController(), 0);
    EXPECT_TRUE(env.StateChanges().empty());
    // The printer's port 2 is not asked, because the adapter found below port 1 ends the scan of
    // the root hub as well.
    EXPECT_EQ(PortsAsked(L"HCD0RootHub"), std::vector<uint32_t>{1});
    EXPECT_EQ(PortsAsked(L"ExternalHub"), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(env.OpenHandles(), 0u);
}

TEST_F(UsbResetTest, UnconfiguredAdapterCyclesItsControllerOnce)
{
    DeclareAdapterBehindHub(0);
    EXPECT_EQ(qxdevice::ResetUSBController(), 1);
    // The adapter goes down before its controller and comes back after it.
    EXPECT_EQ(env.StateChanges(), (std::vector<std::wstring>{L"disable USB\\VID_0A12&PID_0001\\5&1", L"disable HC0",
                                                             L"enable HC0", L"enable USB\\VID_0A12&PID_0001\\5&1"}));
    EXPECT_EQ(env.OpenHandles(), 0u);
}

TEST_F(UsbResetTest, StoppedAdaptersAreLeftAloneAndEveryDisabledOneComesBack)
{
    DeclareAdapterBehindHub(0);
    // Not started, so it must appear in neither half of the expected changes.
    env.AddAdapter(L"USB\\VID_0A12&PID_0001\\5&2", false);
    env.AddAdapter(L"USB\\VID_0A12&PID_0001\\5&3", true);
    EXPECT_EQ(qxdevice::ResetUSBController(), 1);
    EXPECT_EQ(env.StateChanges(),
              (std::vector<std::wstring>{L"disable USB\\VID_0A12&PID_0001\\5&1", L"disable USB\\VID_0A12&PID_0001\\5&3",
                                         L"disable HC0", L"enable HC0", L"enable USB\\VID_0A12&PID_0001\\5&1",
                                         L"enable USB\\VID_0A12&PID_0001\\5&3"}));
}

TEST_F(UsbResetTest, AFailedResetPutsTheAdaptersBackAndIsNotReportedDone)
{
    DeclareAdapterBehindHub(0);
    env.FailStateChange(L"HC0");
    EXPECT_EQ(qxdevice::ResetUSBController(), 0);
    // The refused change of HC0 is not recorded, so only the adapter going down and coming back is
    // seen.
    EXPECT_EQ(env.StateChanges(), (std::vector<std::wstring>{L"disable USB\\VID_0A12&PID_0001\\5&1",
                                                             L"enable USB\\VID_0A12&PID_0001\\5&1"}));

    // The second part has its own environment in which the second adapter refuses to be disabled.
    // The first is put back and the controller is not touched.
    devenv::StandInEnvironment second;
    devenv::InstallEnvironment(&second);
    second.AddAdapter(L"USB\\A", true);
    second.AddAdapter(L"USB\\B", true);
    second.AddHostController(L"HC0", L"Root");
    second.FailStateChange(L"USB\\B");
    EXPECT_EQ(qxdevice::StateReset({{L"x", L"HC0"}}, 0), 0);
    EXPECT_EQ(second.StateChanges(), (std::vector<std::wstring>{L"disable USB\\A", L"enable USB\\A"}));
    EXPECT_EQ(qxdevice::StateReset({{L"x", L"HC0"}}, 1), 0);  // no such controller
    // The local environment is about to be destroyed, so the fixture's is installed again before
    // that.
    devenv::InstallEnvironment(&env);
}

// The first controller has just a printer, so the scan moves on to the second, and HC1 is the only
// one that is cycled.
TEST_F(UsbResetTest, EachControllerIsScannedUntilTheAdapterIsFound)
{
    env.AddHostController(L"HC0", L"HCD0RootHub");
    env.AddHub(L"HCD0RootHub", 2);
    env.SetPort(L"HCD0RootHub", 2, Device(kPrinterKey));
    env.AddHostController(L"HC1", L"HCD1RootHub");
    env.AddHub(L"HCD1RootHub", 1);
    env.SetPort(L"HCD1RootHub", 1, Device(kAdapterKey, 0));
    env.AddAdapter(L"USB\\A", true);
    DeclareTree();
    EXPECT_EQ(qxdevice::ResetUSBController(), 1);
    EXPECT_EQ(env.StateChanges(),
              (std::vector<std::wstring>{L"disable USB\\A", L"disable HC1", L"enable HC1", L"enable USB\\A"}));
}

// Calls EnumerateHub directly on a hub with one port, so each case depends only on that port and
// the description in the tree.
TEST_F(UsbResetTest, PortsThatCannotBeReadAndOtherDescriptionsAreNotTheAdapter)
{
    struct Case {
        const char* name;
        UsbPort port;
        std::wstring description;
        int found;
    };
    // The extended query fails here and the plain one must still report the unconfigured adapter;
    // for the next port both fail and it is passed over.
    UsbPort plainOnly = Device(kAdapterKey, 0);
    plainOnly.extendedFails = true;
    UsbPort unreadable = Device(kAdapterKey, 0);
    unreadable.bothFail = true;
    const Case cases[] = {
        {"the plain query answers when the extended one fails", plainOnly, qxdevice::kAdapterDescription,
         qxdevice::kAdapterUnconfigured},
        {"a port neither query reads is skipped", unreadable, qxdevice::kAdapterDescription, qxdevice::kAdapterNotFound},
        {"the description is compared with its letter case", Device(kAdapterKey, 0), L"bluetooth usb adapter",
         qxdevice::kAdapterNotFound},
        {"an empty port", UsbPort{}, qxdevice::kAdapterDescription, qxdevice::kAdapterNotFound},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A new environment for each case, so that ports and tree nodes do not carry over.
        devenv::StandInEnvironment fresh;
        devenv::InstallEnvironment(&fresh);
        fresh.AddHub(L"Root", 1);
        fresh.SetPort(L"Root", 1, item.port);
        const auto hub = fresh.AddTreeNode(0, L"hub", L"Generic USB Hub");
        fresh.AddTreeNode(hub, kAdapterKey, item.description);
        EXPECT_EQ(qxdevice::EnumerateHub(L"\\\\.\\Root"), item.found);
        devenv::InstallEnvironment(&env);
    }
}

// The keys asked differ in case from those stored, as with "A11" for a11 and "b1" for B1. Reaching
// B1 means climbing from a11 through a1 and a before going on to b.
TEST_F(UsbResetTest, DriverKeysAreFoundAnywhereInTheTreeIgnoringCase)
{
    const auto a = env.AddTreeNode(0, L"a", L"A");
    const auto a1 = env.AddTreeNode(a, L"a1", L"A1");
    env.AddTreeNode(a1, L"a11", L"A11");
    const auto b = env.AddTreeNode(0, L"b", L"B");
    env.AddTreeNode(b, L"B1", L"B1 description");
    env.AddTreeNode(0, L"c", L"C");
    std::wstring description;
    for (const auto& [key, expected] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"A11", L"A11"}, {L"b1", L"B1 description"}, {L"c", L"C"}, {L"a", L"A"}}) {
        ASSERT_TRUE(qxdevice::FindDescriptionByDriverKey(key, description)) << std::string(key.begin(), key.end());
        EXPECT_EQ(description, expected);
    }
    // An unknown key is refused only after the whole tree has been walked, and the walk must come
    // to an end.
    EXPECT_FALSE(qxdevice::FindDescriptionByDriverKey(L"d", description));
}

TEST_F(UsbResetTest, OnlyStartedAdaptersAreListed)
{
    EXPECT_EQ(CBtkwDeviceList().GetCount(), 0u);
    env.AddAdapter(L"USB\\A", false);
    EXPECT_EQ(CBtkwDeviceList().GetCount(), 0u);
    env.AddAdapter(L"USB\\B", true);
    // Started, but of another setup class, so the count stays at 1.
    env.AddSetupDevice(L"{4D36E96D-E325-11CE-BFC1-08002BE10318}", L"MODEM\\0", true);
    EXPECT_EQ(CBtkwDeviceList().GetCount(), 1u);
    env.FailSetupClass(devenv::kAdapterSetupClass, 13);
    CBtkwDeviceList failed;
    EXPECT_EQ(failed.GetCount(), 0u);
    // A listing that fails gives an empty list, and Fill reports it by returning 2.
    EXPECT_EQ(failed.Fill(), 2);
}

} // namespace
