#include "hid_fixture.h"

#include "byte_layout.h"
#include "kernel/km_testing.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace hid_test {
namespace {

using namespace hid;
using Minidriver = HidDevice;

// Byte i is seed + i, cut to 8 bits. Different seeds keep two descriptors apart: seed 1 with 60
// bytes gives 1 to 60, seed 100 with 40 bytes gives 100 to 139.
Bytes Descriptor(size_t n, uint8_t seed)
{
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = uint8_t(seed + i);
    return d;
}

TEST_F(Minidriver, RegistersAsUnpolledRevisionOne)
{
    // Registration happens in DriverEntry, which SetUp has already run, so no node is needed.
    const HID_MINIDRIVER_REGISTRATION* r = hid::test::Registered();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Revision, 1u);
    EXPECT_EQ(r->DeviceExtensionSize, 56u);
    EXPECT_EQ(r->DevicesArePolled, 0);
    EXPECT_EQ(r->DriverObject, driver);
}

TEST_F(Minidriver, Attributes)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    // One byte short of the 32 the attributes take; the request is refused rather than cut short.
    uint8_t small[31];
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_GET_DEVICE_ATTRIBUTES, small, 31)), STATUS_BUFFER_TOO_SMALL);
    uint8_t out[32];
    std::memset(out, 0xAA, sizeof out);
    km::Irp* irp = Ioctl(node, IOCTL_HID_GET_DEVICE_ATTRIBUTES, out, 32);
    EXPECT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    EXPECT_EQ(km::IrpInformation(irp), 32u);
    // The first four bytes are the structure's size, 0x20 or 32, in little-endian order, the same
    // count the request reports.
    EXPECT_EQ(Bytes(out, out + 10), (Bytes{0x20, 0x00, 0x00, 0x00, 0xEB, 0xFE, 0xEF, 0xDE, 0x00, 0x01}));
    EXPECT_EQ(km::IrpStatus(Ioctl(node, 0xB0013, out, 32)), STATUS_NOT_SUPPORTED);
}

TEST_F(Minidriver, DescriptorsOfSixtyAndForty)
{
    const Bytes first = Descriptor(60, 1), second = Descriptor(40, 100);
    Configure(*node.bus, Record({first, second}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    uint8_t report[200];
    // The report descriptor is served from the block that the device descriptor request builds, so
    // asking for it first fails.
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_GET_REPORT_DESCRIPTOR, report, 200)), STATUS_UNSUCCESSFUL);

    uint8_t hidDescriptor[9];
    km::Irp* irp = Ioctl(node, IOCTL_HID_GET_DEVICE_DESCRIPTOR, hidDescriptor, 9);
    ASSERT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    // Nine bytes hold the 6-byte header, with a descriptor count of 2, and the first 3-byte entry:
    // type 0x22 and length 60. The entry for the second descriptor no longer fits in this buffer.
    EXPECT_EQ(Bytes(hidDescriptor, hidDescriptor + 9), (Bytes{9, 0x21, 0x00, 0x01, 0, 2, 0x22, 60, 0}));
    // A 6-byte header, two entries of 3 bytes and 60 + 40 bytes of descriptors: 112 in all.
    EXPECT_EQ(hidbt::BlockSize(Record({first, second}).data()), 6u + 6 + 100);

    irp = Ioctl(node, IOCTL_HID_GET_REPORT_DESCRIPTOR, report, 200);
    ASSERT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    EXPECT_EQ(km::IrpInformation(irp), 60u);
    EXPECT_EQ(Bytes(report, report + 60), first);
    irp = Ioctl(node, IOCTL_HID_GET_REPORT_DESCRIPTOR, report, 20);
    EXPECT_EQ(km::IrpInformation(irp), 20u);

    // a repeated request builds the block again; the earlier one is freed (pool check at unload)
    irp = Ioctl(node, IOCTL_HID_GET_DEVICE_DESCRIPTOR, hidDescriptor, 4);
    EXPECT_EQ(km::IrpInformation(irp), 4u);
    // A short buffer gets as many bytes as it holds, 4 in the request before, but one of zero
    // length is refused.
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_GET_DEVICE_DESCRIPTOR, hidDescriptor, 0)), STATUS_BUFFER_TOO_SMALL);
}

