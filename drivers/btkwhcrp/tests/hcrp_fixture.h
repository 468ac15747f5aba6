#pragma once
// One HCRP device on the stack bus stand-in, driven as the I/O manager and the stack would.

#include "hcrp_device.h"
#include "kernel/wdf_testing.h"
#include "kernel/km_testing.h"
#include "seams/clock.h"
#include "stackbus/bus_standin.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

namespace hcrp_test {

using Bytes = std::vector<uint8_t>;

struct IoResult {
    km::Irp* irp;
    Bytes buffer;
    NTSTATUS status() const { return km::IrpStatus(irp); }
    size_t information() const { return km::IrpInformation(irp); }
    bool completed() const { return km::test::Completions(irp) == 1; }
};

class HcrpDevice : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Profile info: role, service id, stored 1284 ID (with its length field), connect on demand.
    void Configure(uint32_t role, const Bytes& storedId = {}, bool connectOnDemand = false);
    NTSTATUS Start();
    void Remove();
    hcrp::DEVICE_EXTENSION* Dx();

    std::unique_ptr<IoResult> Ioctl(uint32_t code, const Bytes& input, size_t outputLength);
    std::unique_ptr<IoResult> Write(const Bytes& data);
    void Open();
    void Close();

    // client link up through the stack's events: link up, channels open
    void ConnectClientByRequest();
    int LinkState();
    int PortState();
    void Drain() { km::test::DrainWorkItems(); }
    // Remove on a thread of its own, for a removal that waits on the clock for the stack
    std::future<void> RemoveAsync();
    // waits until a thread waits on the clock (a deadline only a fault reaches)
    void WaitForWaiter();

    seams::ManualClock clock;
    std::unique_ptr<busstandin::BusStandIn> bus;
    km::DriverObject* driver = nullptr;
    km::DeviceObject* fdo = nullptr;
    std::vector<std::unique_ptr<IoResult>> kept;
    bool removed = false;
};

Bytes Text(const std::string& s);
// An IEEE 1284 ID with its big-endian length field.
Bytes Id1284(const std::string& text);

} // namespace hcrp_test
