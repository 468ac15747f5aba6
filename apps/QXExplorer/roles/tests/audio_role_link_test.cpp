#include "role_fixture.h"

#include "roles/audio_role_link.h"
#include "seams/clock.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace rolestest;

qxroles::AudioRoleTraits TestTraits()
{
    return {qxroles::AudioRole::HeadsetGateway,
            ProfScoAG,
            nullptr,
            "TEST",
            "TEST_UnInitialize",
            regmsg::Id::WM_HF_PROFILE_CONNECTED,
            regmsg::Id::WM_HF_PROFILE_DISCONNECTED,
            30000,
            nullptr};
}

// The shared link over a stack that takes every request and answers none by itself; a hook
// runs under the state lock before a state is stored.
class SilentStackRole : public qxroles::AudioRoleLink {
public:
    SilentStackRole() : AudioRoleLink(TestTraits()) {}
    ~SilentStackRole() override
    {
        StopConnectTimer();
        qxroles::PublishAudioRoleState(qxroles::AudioRole::HeadsetGateway, qxroles::HFSTATE_NONE);
    }
    using AudioRoleLink::ConnectTimer;
    using AudioRoleLink::ConnectTo;
    using AudioRoleLink::OnLinkGone;

    std::vector<_BD_ADDR> TimedOut()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return timedOut_;
    }
    std::function<void(uint32_t state)> beforeState;

protected:
    const void* ChannelKey() override { return this; }
    void ClearChannel() override {}
    BtStatus RegisterChannel() override { return BT_STATUS_SUCCESS; }
    BtStatus DeregisterChannel() override { return BT_STATUS_SUCCESS; }
    BtStatus CreateServiceLink(const _BD_ADDR&) override { return BT_STATUS_PENDING; }
    BtStatus DisconnectServiceLink() override { return BT_STATUS_PENDING; }
    void ChangeState(uint32_t state) override
    {
        std::lock_guard<std::recursive_mutex> guard(stateLock_);
        if (beforeState)
            beforeState(state);
        StoreState(state);
    }
    void ConnectTimedOut(const _BD_ADDR& peer) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        timedOut_.push_back(peer);
    }

private:
    std::mutex lock_;
    std::vector<_BD_ADDR> timedOut_;
};

class AudioRoleLinkTimeOut : public RoleTest {};

// The user ends a link and connects again at once: the earlier link's end lands after the new
// connect's time-out has started and before the connect is held. That end kills only its own
// connect's time-out; the new connect keeps its own, which fires and names the device it was for.
TEST_F(AudioRoleLinkTimeOut, AnEarlierLinksEndLeavesALaterConnectItsTimeOut)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    struct Restore {
        ~Restore() { seams::SetClock(nullptr); }
    } restore;
    {
        SilentStackRole role;
        role.SetState(qxroles::HFSTATE_DISCONNECTING);
        std::atomic<bool> endInside{false};
        role.beforeState = [&](uint32_t state) {
            if (state != qxroles::HFSTATE_IDLE)
                return;
            endInside = true;
            // holds the state lock until the new connect's time-out waits on the clock
            testsupport::WaitUntil([&] { return clock.Waiters() >= 1; }, 10000);
        };
        std::thread end([&] { role.OnLinkGone(0, 0); });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return endInside.load(); }));
        const _BD_ADDR later = Addr(0x02);
        std::thread connect([&] { EXPECT_EQ(role.ConnectTo(later), 1); });
        end.join();
        connect.join();
        role.beforeState = nullptr;
        ASSERT_EQ(role.State(), qxroles::HFSTATE_CONNECTING);
        ASSERT_NE(role.ConnectTimer(), 0u) << "the connect waits with no time-out";

        clock.Advance(30000);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !role.TimedOut().empty(); }));
        EXPECT_EQ(std::memcmp(role.TimedOut()[0].addr, later.addr, 6), 0);
    }
}

} // namespace
