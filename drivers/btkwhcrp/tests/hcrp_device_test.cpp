#include "hcrp_fixture.h"

#include "kernel/wdf_testing.h"

namespace hcrp_test {
namespace {

using Device = HcrpDevice;

std::string Narrow(const char16_t* text)
{
    std::string s;
    while (text && *text)
        s += char(*text++);
    return s;
}

TEST_F(Device, ClientStartsWithPortNameAndChildFromStoredId)
{
    bus->serviceId = 0;
    Configure(stackbus::ProfHcrpClient, Id1284("MFG:ACME Printing Systems;MDL:Model 9 X;"));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_STREQ(Dx()->portName, "BTH001");
    EXPECT_EQ(Dx()->portNumber, 1u);

    const wdf::ChildDescription* child = wdf::ChildOf(wdf::DeviceFromObject(fdo), 0);
    ASSERT_NE(child, nullptr);
    const std::string identifier = Narrow(child->hardwareIds[0]);
    ASSERT_EQ(identifier.size(), 24u);
    EXPECT_EQ(identifier.substr(0, 20), "ACME_Printing_System");
    EXPECT_EQ(Narrow(child->hardwareIds[1]), "BTHPRINT\\" + identifier);
    EXPECT_EQ(Narrow(child->deviceId), "{1B340A07-550B-456d-ABF3-0B8AC6B212CA}\\" + identifier);
    EXPECT_EQ(Narrow(child->instanceId), "00");
    EXPECT_EQ(Narrow(child->text), "Model 9 X");
    EXPECT_EQ(Narrow(child->location), "Bluetooth");
    EXPECT_TRUE(child->capabilities.removable);
    EXPECT_TRUE(child->capabilities.surpriseRemovalOk);

    // the print port is enabled with its values
    auto interfaces = km::test::Interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    const auto& port = interfaces.begin()->second;
    EXPECT_TRUE(port.enabled);
    EXPECT_EQ(port.textValues.at("Base Name"), "BTH");
    EXPECT_EQ(port.textValues.at("Port Description"), "Model 9 X");
    EXPECT_EQ(port.dwordValues.at("Port Number"), 1u);

    // resource requirements tie the printer to the port
    wdf::Child* handle = wdf::ChildHandle(wdf::DeviceFromObject(fdo), 0);
    child->resourceRequirements(handle);
    EXPECT_EQ(km::test::DeviceKeyValues(wdf::ChildDeviceObject(handle)).at("PortName"), "BTH001");
}

TEST_F(Device, ClientWithoutUsableIdStartsWithoutChild)
{
    const struct {
        const char* name;
        Bytes id;
    } kCases[] = {
        {"no ID", {}},
        {"long keys only", Id1284("MANUFACTURER:ACME;MODEL:Nine;")},
        {"length 1", {0x00, 0x01, 'M'}},
        {"model beyond the 62 characters kept", Id1284("MFG:ACME;" + std::string(53, 'x') + "MDL:Late;")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Configure(stackbus::ProfHcrpClient, c.id);
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        EXPECT_EQ(wdf::ChildOf(wdf::DeviceFromObject(fdo), 0), nullptr);
        EXPECT_FALSE(km::test::Interfaces().begin()->second.enabled);
        Remove();
        removed = false;
        fdo = nullptr;
    }
}

TEST_F(Device, ServerRegistersItsPortInterface)
{
    bus->serviceId = 4;
    Configure(stackbus::ProfHcrpServer);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(Dx()->serverRecord.mode, 3);
    auto interfaces = km::test::Interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    const auto& port = interfaces.begin()->second;
    EXPECT_TRUE(port.enabled);
    EXPECT_EQ(port.textValues.at("Port Description"), "Veltora Hcrp Server");
    EXPECT_EQ(port.dwordValues.at("Port Number"), 5u);
    EXPECT_TRUE(bus->CallsOf("HcrpClient.Register").empty());
}

TEST_F(Device, QueriesEachInterfaceWithItsSizeAndVersion)
{
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    const struct {
        const char* query;
        int64_t size, version;
    } kWant[] = {
        {"Query.StackIf2333542F", 40, 2}, {"Query.StackIf92CE5343", 48, 3}, {"Query.StackIfD0E118CC", 40, 1},
        {"Query.StackIfAC5A7D49", 40, 1}, {"Query.StackIf87D4515E", 40, 1},
    };
    for (const auto& w : kWant) {
        SCOPED_TRACE(w.query);
        auto calls = bus->CallsOf(w.query);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (std::vector<int64_t>{w.size, w.version}));
    }
    auto reg = bus->CallsOf("HcrpClient.Register");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].args[1], 0x1126);
    EXPECT_TRUE(bus->HasProfileCallbacks());
}

TEST_F(Device, WrongRoleFailsStart)
{
    Configure(5);
    EXPECT_EQ(Start(), STATUS_DRIVER_INTERNAL_ERROR);
    EXPECT_EQ(bus->TotalReferences(), 0);
}

// Each failing start step undoes the steps before it, in reverse order.
TEST_F(Device, StartStepFailureUndoesEarlierSteps)
{
    const struct {
        const char* name;
        void (*arrange)(busstandin::BusStandIn&);
        NTSTATUS want;
        std::vector<std::string> undo;
    } kCases[] = {
        {"step 0 query", [](busstandin::BusStandIn& b) { b.missingInterfaces = {"StackIf2333542F"}; }, STATUS_NOT_SUPPORTED, {}},
        {"step 1 profile read", [](busstandin::BusStandIn& b) { b.Answer("ProfileService.ReadProfileInfo", 14); }, STATUS_NOT_FOUND, {}},
        {"step 2 link register", [](busstandin::BusStandIn& b) { b.Answer("Link.Register", 12); }, STATUS_INSUFFICIENT_RESOURCES, {}},
        {"step 3 client register", [](busstandin::BusStandIn& b) { b.Answer("HcrpClient.Register", 18); }, STATUS_INVALID_PARAMETER,
         {"Link.Deregister"}},
        {"step 6 callbacks", [](busstandin::BusStandIn& b) { b.Answer("ProfileService.RegisterCallbacks", 1); }, STATUS_UNSUCCESSFUL,
         {"HcrpClient.Deregister", "Link.Deregister"}},
        {"step 7 timer query", [](busstandin::BusStandIn& b) { b.missingInterfaces = {"StackIf87D4515E"}; }, STATUS_NOT_SUPPORTED,
         {"ProfileService.DeregisterCallbacks", "HcrpClient.Deregister", "Link.Deregister"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bus = std::make_unique<busstandin::BusStandIn>();
        Configure(stackbus::ProfHcrpClient);
        c.arrange(*bus);
        EXPECT_EQ(Start(), c.want);
        std::vector<std::string> undone;
        for (const auto& call : bus->Calls())
            if (call.slot.find("Deregister") != std::string::npos)
                undone.push_back(call.slot);
        EXPECT_EQ(undone, c.undo);
        EXPECT_EQ(bus->TotalReferences(), 0);
        EXPECT_FALSE(stackbus::IsLinked(bus->lists[0]));
    }
}

} // namespace
} // namespace hcrp_test
