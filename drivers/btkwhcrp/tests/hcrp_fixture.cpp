#include "hcrp_fixture.h"

#include "byte_layout.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace hcrp_test {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Id1284(const std::string& text)
{
    Bytes out(2);
    // The length counts its own two bytes: the 9 characters of MFG:ACME; are stored after 00 0B.
    bytes::WriteBE16(out.data(), uint16_t(text.size() + 2));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void HcrpDevice::SetUp()
{
    km::test::Reset();
    seams::SetClock(&clock);
    bus = std::make_unique<busstandin::BusStandIn>();
    driver = km::test::CreateDriver("btvlthcrp");
    ASSERT_EQ(hcrp::DriverEntry(driver), STATUS_SUCCESS);
    Configure(stackbus::ProfHcrpClient);
}

void HcrpDevice::TearDown()
{
    if (fdo && !removed)
        Remove();
    // Remove drains before it sends its request, so work queued by the removal itself is run here,
    // ahead of the unload.
    Drain();
    for (auto& io : kept)
        km::test::FreeIrp(io->irp);
    if (driver->unload)
        driver->unload(driver);
    km::test::CheckUnload("btvlthcrp");
    EXPECT_EQ(bus->TotalReferences(), 0);
    km::test::DeleteDriver(driver);
    bus.reset();
    seams::SetClock(nullptr);
    for (const auto& v : km::test::Violations())
        ADD_FAILURE() << "kernel rule broken: " << v;
}

void HcrpDevice::Configure(uint32_t role, const Bytes& storedId, bool connectOnDemand)
{
    bus->profileInfo.clear();
    bus->profileInfo.setU32(0, role);
    const size_t config = stackbus::kServiceConfigOffset;
    std::memcpy(bus->profileInfo.at(config), bus->remoteAddress, 6);
    // At most 64 bytes are stored, and the length field is not adjusted: a 71-character ID keeps
    // the length 73 with only 62 characters behind it.
    if (!storedId.empty())
        std::memcpy(bus->profileInfo.at(config + hcrp::kConfigStoredId), storedId.data(), std::min<size_t>(storedId.size(), 64));
    bus->profileInfo.setU32(config + hcrp::kConfigConnectOnDemand, connectOnDemand ? 1 : 0);
}

NTSTATUS HcrpDevice::Start()
{
    NTSTATUS status = driver->addDevice(driver, bus->Pdo());
    // After a failed start fdo is null, which tells TearDown that there is nothing to remove.
    fdo = NT_SUCCESS(status) ? km::test::AttachedTo(bus->Pdo()) : nullptr;
    return status;
}

void HcrpDevice::Remove()
{
    Drain();
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, fdo, km::MajorPnp, km::MinorRemoveDevice);
    km::CallDriver(fdo, irp);
    km::test::FreeIrp(irp);
    removed = true;
}

hcrp::DEVICE_EXTENSION* HcrpDevice::Dx()
{
    return hcrp::Context(wdf::DeviceFromObject(fdo));
}

std::unique_ptr<IoResult> HcrpDevice::Ioctl(uint32_t code, const Bytes& input, size_t outputLength)
{
    auto io = std::make_unique<IoResult>();
    io->irp = km::test::AllocateIrp();
    io->buffer = input;
    // One buffer serves input and output, so it takes the larger size: 4 bytes in and 16 out give
    // 16. The IRP points into it, so the result must outlive the request; the IRP is freed by the
    // caller, or by TearDown if the result is in kept.
    io->buffer.resize(std::max(input.size(), outputLength));
    km::test::SetupIrp(io->irp, fdo, km::MajorDeviceControl, 0);
    km::IoStackLocation* location = km::test::NextLocation(io->irp);
    location->code = code;
    location->inputLength = uint32_t(input.size());
    location->outputLength = uint32_t(outputLength);
    io->irp->systemBuffer = io->buffer.empty() ? nullptr : io->buffer.data();
    km::CallDriver(fdo, io->irp);
    return io;
}

std::unique_ptr<IoResult> HcrpDevice::Write(const Bytes& data)
{
    auto io = std::make_unique<IoResult>();
    io->irp = km::test::AllocateIrp();
    io->buffer = data;
    km::test::SetupIrp(io->irp, fdo, km::MajorWrite, 0);
    km::test::NextLocation(io->irp)->inputLength = uint32_t(data.size());
    io->irp->systemBuffer = io->buffer.empty() ? nullptr : io->buffer.data();
    km::CallDriver(fdo, io->irp);
    return io;
}

void HcrpDevice::Open()
{
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, fdo, km::MajorCreate, 0);
    km::CallDriver(fdo, irp);
    EXPECT_EQ(km::IrpStatus(irp), STATUS_SUCCESS);
    km::test::FreeIrp(irp);
}

void HcrpDevice::Close()
{
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, fdo, km::MajorClose, 0);
    km::CallDriver(fdo, irp);
    km::test::FreeIrp(irp);
}

void HcrpDevice::ConnectClientByRequest()
{
    uint8_t config[stackbus::kServiceConfigBytes] = {};
    std::memcpy(config, bus->profileInfo.at(stackbus::kServiceConfigOffset), sizeof config);
    // With the hold pending, the link comes up only through LinkEvent below; an immediate success
    // would open the channel inside the connect request.
    bus->Answer("Link.Hold", stackbus::kPending);
    ASSERT_EQ(bus->ConnectRequest(config), stackbus::kPending);
    bus->LinkEvent(1, stackbus::kSuccess);
    bus->ClientEvent(18, stackbus::kSuccess, 0, bus->Connection());
    Drain();
}

// Keep the returned future: the destructor of one made by std::async blocks until the removal has
// ended.
std::future<void> HcrpDevice::RemoveAsync()
{
    removed = true; // the fixture's tear-down does not remove it a second time
    return std::async(std::launch::async, [this] { Remove(); });
}

void HcrpDevice::WaitForWaiter()
{
    // The deadline runs on real time, since the manual clock stands still unless a test moves it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (km::test::Waiters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GT(km::test::Waiters(), 0u);
}

int HcrpDevice::LinkState() { return km::AtomicRead(&Dx()->linkMachine.state); }
int HcrpDevice::PortState() { return km::AtomicRead(&Dx()->portMachine.state); }

} // namespace hcrp_test
