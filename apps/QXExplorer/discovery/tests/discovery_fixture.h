#pragma once
// The discovery flow with the real roles against the simulated stack in process: the frame's
// side is recorded in one log with the stack's requests, and the messages the roles send or
// post are handed to the flow in the order they came, as the frame's window procedure does.

#include "stack_fixture.h"

#include "discovery/discovery_flow.h"
#include "roles/owner_messages.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace discoverytest {

// What the roles send or post to the frame, kept in order until the test hands it on; what
// they send or post to the flows' window goes to the flows at once, on the calling thread.
class OwnerQueue : public qxroles::OwnerChannel {
public:
    // The window the fixtures hand messages to the flows through (any other is the frame's).
    static constexpr qxroles::OwnerWindow kFlowWindow = 0x4321;

    struct Item {
        regmsg::Id message;
        bool sent;
        uintptr_t wParam;
        uintptr_t lParam;  // a value posted without a payload
        std::vector<uint8_t> bytes;
        std::unique_ptr<qxroles::PostedPayload> posted;
    };
    // A flow's message handler; false when the flow does not handle the message.
    using Flow = std::function<bool(regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result)>;

    intptr_t Send(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    bool Post(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    std::deque<Item> Take();
    bool WaitForItems();
    // Hands everything queued to the flows' window in order, each recorded in `log` as
    // "msg NAME WPARAM[ ADDRESS]", until none is left; true when `until` arrived `count` times in
    // all (tallied in `counts`), waiting for it at most a few seconds.
    bool Deliver(stacktest::FakeFrame& log, std::map<regmsg::Id, size_t>& counts, regmsg::Id until, size_t count);

    // asked in order
    std::vector<Flow> flows;
    // the frame's own sends from this thread go to the flows at once, as SendMessage from the
    // window's thread does (none unless set)
    std::thread::id sendsAtOnceFrom;

private:
    intptr_t Dispatch(regmsg::Id message, uintptr_t wParam, uintptr_t lParam);
    void Queue(Item item);

    std::mutex lock_;
    std::deque<Item> items_;
};

// The process's one queue, installed as the roles' owner channel by the fixtures.
OwnerQueue& TheOwnerQueue();

// Also a holder of devices, as the program's front ends are: a device leaving is logged "forget".
class FakeDiscoveryFrame : public DiscoveryHost, private IQXModelHolder {
public:
    explicit FakeDiscoveryFrame(stacktest::FakeFrame& log) : log_(log) { AddModelHolder(this); }
    ~FakeDiscoveryFrame() override { RemoveModelHolder(this); }
    FakeDiscoveryFrame(const FakeDiscoveryFrame&) = delete;
    FakeDiscoveryFrame& operator=(const FakeDiscoveryFrame&) = delete;

    CDevice* SelectedDevice() override { return selected; }
    void InvalidateTree() override {}
    void ShowDeviceInTree(CDevice* device) override;
    bool ListShowsServices() override { return listShowsServices; }
    void RemoveServiceItem(CService* service) override;
    void NotifyShellStatus(int code) override { log_.Record("shell " + std::to_string(code)); }
    // the asker is logged by number; 0 (no view asked) as a plain status
    uint32_t HoldCommandAsker() override { return commandAsker; }
    void AnswerShellStatus(int code, const std::vector<uint32_t>& askers) override
    {
        for (const uint32_t asker : askers)
            log_.Record("shell " + std::to_string(code) + (asker ? " to " + std::to_string(asker) : std::string()));
    }
    bool AskedRunningCommand(uint32_t asker) override { return asker && asker == commandAsker; }
    void ReleaseAsker(uint32_t asker) override
    {
        if (asker)
            log_.Record("release " + std::to_string(asker));
    }
    void NotifyListeners(int state) override { log_.Record("listeners " + std::to_string(state)); }
    void VoiceAgentNotify(int code, int first, int second) override;
    void KillNotification(uint32_t stringId) override { log_.Record("kill " + std::to_string(stringId)); }
    bool ShellAskedInquiry() override { return shellAskedInquiry; }
    bool ShellAskedServiceSearch() override { return shellAskedSearch; }
    bool ReplayServiceSearch() override { return false; }
    ReminderAnswer ShowReminder(ReminderKind kind) override;
    void ClickOutlookPrompt() override { log_.Record("outlook prompt"); }
    void DefaultHeadsetOff(CService* service) override;
    void DestroyServiceInstance(CService* service) override;
    bool VoicePairingTarget(_BD_ADDR& address, CString& passkey) override;
    void ForgetVoicePairingTarget() override { voiceTarget = false; }
    BondAnswer ShowBondDialog(const BondPrompt& prompt) override;
    void OpenNumericDialog(bool confirm, CDevice* device, const _BtNumericReq& request) override;
    void CloseNumericDialog(CDevice* device) override;
    CString DefaultPin() override { return PinOrDefault(storedPin); }
    bool SecureRandom(void* buffer, size_t size) override;

    CDevice* selected = nullptr;
    uint32_t commandAsker = 0;  // who asks for the next command
    bool listShowsServices = true;
    bool shellAskedInquiry = false;
    bool shellAskedSearch = false;
    // what the reminder answers; while it is open `duringReminder` runs
    ReminderAnswer reminder{true, true};
    std::function<void()> duringReminder;
    BondAnswer bond{true, L"0000", true};
    std::vector<BondPrompt> bondPrompts;
    bool voiceTarget = false;
    _BD_ADDR voiceAddress{};
    CString voicePasskey;
    CString storedPin;
    uint32_t random = 41;
    std::map<std::string, bool> numericDialogs;  // address text -> confirmation dialog open

private:
    void OnDeviceRemoved(CDevice* device) override;

    stacktest::FakeFrame& log_;
};

// Trust as the security role reports it.
class TrustingFrame : public stacktest::FakeFrame {
public:
    bool IsDeviceTrusted(const _BD_ADDR& address) override;
};

class DiscoveryTest : public rolestest::RoleTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Hands every message the roles delivered so far to the flow, in order, until none is
    // left; true when `until` arrived (waiting for it at most a few seconds).
    bool Deliver(regmsg::Id until = regmsg::Id(-1), size_t count = 1);
    // Sends or posts to the flow as the frame's window would receive it.
    intptr_t SendToFlow(regmsg::Id message, uintptr_t wParam, const void* data, size_t size);
    intptr_t PostToFlow(regmsg::Id message, uintptr_t wParam, std::unique_ptr<qxroles::PostedPayload> payload);
    std::vector<std::string> Recorded() { return frame.Log(); }
    void ClearLog() { frame.ClearLog(); }
    CDevice* Device(uint8_t last);
    // The document's devices as "name@address" sorted by address.
    std::vector<std::string> DeviceNames();
    std::vector<std::string> Entries(const std::string& prefix);
    // The shell statuses heard but for what requests found (0, 1 and 2): the requests' ends.
    std::vector<std::string> ShellEnds();
    static bool IsFoundStatus(const std::string& entry);

    TrustingFrame frame;
    FakeDiscoveryFrame host{frame};
    std::unique_ptr<CDeviceStates> states;
    std::unique_ptr<CDiscoveryFlow> flow;

private:
    std::map<regmsg::Id, size_t> counts_;
};

std::string Text(const CString& text);

} // namespace discoverytest
