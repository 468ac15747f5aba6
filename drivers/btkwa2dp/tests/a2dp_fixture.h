#pragma once
// One A2DP link over the stack bus stand-in, with the adapter's subdevice control and the
// capture or send side of a wave stream as fakes.

#include "a2dp_link.h"
#include "seams/clock.h"
#include "stackbus/bus_standin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace a2dp_test {

using Bytes = std::vector<uint8_t>;

// counts installs and removals of the Wave subdevice, and the references the steps hold
struct FakeSubdevices : a2dp::IA2dpSubdeviceControl {
    std::atomic<int> installs{0};
    std::atomic<int> removals{0};
    std::atomic<int> stepReferences{0};
    bool ReferenceForStep() override
    {
        ++stepReferences;
        return true;
    }
    void ReleaseStep() override { --stepReferences; }
    NTSTATUS InstallWaveSubdevice() override
    {
        ++installs;
        return STATUS_SUCCESS;
    }
    NTSTATUS RemoveWaveSubdevice() override
    {
        ++removals;
        return STATUS_SUCCESS;
    }
};

// a stream's sink side: counts references and transfers, keeps captured PCM
struct FakeSink : a2dp::IA2dpStreamSink {
    std::atomic<int> references{1};
    std::atomic<uint32_t> transferred{0};
    Bytes captured;
    Bytes writeArea;
    uint32_t room = 1 << 20;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    void DataTransferred(uint32_t bytes) override { transferred += bytes; }
    void* GetWriteBuffer(uint32_t bytes) override
    {
        if (bytes > room)
            return nullptr;
        writeArea.assign(bytes, 0xEE);
        return writeArea.data();
    }
    uint32_t CommitCapture(void* memory, uint32_t bytes) override
    {
        const auto* p = static_cast<const uint8_t*>(memory);
        captured.insert(captured.end(), p, p + bytes);
        room -= bytes;
        DataTransferred(bytes);
        return bytes;
    }
};

class A2dpLinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // the bus's profile info for a role (4 source, 5 sink); then BringUp
    void SetRole(uint32_t role);
    NTSTATUS BringUp();
    void TearDownLink();
    // a link object for a table's next row, made before the old one is freed so that it never
    // takes the old one's address
    void RenewLink();
    // waits until the event and receive work items are idle
    void Settle();
    // connect request, answered by the stack at once: state 2
    void Connect();
    // stack event 3 with these remote capabilities
    void RemoteCapabilities(const Bytes& elements);
    // stack event with codec information
    void CodecEvent(uint8_t code, const Bytes& elements, uint8_t error = 0);
    // runs `call` on a thread of its own (the wave stream's), for calls that wait on the stack
    std::future<NTSTATUS> Async(std::function<NTSTATUS()> call);
    // waits until that thread (or `count` threads) waits on the clock
    void WaitForWaiter(unsigned count = 1);
    // open at 48 kHz stereo 16-bit, configuration answered by stack event 2: state 3
    void OpenStereo48k();
    // start answered by stack event 10: state 4
    void StartStream();
    std::vector<busstandin::Call> Calls(const std::string& slot) { return bus->CallsOf(slot); }
    int32_t State() { return link->state; }

    seams::ManualClock clock;
    std::unique_ptr<busstandin::BusStandIn> bus;
    a2dp::CA2dpLink* link = nullptr;
    FakeSubdevices subdevices;
    bool up = false;
};

a2dp::StreamFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits = 16);

} // namespace a2dp_test
