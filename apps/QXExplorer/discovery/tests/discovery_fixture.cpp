/*
 * Runs the discovery flow inside a test and turns what happens into one ordered log. Messages from
 * the roles pass through the owner queue, which holds them until the test calls Deliver; Deliver
 * logs each one and hands it on again to the flow window, where Dispatch offers it to the
 * registered flows. The flow's calls back to its host land in the fake frame, which records them
 * in the same log and answers from fields a test can set. SetUp must install the queue and the
 * flow's handler before any message is handed on, and TearDown takes them apart in the reverse
 * direction.
 */
#include "discovery_fixture.h"

#include "qx_service.h"
#include "qx_settings.h"
#include "roles/generic_access.h"
#include "roles/security.h"
#include "text_convert.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace discoverytest {

std::string Text(const CString& text) { return text::WideToUtf8(std::wstring_view(text.GetString(), size_t(text.GetLength()))); }

namespace {

std::string AddressOf(const CDevice* device) { return device ? Text(device->m_strAddress) : std::string("-"); }

} // namespace

intptr_t OwnerQueue::Send(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    // A default thread id equals no running thread, so until a test sets sendsAtOnceFrom only the
    // window decides here.
    if (window == kFlowWindow || std::this_thread::get_id() == sendsAtOnceFrom)
        return Dispatch(message, wParam, lParam);
    Item item{message, true, wParam, lParam, {}, nullptr};
    size_t size = 0;
    // The bytes are copied because the item is handed on after this call has returned, when the
    // sender's buffer may be gone. The sender gets 0, not the flow's answer.
    if (const void* data = qxroles::BorrowSent(lParam, &size))
        item.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    Queue(std::move(item));
    return 0;
}

bool OwnerQueue::Post(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    if (window == kFlowWindow) {
        Dispatch(message, wParam, lParam);
        return true;
    }
    // Once a payload is claimed the item owns it, so lParam is stored as 0; without a payload
    // lParam is a plain value and is kept.
    auto payload = qxroles::ClaimPostedAny(lParam);
    Queue(Item{message, false, wParam, payload ? 0 : lParam, {}, std::move(payload)});
    return true;
}

std::deque<OwnerQueue::Item> OwnerQueue::Take()
{
    std::lock_guard<std::mutex> guard(lock_);
    // The whole batch leaves under the lock, so handlers run without it and may queue more
    // messages themselves.
    return std::exchange(items_, {});
}

bool OwnerQueue::WaitForItems()
{
    return testsupport::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(lock_);
        return !items_.empty();
    });
}

// The count is checked only after a whole batch: waiting for two X with X, Y, X, Z queued hands on
// all four, then returns true. The tally belongs to the caller and is not reset here, so earlier
// arrivals count too. With `until` at -1 one batch is handed on, and messages queued meanwhile
// stay for the next call.
bool OwnerQueue::Deliver(stacktest::FakeFrame& log, std::map<regmsg::Id, size_t>& counts, regmsg::Id until,
                         size_t count)
{
    for (;;) {
        for (Item& item : Take()) {
            ++counts[item.message];
            std::string entry = "msg " + text::WideToUtf8(regmsg::Name(item.message)) + " " + std::to_string(item.wParam);
            if (auto* address = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(item.posted.get()))
                entry += " " + text::WideToUtf8(qxroles::AddressText(address->value));
            if (auto* name = dynamic_cast<qxroles::Posted<_BtOutstandingNameRequest>*>(item.posted.get()))
                entry += " " + text::WideToUtf8(name->value.addressText);
            // Recorded before the message is handed on, so the log shows it ahead of whatever the
            // flow does in response.
            log.Record(entry);
            if (item.sent)
                qxroles::SendToOwner(kFlowWindow, item.message, item.wParam, item.bytes.data(), item.bytes.size());
            else if (item.posted)
                qxroles::PostToOwner(kFlowWindow, item.message, item.wParam, std::move(item.posted));
            else
                qxroles::PostValueToOwner(kFlowWindow, item.message, item.wParam, item.lParam);
        }
        if (until == regmsg::Id(-1) || counts[until] >= count)
            return true;
        if (!WaitForItems())
            return false;
    }
}

