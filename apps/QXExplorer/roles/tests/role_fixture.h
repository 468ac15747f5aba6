#pragma once
// The roles against the simulated stack in process, with a recorder in place of the main
// frame's window: each message, sent or posted, wParam, and a copy of its payload.

#include "support/family_test.h"

#include "roles/owner_messages.h"
#include "roles/role_settings.h"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace regmsg {
// Failures show the message's name.
inline void PrintTo(Id message, std::ostream* out)
{
    for (const wchar_t* c = Name(message); *c; ++c)
        *out << char(*c);
}
} // namespace regmsg

namespace rolestest {

struct Delivered {
    regmsg::Id message;
    bool sent;
    uintptr_t wParam;
    std::vector<uint8_t> bytes;                       // a sent payload, copied during the send
    std::shared_ptr<qxroles::PostedPayload> posted;   // a posted one, claimed
    uintptr_t lParam = 0;
};

// The address a posted message carried (0xEE... when it carried none).
inline _BD_ADDR PostedAddress(const Delivered& d)
{
    auto* posted = dynamic_cast<qxroles::Posted<_BD_ADDR>*>(d.posted.get());
    return posted ? posted->value : _BD_ADDR{{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
}

class Recorder : public qxroles::OwnerChannel {
public:
    intptr_t Send(qxroles::OwnerWindow, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    bool Post(qxroles::OwnerWindow, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) override;
    std::vector<Delivered> Messages();
    std::vector<Delivered> Named(regmsg::Id message);
    bool WaitFor(regmsg::Id message, size_t count = 1);
    void Clear();
    bool failPosts = false;
    // runs inside each send, on the sender's thread, before it is recorded
    std::function<void(regmsg::Id)> onSend;

private:
    std::mutex lock_;
    std::vector<Delivered> messages_;
};

class FakeSettings : public qxroles::RoleSettings {
public:
    std::wstring LocalName() override { return name; }
    uint32_t ClassOfDevice() override { return classOfDevice; }
    bool AllowDiscovery() override { return allowDiscovery; }
    void SetAddressText(const std::wstring& text) override { addressText = text; }
    std::wstring DefaultPin() override { return pin; }
    std::wstring name = L"Quaxon Test";
    bool allowDiscovery = true;
    uint32_t classOfDevice = 0x10010C;
    std::wstring addressText;
    std::wstring pin = L"5182";
};

class RoleTest : public testsupport::FamilyTest {
protected:
    explicit RoleTest(const stacksim::Scenario& scenario = testsupport::DefaultScenario()) : FamilyTest(scenario) {}
    void SetUp() override;
    void TearDown() override;
    // The HCI commands the radio received, from the simulator's log.
    std::vector<stacksim::HciCommand> HciCommands();

    Recorder recorder;
    FakeSettings settings;
    static constexpr qxroles::OwnerWindow kOwner = 0x1234;
};

inline _BD_ADDR Addr(uint8_t last)
{
    return _BD_ADDR{{last, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};
}

} // namespace rolestest
