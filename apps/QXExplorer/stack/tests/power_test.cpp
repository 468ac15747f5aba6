/*
 * Drives CPowerHandling through suspend, resume, the suspend query and the end of a session, and
 * checks what it asks of its host and in what order. FakePower's actions become lines in the
 * FakeFrame log, while commands for the radio pass through the management entity to the simulator,
 * whose requests the frame merges into the same list. One comparison of string vectors therefore
 * covers both. Suspend sleeps on the test's clock, so it runs on a worker thread while the test
 * thread moves time forward. Where earlier activity would get in the way, a test clears the log
 * just before the call it checks.
 */
#include "stack_fixture.h"

#include "stack/power.h"

#include "roles/bt_management.h"
#include "stack_sim/btsnoop.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace stacktest {
namespace {

// The frame's power side: actions go into the frame's log, HCI commands to the radio.
class FakePower : public PowerHost {
public:
    explicit FakePower(FakeFrame& frame) : frame_(frame) {}
    bool ReadProductValue(const wchar_t* name, uint32_t& value) override { return frame_.ReadProductValue(name, value); }
    void SendHci(uint16_t opcode, uint8_t parameter) override
    {
        // Nothing is recorded here. The command shows up as an "hci" line when the frame next
        // drains the simulator's requests, which Record does before adding its own line, so it
        // still stands ahead of the action that follows it.
        CBtManagement::Instance().SendHciCommand(opcode, &parameter, 1, nullptr);
    }
    void CreateHoldEvent() override { Do("CreateHoldEvent"); }
    void CloseHoldEvent() override { Do("CloseHoldEvent"); }
    void StopProfileEnable() override { Do("StopProfileEnable"); }
    void StopReenumeration() override { Do("StopReenumeration"); }
    bool StartReenumeration() override
    {
        Do("StartReenumeration");
        // Stays set from here on, so ReenumerationRunning answers true and a second Resume finds a
        // run in progress.
        reenumerating = true;
        return true;
    }
    bool ReenumerationRunning() override { return reenumerating; }
    std::wstring RememberedPlaybackDevice() override { return playback; }
    void UnSetCurrentPlaybackDevice(const std::wstring& name) override { Do("UnSetCurrentPlaybackDevice " + Narrow(name)); }
    void UnSetCurrentRecordingDevice(const std::wstring& name) override { Do("UnSetCurrentRecordingDevice " + Narrow(name)); }
    void SetPlaybackDeviceToNoneBt() override { Do("SetPlaybackDeviceToNoneBt"); }
    std::wstring GetCurrentRecordDevice() override { return L"Microphone"; }
    // The name is ignored; the flag alone decides whether the device still counts as listed.
    bool FindPlaybackDevice(const std::wstring&) override { return playbackListed; }
    void WaitPlaybackDeviceGone(const std::wstring& name) override { Do("WaitPlaybackDeviceGone " + Narrow(name)); }
    // Only type 12 has a name to give. While agResource is empty, as in the quiet suspend, no
    // UnSetCurrent line is expected for it.
    std::wstring ServerResourceName(uint32_t type) override { return type == 12 ? agResource : L""; }
    bool Offers(uint16_t serviceClass) override { return frame_.Offers(serviceClass); }
    bool HandsfreeConnected() override { return handsfree; }
    void DisconnectHandsfreeAndWait(uint32_t ms) override { Do("DisconnectHandsfree " + std::to_string(ms)); }
    bool HeadsetGatewayConnected() override { return headsetGateway; }
    void DisconnectHeadsetGatewayAndWait(uint32_t ms) override { Do("DisconnectHeadsetGateway " + std::to_string(ms)); }
    bool HandsfreeGatewayConnected() override { return handsfreeGateway; }
    void DisconnectHandsfreeGatewayAndWait(uint32_t ms) override { Do("DisconnectHandsfreeGateway " + std::to_string(ms)); }
    void DisconnectProfile(uint32_t type, uint32_t second) override
    {
        Do("DisconnectProfile " + std::to_string(type) + " " + std::to_string(second));
    }
    void DisconnectAvrcp() override { Do("DisconnectAvrcp"); }
    bool InquiryRunning() override { return inquiry; }
    void CancelInquiry() override { Do("CancelInquiry"); }
    void DisconnectAllDevices() override { Do("DisconnectAllDevices"); }
    void DisableProfile(uint32_t type) override { Do("DisableProfile " + std::to_string(type)); }
    bool PrebootSwitch() override { return preboot; }
    bool SyncRunning() override { return sync; }
    void ClickOutlookPrompt() override { Do("ClickOutlookPrompt"); }

