// A callback that found its object through a cookie and the owner's release of that object:
// the release waits until the callback has left the object, except on the callback's own
// thread.

#include "cookie_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// Only a fault reaches it.
constexpr std::chrono::seconds kDeadline{30};

struct Role {
    int calls = 0;
};

std::promise<void>* releaseWaiting = nullptr;
void OnReleaseWaits(const void*)
{
    if (releaseWaiting)
        releaseWaiting->set_value();
}

struct WaitHook {
    std::promise<void> waiting;
    WaitHook()
    {
        releaseWaiting = &waiting;
        cookies::SetReleaseWaitHook(&OnReleaseWaits);
    }
    ~WaitHook()
    {
        cookies::SetReleaseWaitHook(nullptr);
        releaseWaiting = nullptr;
    }
};

TEST(CookieHold, ReleaseOnAnotherThreadWaitsForTheCallbackThatHoldsTheObject)
{
    WaitHook hook;
    std::future<void> releaseWaits = hook.waiting.get_future();
    auto* role = new Role;
    const uint32_t cookie = cookies::ToCookie(role);

    // the callback: looks its object up, then is held at the dangerous point
    std::promise<void> lookedUp, goOn;
    std::shared_future<void> mayGoOn = goOn.get_future().share();
    std::thread callback([&, mayGoOn] {
        const auto self = cookies::FromCookie<Role>(cookie);
        lookedUp.set_value();
        mayGoOn.wait_for(kDeadline);
        if (self)
            ++self->calls; // the freed object, if the release did not wait
    });
    ASSERT_EQ(lookedUp.get_future().wait_for(kDeadline), std::future_status::ready);

    // the owner: releases the cookie, then frees the object
    std::atomic<bool> released{false};
    std::thread owner([&] {
        cookies::Release(role);
        released = true;
        delete role;
    });
    const bool waited = releaseWaits.wait_for(kDeadline) == std::future_status::ready;
    const bool releasedEarly = released.load();
    goOn.set_value();
    callback.join();
    owner.join();
    EXPECT_TRUE(waited) << "the release did not wait for the callback";
    EXPECT_FALSE(releasedEarly);
    EXPECT_TRUE(released);
    EXPECT_FALSE(cookies::FromCookie(cookie));
}

TEST(CookieHold, ReleaseFromInsideTheCallbackReturnsAtOnce)
{
    WaitHook hook;
    std::future<void> releaseWaits = hook.waiting.get_future();
    auto role = std::make_unique<Role>();
    const uint32_t cookie = cookies::ToCookie(role.get());

    // the callback releases its own object (a role torn down from its own event); a nested
    // lookup of the same object on that thread counts as its own too
    std::promise<bool> ended;
    std::thread callback([&] {
        const auto self = cookies::FromCookie<Role>(cookie);
        const auto again = cookies::FromCookie<Role>(cookie);
        cookies::Release(self.get());
        ended.set_value(self && again && !cookies::FromCookie(cookie));
    });
    std::future<bool> result = ended.get_future();
    const bool returned = result.wait_for(kDeadline) == std::future_status::ready;
    if (!returned) {
        callback.detach(); // deadlocked: the test fails without hanging
        FAIL() << "a release from inside the callback waited for itself";
    }
    callback.join();
    EXPECT_TRUE(result.get());
    EXPECT_NE(releaseWaits.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(CookieHold, EmptyForZeroAndUnknownCookies)
{
    EXPECT_FALSE(cookies::FromCookie(0));
    EXPECT_FALSE(cookies::FromCookie(0xFFFFFFF0u));
    // a release of a pointer nobody holds, or that was never registered, returns at once
    int unregistered = 0;
    cookies::Release(&unregistered);
    cookies::Release(nullptr);
}

} // namespace
