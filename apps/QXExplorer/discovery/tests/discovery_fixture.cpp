#include "discovery_fixture.h"

#include "qx_service.h"
#include "qx_settings.h"
#include "roles/generic_access.h"
#include "roles/security.h"
#include "text_convert.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace discoverytest {

std::string Text(const CString& text) { return text::WideToUtf8(std::wstring_view(text.GetString(), size_t(text.GetLength()))); }

namespace {

// The window the fixture hands messages to the flow through (any other is the frame's).
constexpr qxroles::OwnerWindow kFlowWindow = 0x4321;

// What the roles send or post to the frame, kept in order; sends and posts to the flow's window
// go to the flow at once on the calling (the test's) thread.
class FlowChannel : public qxroles::OwnerChannel {
public:
    struct Item {
        regmsg::Id message;
        bool sent;
        uintptr_t wParam;
        std::vector<uint8_t> bytes;
        std::unique_ptr<qxroles::PostedPayload> posted;
    };

    intptr_t Send(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        if (window == kFlowWindow)
            return Dispatch(message, wParam, lParam);
        Item item{message, true, wParam, {}, nullptr};
        size_t size = 0;
        if (const void* data = qxroles::BorrowSent(lParam, &size))
            item.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        Queue(std::move(item));
        return 0;
    }
    bool Post(qxroles::OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override
    {
        if (window == kFlowWindow) {
            Dispatch(message, wParam, lParam);
            return true;
        }
        Queue(Item{message, false, wParam, {}, qxroles::ClaimPostedAny(lParam)});
        return true;
    }
    std::deque<Item> Take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(items_, {});
    }
    bool WaitForItems()
    {
        return testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> guard(lock_);
            return !items_.empty();
        });
    }

    CDiscoveryFlow* flow = nullptr;

private:
    intptr_t Dispatch(regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
    {
        intptr_t result = 0;
        if (!flow || !flow->HandleMessage(message, wParam, lParam, &result))
            qxroles::ClaimPostedAny(lParam);
        return result;
    }
    void Queue(Item item)
    {
        std::lock_guard<std::mutex> guard(lock_);
        items_.push_back(std::move(item));
    }
    std::mutex lock_;
    std::deque<Item> items_;
};

FlowChannel g_channel;

std::string AddressOf(const CDevice* device) { return device ? Text(device->m_strAddress) : std::string("-"); }

} // namespace

void FakeDiscoveryFrame::ShowDeviceInTree(CDevice* device) { log_.Record("show " + AddressOf(device)); }

void FakeDiscoveryFrame::RemoveServiceItem(CService* service)
{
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
    if (duringReminder)
        duringReminder();
    return reminder;
}

void FakeDiscoveryFrame::ForgetTransferDevice(CDevice* device) { log_.Record("forget " + AddressOf(device)); }

void FakeDiscoveryFrame::DefaultHeadsetOff(CService*) { log_.Record("default headset off"); }

void FakeDiscoveryFrame::DestroyServiceInstance(CService* service)
{
    log_.Record("destroy instance " + std::to_string(service->m_wServiceClass));
}

bool FakeDiscoveryFrame::VoicePairingTarget(_BD_ADDR& address, CString& passkey)
{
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
    if (numericDialogs.erase(AddressOf(device)))
        log_.Record("close numeric " + AddressOf(device));
}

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
    BT_Reset();
    qxroles::SetOwnerChannel(&g_channel);
    g_channel.Take();
    frame.requests = [this] { return sim.Requests(); };
    frame.document.CreateDefaultSettingsPages();
    states = std::make_unique<CDeviceStates>(frame);
    flow = std::make_unique<CDiscoveryFlow>(*states, frame, host, TheSecurity());
    g_channel.flow = flow.get();
    ASSERT_EQ(states->EnterDeviceState(DEVICESTATE_IDLE), 1);
    ASSERT_EQ(states->EnterGapState(GAPSTATE_READY, nullptr, 1), GAPSTATE_READY);
    ASSERT_EQ(states->EnterSdpState(1, SDPSTATE_READY, nullptr), SDPSTATE_READY);
    ASSERT_TRUE(TheSecurity().QXSEC_Initialize(kOwner));
    ClearLog();
}

void DiscoveryTest::TearDown()
{
    states->EnterGapState(GAPSTATE_INIT, nullptr, 0);
    states->EnterSdpState(0, SDPSTATE_INIT, nullptr);
    CBtManagement::Instance().UnregisterAll();
    g_channel.flow = nullptr;
    flow.reset();
    states.reset();
    g_channel.Take();
    QXSettings().SetPages(nullptr);
    RoleTest::TearDown();
}

bool DiscoveryTest::Deliver(regmsg::Id until, size_t count)
{
    for (;;) {
        for (FlowChannel::Item& item : g_channel.Take()) {
            ++counts_[item.message];
            std::string entry = "msg " + text::WideToUtf8(regmsg::Name(item.message)) + " " + std::to_string(item.wParam);
            if (auto* address = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(item.posted.get()))
                entry += " " + text::WideToUtf8(qxroles::AddressText(address->value));
            if (auto* name = dynamic_cast<qxroles::Posted<_BtOutstandingNameRequest>*>(item.posted.get()))
                entry += " " + text::WideToUtf8(name->value.addressText);
            frame.Record(entry);
            if (item.sent)
                qxroles::SendToOwner(kFlowWindow, item.message, item.wParam, item.bytes.data(), item.bytes.size());
            else
                qxroles::PostToOwner(kFlowWindow, item.message, item.wParam, std::move(item.posted));
        }
        if (until == regmsg::Id(-1) || counts_[until] >= count)
            return true;
        if (!g_channel.WaitForItems())
            return false;
    }
}

intptr_t DiscoveryTest::SendToFlow(regmsg::Id message, uintptr_t wParam, const void* data, size_t size)
{
    return qxroles::SendToOwner(kFlowWindow, message, wParam, data, size);
}

intptr_t DiscoveryTest::PostToFlow(regmsg::Id message, uintptr_t wParam, std::unique_ptr<qxroles::PostedPayload> payload)
{
    return qxroles::PostToOwner(kFlowWindow, message, wParam, std::move(payload));
}

CDevice* DiscoveryTest::Device(uint8_t last) { return frame.document.FindDevice(rolestest::Addr(last)); }

std::vector<std::string> DiscoveryTest::DeviceNames()
{
    std::vector<std::string> out;
    ForEachDevice(frame.document, [&](CDevice& d) { out.push_back(Text(d.m_strDisplayName) + "@" + Text(d.m_strAddress)); });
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

} // namespace discoverytest
