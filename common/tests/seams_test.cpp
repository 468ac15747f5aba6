#include "seams/clock.h"
#include "seams/prompt.h"
#include "seams/winver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(WindowsVersionSeam, PinnedInProcessThenFromEnvironment)
{
    seams::PinWindowsVersion(5, 2);
    EXPECT_EQ(seams::GetWindowsVersion().major, 5u);
    EXPECT_EQ(seams::GetWindowsVersion().minor, 2u);
    seams::UnpinWindowsVersion();
#ifdef _WIN32
    _putenv("VLT_WINVER=6.0");
#else
    setenv("VLT_WINVER", "6.0", 1);
#endif
    EXPECT_EQ(seams::GetWindowsVersion().major, 6u);
    EXPECT_EQ(seams::GetWindowsVersion().minor, 0u);
#ifdef _WIN32
    _putenv("VLT_WINVER=");
    // the prefix is set to Windows 7
    EXPECT_EQ(seams::GetWindowsVersion().major, 6u);
    EXPECT_EQ(seams::GetWindowsVersion().minor, 1u);
#else
    unsetenv("VLT_WINVER");
#endif
}

TEST(ClockSeam, ManualClockReleasesASleeperOnlyWhenAdvancedFarEnough)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        seams::SleepMs(10000);
        woke = true;
    });
    while (clock.Waiters() == 0)
        std::this_thread::yield();
    clock.Advance(9999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock.Advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(seams::NowMs(), 10000u);
    seams::SetClock(nullptr);
}

#ifdef _WIN32
TEST(ClockSeam, WaitTimesOutOnTheManualClock)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] { result = seams::WaitForObject(never, 10000); });
    while (clock.Waiters() == 0)
        std::this_thread::yield();
    clock.Advance(10000);
    waiter.join();
    EXPECT_EQ(result.load(), uint32_t(WAIT_TIMEOUT));
    CloseHandle(never);
    seams::SetClock(nullptr);
}
#endif

TEST(PromptSeam, InProcessScriptThenEnvironmentRules)
{
    seams::PromptRequest request;
    request.text = L"Delete the device?";
    request.templateId = 0;
    seams::PromptAnswer answer;
    seams::SetPromptScript([](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        a.result = 6;
        return r.text.find(L"Delete") != std::wstring::npos;
    });
    ASSERT_TRUE(seams::ScriptedPrompt(request, answer));
    EXPECT_EQ(answer.result, 6);
    seams::ClearPromptScript();

#ifdef _WIN32
    _putenv("VLT_PROMPTS=#130=IDCANCEL|the device=IDNO|*=path:C:\\x.txt");
#else
    setenv("VLT_PROMPTS", "#130=IDCANCEL|the device=IDNO|*=path:C:\\x.txt", 1);
#endif
    ASSERT_TRUE(seams::ScriptedPrompt(request, answer));
    EXPECT_EQ(answer.result, 7);
    request.templateId = 130;
    ASSERT_TRUE(seams::ScriptedPrompt(request, answer));
    EXPECT_EQ(answer.result, 2);
    request.templateId = 0;
    request.text = L"Save as";
    ASSERT_TRUE(seams::ScriptedPrompt(request, answer));
    EXPECT_EQ(answer.path, L"C:\\x.txt");
    // "show": the real window appears, also under a test
#ifdef _WIN32
    _putenv("VLT_PROMPTS=#369=show|caption=show");
#else
    setenv("VLT_PROMPTS", "#369=show|caption=show", 1);
#endif
    request.templateId = 369;
    EXPECT_FALSE(seams::ScriptedPrompt(request, answer));
    request.templateId = 0;
    request.text.clear();
    request.caption = L"the caption";
    EXPECT_FALSE(seams::ScriptedPrompt(request, answer));
    EXPECT_TRUE(answer.drive.empty());
    // "drive:": the real dialog, with the row its driver chooses
#ifdef _WIN32
    _putenv("VLT_PROMPTS=#115=drive:Anna Berg");
#else
    setenv("VLT_PROMPTS", "#115=drive:Anna Berg", 1);
#endif
    request.templateId = 115;
    EXPECT_FALSE(seams::ScriptedPrompt(request, answer));
    EXPECT_TRUE(answer.show);
    EXPECT_EQ(answer.drive, L"Anna Berg");
#ifdef _WIN32
    _putenv("VLT_PROMPTS=");
#else
    unsetenv("VLT_PROMPTS");
#endif
}

