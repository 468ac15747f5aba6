/*
 * Tests the glue between the sync library and the owner window with a table of fake library
 * functions that write their names into a list. Starting the glue in SetUp fills the list with the
 * start-up calls. Event codes are then fed in by hand, and each must lead to a message for the
 * owner, a call back into the library, or nothing. Shutdown is checked by the order of its calls
 * and by the timeout it passes on.
 */
#include "role_fixture.h"

#include "roles/sync_glue.h"
#include "seams/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rolestest {
namespace {

// Globals, because the table below is made of lambdas without captures that convert to plain
// function pointers. The list itself belongs to the fixture.
std::vector<std::string>* syncCalls = nullptr;
int deinitTimeout = 0;
bool promptOpen = false;

// The entries are matched to the structure's fields by position, so their order must follow its
// declaration. The list holds names alone, so the timeout given to deinit_profile is kept
// separately.
const qxroles::SyncLibrary kFakeSync = {
    [] { syncCalls->push_back("init_profile"); },
    [] { syncCalls->push_back("sync_clr_cancel_flag"); },
    []() -> uint16_t { syncCalls->push_back("sync_register_client"); return 0; },
    []() -> uint16_t { syncCalls->push_back("sync_server_resp"); return 0; },
    [](void (*)(int, const void*)) { syncCalls->push_back("sync_register_ClientHandler"); },
    [] { syncCalls->push_back("sync_unregister_ClientHandler"); },
    []() -> int { syncCalls->push_back("set_cancel_flag"); return 1; },
    []() -> uint16_t { syncCalls->push_back("sync_client_abort"); return 0; },
    []() -> uint16_t { syncCalls->push_back("force_disconnect"); return 0; },
    []() -> uint16_t { syncCalls->push_back("sync_deregister_client"); return 0; },
    []() -> uint16_t { syncCalls->push_back("sync_deregister_server"); return 0; },
    [](int timeout) { syncCalls->push_back("deinit_profile"); deinitTimeout = timeout; },
    [](const uint8_t*) { syncCalls->push_back("set_remote_addr"); },
    []() -> int { syncCalls->push_back("sync_client_req"); return 1; },
    [](uint32_t) -> int { syncCalls->push_back("sync_client_req_types"); return 1; },
    []() -> int { syncCalls->push_back("sync_client_refused"); return 0; },
    []() -> int { syncCalls->push_back("sync_client_outcome"); return 0; },
    [](int) -> int { syncCalls->push_back("set_cancel_flag_of"); return 1; },
    [](int) -> uint16_t { syncCalls->push_back("force_disconnect_of"); return 0; },
};

class SyncGlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before StartSync, which already calls into the table and so writes through
        // this pointer.
        syncCalls = &made;
        qxroles::SetOwnerChannel(&recorder);
        qxroles::SetSyncLibrary(&kFakeSync);
        // The lambda reads the flag when it is called, so a test can change the answer between
        // shutdowns without installing it again.
        qxroles::SetSyncPromptPresser([] { return promptOpen; });
        ASSERT_TRUE(qxroles::StartSync(0x1234));
    }
    void TearDown() override
    {
        qxroles::SetSyncPromptPresser(nullptr);
        qxroles::SetSyncLibrary(nullptr);
        qxroles::SetOwnerChannel(nullptr);
        // Cleared after the fake table has been taken out, since its functions write through this
        // pointer.
        syncCalls = nullptr;
    }
    Recorder recorder;
    std::vector<std::string> made;
};

TEST_F(SyncGlueTest, EveryEventCodeIsSentOrAnswered)
{
    // These calls come from StartSync in SetUp. Comparing whole vectors checks their order as well
    // as their presence.
    EXPECT_EQ(made, (std::vector<std::string>{"init_profile", "sync_clr_cancel_flag", "sync_register_client",
                                              "sync_server_resp", "sync_register_ClientHandler"}));
    made.clear();
    // The address is the first six bytes. The 0xEE bytes after it would show up in the payload if
    // more than six were copied.
    const uint8_t device[16] = {0x0B, 0x71, 0xDA, 0x7D, 0x1A, 0x00, 0xEE, 0xEE};
    // The range takes in one code on either side of 1 to 21, the codes that have an effect.
    for (int code = 0; code <= 22; ++code) {
        SCOPED_TRACE(code);
        recorder.Clear();
        made.clear();
        qxroles::OnSyncClientEvent(code, device);
        const auto got = recorder.Messages();
        regmsg::Id want{};
        bool withAddress = false;
        switch (code) {
        case 1: want = regmsg::Id::WM_SYNC_RESPONDER_CONNECTED; withAddress = true; break;
        case 2: want = regmsg::Id::WM_SYNC_RESPONDER_DISCONNECTED; withAddress = true; break;
        case 20: want = regmsg::Id::WM_SYNC_RESPONDER_SERVER_CONNECTED; withAddress = true; break;
        case 21: want = regmsg::Id::WM_SYNC_RESPONDER_SERVER_DISCONNECTED; withAddress = true; break;
        default:
            // These codes share one message and are told apart by wParam: code 7 must arrive as a
            // status with wParam 7.
            if (code >= 5 && code <= 19)
                want = regmsg::Id::WM_SYNC_RESPONDER_STATUS;
        }
        if (code == 3)
            EXPECT_EQ(made, std::vector<std::string>{"set_cancel_flag"});
        else if (code == 4)
            EXPECT_EQ(made, std::vector<std::string>{"sync_client_abort"});
        else
            EXPECT_TRUE(made.empty());
        // Codes 3 and 4 are answered with a library call and 0 and 22 with nothing, so the owner
        // must hear of none of them.
        if (code == 0 || code == 3 || code == 4 || code == 22) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, want);
        EXPECT_TRUE(got[0].sent);
        if (withAddress) {
            EXPECT_EQ(got[0].bytes, std::vector<uint8_t>(device, device + 6));
        } else {
            EXPECT_EQ(got[0].wParam, uintptr_t(code));
        }
    }
}

TEST_F(SyncGlueTest, ShutdownWaitsLessWhenThePimPromptWasPressed)
{
    // The glue is not started again between the passes, so the second shutdown must make the same
    // five calls as the first. An open prompt shortens the timeout from 15000 to 5000.
    for (bool open : {true, false}) {
        promptOpen = open;
        made.clear();
        EXPECT_EQ(qxroles::ShutdownSync(), 1);
        EXPECT_EQ(qxroles::SyncTargetWindow(), 0u);
        EXPECT_EQ(made, (std::vector<std::string>{"force_disconnect", "sync_deregister_client", "sync_deregister_server",
                                                  "sync_unregister_ClientHandler", "deinit_profile"}));
        EXPECT_EQ(deinitTimeout, open ? 5000 : 15000);
    }
}

} // namespace
} // namespace rolestest
