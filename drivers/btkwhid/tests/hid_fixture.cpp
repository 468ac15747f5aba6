#include "hid_fixture.h"

#include "byte_layout.h"
#include "kernel/km_testing.h"

#include <cstring>
#include <thread>

namespace hid_test {

// Lengths are big-endian here, unlike the record's own fields. A 10-byte descriptor becomes a
// 14-byte element (08 22 25 0A and the data), 16 bytes with its sequence header 35 0E, and 19 with
// the list header 36 00 10.
Bytes DescriptorList(const std::vector<Bytes>& descriptors)
{
    Bytes inner;
    for (const auto& d : descriptors) {
        Bytes element{0x08, 0x22};
        if (d.size() < 256) {
            element.push_back(0x25);
            element.push_back(uint8_t(d.size()));
        } else {
            element.push_back(0x26);
            element.push_back(uint8_t(d.size() >> 8));
            element.push_back(uint8_t(d.size()));
        }
        element.insert(element.end(), d.begin(), d.end());
        Bytes seq{0x35, uint8_t(element.size())};
        // Needed even for some descriptors with an 8-bit length: 252 bytes plus the 4 before them
        // make 256, which one length byte would turn into 0.
        if (element.size() > 255)
            seq = {0x36, uint8_t(element.size() >> 8), uint8_t(element.size())};
        inner.insert(inner.end(), seq.begin(), seq.end());
        inner.insert(inner.end(), element.begin(), element.end());
    }
    Bytes list{0x36, uint8_t(inner.size() >> 8), uint8_t(inner.size())};
    list.insert(list.end(), inner.begin(), inner.end());
    return list;
}

Bytes Record(const std::vector<Bytes>& descriptors, uint8_t flags, uint16_t parserVersion, uint8_t country)
{
    Bytes record(hidbt::kHidRecordBytes);
    record[hidbt::kRecordFlags] = flags;
    bytes::WriteLE16(&record[hidbt::kRecordParserVersion], parserVersion);
    record[hidbt::kRecordCountry] = country;
    record[hidbt::kRecordByte8] = 1;
    const Bytes list = DescriptorList(descriptors);
    EXPECT_LE(list.size(), hidbt::kHidRecordBytes - hidbt::kRecordList);
    bytes::WriteLE16(&record[hidbt::kRecordListLength], uint16_t(list.size()));
    // EXPECT_LE above records a failure but carries on, so the copy is bounded to stay inside the
    // record.
    std::memcpy(&record[hidbt::kRecordList], list.data(), std::min(list.size(), hidbt::kHidRecordBytes - hidbt::kRecordList));
    return record;
}

void HidDevice::SetUp()
{
    km::test::Reset();
    seams::SetClock(&clock);
    driver = km::test::CreateDriver("btvlthid");
    ASSERT_EQ(hidbt::DriverEntry(driver, nullptr), STATUS_SUCCESS);
    node.bus = std::make_unique<busstandin::BusStandIn>();
}

void HidDevice::TearDown()
{
    // Loops over a copy because RemoveNode erases from started.
    for (Node* n : std::vector<Node*>(started))
        RemoveNode(*n);
    // Queued work may still use driver code and requests, so it runs out before the requests are
    // freed and the driver is unloaded.
    km::test::DrainWorkItems();
    for (km::Irp* irp : irps)
        km::test::FreeIrp(irp);
    if (driver->unload)
        driver->unload(driver);
    km::test::CheckUnload("btvlthid");
    EXPECT_EQ(node.bus->TotalReferences(), 0);
    km::test::DeleteDriver(driver);
    hid::test::ForgetRegistration();
    seams::SetClock(nullptr);
    for (const auto& v : km::test::Violations())
        ADD_FAILURE() << "kernel rule broken: " << v;
}

void HidDevice::Configure(busstandin::BusStandIn& bus, const Bytes& record, bool fetch, const uint8_t* address)
{
    bus.profileInfo.clear();
    bus.profileInfo.setU32(0, stackbus::ProfHidHost);
    bus.profileInfo.setU32(4, 1); // kept
    if (address)
        std::memcpy(bus.remoteAddress, address, 6);
    std::memcpy(bus.profileInfo.at(12), bus.remoteAddress, 6);
    bus.profileInfo.setU32(20, fetch ? 1 : 0);
    // Copies a full record whatever the vector's size, so a record that is not empty must have
    // kHidRecordBytes bytes, as Record makes it.
    if (!record.empty())
        std::memcpy(bus.profileInfo.at(24), record.data(), hidbt::kHidRecordBytes);
}

NTSTATUS HidDevice::StartNode(Node& n)
{
    NTSTATUS status;
    n.fdo = hid::test::AddDevice(driver, n.bus->Pdo(), &status);
    if (!NT_SUCCESS(status))
        return status;
    km::Irp* irp = hid::test::Pnp(n.fdo, km::MinorStartDevice);
    status = km::IrpStatus(irp);
    km::test::FreeIrp(irp);
    // Added even when the start failed, since the device object exists and still has to be
    // removed. A failed AddDevice returns earlier and adds nothing.
    started.push_back(&n);
    return status;
}

void HidDevice::RemoveNode(Node& n)
{
    km::Irp* irp = hid::test::Pnp(n.fdo, km::MinorRemoveDevice);
    km::test::FreeIrp(irp);
    hid::test::DeleteDevice(n.fdo);
    n.fdo = nullptr;
    started.erase(std::find(started.begin(), started.end(), &n));
}

void HidDevice::WaitForWaiter()
{
    // a deadline only a fault reaches
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (km::test::Waiters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GT(km::test::Waiters(), 0u);
}

} // namespace hid_test
