// Runs only where tests/run_obexftpd.sh has started obexftpd on the loopback interface of a
// private network namespace and named the port that leads to it.

#include "client_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace ftp::testing {
namespace {

TEST(ObexFtpd, ListGetAndPutOverTcp)
{
    const wchar_t* port = _wgetenv(L"VLT_RELAY_PORT");
    if (!port)
        GTEST_SKIP() << "obexftpd is started by run_obexftpd.sh";
    ClientFixture f;
    ASSERT_EQ(f.Connect(std::wstring(L"tcp:") + port), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Status(0)"));
    // obexftpd refuses a set-path to the root (an empty name), which ends the first listing;
    // a send lists the folder afterwards
    ASSERT_TRUE(f.log.WaitFor("Complete(,3,5)") || f.log.WaitFor("Complete(Index_c.xml,4,0)"));
    f.log.Take();

    WriteFile(f.transfer + L"\\put.bin", std::string(20000, 'p'));
    atl::Bstr put(L"put.bin");
    ASSERT_EQ(f.client->SendFile(put.Get()), S_OK);
    bool isListed = f.log.WaitFor("Complete(Index_c.xml,4,0)");
    std::string events;
    for (const auto& e : f.log.Take())
        events += e + " ";
    ASSERT_TRUE(isListed) << events;
    EXPECT_EQ(events, "Complete(put.bin,0,6) Complete(Index_c.xml,4,0) ");
    // obexftpd 0.24 answers a PUT of several packets with success but stores nothing, so
    // only the exchange is checked here
    std::vector<std::wstring> names = f.Names();
    EXPECT_NE(std::find(names.begin(), names.end(), L"hello.txt"), names.end());

    atl::Bstr hello(L"hello.txt");
    ASSERT_EQ(f.client->GetFile(hello.Get()), S_OK);
    ASSERT_TRUE(f.log.WaitFor("Complete(hello.txt,1,0)"));
    EXPECT_EQ(ReadFile(f.transfer + L"\\hello.txt"), "hello from obexftpd\n");

    ASSERT_EQ(f.client->Disconnect(), S_OK);
    EXPECT_TRUE(f.log.WaitFor("Status(3)"));
}

} // namespace
} // namespace ftp::testing
