#include "a2dp_fixture.h"

#include "kernel/km_testing.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace a2dp_test {

using namespace a2dp;

StreamFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    StreamFormat f{};
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // 48000 Hz stereo at 16 bits gives 2 * 16 / 8 = 4 bytes per block and 192000 bytes per second.
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

void A2dpLinkTest::SetUp()
{
    km::test::Reset();
    seams::SetClock(&clock);
    bus = std::make_unique<busstandin::BusStandIn>();
    link = new CA2dpLink();
    ConstructLink(link);
    SetRole(4);
}

void A2dpLinkTest::TearDown()
{
    TearDownLink();
    delete link;
    bus.reset();
    seams::SetClock(nullptr);
    // Checked after the link and the bus are gone, so a block either failed to free counts as a
    // leak.
    EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
    EXPECT_EQ(km::test::Violations(), std::vector<std::string>());
}

void A2dpLinkTest::SetRole(uint32_t role) { std::memcpy(bus->profileInfo.raw, &role, 4); }

NTSTATUS A2dpLinkTest::BringUp()
{
    NTSTATUS status = BringUpLink(link, bus->Pdo(), &subdevices);
    // Set even when bring-up failed, so TearDownLink still runs its reference checks.
    up = true;
    Settle();
    return status;
}

void A2dpLinkTest::TearDownLink()
{
    if (!up)
        return;
    // Cleared first: after a test's own TearDownLink, the one from TearDown returns at once.
    up = false;
    bus->ReturnSentPackets();
    Settle();
    a2dp::TearDownLink(link);
    // an event run gives its step reference on the fake back just after it has ended
    Settle();
    EXPECT_EQ(subdevices.stepReferences.load(), 0);
    EXPECT_EQ(bus->TotalReferences(), 0);
}

void A2dpLinkTest::RenewLink()
{
    a2dp::CA2dpLink* fresh = new a2dp::CA2dpLink();
    delete link;
    link = fresh;
    a2dp::ConstructLink(link);
}

void A2dpLinkTest::Settle() { km::test::DrainWorkItems(); }

void A2dpLinkTest::Connect()
{
    uint8_t info[kConnectionInfoBytes] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    ASSERT_EQ(bus->ConnectRequest(info), stackbus::kPending);
    Settle();
    ASSERT_EQ(State(), StateConnected);
}

void A2dpLinkTest::CodecEvent(uint8_t code, const Bytes& elements, uint8_t error)
{
    // The copy lives until Settle has returned, so queued work never outlasts the elements.
    Bytes copy(elements);
    stackbus::CodecInfo info{};
    info.codecType = 0;
    info.length = uint8_t(copy.size());
    info.elements = copy.data();
    bus->StreamEvent(code, error, &info);
    Settle();
}

void A2dpLinkTest::RemoteCapabilities(const Bytes& elements) { CodecEvent(3, elements); }

std::future<NTSTATUS> A2dpLinkTest::Async(std::function<NTSTATUS()> call)
{
    return std::async(std::launch::async, std::move(call));
}

void A2dpLinkTest::WaitForWaiter(unsigned count)
{
    // a deadline only a fault reaches
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (km::test::Waiters() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_GE(km::test::Waiters(), count);
}

void A2dpLinkTest::OpenStereo48k()
{
    const StreamFormat format = Pcm(48000, 2);
    auto open = Async([&] { return OpenStream(link, &format); });
    // The open must already be waiting, or event 2 could reach the machine before it awaits a
    // configuration.
    WaitForWaiter();
    Settle();
    ASSERT_EQ(State(), StateAwaitConfiguration);
    bus->StreamEvent(2);
    Settle();
    ASSERT_EQ(open.get(), STATUS_SUCCESS);
    ASSERT_EQ(State(), StateOpen);
}

void A2dpLinkTest::StartStream()
{
    // Needs an open link that is not held: a held source returns without asking the stack, leaving
    // no waiter to find.
    auto start = Async([&] { return StartStreaming(link); });
    WaitForWaiter();
    Settle();
    ASSERT_EQ(State(), StateAwaitStart);
    bus->StreamEvent(10);
    Settle();
    ASSERT_EQ(start.get(), STATUS_SUCCESS);
    ASSERT_EQ(State(), StateStreaming);
}

} // namespace a2dp_test
