#include "hcrp_fixture.h"

#include "kernel/wdf_testing.h"

namespace hcrp_test {
namespace {

using Device = HcrpDevice;

// Null gives an empty string. Each unit is cut to one char, so only ASCII text comes through
// unchanged.
std::string Narrow(const char16_t* text)
{
    std::string s;
    while (text && *text)
        s += char(*text++);
    return s;
}

TEST_F(Device, ClientStartsWithPortNameAndChildFromStoredId)
{
    // The port number is the service id plus one: 0 gives port 1 and BTH001, 2 gives BTH003, while
    // the child's instance id keeps the plain service id.
    bus->serviceId = 0;
    Configure(stackbus::ProfHcrpClient, Id1284("MFG:ACME Printing Systems;MDL:Model 9 X;"));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_STREQ(Dx()->portName, "BTH001");
    EXPECT_EQ(Dx()->portNumber, 1u);

    const wdf::ChildDescription* child = wdf::ChildOf(wdf::DeviceFromObject(fdo), 0);
    ASSERT_NE(child, nullptr);
    const std::string identifier = Narrow(child->hardwareIds[0]);
    // Manufacturer and model are joined, spaces become underscores and the first 20 characters are
    // kept, so ACME Printing Systems, with 21, loses its last s and no model text fits. Four more
    // characters follow, whose values are not checked here.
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
    // The length field counts its own two bytes, so the value 1 is too small for any ID. In the
    // last case MFG:ACME; takes 9 characters and the filler 53, so MDL starts at offset 62, just
    // past the 64 bytes Configure stores, two of which are the length.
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
        // TearDown skips the removal while removed is true, so the next pass's device needs it
        // false again. Clearing fdo keeps TearDown from removing the last pass's device a second
        // time.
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
    // The server role must not register with the stack as a client.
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
    // Each row breaks one step and lists the deregistrations expected, in call order. The broken
    // step itself is not undone: when HcrpClient.Register fails, only Link.Deregister follows. The
    // rows also pin how stack statuses become NTSTATUS values, such as 12 to
    // STATUS_INSUFFICIENT_RESOURCES.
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
        // Only slots with Deregister in their name are collected; the rest of the undo shows in
        // the reference count and the list check below.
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

namespace hcrp_test {
namespace {

km::Irp* ChildPnp(km::DeviceObject* pdo, uint8_t minor, uint32_t idType = 0, uint32_t textType = 0,
                  km::Capabilities* caps = nullptr)
{
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, pdo, km::MajorPnp, minor);
    km::IoStackLocation* l = km::test::NextLocation(irp);
    l->idType = idType;
    l->textType = textType;
    l->locale = 1031;
    l->capabilities = caps;
    // Plug and Play requests start out as not supported, so a minor code the child leaves alone
    // cannot pass for a success.
    irp->status = STATUS_NOT_SUPPORTED;
    km::CallDriver(pdo, irp);
    return irp;
}

// Copies exactly the given number of units, nulls included, because a list of ids has inner nulls
// where a length scan would stop. The requester owns the answer buffer, so it is freed here, and
// each IRP can be read this way once.
std::u16string TextAnswer(km::Irp* irp, size_t units)
{
    auto* text = reinterpret_cast<char16_t*>(km::IrpInformation(irp));
    std::u16string s(text, units);
    km::FreePool(text);
    return s;
}

// The child printer as Plug and Play sees it: reported in the bus relations, with its ids,
// text and capabilities; its resource-requirements query writes the port name.
TEST_F(HcrpDevice, ChildPrinterAnswersPlugAndPlay)
{
    bus->serviceId = 2;
    Configure(stackbus::ProfHcrpClient, Id1284("MFG:HP;MDL:LaserJet 4;"));
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    wdf::Child* child = wdf::ChildHandle(wdf::DeviceFromObject(fdo), 0);
    ASSERT_NE(child, nullptr);
    km::DeviceObject* pdo = wdf::ChildDeviceObject(child);

    km::Irp* relations = km::test::AllocateIrp();
    km::test::SetupIrp(relations, fdo, km::MajorPnp, km::MinorQueryDeviceRelations);
    km::CallDriver(fdo, relations);
    auto* answer = reinterpret_cast<km::Relations*>(km::IrpInformation(relations));
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->count, 1u);
    EXPECT_EQ(answer->objects[0], pdo);
    km::FreePool(answer);
    km::test::FreeIrp(relations);

    const std::string id = "HPLaserJet_4";
    km::Irp* irp = ChildPnp(pdo, km::MinorQueryId, km::IdHardware);
    ASSERT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    // The count is 44 units: the 16-character identifier twice, 9 for BTHPRINT with its backslash,
    // and three nulls, one after each string and one to end the list.
    auto hardware = TextAnswer(irp, 2 * (id.size() + 4) + 9 + 3);
    // The last four characters come from the answer itself, so the comparison proves that both ids
    // carry the same ones, not what they are.
    std::u16string ident(hardware.begin(), hardware.begin() + id.size() + 4);
    std::u16string want = ident + u'\0' + u"BTHPRINT\\" + ident + u'\0' + u'\0';
    EXPECT_EQ(hardware, want);
    km::test::FreeIrp(irp);
    irp = ChildPnp(pdo, km::MinorQueryId, km::IdInstance);
    EXPECT_EQ(TextAnswer(irp, 3), std::u16string(u"02") + u'\0');
    km::test::FreeIrp(irp);
    irp = ChildPnp(pdo, km::MinorQueryDeviceText, 0, 0);
    EXPECT_EQ(TextAnswer(irp, 11), std::u16string(u"LaserJet 4") + u'\0');
    km::test::FreeIrp(irp);
    irp = ChildPnp(pdo, km::MinorQueryDeviceText, 0, 1);
    EXPECT_EQ(TextAnswer(irp, 10), std::u16string(u"Bluetooth") + u'\0');
    km::test::FreeIrp(irp);

    km::Capabilities caps{};
    irp = ChildPnp(pdo, km::MinorQueryCapabilities, 0, 0, &caps);
    EXPECT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    EXPECT_TRUE(caps.removable && caps.surpriseRemovalOk && caps.rawDeviceOk);
    EXPECT_EQ(caps.address, 2u);
    EXPECT_EQ(caps.uiNumber, 2u);
    km::test::FreeIrp(irp);

    // No resource list is returned, so Information is zero; the result of this query is the value
    // written to the device key.
    irp = ChildPnp(pdo, km::MinorQueryResourceRequirements);
    EXPECT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    EXPECT_EQ(km::IrpInformation(irp), 0u);
    EXPECT_EQ(km::test::DeviceKeyValues(pdo).at("PortName"), "BTH003");
    km::test::FreeIrp(irp);

    // the raw child has no I/O of its own
    km::Irp* open = km::test::AllocateIrp();
    km::test::SetupIrp(open, pdo, km::MajorCreate, 0);
    km::CallDriver(pdo, open);
    EXPECT_EQ(km::IrpStatus(open), STATUS_INVALID_DEVICE_REQUEST);
    km::test::FreeIrp(open);
}

} // namespace
} // namespace hcrp_test
