/*
 * Checks how payloads reach an owner window through lParam: a sent one can be borrowed only while
 * Send runs, a posted one stays pending until it is claimed once. A Probe takes the channel's
 * place, keeps the last lParam and decides whether a post succeeds. The tests then offer that
 * value, or made-up ones, to the borrow and claim functions.
 */
#include "roles/owner_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qxroles::Posted;

// A channel that hands lParam to a check while the message is delivered.
class Probe : public qxroles::OwnerChannel {
public:
    intptr_t Send(qxroles::OwnerWindow, regmsg::Id, uintptr_t, uintptr_t lParam) override
    {
        last = lParam;
        size_t size = 0;
        // Copied during delivery, because borrowing the same lParam after the send gives null.
        const void* data = qxroles::BorrowSent(lParam, &size);
        seen = data ? std::string(static_cast<const char*>(data), size) : "";
        return 7;
    }
    bool Post(qxroles::OwnerWindow, regmsg::Id, uintptr_t, uintptr_t lParam) override
    {
        last = lParam;
        return accept;
    }
    uintptr_t last = 0;
    std::string seen;
    bool accept = true;
};

class OwnerMessages : public testing::Test {
protected:
    void SetUp() override { qxroles::SetOwnerChannel(&probe); }
    void TearDown() override { qxroles::SetOwnerChannel(nullptr); }
    Probe probe;
};

TEST_F(OwnerMessages, SentPayloadIsReadableOnlyDuringTheSend)
{
    const char text[] = "abc";
    EXPECT_EQ(qxroles::SendToOwner(1, regmsg::Id::WM_SDP_QUERY_RESPONSE, 0, text, 3), 7);
    EXPECT_EQ(probe.seen, "abc");
    EXPECT_EQ(qxroles::BorrowSent(probe.last, nullptr), nullptr);
    EXPECT_EQ(qxroles::ClaimPostedAny(probe.last), nullptr);
}

TEST_F(OwnerMessages, PostedPayloadIsClaimedOnceAndAFailedPostFreesIt)
{
    // Taken first and compared at the end, so payloads pending from elsewhere do not matter: the
    // three posts, one claimed as the wrong type, one as the right type and one refused, must
    // leave the count as it was.
    const size_t before = qxroles::PendingPostedPayloads();
    ASSERT_TRUE(qxroles::PostToOwner(1, regmsg::Id::WM_SEC_PIN_REQUEST, 0, std::make_unique<Posted<int>>(42)));
    const uintptr_t key = probe.last;
    EXPECT_EQ(qxroles::ClaimPosted<double>(key), nullptr) << "wrong type: claimed and freed";
    EXPECT_EQ(qxroles::ClaimPosted<int>(key), nullptr) << "only once";

    ASSERT_TRUE(qxroles::PostToOwner(1, regmsg::Id::WM_SEC_PIN_REQUEST, 0, std::make_unique<Posted<int>>(43)));
    auto claimed = qxroles::ClaimPosted<int>(probe.last);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->value, 43);

    probe.accept = false;
    EXPECT_FALSE(qxroles::PostToOwner(1, regmsg::Id::WM_SEC_PIN_REQUEST, 0, std::make_unique<Posted<int>>(44)));
    EXPECT_EQ(qxroles::PendingPostedPayloads(), before);
}

TEST_F(OwnerMessages, MadeUpLParamsGiveNothing)
{
    ASSERT_TRUE(qxroles::PostToOwner(1, regmsg::Id::WM_SEC_PIN_REQUEST, 0, std::make_unique<Posted<int>>(1)));
    const uintptr_t live = probe.last;
    // One of these is a real address and one lies 1 above a live key; neither may be claimed or
    // borrowed.
    for (uintptr_t madeUp : {uintptr_t(0), uintptr_t(1), uintptr_t(0x12345678), live + 1, uintptr_t(&probe)}) {
        EXPECT_EQ(qxroles::ClaimPostedAny(madeUp), nullptr);
        EXPECT_EQ(qxroles::BorrowSent(madeUp, nullptr), nullptr);
    }
    EXPECT_TRUE(qxroles::ClaimPosted<int>(live)) << "a live payload survives the made-up claims";
}

} // namespace