TEST_F(Minidriver, HidDescriptorHeaderFromTheRecord)
{
    const struct {
        const char* name;
        uint8_t flags;
        uint16_t version;
        uint8_t country;
        Bytes want;
    } kCases[] = {
        {"no parser version, no country", hidbt::kFlagList, 0x0111, 33, {9, 0x21, 0x00, 0x01, 0}},
        {"parser version and country", hidbt::kFlagList | hidbt::kFlagParserVersion | hidbt::kFlagCountry, 0x0111, 33,
         {9, 0x21, 0x11, 0x01, 33}},
    };
    // Both rows store the same version and country and differ only in their flags. Without the
    // flags the header falls back to version 0x0100 and country 0; with them, 0x0111 comes out as
    // 0x11, 0x01.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes block(64);
        ASSERT_GT(hidbt::BuildDescriptorBlock(Record({Descriptor(5, 0)}, c.flags, c.version, c.country).data(),
                                              block.data(), block.size()), 0u);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), c.want);
    }
}

TEST_F(Minidriver, RecordWithoutListFailsTheDescriptorRequest)
{
    // The list bytes are in the record, but with flags 0 they do not count: the flag decides, not
    // the content.
    Configure(*node.bus, Record({Descriptor(10, 1)}, 0), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    uint8_t out[9];
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_GET_DEVICE_DESCRIPTOR, out, 9)), STATUS_UNSUCCESSFUL);
}

// The record is fetched from the device within 30 seconds of the test clock.
TEST_F(Minidriver, RecordFetchedFromTheDevice)
{
    const Bytes record = Record({Descriptor(12, 7)});
    Configure(*node.bus, {}, true);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    uint8_t out[9];
    km::Irp* irp = nullptr;
    // Calls InternalIoctl directly, so that the fixture's request list is touched only by the
    // test's own thread. Keep adds the request after the join, which is also when irp may first be
    // read.
    std::thread request([&] { irp = hid::test::InternalIoctl(node.fdo, IOCTL_HID_GET_DEVICE_DESCRIPTOR, out, 9); });
    // Event 5 must not come before the request is waiting for it.
    WaitForWaiter();
    EXPECT_EQ(node.bus->CallsOf("Hid.HidRecord").size(), 1u);
    node.bus->HidEvent(5, stackbus::kSuccess, record.data(), uint16_t(record.size()));
    request.join();
    Keep(irp);
    EXPECT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    EXPECT_EQ(node.bus->CallsOf("Link.Hold").size(), 1u);
    // kept as the stored record, reported, and the stack's callbacks handed over
    auto reports = node.bus->CallsOf("ProfileService.ReportProfileInfo");
    ASSERT_FALSE(reports.empty());
    // The latest report carries the fetched record at byte 24, 472 bytes long. The word at byte
    // 20, which Configure sets to 1 to ask for a fetch, must be back to 0.
    EXPECT_EQ(Bytes(reports.back().data.begin() + 24, reports.back().data.begin() + 24 + 472), record);
    EXPECT_EQ(bytes::ReadLE32(&reports.back().data[20]), 0u);
    EXPECT_TRUE(node.bus->HasProfileCallbacks());
}

