// The pipe to BtStackService.exe against a service that keeps its end open and reads no more:
// a write it never takes must not hold its caller (the main window's thread, or the library's
// stop at exit) for good.

#include "device_open.h"

#include "bt_records.h"
#include "seams/clock.h"
#include "stack_pipe.h"
#include "support/sim_binding.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::WaitUntil;

enum : uint32_t { REQUEST_SIZE = 2064, MAX_TRIES = 8 };

// A service's end of the pipe, shaped as the service's own (an in-buffer of one message), that
// reads nothing; the device opened on it through VLT_STACK_PIPE.
class SilentService {
public:
    SilentService()
    {
        const std::wstring name =
            L"\\\\.\\pipe\\vlt-silent-service-" + std::to_wstring(GetCurrentProcessId());
        end_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                stackpipe::MAX_EVENT_MESSAGE, stackpipe::MAX_MESSAGE, 0, nullptr);
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", name.c_str());
        device = OpenPipeDevice();
        SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
    }
    ~SilentService() { Close(); }
    // The service goes: what still waits on the pipe fails.
    void Close()
    {
        if (end_ != INVALID_HANDLE_VALUE)
            CloseHandle(end_);
        end_ = INVALID_HANDLE_VALUE;
    }

    std::unique_ptr<StackDevice> device;

private:
    HANDLE end_;
};

struct ClockInstalled {
    ClockInstalled() { seams::SetClock(&clock); }
    ~ClockInstalled() { seams::SetClock(nullptr); }
    seams::ManualClock clock;
};

// Requests are sent until the service's buffer is full; the one it cannot take fails at the
// request bound, the requests still waiting for their answers fail with it (a write taken back
// may have cut a message in the pipe), and every later one fails at once.
TEST(PipeDevice, AWriteTheServiceNeverTakesFailsAtTheRequestBound)
{
    ClockInstalled installed;
    seams::ManualClock& clock = installed.clock;
    SilentService service;
    ASSERT_TRUE(service.device);
    StackDevice& device = *service.device;

    std::vector<uint8_t> request(REQUEST_SIZE), reply(REQUEST_SIZE);
    std::vector<DeviceIo> ios(MAX_TRIES + 1);
    for (DeviceIo& io : ios)
        ASSERT_TRUE(io.done.Create(true));
    std::atomic<int> pending{0};
    std::atomic<bool> ended{false};
    IoStart last = IoStart::Pending;
    // threads an earlier test left may wait on the clock too: the write's wait is the one more
    const auto waitersBefore = clock.Waiters();
    std::thread caller([&] {
        for (uint32_t i = 0; i < MAX_TRIES; ++i) {
            uint32_t bytes = 0;
            last = device.Start(IOCTL_BTSTACK_REQUEST, request.data(), REQUEST_SIZE, reply.data(), REQUEST_SIZE,
                                ios[i], &bytes);
            if (last != IoStart::Pending)
                break;
            ++pending;
        }
        ended = true;
    });
    struct Joined {
        SilentService& service;
        std::thread& caller;
        // a write that waits for ever is freed by the service's going, so the test ends
        ~Joined()
        {
            service.Close();
            caller.join();
        }
    } joined{service, caller};

    ASSERT_TRUE(WaitUntil([&] { return clock.Waiters() > waitersBefore || ended; }, 20000))
        << "the write the service does not take waits without a bound";
    ASSERT_FALSE(ended) << "every request was written: the pipe took them all";
    clock.Advance(DEVICE_REQUEST_WAIT_MS - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ended); // still within the bound
    clock.Advance(1);
    // a waiter another thread added can have been taken for the write's, whose bound then began
    // later: the clock goes on a bound at a time; only a write without a bound never ends
    ASSERT_TRUE(WaitUntil([&] {
        if (!ended)
            clock.Advance(DEVICE_REQUEST_WAIT_MS);
        return ended.load();
    }));
    EXPECT_EQ(IoStart::Failed, last);
    EXPECT_GE(pending, 1);

    for (int i = 0; i < pending; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(WaitUntil([&] { return ios[i].done.Wait(0); }));
        uint32_t bytes = 0;
        EXPECT_FALSE(device.Result(ios[i], &bytes));
    }
    uint32_t bytes = 0;
    EXPECT_EQ(IoStart::Failed, device.Start(IOCTL_BTSTACK_REQUEST, request.data(), REQUEST_SIZE, reply.data(),
                                            REQUEST_SIZE, ios[MAX_TRIES], &bytes));
    EXPECT_EQ(IoStart::Failed, device.Start(IOCTL_BTSTACK_STOP, nullptr, 0, nullptr, 0, ios[MAX_TRIES], &bytes));
}

} // namespace
