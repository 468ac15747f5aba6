// The user-mode kernel and the stack bus stand-in themselves: the kernel rules they report,
// time-outs on the test clock, interface queries and their references.

#include "kernel/km_testing.h"
#include "seams/clock.h"
#include "stackbus/bus_standin.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class KernelStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        km::test::Reset();
        seams::SetClock(&clock);
    }
    void TearDown() override
    {
        seams::SetClock(nullptr);
        km::test::Reset();
    }
    bool Reported(const std::string& piece)
    {
        for (const auto& v : km::test::Violations())
            if (v.find(piece) != std::string::npos)
                return true;
        return false;
    }
    seams::ManualClock clock;
};

TEST_F(KernelStandIn, BrokenRulesAreReported)
{
    km::SpinLock lock;
    km::InitSpinLock(&lock);
    km::Event event;
    km::InitEvent(&event, km::EventKind::Notification, true);
    km::Irql old = km::AcquireSpinLock(&lock);
    EXPECT_EQ(km::CurrentIrql(), km::Irql::Dispatch);
    km::WaitForEvent(&event, 10);
    busstandin::BusStandIn bus;
    bus.Slot("Link.Hold", {});
    km::ReleaseSpinLock(&lock, old);
    EXPECT_EQ(km::CurrentIrql(), km::Irql::Passive);
    EXPECT_TRUE(Reported("a wait at dispatch level"));
    EXPECT_TRUE(Reported("a stack call under a spin lock: Link.Hold"));

    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, bus.Pdo(), km::MajorPnp, km::MinorStartDevice);
    km::CallDriver(bus.Pdo(), irp);
    km::CompleteRequest(irp, 0);
    EXPECT_TRUE(Reported("an IRP completed twice"));
    km::test::FreeIrp(irp);

    void* block = km::AllocatePool(10, km::PoolTag('T', 'e', 's', 't'));
    km::test::CheckUnload("a driver");
    EXPECT_TRUE(Reported("a driver unloaded with 1 pool blocks"));
    km::FreePool(block);
    EXPECT_EQ(km::test::LivePoolBlocks(), 0u);
}

TEST_F(KernelStandIn, PendingIrpAtRemovalIsReported)
{
    km::DriverObject* driver = km::test::CreateDriver("pending");
    km::SetDispatch(driver, km::MajorWrite, [](km::DeviceObject*, km::Irp* irp) {
        km::MarkPending(irp);
        return NTSTATUS(STATUS_PENDING);
    });
    km::DeviceObject* device = km::test::CreateDevice(driver, 0, nullptr);
    km::Irp* irp = km::test::AllocateIrp();
    km::test::SetupIrp(irp, device, km::MajorWrite, 0);
    EXPECT_EQ(km::CallDriver(device, irp), STATUS_PENDING);
    km::test::CheckRemoval(device);
    EXPECT_TRUE(Reported("removed with IRPs pending"));
    km::SetIrpStatus(irp, STATUS_CANCELLED, 0);
    km::CompleteRequest(irp, 0);
    km::test::FreeIrp(irp);
    km::test::DeleteDevice(device);
    km::test::DeleteDriver(driver);
}

// Time-outs count on the test clock only.
TEST_F(KernelStandIn, WaitsTimeOutOnTheTestClock)
{
    km::Event event;
    km::InitEvent(&event, km::EventKind::Synchronization, false);
    NTSTATUS result = STATUS_PENDING;
    std::thread waiter([&] { result = km::WaitForEvent(&event, 30000); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (km::test::Waiters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    clock.Advance(29999);
    EXPECT_EQ(km::test::Waiters(), 1u);
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result, STATUS_TIMEOUT);
    // a synchronisation event lets one wait through and resets
    km::SetEvent(&event);
    EXPECT_EQ(km::WaitForEvent(&event, 0), STATUS_SUCCESS);
    EXPECT_EQ(km::WaitForEvent(&event, 0), STATUS_TIMEOUT);
}

TEST_F(KernelStandIn, TimersFireOnTheTestClock)
{
    km::Timer timer;
    int fired = 0;
    km::InitTimer(&timer, [](void* c) { ++*static_cast<int*>(c); }, &fired);
    km::SetTimer(&timer, 100, 50);
    clock.Advance(99);
    km::test::RunDueTimers();
    EXPECT_EQ(fired, 0);
    clock.Advance(51);
    km::test::RunDueTimers();
    EXPECT_EQ(fired, 2);
    km::CancelTimer(&timer);
    clock.Advance(500);
    km::test::RunDueTimers();
    EXPECT_EQ(fired, 2);
}

// The planned allocation failure runs the test's hook once, on the failing allocation, and
// the hook may allocate itself (the failure is already spent).
TEST_F(KernelStandIn, PlannedAllocationFailureRunsTheHookOnce)
{
    int runs = 0;
    void* inHook = nullptr;
    km::test::SetAllocationFailureHook([&] {
        ++runs;
        inHook = km::AllocatePool(8, 1);
    });
    km::test::FailPoolAllocation(2);
    void* first = km::AllocatePool(8, 1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(km::AllocatePool(8, 1), nullptr);
    EXPECT_EQ(runs, 1);
    ASSERT_NE(inHook, nullptr);
    void* after = km::AllocatePool(8, 1);
    EXPECT_EQ(runs, 1);
    ASSERT_NE(after, nullptr);
    for (void* block : {first, inHook, after})
        km::FreePool(block);
}

// Each of the nine interfaces answers with its own size and version only, and counts its
// references.
TEST_F(KernelStandIn, InterfaceQueries)
{
    busstandin::BusStandIn bus;
    const stackbus::InterfaceId* all[] = {&stackbus::kProfileService, &stackbus::kConnection, &stackbus::kLink,
                                          &stackbus::kAvdtp,          &stackbus::kHcrpClient, &stackbus::kHcrpServer,
                                          &stackbus::kTimer,          &stackbus::kHid,        &stackbus::kHidHeld};
    for (const auto* id : all) {
        SCOPED_TRACE(id->name);
        alignas(8) uint8_t buffer[64] = {};
        EXPECT_EQ(km::QueryInterface(bus.Pdo(), id->guid, uint16_t(id->size + 8), id->version, buffer), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(km::QueryInterface(bus.Pdo(), id->guid, id->size, uint16_t(id->version + 1), buffer), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(bus.References(id->name), 0);
        ASSERT_EQ(stackbus::QueryStackInterface(bus.Pdo(), *id, buffer), STATUS_SUCCESS);
        auto* header = reinterpret_cast<stackbus::InterfaceHeader*>(buffer);
        EXPECT_EQ(header->Size, id->size);
        EXPECT_EQ(header->Version, id->version);
        EXPECT_EQ(bus.References(id->name), 1);
        stackbus::DereferenceInterface(header);
        EXPECT_EQ(bus.References(id->name), 0);
    }
    const km::Guid unknown = {1, 2, 3, {4}};
    uint8_t buffer[64];
    EXPECT_EQ(km::QueryInterface(bus.Pdo(), unknown, 40, 1, buffer), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(bus.TotalReferences(), 0);
    EXPECT_TRUE(km::test::Violations().empty());
}

} // namespace