intptr_t OwnerQueue::Dispatch(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    intptr_t result = 0;
    // The first flow that returns true ends the search and supplies the result; empty handlers are
    // skipped, since calling an empty std::function throws.
    for (const Flow& flow : flows)
        if (flow && flow(message, wParam, lParam, &result))
            return result;
    // Nobody took the message, so a posted payload is claimed here and freed at once instead of
    // leaking.
    qxroles::ClaimPostedAny(lParam);
    return 0;
}

void OwnerQueue::Queue(Item item)
{
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(std::move(item));
}

OwnerQueue& TheOwnerQueue()
{
    static OwnerQueue queue;
    return queue;
}

void FakeDiscoveryFrame::ShowDeviceInTree(CDevice* device) { log_.Record("show " + AddressOf(device)); }

void FakeDiscoveryFrame::RemoveServiceItem(CService* service)
{
    // Hexadecimal here but decimal in DestroyServiceInstance: class 0x110B gives "remove item
    // 0x110B" there and "destroy instance 4363" in the other.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(service->m_wServiceClass));
    log_.Record(std::string("remove item ") + text);
}

void FakeDiscoveryFrame::VoiceAgentNotify(int code, int first, int second)
{
    log_.Record("voice " + std::to_string(code) + " " + std::to_string(first) + " " + std::to_string(second));
}

ReminderAnswer FakeDiscoveryFrame::ShowReminder(ReminderKind kind)
{
    log_.Record("reminder " + std::to_string(int(kind)));
    // Runs before the answer is read, so the callback can still change `reminder`.
    if (duringReminder)
        duringReminder();
    return reminder;
}

void FakeDiscoveryFrame::OnDeviceRemoved(CDevice* device) { log_.Record("forget " + AddressOf(device)); }

void FakeDiscoveryFrame::DefaultHeadsetOff(CService*) { log_.Record("default headset off"); }

void FakeDiscoveryFrame::DestroyServiceInstance(CService* service)
{
    log_.Record("destroy instance " + std::to_string(service->m_wServiceClass));
}

bool FakeDiscoveryFrame::VoicePairingTarget(_BD_ADDR& address, CString& passkey)
{
    // On false both output arguments are left untouched.
    if (!voiceTarget)
        return false;
    address = voiceAddress;
    passkey = voicePasskey;
    return true;
}

BondAnswer FakeDiscoveryFrame::ShowBondDialog(const BondPrompt& prompt)
{
    // the passkey is not logged, as the program never traces it
    log_.Record("bond dialog " + Text(prompt.addressText) + (prompt.keyboard ? " keyboard" : ""));
    bondPrompts.push_back(prompt);
    return bond;
}

void FakeDiscoveryFrame::OpenNumericDialog(bool confirm, CDevice* device, const _BtNumericReq& request)
{
    log_.Record(std::string(confirm ? "confirm " : "display ") + AddressOf(device) + " " +
                std::to_string(request.numericValue));
    numericDialogs[AddressOf(device)] = confirm;
}

void FakeDiscoveryFrame::CloseNumericDialog(CDevice* device)
{
    // erase returns 0 when no dialog is open for the device, so a needless close leaves no log
    // entry.
    if (numericDialogs.erase(AddressOf(device)))
        log_.Record("close numeric " + AddressOf(device));
}

// Repeatable on purpose of the tests: the bytes of `random` come first and zeros fill the rest.
// With 41 on a little-endian machine a six-byte buffer reads 41, 0, 0, 0, 0, 0; a buffer under
// four bytes gets only the first ones.
bool FakeDiscoveryFrame::SecureRandom(void* buffer, size_t size)
{
    std::memset(buffer, 0, size);
    std::memcpy(buffer, &random, std::min(size, sizeof random));
    return true;
}

bool TrustingFrame::IsDeviceTrusted(const _BD_ADDR& address) { return TheSecurity().QXSEC_IsDeviceTrusted(address); }

