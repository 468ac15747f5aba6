// The program's answers to the settings pages, on the simulated stack in process: the profile
// manager page's instances, their enabling and disabling, and the flags the page reads.
#include "pref_page_host_adapter.h"

#include "btcoreapi/bt_pmgr.h"
#include "hcrp/hcrp_printing.h"
#include "roles/profile_in_use.h"
#include "stack_sim/profile_manager.h"
#include "support/family_test.h"

#include <cstring>

namespace {

class PrefHostAdapter : public testsupport::FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        Start();
        InstallPrefPageHost();
    }
    void TearDown() override
    {
        SetPrefPageHost(nullptr);
        FamilyTest::TearDown();
    }

    uint32_t Create(_BtProfileType type, bool enabled, const char* name)
    {
        uint32_t id = 0;
        testsupport::MakeService(id, type, {enabled, name});
        return id;
    }
    bool StackEnabled(uint32_t id)
    {
        bool enabled = false;
        Act([&](stacksim::StackWorld&) { enabled = families.profiles->Find(id)->enabled; });
        return enabled;
    }
};

TEST_F(PrefHostAdapter, ListsAndSwitchesTheStacksInstances)
{
    const uint32_t port = Create(ProfSppServer, false, "Serial Port A");
    const uint32_t printer = Create(ProfHcrpServer, false, "Printer");
    PrefPageHost& host = CurrentPrefPageHost();
    ASSERT_EQ(host.ServiceCount(), 2u);
    std::vector<uint32_t> ids(2);
    ASSERT_TRUE(host.ServiceByIndex(0, ids[0]));
    ASSERT_TRUE(host.ServiceByIndex(1, ids[1]));
    EXPECT_EQ(ids, (std::vector<uint32_t>{port, printer}));
    _BtServiceConfig config;
    config.clear();
    ASSERT_TRUE(host.ServiceConfiguration(printer, config));
    EXPECT_EQ(config.u32(_BtServiceConfig::kType), uint32_t(ProfHcrpServer));
    EXPECT_FALSE(host.ServiceConfiguration(printer + 100, config));

    const int enabled = host.EnableService(port);
    EXPECT_TRUE(enabled == 0 || enabled == 2) << enabled;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return StackEnabled(port); }));
    BtServiceStatus status;
    status.clear();
    EXPECT_TRUE(host.ServiceStatus(port, status));
    EXPECT_EQ(status.u8(BtServiceStatus::kConnections), 0);
    const int disabled = host.DisableService(port);
    EXPECT_TRUE(disabled == 0 || disabled == 2) << disabled;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !StackEnabled(port); }));
    EXPECT_NE(host.EnableService(printer + 100), 0);
}

TEST_F(PrefHostAdapter, FlagsThePageReads)
{
    PrefPageHost& host = CurrentPrefPageHost();
    EXPECT_FALSE(host.StereoAudioInUse());
    qxroles::A2dpSinkInUse = 1;
    EXPECT_TRUE(host.StereoAudioInUse());
    qxroles::A2dpSinkInUse = 0;
    qxroles::AvrcpTargetInUse = 1;
    EXPECT_TRUE(host.RemoteControlTargetInUse());
    qxroles::AvrcpTargetInUse = 0;
    const uint32_t ready = qxhcrp::HcrpReadyFlag().exchange(0);
    EXPECT_FALSE(host.PrinterAvailable());
    qxhcrp::HcrpReadyFlag() = 1;
    EXPECT_TRUE(host.PrinterAvailable());
    qxhcrp::HcrpReadyFlag() = ready;
    EXPECT_FALSE(host.AudioRoleBusy());
    EXPECT_FALSE(host.ImagingConnected());
}

} // namespace
