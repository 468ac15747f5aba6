#include "role_fixture.h"

#include "roles/bt_management.h"

#include <cstring>

namespace rolestest {

intptr_t Recorder::Send(qxroles::OwnerWindow, regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    if (onSend)
        onSend(message);
    Delivered d{message, true, wParam, {}, nullptr, lParam};
    size_t size = 0;
    if (const void* data = qxroles::BorrowSent(lParam, &size))
        d.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::move(d));
    return 0;
}

bool Recorder::Post(qxroles::OwnerWindow, regmsg::Id message, uintptr_t wParam, uintptr_t lParam)
{
    if (failPosts)
        return false;
    Delivered d{message, false, wParam, {}, qxroles::ClaimPostedAny(lParam), lParam};
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::move(d));
    return true;
}

std::vector<Delivered> Recorder::Messages()
{
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

std::vector<Delivered> Recorder::Named(regmsg::Id message)
{
    std::vector<Delivered> out;
    for (const Delivered& d : Messages())
        if (d.message == message)
            out.push_back(d);
    return out;
}

void Recorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
}

bool Recorder::WaitFor(regmsg::Id message, size_t count)
{
    return testsupport::WaitUntil([&] { return Named(message).size() >= count; });
}

void RoleTest::SetUp()
{
    FamilyTest::SetUp();
    qxroles::SetOwnerChannel(&recorder);
    qxroles::SetRoleSettings(&settings);
    Start();
}

void RoleTest::TearDown()
{
    CBtManagement::Instance().UnregisterAll();
    FamilyTest::TearDown();
    qxroles::SetRoleSettings(nullptr);
    qxroles::SetOwnerChannel(nullptr);
}

std::vector<stacksim::HciCommand> RoleTest::HciCommands()
{
    std::vector<stacksim::HciCommand> out;
    Act([&](stacksim::StackWorld& w) { out = w.radio.hciCommands; });
    return out;
}

} // namespace rolestest