TEST_F(Minidriver, NoRecordWithinThirtySecondsFails)
{
    Configure(*node.bus, {}, true);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    uint8_t out[9];
    km::Irp* irp = nullptr;
    std::thread request([&] { irp = hid::test::InternalIoctl(node.fdo, IOCTL_HID_GET_DEVICE_DESCRIPTOR, out, 9); });
    WaitForWaiter();
    // One millisecond short of the limit the request must still be waiting; the next one ends it.
    // The clock moves only through Advance, so no real time is spent.
    clock.Advance(29999);
    EXPECT_EQ(km::test::Waiters(), 1u);
    clock.Advance(1);
    request.join();
    Keep(irp);
    EXPECT_EQ(km::IrpStatus(irp), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(node.bus->HasProfileCallbacks());
}

TEST_F(Minidriver, ReadsWaitInTwoSlots)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    uint8_t a[8], b[4], c[8];
    km::Irp* first = Ioctl(node, IOCTL_HID_READ_REPORT, a, 8);
    km::Irp* second = Ioctl(node, IOCTL_HID_READ_REPORT, b, 4);
    km::Irp* third = Ioctl(node, IOCTL_HID_READ_REPORT, c, 8);
    EXPECT_TRUE(km::test::IsPending(first));
    EXPECT_TRUE(km::test::IsPending(second));
    // Two reads can wait at a time. The third is completed at once as busy instead of being
    // queued.
    EXPECT_EQ(km::IrpStatus(third), STATUS_DEVICE_BUSY);

    const Bytes report{1, 0, 4, 5, 0, 0, 0, 0};
    node.bus->HidEvent(9, stackbus::kSuccess, report.data(), 8);
    // Reports go to the waiting reads in the order the reads came in, so the first event completes
    // the first read and leaves the second pending.
    EXPECT_EQ(km::test::Completions(first), 1);
    EXPECT_EQ(km::IrpStatus(first), STATUS_SUCCESS);
    EXPECT_EQ(km::IrpInformation(first), 8u);
    EXPECT_EQ(km::test::PriorityBoost(first), 6);
    EXPECT_EQ(Bytes(a, a + 8), report);
    // 8 bytes for a 4-byte buffer
    node.bus->HidEvent(9, stackbus::kSuccess, report.data(), 8);
    // A report too long for the read still uses it up: the read completes with an error and does
    // not wait for a shorter report.
    EXPECT_EQ(km::IrpStatus(second), STATUS_BUFFER_TOO_SMALL);
    // no read waiting: dropped
    node.bus->HidEvent(9, stackbus::kSuccess, report.data(), 8);
}

TEST_F(Minidriver, LongReportIsDeliveredWholeAndReleasedFromItsFirst256Bytes)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    Bytes big(300, 0x55), got(300), release(300);
    big[0] = 7;
    km::Irp* read = Ioctl(node, IOCTL_HID_READ_REPORT, got.data(), 300);
    node.bus->HidEvent(9, stackbus::kSuccess, big.data(), 300);
    EXPECT_EQ(km::IrpInformation(read), 300u);
    EXPECT_EQ(got, big);

    // idle: the all-keys-released report, the report id kept, the rest zero
    km::Irp* next = Ioctl(node, IOCTL_HID_READ_REPORT, release.data(), 300);
    node.bus->HidEvent(3, stackbus::kSuccess);
    ASSERT_EQ(km::IrpStatus(next), STATUS_SUCCESS);
    // The last report had 300 bytes, but the release report is built from no more than its first
    // 256, so this read gets 256 although its buffer holds 300.
    EXPECT_EQ(km::IrpInformation(next), 256u);
    Bytes want(256, 0);
    want[0] = 7;
    EXPECT_EQ(Bytes(release.begin(), release.begin() + 256), want);

    // a system power change releases the keys too
    Bytes again(8);
    km::Irp* third = Ioctl(node, IOCTL_HID_READ_REPORT, again.data(), 8);
    Keep(hid::test::SystemPower(node.fdo));
    // The release report is still 256 bytes long and the buffer holds 8. The error shows that the
    // power change did deliver a report to the waiting read.
    EXPECT_EQ(km::IrpStatus(third), STATUS_BUFFER_TOO_SMALL);
}