    std::wstring playback, agResource;
    bool playbackListed = false, handsfree = false, headsetGateway = false, handsfreeGateway = false;
    bool inquiry = false, preboot = false, sync = false, reenumerating = false;

private:
    // Cuts each wide character down to one char, which is right only for ASCII, so device names
    // used in these tests must stay within it.
    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
    void Do(const std::string& what) { frame_.Record(what); }
    FakeFrame& frame_;
};

class PowerTest : public BringUpTest {
protected:
    // Suspends on a thread of its own, moving the manual clock while it sleeps; the clock time used.
    uint64_t SuspendOnClock()
    {
        // The manual clock has to be in place before the worker starts, or Suspend could sleep on
        // another clock that this loop doesn't move.
        seams::ManualClock& clock = UseManualClock();
        const uint64_t start = clock.NowMs();
        std::atomic<bool> done{false};
        std::thread worker([&] {
            EXPECT_EQ(power.Suspend(), 1);
            done = true;
        });
        // The limit is in real time because the manual clock moves only through this loop and
        // could not time out by itself.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            // Time moves only while something sleeps on the clock, in steps of 500 ms, so a sleep
            // of one second needs two steps. The callers compare the result as a lower bound.
            if (clock.Waiters() > 0)
                clock.Advance(500);
            std::this_thread::yield();
        }
        worker.join();
        EXPECT_TRUE(done.load());
        return clock.NowMs() - start;
    }
    // Gives the log from the first line equal to the argument to its end, without the "req" lines
    // of other stack requests. For example, A, B, "req 00001", C read from B gives B, C. If the
    // line never occurs the result is empty, so a comparison with a filled list fails.
    std::vector<std::string> LogFrom(const std::string& first)
    {
        const std::vector<std::string> log = frame.Log();
        std::vector<std::string> out;
        bool on = false;
        // The flag latches: it is updated for each line before the "req" filter is applied, and
        // once true it stays true.
        for (const std::string& line : log)
            if ((on = on || line == first) && line.rfind("req ", 0) != 0)
                out.push_back(line);
        return out;
    }
    // The order of these two matters: power is built on fake, and fake on the base fixture's
    // frame, so each exists before its user and outlives it.
    FakePower fake{frame};
    CPowerHandling power{fake};
};

TEST_F(PowerTest, AQuietSuspendTurnsScansOffDisablesTheListedServersAndSleepsOneSecond)
{
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    // Also swallows the HCI commands of the bring-up, so a scan command from there can't be taken
    // for the first line of the suspend.
    frame.ClearLog();
    const uint64_t used = SuspendOnClock();
    // With no product value and every flag at false, the optional steps are missing: no hold
    // event, no audio device unset, no inquiry cancel. The read still appears because the frame
    // records it before looking the value up.
    const std::vector<std::string> expected = {
        "hci 0C1A {00}", "Read EnableHoldonFW", "StopProfileEnable", "StopReenumeration",
        "DisconnectProfile 0 0", "DisconnectAvrcp", "DisconnectProfile 6 0", "DisconnectProfile 4 1",
        "DisconnectProfile 5 1", "DisconnectAllDevices",
        "DisableProfile 12", "DisableProfile 13", "DisableProfile 1", "DisableProfile 2", "DisableProfile 3",
        "DisableProfile 16", "DisableProfile 15",
    };
    EXPECT_EQ(LogFrom("hci 0C1A {00}"), expected);
    EXPECT_GE(used, 1000u);
    EXPECT_TRUE(power.Suspending());
}