// A prompt opened from inside another counts twice; ending them turns every answer given
// meanwhile into a cancel, the outer one's too, and the depth falls back to 0 on every road.
TEST(PromptSeam, OpenPromptsAreCountedAndEndedAsCancelled)
{
    EXPECT_EQ(seams::ModalDepth(), 0);
    std::vector<int> depths;
    seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        depths.push_back(seams::ModalDepth());
        if (r.text == L"outer") {
            seams::PromptRequest inner;
            inner.text = L"inner";
            seams::PromptAnswer innerAnswer;
            EXPECT_TRUE(seams::ScriptedPrompt(inner, innerAnswer));
            EXPECT_EQ(innerAnswer.result, 2);
        } else {
            seams::EndOpenPrompts();
        }
        a.result = 6;
        a.path = L"C:\\chosen.txt";
        return true;
    });
    seams::PromptRequest outer;
    outer.text = L"outer";
    seams::PromptAnswer answer;
    ASSERT_TRUE(seams::ScriptedPrompt(outer, answer));
    EXPECT_EQ(answer.result, 2);
    EXPECT_TRUE(answer.path.empty());
    EXPECT_EQ(depths, (std::vector<int>{1, 2}));
    EXPECT_EQ(seams::ModalDepth(), 0);
    // the next prompt is answered as its script says
    outer.text = L"later";
    seams::SetPromptScript([](const seams::PromptRequest&, seams::PromptAnswer& a) {
        a.result = 6;
        return true;
    });
    ASSERT_TRUE(seams::ScriptedPrompt(outer, answer));
    EXPECT_EQ(answer.result, 6);
    seams::ClearPromptScript();
    // nothing open: nothing to end
    seams::EndOpenPrompts();
    EXPECT_EQ(seams::ModalDepth(), 0);
}

// What waits for the prompts is kept once however often it comes back, and runs once, only as
// the outermost prompt ends; with no prompt open nothing is kept.
TEST(PromptSeam, WhatWaitsForThePromptsRunsOnceAfterTheLastEnds)
{
    std::vector<std::string> log;
    EXPECT_FALSE(seams::PostWhenPromptsEnd(1, [&] { log.push_back("close"); }));
    {
        const seams::ModalScope outer;
        {
            const seams::ModalScope inner;
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(seams::PostWhenPromptsEnd(1, [&] { log.push_back("close"); }));
            EXPECT_TRUE(seams::PostWhenPromptsEnd(2, [&] { log.push_back("removed"); }));
        }
        EXPECT_TRUE(log.empty()) << "ran inside the outer prompt's caller";
    }
    EXPECT_EQ(log, (std::vector<std::string>{"close", "removed"}));
    {
        const seams::ModalScope again;
    }
    EXPECT_EQ(log.size(), 2u);
}

#ifdef _WIN32
// A real box that disabled its owner is ended as cancelled from inside its own loop: the
// thread's timer runs there, and only there, once the box is up.
TEST(PromptSeam, EndingOpenPromptsCancelsAShownBox)
{
    seams::SetPromptScript([](const seams::PromptRequest&, seams::PromptAnswer& a) {
        a.show = true;
        return true;
    });
    const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    static int ticks;
    static int depthInside;
    ticks = 0;
    depthInside = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        depthInside = seams::ModalDepth();
        seams::EndOpenPrompts();
        // a box that is never found is answered OK after 20 s, which the test then reports
        if (++ticks == 1000)
            if (HWND box = FindWindowW(L"#32770", L"ending"))
                PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    const int result = seams::PromptMessageBox(owner, L"a box", L"ending", MB_YESNO);
    KillTimer(nullptr, timer);
    DestroyWindow(owner);
    seams::ClearPromptScript();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(depthInside, 1);
    EXPECT_EQ(seams::ModalDepth(), 0);
}
#endif

TEST(PromptSeam, UnscriptedPromptUnderTestEndsTheProcess)
{
    EXPECT_EXIT(
        {
            seams::PromptRequest request;
            request.text = L"nobody answers";
            seams::PromptAnswer answer;
            (void)seams::ScriptedPrompt(request, answer);
        },
        testing::ExitedWithCode(3), "unscripted prompt");
}

} // namespace