// Cancels race reports: every read is completed exactly once.
TEST_F(Minidriver, CancelsRacingReports)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    const Bytes report{1, 2, 3, 4};
    // Two reads fill both slots and two reports compete with two cancels for them. Either side may
    // win, so only the number of completions is checked, not the status. Both reads must be
    // finished at the end of a round, or the next one would find the slots taken.
    for (int round = 0; round < 200; ++round) {
        uint8_t a[4], b[4];
        km::Irp* first = Ioctl(node, IOCTL_HID_READ_REPORT, a, 4);
        km::Irp* second = Ioctl(node, IOCTL_HID_READ_REPORT, b, 4);
        std::atomic<bool> go{false};
        std::thread reporter([&] {
            // Holds the reporter back until the cancels are about to start, so that the two sides
            // overlap.
            while (!go)
                std::this_thread::yield();
            node.bus->HidEvent(9, stackbus::kSuccess, report.data(), 4);
            node.bus->HidEvent(9, stackbus::kSuccess, report.data(), 4);
        });
        go = true;
        km::test::CancelIrp(first);
        km::test::CancelIrp(second);
        // The read buffers live on this round's stack, so the reporter must be done before they go
        // away.
        reporter.join();
        ASSERT_EQ(km::test::Completions(first), 1);
        ASSERT_EQ(km::test::Completions(second), 1);
    }
}

TEST_F(Minidriver, WriteReport)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    Bytes data{2, 0x01};
    // Buffer, length, report id. The second packet differs only in its length of 0, which is
    // refused like a missing packet.
    HID_XFER_PACKET packet{data.data(), 2, 2};
    HID_XFER_PACKET empty{data.data(), 0, 2};
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_WRITE_REPORT, nullptr, 0)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_WRITE_REPORT, &empty, 0)), STATUS_INVALID_PARAMETER);
    // not connected: nothing is sent
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_WRITE_REPORT, &packet, 0)), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(node.bus->CallsOf("Hid.OutputReport").empty());

    node.bus->HidEvent(2, stackbus::kSuccess, node.bus->Connection());
    km::Irp* sent = Ioctl(node, IOCTL_HID_WRITE_REPORT, &packet, 0);
    EXPECT_EQ(km::IrpStatus(sent), STATUS_SUCCESS);
    EXPECT_EQ(km::IrpInformation(sent), 2u);
    auto calls = node.bus->CallsOf("Hid.OutputReport");
    ASSERT_EQ(calls.size(), 1u);
    // The data goes out as given, with the report id 2 as its first byte and nothing put in front.
    EXPECT_EQ(calls[0].data, data);
    // the stack hands the record back when it is sent
    node.bus->HidEvent(8, stackbus::kSuccess, reinterpret_cast<void*>(uintptr_t(calls[0].args[3])));
    // Two failures of the stack, kept apart: not supported is passed on as such, while the plain
    // error 1 becomes an unsuccessful status.
    node.bus->DefaultAnswer("Hid.OutputReport", stackbus::kNotSupported);
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_WRITE_REPORT, &packet, 0)), STATUS_NOT_SUPPORTED);
    node.bus->DefaultAnswer("Hid.OutputReport", 1);
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_WRITE_REPORT, &packet, 0)), STATUS_UNSUCCESSFUL);
    // one more the stack keeps: freed at removal (pool check at unload)
    node.bus->DefaultAnswer("Hid.OutputReport", stackbus::kPending);
    EXPECT_EQ(km::IrpStatus(Ioctl(node, IOCTL_HID_WRITE_REPORT, &packet, 0)), STATUS_SUCCESS);
}

