#include "audio/audio_window_command.h"
#include "audio/win_mm.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> g_received;
ULONG_PTR g_dwData = 99;

LRESULT CALLBACK RecordCopyData(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_dwData = copy->dwData;
        const auto* data = static_cast<const uint8_t*>(copy->lpData);
        g_received.assign(data, data + copy->cbData);
        return 7;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(AudioWindow, TheOutsideWindowGetsCommandSixIn4104Bytes)
{
    EXPECT_EQ(qxaudio::SendAudioWindowCommand(), 0); // no such window: nothing happens

    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordCopyData;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = qxaudio::kAudioWindowName;
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowW(qxaudio::kAudioWindowName, qxaudio::kAudioWindowName, 0, 0, 0, 0, 0, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(qxaudio::SendAudioWindowCommand(), 7);
    DestroyWindow(window);
    UnregisterClassW(qxaudio::kAudioWindowName, wc.hInstance);

    EXPECT_EQ(g_dwData, 0u);
    ASSERT_EQ(g_received.size(), 4104u);
    std::vector<uint8_t> want(4104, 0);
    want[0] = 6;
    EXPECT_EQ(g_received, want);
}

// A receiver whose thread hangs: the command gives up after its bound instead of holding the
// program with it.
TEST(AudioWindow, AReceiverThatDoesNotAnswerDoesNotHoldTheCaller)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread receiver([&] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = qxaudio::kAudioWindowName;
        RegisterClassW(&wc);
        HWND window = CreateWindowW(qxaudio::kAudioWindowName, qxaudio::kAudioWindowName, 0, 0, 0, 0, 0, nullptr,
                                    nullptr, wc.hInstance, nullptr);
        SetEvent(made);
        // hung: no message is taken until the test lets go (bounded, should it never)
        WaitForSingleObject(release, 120000);
        DestroyWindow(window);
        UnregisterClassW(qxaudio::kAudioWindowName, wc.hInstance);
    });
    ASSERT_EQ(WaitForSingleObject(made, 60000), WAIT_OBJECT_0);
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        EXPECT_EQ(qxaudio::SendAudioWindowCommand(), 0);
        returned = true;
    });
    // a deadline only a send without a bound reaches
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (!returned && GetTickCount64() < deadline)
        Sleep(20);
    EXPECT_TRUE(returned.load());
    SetEvent(release);
    sender.join();
    receiver.join();
    CloseHandle(release);
    CloseHandle(made);
}

} // namespace
