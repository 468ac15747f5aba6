#include "role_fixture.h"

#include "roles/profile_manager.h"

#include <set>

namespace {

using namespace rolestest;
using Reports = std::vector<std::pair<regmsg::Id, uintptr_t>>;

class FakeServerSettings : public qxroles::ProfileServerSettings {
public:
    std::vector<qxroles::ProfileServerRow> ServerRows() override
    {
        return {{12, 61330, L"Sco Hands-free Audio"}, {13, 61331, L"Sco Audio Gateway"},
                {6, 61332, L"AVRCP Target"},           {14, 61333, L"HCRP Server"},
                {1, 61338, L"Serial Port A"},          {1, 61339, L"Serial Port B"},
                {4, 61328, L"A2DP Source"},            {5, 61329, L"A2DP Sink"},
                {9, 61334, L"Group Network"},          {10, 61335, L"Network Access Point"},
                {8, 61336, L"Personal Area Network User"}, {15, 61337, L"Fax Server"},
                {22, 50068, L"AV Remote Control"}};
    }
    bool OffersClass(uint16_t serviceClass) override { return offered.count(serviceClass) != 0; }
    std::wstring LoadText(uint32_t id) override
    {
        for (const auto& row : ServerRows())
            if (row.nameId == id)
                return prefix + row.name;
        return L"";
    }
    bool GroupNetworkSwitch() override { return false; }
    bool NetworkAccessPointSwitch() override { return false; }
    uint32_t HcrpServerSetting() override { return 0; }
    bool HcrpReady() override { return false; }
    qxroles::OwnerWindow MainWindow() override { return 0x5678; }