TEST_F(Minidriver, PlugAndPlayStatesAndIds)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    const struct {
        uint8_t minor;
        uint32_t want;
    } kSteps[] = {
        {km::MinorQueryStop, hidbt::StopPending}, {km::MinorCancelStop, hidbt::Started},
        {km::MinorQueryRemove, hidbt::RemovePending}, {km::MinorCancelRemove, hidbt::Started},
        {km::MinorQueryStop, hidbt::StopPending}, {km::MinorStopDevice, hidbt::Stopped},
    };
    // The steps build on each other. Each query is undone by its cancel, which leads back to
    // started, and the last query is followed by a real stop, from which the start below sets out.
    for (const auto& s : kSteps) {
        Keep(hid::test::Pnp(node.fdo, s.minor));
        EXPECT_EQ(Mini(node)->pnpState, s.want) << int(s.minor);
    }
    // a start after a stop keeps the connection
    km::Irp* start = Keep(hid::test::Pnp(node.fdo, km::MinorStartDevice));
    EXPECT_EQ(km::IrpStatus(start), STATUS_SUCCESS);
    EXPECT_EQ(Mini(node)->pnpState, uint32_t(hidbt::Started));
    // Still the one registration from the first start; a second would mean that the restart had
    // built another connection.
    EXPECT_EQ(node.bus->CallsOf("Hid.Register").size(), 1u);

    km::Irp* id = Keep(hid::test::Pnp(node.fdo, km::MinorQueryId, km::IdHardware, true));
    ASSERT_EQ(km::IrpStatus(id), STATUS_SUCCESS);
    // The request returns the text as a pointer in its information field. The block belongs to the
    // receiver, so the test frees it below, or the pool check at unload would fail.
    auto* text = reinterpret_cast<char16_t*>(km::IrpInformation(id));
    std::string got;
    for (size_t i = 0; text[i]; ++i)
        got += char(text[i]);
    EXPECT_EQ(got, "HID\\BtKwHidDevice");
    // The id has 17 characters, so its own terminator is at index 17. The second zero, at 18,
    // closes the list of ids.
    EXPECT_EQ(text[17], 0);
    EXPECT_EQ(text[18], 0);
    km::FreePool(text);
    km::Irp* instance = Keep(hid::test::Pnp(node.fdo, km::MinorQueryId, km::IdInstance, true));
    EXPECT_EQ(km::IrpStatus(instance), STATUS_NOT_SUPPORTED);
    // one for the device below: passed down with its status
    km::Irp* below = Keep(hid::test::Pnp(node.fdo, km::MinorQueryId, km::IdHardware));
    EXPECT_EQ(km::IrpStatus(below), STATUS_NOT_SUPPORTED);
}

TEST_F(Minidriver, RemovalCancelsWaitingReadsAndUnplugsAGoneService)
{
    Configure(*node.bus, Record({Descriptor(10, 1)}), false);
    ASSERT_EQ(StartNode(node), STATUS_SUCCESS);
    uint8_t a[4];
    km::Irp* read = Ioctl(node, IOCTL_HID_READ_REPORT, a, 4);
    // the service is gone: the stack no longer answers for it
    node.bus->Answer("ProfileService.ReadProfileInfo", stackbus::kNotFound);
    RemoveNode(node);
    // The read was still waiting when the node went away. Removal has to complete it, since no
    // report can arrive any more.
    EXPECT_EQ(km::IrpStatus(read), STATUS_CANCELLED);
    auto control = node.bus->CallsOf("Hid.Control");
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].args[1], 5); // virtual cable unplug
    EXPECT_EQ(node.bus->CallsOf("Hid.Deregister").size(), 1u);
    EXPECT_EQ(node.bus->CallsOf("Link.Deregister").size(), 1u);
    auto reports = node.bus->CallsOf("ProfileService.ReportProfileInfo");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0].args[1], 0); // reason: removal
}

TEST_F(Minidriver, StartFailsWithoutTheStack)
{
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one breaks
        // a single thing in a bus that would otherwise start.
        void (*arrange)(busstandin::BusStandIn&);
    } kCases[] = {
        {"no HID interface", [](busstandin::BusStandIn& b) { b.missingInterfaces = {"StackIf9E8C8CBA"}; }},
        {"no service id", [](busstandin::BusStandIn& b) { b.serviceId = 0xFFFFFFFF; }},
        {"HID events refused", [](busstandin::BusStandIn& b) { b.Answer("Hid.Register", 1); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh bus, so the fault of the row before is gone. Replacing it is
        // possible only because that row removed its node, whose device sat on the old bus.
        node.bus = std::make_unique<busstandin::BusStandIn>();
        Configure(*node.bus, Record({Descriptor(10, 1)}), false);
        c.arrange(*node.bus);
        EXPECT_EQ(StartNode(node), STATUS_UNSUCCESSFUL);
        // Checked before the removal: the failed start itself must give back the references it
        // took.
        EXPECT_EQ(node.bus->TotalReferences(), 0);
        // StartNode lists the node even when the start fails, so it is removed here before the
        // next row starts it again.
        RemoveNode(node);
    }
}

} // namespace
} // namespace hid_test
