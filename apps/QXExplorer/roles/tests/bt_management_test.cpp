#include "role_fixture.h"

#include "roles/bt_management.h"
#include "text_convert.h"

#include <atomic>
#include <thread>

namespace {

using namespace rolestest;

struct Counting : CQXClientCallback {
    void QXClientCallback(const BtEvent* event) override
    {
        if (during)
            during(event);
        ++calls;
    }
    std::function<void(const BtEvent*)> during;
    std::atomic<int> calls{0};
};

class Registry : public RoleTest {
protected:
    CBtManagement& registry = CBtManagement::Instance();
};

TEST_F(Registry, LocalNameIsCutToWholeCharactersOf248Bytes)
{
    struct Row {
        std::wstring name;
        size_t sentLength;  // the Write Local Name bytes up to the first zero, or all
    };
    const std::wstring euro(100, L'\x20AC');  // 3 bytes each
    std::wstring pairs;
    for (int i = 0; i < 70; ++i)
        pairs += L"\xD83D\xDE00";  // 4 bytes each
    const Row rows[] = {
        {std::wstring(10, L'a'), 10},   {std::wstring(247, L'a'), 247}, {std::wstring(248, L'a'), 248},
        {std::wstring(300, L'a'), 248}, {euro, 246},                      {pairs, 248},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.size());
        ASSERT_EQ(registry.SetLocalDeviceName(row.name), BT_STATUS_SUCCESS);
        std::string sent;
        Act([&](stacksim::StackWorld& w) { sent = w.radio.info.name; });
        sent = sent.substr(0, sent.find('\0'));
        EXPECT_EQ(sent.size(), row.sentLength);
        // never half a character
        EXPECT_EQ(text::Utf8ToWide(sent).find(L'\xFFFD'), std::wstring::npos);
    }
}

TEST_F(Registry, CompletionsReachTheMappedObjectAndTokensAreFreed)
{
    Counting object;
    _BtHandler handler{};
    handler.eventMask = 0xFFFFFFFFu;
    ASSERT_EQ(registry.RegisterHandler(&handler, &object), BT_STATUS_SUCCESS);
    const size_t tokens = registry.LiveTokens();
    const uint8_t one = 1;

    ASSERT_EQ(registry.SendHciCommand(0x0C1A, &one, 1, &handler), BT_STATUS_PENDING);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return object.calls > 0 && registry.LiveTokens() == tokens; }));
    const int withHandler = object.calls;

    ASSERT_EQ(registry.SendHciCommand(0x0C1A, &one, 1, nullptr), BT_STATUS_PENDING);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return registry.LiveTokens() == tokens; }));

    // unregistered with two commands pending: both complete to nobody and are freed
    registry.UnregisterHandler(&handler);
    ASSERT_EQ(registry.SendHciCommand(0x0C1A, &one, 1, &handler), BT_STATUS_PENDING);
    ASSERT_EQ(registry.SendHciCommand(0x0C1A, &one, 1, &handler), BT_STATUS_PENDING);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return registry.LiveTokens() == tokens; }));
    EXPECT_EQ(object.calls, withHandler);
}

TEST_F(Registry, RegisteringWhileTheLibraryIsClosedKeepsTheMapping)
{
    BT_Reset();
    Counting object;
    _BtHandler handler{};
    EXPECT_EQ(registry.RegisterHandler(&handler, &object), BT_STATUS_FAILED);
    EXPECT_EQ(registry.MappedHandlers(), 1u);
    registry.UnregisterHandler(&handler);
    EXPECT_EQ(registry.MappedHandlers(), 0u);
}

TEST_F(Registry, UnregisterWaitsForADispatchInsideTheObjectAndMayRunFromIt)
{
    Counting object;
    _BtHandler handler{};
    handler.eventMask = 0xFFFFFFFFu;
    ASSERT_EQ(registry.RegisterHandler(&handler, &object), BT_STATUS_SUCCESS);
    std::atomic<bool> inside{false}, release{false}, unregistered{false};
    object.during = [&](const BtEvent*) {
        inside = true;
        while (!release)
            std::this_thread::yield();
    };
    const uint8_t one = 1;
    ASSERT_EQ(registry.SendHciCommand(0x0C1A, &one, 1, &handler), BT_STATUS_PENDING);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return inside.load(); }));
    std::thread gui([&] {
        registry.UnregisterHandler(&handler);
        unregistered = true;
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return registry.MappedHandlers() == 0; }));
    EXPECT_FALSE(unregistered) << "returned while the callback ran";
    release = true;
    gui.join();
    EXPECT_TRUE(unregistered);

    // from its own callback: no wait on itself
    ASSERT_EQ(registry.RegisterHandler(&handler, &object), BT_STATUS_SUCCESS);
    object.during = [&](const BtEvent*) { registry.UnregisterHandler(&handler); };
    ASSERT_EQ(registry.SendHciCommand(0x0C1A, &one, 1, &handler), BT_STATUS_PENDING);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return registry.MappedHandlers() == 0; }));
    // the callback goes on after unregistering itself: the object lives until it has left
    ASSERT_TRUE(testsupport::WaitUntil([&] { return object.calls == 2; }));
}

} // namespace