    std::set<uint16_t> offered{0x1101, 0x110A, 0x110B, 0x110C, 0x1115, 0x1117, 0x1116,
                               0x111F, 0x111E, 0x1126, 0x1111, 0x110E};
    std::wstring prefix;  // a translated string table puts its own words before the names
};

class ProfileServers : public RoleTest {
protected:
    void SetUp() override
    {
        RoleTest::SetUp();
        qxroles::SetProfileServerSettings(&env);
        ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
    }
    void TearDown() override
    {
        manager.PM_UnInitialize();
        qxroles::SetProfileServerSettings(nullptr);
        RoleTest::TearDown();
    }
    Reports ServiceReports()
    {
        Reports out;
        for (const Delivered& d : recorder.Messages())
            if (d.message == regmsg::Id::WM_PM_SERVICE_ENABLED || d.message == regmsg::Id::WM_PM_SERVICE_DISABLED)
                out.emplace_back(d.message, d.lParam);
        return out;
    }
    FakeServerSettings env;
    CQXProfileManager& manager = CQXProfileManager::Manager();
};

constexpr regmsg::Id kOn = regmsg::Id::WM_PM_SERVICE_ENABLED;
constexpr regmsg::Id kOff = regmsg::Id::WM_PM_SERVICE_DISABLED;

TEST_F(ProfileServers, FirstAndSecondBringUpWithEveryClassOffered)
{
    for (const wchar_t* prefix : {L"", L"Dienst "}) {
        SCOPED_TRACE(testing::Message() << "string table prefix '" << (*prefix ? "Dienst" : "") << "'");
        env.prefix = prefix;
        manager.PM_UnInitialize();
        recorder.Clear();
        ASSERT_EQ(manager.PM_Initialize(kOwner), 1);
        const size_t before = manager.InstanceCount();
        ASSERT_EQ(manager.PM_InitializeServers(), 1);
        if (before == 0) {
            EXPECT_EQ(manager.InstanceCount(), 13u) << "Serial Port A and B are two servers";
            EXPECT_EQ(ServiceReports(), (Reports{{kOn, 0x110C}, {kOn, 0x1101}, {kOn, 0x1101}, {kOn, 0x110A},
                                                 {kOn, 0x110B}, {kOff, 0x1117}, {kOff, 0x1116}, {kOn, 0x1115},
                                                 {kOn, 0x1116}, {kOn, 0x1117}, {kOn, 0x1111}, {kOn, 0x110E}}));
            std::vector<uintptr_t> created;
            for (const Delivered& d : recorder.Named(regmsg::Id::WM_PM_PROFILE_CREATED))
                created.push_back(d.wParam);
            EXPECT_EQ(std::count(created.begin(), created.end(), 22u), 1);
        } else {
            EXPECT_EQ(manager.InstanceCount(), 13u) << "nothing created again";
            EXPECT_EQ(ServiceReports(),
                      (Reports{{kOn, 0x111F}, {kOn, 0x1112}, {kOn, 0x111E}, {kOn, 0x110C}, {kOff, 0x1126},
                               {kOn, 0x1101}, {kOn, 0x1101}, {kOn, 0x110A}, {kOn, 0x110B}, {kOff, 0x1117},
                               {kOff, 0x1116}, {kOn, 0x1115}, {kOn, 0x1116}, {kOn, 0x1117}, {kOn, 0x1111},
                               {kOn, 0x110E}}));
        }
        // the group network and network access point servers stay disabled
        for (_BtProfileType type : {ProfGroupNetwork, ProfNetworkAccessPoint})
            for (uint32_t id = 0; id < 64; ++id)
                if (auto i = manager.GetServiceInstance(id); i && i->Type() == type) {
                    _BtServiceConfig config;
                    ASSERT_EQ(PMGR_GetConfiguration(id, &config), BT_STATUS_SUCCESS);
                    EXPECT_EQ(config.u32(_BtServiceConfig::kEnabled), 0u) << type;
                }
    }
}

TEST_F(ProfileServers, NothingOfferedCreatesAndReportsNothing)
{
    env.offered.clear();
    ASSERT_EQ(manager.PM_InitializeServers(), 1);
    EXPECT_EQ(manager.InstanceCount(), 0u);
    EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(ProfileServers, DisplayNameComesFromTheStringTable)
{
    env.prefix = L"Port: ";
    ASSERT_EQ(manager.PM_InitializeServers(), 1);
    const uint32_t a = manager.IsServiceAvailable(ProfSppServer, L"Port: Serial Port A");
    const uint32_t b = manager.IsServiceAvailable(ProfSppServer, L"Port: Serial Port B");
    ASSERT_NE(a, 0xFFFFFFFFu);
    ASSERT_NE(b, 0xFFFFFFFFu);
    EXPECT_NE(a, b);
    std::wstring text;
    ASSERT_TRUE(manager.PM_GetRemoteServiceName(a, text));
    EXPECT_EQ(text, L"Port: Serial Port A");
}

// The passes after a suspend, one row at a time.
TEST_F(ProfileServers, ProfileEnableRowRules)
{
    const std::vector<qxroles::ProfileServerRow> rows = env.ServerRows();
    const auto idOf = [&](size_t row) { return manager.IsServiceAvailable(rows[row].type, rows[row].name); };
    const auto enabled = [&](size_t row) {
        _BtServiceConfig config;
        config.clear();
        return PMGR_GetConfiguration(idOf(row), &config) == BT_STATUS_SUCCESS &&
               config.u32(_BtServiceConfig::kEnabled) != 0;
    };
    const auto becomes = [&](size_t row, bool on) { return testsupport::WaitUntil([&] { return enabled(row) == on; }); };
    const auto becomesSoon = [&](size_t row) { return testsupport::WaitUntil([&] { return enabled(row); }, 200); };
    enum : size_t { kHcrp = 3, kSerialA = 4, kSerialB = 5, kGroupNetwork = 8, kFax = 11 };

    // a row without its server creates it; the audio and remote-control servers are announced
    // (the audio ones once more by their enabled events)
    for (const qxroles::ProfileServerRow& row : rows)
        manager.EnableServerRow(row);
    EXPECT_EQ(manager.InstanceCount(), 13u);
    std::multiset<uintptr_t> created;
    for (const Delivered& d : recorder.Named(regmsg::Id::WM_PM_PROFILE_CREATED))
        created.insert(d.wParam);
    EXPECT_EQ(std::set<uintptr_t>(created.begin(), created.end()), (std::set<uintptr_t>{12, 13, 22}));
    EXPECT_EQ(created.count(22), 1u);

    // a suspend disabled the serial ports once they were up: each comes back at its own row
    ASSERT_TRUE(becomes(kSerialA, true) && becomes(kSerialB, true));
    manager.DisableProfile(ProfSppServer);
    ASSERT_TRUE(becomes(kSerialA, false) && becomes(kSerialB, false));
    // (a disable still completing refuses the enable: the next pass tries again, as here)
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        manager.EnableServerRow(rows[kSerialA]);
        return becomesSoon(kSerialA);
    }));
    EXPECT_FALSE(enabled(kSerialB));
    // a fax server disabled otherwise stays so
    ASSERT_EQ(manager.DisableService(idOf(kFax)), 1);
    ASSERT_TRUE(becomes(kFax, false));
    manager.EnableServerRow(rows[kFax]);
    EXPECT_FALSE(enabled(kFax));
    // HCRP without a ready printer is disabled
    manager.EnableServerRow(rows[kHcrp]);
    EXPECT_TRUE(becomes(kHcrp, false));
    // with its switch off the group network row is skipped: an enabled server is left alone
    ASSERT_EQ(manager.EnableService(idOf(kGroupNetwork), false), 1);
    ASSERT_TRUE(becomes(kGroupNetwork, true));
    manager.EnableServerRow(rows[kGroupNetwork]);
    EXPECT_TRUE(enabled(kGroupNetwork));
}

} // namespace
