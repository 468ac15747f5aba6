#pragma once
// One HID device: the class driver's functional device over the stack bus stand-in.

#include "hid_minidriver.h"
#include "hid_record.h"
#include "kernel/hidclass_testing.h"
#include "seams/clock.h"
#include "stackbus/bus_standin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace hid_test {

using Bytes = std::vector<uint8_t>;

// A HID record whose descriptor list holds the given report descriptors, as SDP elements
// (an 8-bit 0x22, then a text string with an 8-bit or 16-bit length).
Bytes Record(const std::vector<Bytes>& descriptors, uint8_t flags = hidbt::kFlagList, uint16_t parserVersion = 0,
             uint8_t country = 0);
Bytes DescriptorList(const std::vector<Bytes>& descriptors);

struct Node {
    std::unique_ptr<busstandin::BusStandIn> bus;
    km::DeviceObject* fdo = nullptr;
};

class HidDevice : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The profile info of a node: its address, the record stored (or to be fetched).
    void Configure(busstandin::BusStandIn& bus, const Bytes& record, bool fetch, const uint8_t* address = nullptr);
    NTSTATUS StartNode(Node& node);
    void RemoveNode(Node& node);
    hidbt::MINI_EXTENSION* Mini(Node& node) { return static_cast<hidbt::MINI_EXTENSION*>(hid::test::MiniExtension(node.fdo)); }

    // completed requests are freed at tear-down
    km::Irp* Keep(km::Irp* irp)
    {
        irps.push_back(irp);
        return irp;
    }
    km::Irp* Ioctl(Node& node, uint32_t code, void* buffer, uint32_t outputLength)
    {
        return Keep(hid::test::InternalIoctl(node.fdo, code, buffer, outputLength));
    }
    void WaitForWaiter();

    seams::ManualClock clock;
    km::DriverObject* driver = nullptr;
    Node node; // the main device
    std::vector<Node*> started;
    std::vector<km::Irp*> irps;
};

} // namespace hid_test