void DiscoveryTest::SetUp()
{
    RoleTest::SetUp();
    // the fixture's own start, never given back: the test's clean-ups act on its own starts
    BT_Reset();
    ForgetEndedStarts();
    OwnerQueue& queue = TheOwnerQueue();
    qxroles::SetOwnerChannel(&queue);
    // The queue outlives each test, so leftovers are dropped before this one begins.
    queue.Take();
    frame.requests = [this] { return sim.Requests(); };
    frame.document.CreateDefaultSettingsPages();
    states = std::make_unique<CDeviceStates>(frame);
    flow = std::make_unique<CDiscoveryFlow>(*states, frame, host, TheSecurity());
    // The handler looks up `flow` at each call, so it must be removed before `flow` is reset.
    queue.flows = {[this](regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result) {
        return flow->HandleMessage(message, wParam, lParam, result);
    }};
    ASSERT_EQ(states->EnterDeviceState(DEVICESTATE_IDLE), 1);
    ASSERT_EQ(states->EnterGapState(GAPSTATE_READY, nullptr, 1), GAPSTATE_READY);
    ASSERT_EQ(states->EnterSdpState(1, SDPSTATE_READY, nullptr), SDPSTATE_READY);
    ASSERT_TRUE(TheSecurity().QXSEC_Initialize(kOwner));
    ClearLog();
}

void DiscoveryTest::TearDown()
{
    // A failed assertion in the base SetUp or here still leads to TearDown, possibly before
    // `states` exists.
    if (states) {
        states->EnterGapState(GAPSTATE_INIT, nullptr, 0);
        states->EnterSdpState(0, SDPSTATE_INIT, nullptr);
    }
    CBtManagement::Instance().UnregisterAll();
    // Order matters: first the handler that uses the flow, then the flow, which was built on
    // *states, then the states.
    TheOwnerQueue().flows.clear();
    flow.reset();
    states.reset();
    TheOwnerQueue().Take();
    QXSettings().SetPages(nullptr);
    RoleTest::TearDown();
}

// counts_ lasts for the whole test, so waiting for a second arrival of the same message needs a
// count of 2.
bool DiscoveryTest::Deliver(regmsg::Id until, size_t count) { return TheOwnerQueue().Deliver(frame, counts_, until, count); }

intptr_t DiscoveryTest::SendToFlow(regmsg::Id message, uintptr_t wParam, const void* data, size_t size)
{
    // Addressed to the flow window, this skips the queue and adds no "msg" entry.
    return qxroles::SendToOwner(OwnerQueue::kFlowWindow, message, wParam, data, size);
}

intptr_t DiscoveryTest::PostToFlow(regmsg::Id message, uintptr_t wParam, std::unique_ptr<qxroles::PostedPayload> payload)
{
    return qxroles::PostToOwner(OwnerQueue::kFlowWindow, message, wParam, std::move(payload));
}

CDevice* DiscoveryTest::Device(uint8_t last) { return frame.document.FindDevice(rolestest::Addr(last)); }

std::vector<std::string> DiscoveryTest::DeviceNames()
{
    std::vector<std::string> out;
    ForEachDevice(frame.document, [&](CDevice& d) { out.push_back(Text(d.m_strDisplayName) + "@" + Text(d.m_strAddress)); });
    // The key runs from the first '@', so names do not affect the order unless they contain one.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find('@')) < b.substr(b.find('@'));
    });
    return out;
}

std::vector<std::string> DiscoveryTest::Entries(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& entry : Recorded())
        if (entry.compare(0, prefix.size(), prefix) == 0)
            out.push_back(entry);
    return out;
}

bool DiscoveryTest::IsFoundStatus(const std::string& entry)
{
    // The digit must end the entry or be followed by a space: "shell 1" and "shell 2 to 7" match,
    // "shell 12" does not.
    return entry.rfind("shell ", 0) == 0 && entry.size() > 6 && entry[6] >= '0' && entry[6] <= '2' &&
           (entry.size() == 7 || entry[7] == ' ');
}

std::vector<std::string> DiscoveryTest::ShellEnds()
{
    std::vector<std::string> out;
    for (const std::string& entry : Entries("shell "))
        if (!IsFoundStatus(entry))
            out.push_back(entry);
    return out;
}

} // namespace discoverytest
