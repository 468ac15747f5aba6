// Runs only where tests/run_obex_test.sh has started openobex's obex_test in server mode and
// named the port that leads to it and its folder.

#include "push_fixture.h"

#include <gtest/gtest.h>

#include "text_convert.h"

#include <cstdlib>

namespace {

using push::testing::PushFixture;
using push::testing::ReadFile;
using push::testing::WriteFile;
using Names = std::vector<std::string>;

// The folder obex_test stores into, as this side sees it (the host's root is drive Z:), and
// the port that leads to it; empty when the test runs without it.
std::wstring ObexTestFolder(std::wstring& port)
{
    const wchar_t* relay = _wgetenv(L"VLT_RELAY_PORT");
    const wchar_t* folder = _wgetenv(L"VLT_OBEX_TEST_FOLDER");
    if (!relay || !folder)
        return L"";
    port = relay;
    std::wstring served = std::wstring(L"Z:") + folder;
    for (auto& c : served)
        c = c == L'/' ? L'\\' : c;
    return served;
}

TEST(ObexTest, OurPushLandsWhole)
{
    std::wstring port;
    std::wstring served = ObexTestFolder(port);
    if (served.empty())
        GTEST_SKIP() << "obex_test is started by run_obex_test.sh";
    std::string data(1 << 20, '\0');
    uint32_t seed = 12345;
    for (auto& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    PushFixture f;
    ASSERT_EQ(f.push->Initialize(1), S_OK);
    f.SetPeer(L"tcp:" + port);
    std::wstring path = (f.root / "pushed.bin").wstring();
    WriteFile(path, data);
    SAFEARRAY* address = f.Address();
    atl::Bstr file(path);
    ASSERT_EQ(f.push->PutObject(&address, file.Get(), 0), S_OK);
    ASSERT_TRUE(f.events.WaitFor("Complete("));
    EXPECT_EQ(f.events.Lines(), Names{"Complete(" + text::WideToUtf8(path) + ")"});
    EXPECT_TRUE(ReadFile(served + L"\\pushed.bin") == data);
}

TEST(ObexTest, OurCardPullIsNotFound)
{
    std::wstring port;
    if (ObexTestFolder(port).empty())
        GTEST_SKIP() << "obex_test is started by run_obex_test.sh";
    PushFixture f;
    ASSERT_EQ(f.push->Initialize(1), S_OK);
    atl::Bstr inbox(f.inbox);
    ASSERT_EQ(f.push->put_BTInboxPath(inbox.Get()), S_OK);
    f.SetPeer(L"tcp:" + port);
    SAFEARRAY* address = f.Address();
    atl::Bstr ignored(L"");
    ASSERT_EQ(f.push->GetvCard(&address, ignored.Get()), S_OK);
    ASSERT_TRUE(f.events.WaitFor("Complete("));
    EXPECT_EQ(f.events.Lines(), Names{"Complete(Error)"});
    EXPECT_EQ(f.Inbox(), Names{});
}

} // namespace