TEST_F(PowerTest, ABusySuspendClosesEveryLinkAndHoldsTheFirmware)
{
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    // Any value but zero turns the hold on; it accounts for CreateHoldEvent and the FC1C command
    // in the list below.
    frame.productValues[L"EnableHoldonFW"] = 7;
    fake.playback = L"BT Headset";
    // The remembered device must also be listed for the wait on its disappearance to be expected
    // after the profiles are disconnected.
    fake.playbackListed = true;
    fake.agResource = L"BT Audio";
    fake.handsfree = fake.headsetGateway = fake.handsfreeGateway = true;
    // The inquiry adds CancelInquiry and two seconds of sleep; the preboot switch adds the FCFE
    // command at the very end.
    fake.inquiry = fake.preboot = true;
    frame.ClearLog();
    const uint64_t used = SuspendOnClock();
    const std::vector<std::string> expected = {
        "hci 0C1A {00}", "Read EnableHoldonFW", "CreateHoldEvent", "hci FC1C {00}", "StopProfileEnable",
        "StopReenumeration", "UnSetCurrentPlaybackDevice BT Headset", "UnSetCurrentPlaybackDevice BT Audio",
        "UnSetCurrentRecordingDevice BT Audio", "DisconnectHandsfree 10000",
        "DisconnectHeadsetGateway 10000",  // the headset gateway before the hands-free one, not both
        "DisconnectProfile 0 0", "DisconnectAvrcp", "DisconnectProfile 6 0", "DisconnectProfile 4 1",
        "DisconnectProfile 5 1", "WaitPlaybackDeviceGone BT Headset", "CancelInquiry", "DisconnectAllDevices",
        "DisableProfile 12", "DisableProfile 13", "DisableProfile 1", "DisableProfile 2", "DisableProfile 3",
        "DisableProfile 16", "DisableProfile 15", "hci FCFE {01}",
    };
    EXPECT_EQ(LogFrom("hci 0C1A {00}"), expected);
    EXPECT_GE(used, 3000u);  // 2 s after the inquiry's cancel, 1 s before the end

    WriteCapture("suspend_hci.btsnoop");  // tshark reads it (qxstack_hci_tshark)
}

TEST_F(PowerTest, HoldonFirmwareValueTable)
{
    struct Row {
        const char* name;
        bool present;
        uint32_t value;
        uint32_t result;
    };
    // The last row has only the top bit set, so a signed "greater than zero" test or a cut to 16
    // bits would wrongly give 0. "absent" differs from "zero" in that the host's read returns
    // false and leaves the value untouched.
    for (const Row& row : {Row{"absent", false, 0, 0}, Row{"zero", true, 0, 0}, Row{"one", true, 1, 1},
                           Row{"any other", true, 0x80000000u, 1}}) {
        SCOPED_TRACE(row.name);
        frame.productValues.clear();
        if (row.present)
            frame.productValues[L"EnableHoldonFW"] = row.value;
        EXPECT_EQ(ReadEnableHoldonFW(fake), row.result);
    }
}

TEST_F(PowerTest, ResumeTwiceStartsOneReenumerationAndClosesTheHoldEventOnce)
{
    // Makes the suspend create the hold event, so that the resume has one to close.
    frame.productValues[L"EnableHoldonFW"] = 1;
    SuspendOnClock();
    frame.ClearLog();
    EXPECT_EQ(power.Resume(), 1);  // PBT_APMRESUMESUSPEND
    EXPECT_EQ(power.Resume(), 1);  // PBT_APMRESUMESTANDBY while it runs
    EXPECT_EQ(LogFrom("StartReenumeration"), (std::vector<std::string>{"StartReenumeration", "CloseHoldEvent"}));
    EXPECT_FALSE(power.Suspending());
}

TEST_F(PowerTest, QuerySuspendAndEndSession)
{
    EXPECT_EQ(power.QuerySuspend(), 1);
    fake.sync = true;
    EXPECT_EQ(power.QuerySuspend(), 1);
    // The whole log is compared, without LogFrom, which works because the bring-up has not run yet
    // and the first query left no line.
    EXPECT_EQ(frame.Log(), std::vector<std::string>{"ClickOutlookPrompt"});  // only while a sync runs
    ASSERT_EQ(bringUp->OnLocalDeviceReady(), 1);
    fake.preboot = true;
    frame.ClearLog();
    // Called straight on the test thread, with no worker to move a clock for it.
    power.EndSession();
    EXPECT_EQ(LogFrom("SetPlaybackDeviceToNoneBt"),
              (std::vector<std::string>{"SetPlaybackDeviceToNoneBt", "UnSetCurrentRecordingDevice Microphone", "hci FCFE {01}"}));
}

} // namespace
} // namespace stacktest
