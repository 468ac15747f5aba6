#include "role_fixture.h"

#include "roles/local_device.h"
#include "roles/bt_management.h"
#include "roles/generic_access.h"

#include "stack_sim/btsnoop.h"
#include "testing/artifacts.h"


namespace {

using namespace rolestest;

struct FixedBattery : qxroles::BatteryQuery {
    explicit FixedBattery(qxroles::BatteryState s) : state(s) {}
    qxroles::BatteryState Query() override { return state; }
    qxroles::BatteryState state;
};

TEST(LocalDeviceClass, FollowsTheBattery)
{
    const std::pair<qxroles::BatteryState, uint32_t> rows[] = {
        {qxroles::BatteryState::Present, 0x10C}, {qxroles::BatteryState::None, 0x104}, {qxroles::BatteryState::Unknown, 0x100}};
    for (const auto& row : rows) {
        FixedBattery battery(row.first);
        qxroles::SetBatteryQuery(&battery);
        EXPECT_EQ(CQXLocalDeviceInfo(1).ClassOfDevice(), row.second);
    }
    qxroles::SetBatteryQuery(nullptr);
}

stacksim::Scenario MakerRadio()
{
    stacksim::Scenario scenario = testsupport::DefaultScenario();
    scenario.radio.address = _BD_ADDR{{0x01, 0x00, 0x00, 0x83, 0x15, 0x00}};
    return scenario;
}

class LocalDevice : public RoleTest {};

TEST_F(LocalDevice, InitializeSetsNameClassAddressAndRunsTheOperations)
{
    CQXLocalDeviceInfo local(kOwner);
    ASSERT_TRUE(local.Initialize(true));
    EXPECT_EQ(local.Outstanding(), 0u);
    EXPECT_EQ(settings.addressText, L"00:1B:DC:0F:10:01");
    std::string name;
    uint32_t cod = 0;
    uint8_t inquiryMode = 0;
    Act([&](stacksim::StackWorld& w) {
        name = w.radio.info.name;
        cod = w.radio.info.classOfDevice;
        inquiryMode = w.radio.inquiryMode;
    });
    EXPECT_EQ(name.substr(0, name.find('\0')), "Quaxon Test");
    EXPECT_EQ(cod, settings.classOfDevice);
    EXPECT_EQ(inquiryMode, 2);
    std::vector<uint16_t> opcodes;
    for (const auto& c : HciCommands()) {
        opcodes.push_back(c.opcode);
        EXPECT_EQ(c.parameters, std::vector<uint8_t>{1});
    }
    // 0x0C47 (Write Page Scan Type) before 0x0C43 (Write Inquiry Scan Type); no maker query
    EXPECT_EQ(opcodes, (std::vector<uint16_t>{0x0C47, 0x0C43}));
}

// The scan modes the stack keeps follow the user's "allow discovery" switch at each setting:
// the initialisation of a bring-up or a rename, and the switch's own change.
TEST_F(LocalDevice, ScanModesFollowTheDiscoverySwitch)
{
    const auto modes = testsupport::AccessibleModes;
    CQXLocalDeviceInfo local(kOwner);
    settings.allowDiscovery = false;
    ASSERT_TRUE(local.Initialize(true));
    EXPECT_EQ(modes(), (std::vector<int>{2, 2})) << "page scan only";
    ASSERT_TRUE(local.Initialize(false));  // a rename
    EXPECT_EQ(modes(), (std::vector<int>{2, 2}));
    settings.allowDiscovery = true;
    local.ApplyScanModes();
    EXPECT_EQ(modes(), (std::vector<int>{3, 3}));
}

TEST_F(LocalDevice, BusyOperationsWaitForTheNextScanChange)
{
    CQXLocalDeviceInfo local(kOwner);
    const uint32_t setModeC = BtOpcode(BTREQ_ME, 0x18);
    sim.AnswerWithStatus(setModeC, BT_STATUS_BUSY, 1);
    ASSERT_TRUE(local.Initialize(true));
    EXPECT_EQ(local.Outstanding(), uint32_t(CQXLocalDeviceInfo::kScanConnected));
    // the next scan-mode change retries it once more: still in progress, then done
    sim.AnswerWithStatus(setModeC, BT_STATUS_IN_PROGRESS, 1);
    BtEvent change{};
    change.eType = BTEVENT_ACCESSIBLE_CHANGE;
    local.QXClientCallback(&change);
    EXPECT_EQ(local.Outstanding(), uint32_t(CQXLocalDeviceInfo::kScanConnected));
    local.QXClientCallback(&change);
    EXPECT_EQ(local.Outstanding(), 0u);
    size_t tries = 0;
    for (const auto& logged : sim.Requests())
        tries += logged.request.opcode() == setModeC;
    EXPECT_EQ(tries, 3u);
}

stacksim::Scenario RadioWithoutExtendedInquiry()
{
    stacksim::Scenario scenario = testsupport::DefaultScenario();
    scenario.radio.extendedInquiry = false;
    return scenario;
}

class PlainRadioLocalDevice : public RoleTest {
protected:
    PlainRadioLocalDevice() : RoleTest(RadioWithoutExtendedInquiry()) {}
};

TEST_F(PlainRadioLocalDevice, ExtendedInquiryIsDroppedWithoutAStackCall)
{
    CQXLocalDeviceInfo local(kOwner);
    ASSERT_TRUE(local.Initialize(true));
    EXPECT_EQ(local.Outstanding(), 0u);
    for (const auto& logged : sim.Requests())
        EXPECT_NE(logged.request.opcode(), BtOpcode(BTREQ_ME, 0x30)) << "no inquiry-mode request";
    uint8_t mode = 0xFF;
    Act([&](stacksim::StackWorld& w) { mode = w.radio.inquiryMode; });
    EXPECT_EQ(mode, 0);
}

class MakerLocalDevice : public RoleTest {
protected:
    MakerLocalDevice() : RoleTest(MakerRadio()) {}
};

// The query goes out on a maker prefix; what the radio answers decides whether the maker is
// recognised (23 returned bytes with status 0).
TEST_F(MakerLocalDevice, RadioMakerQueryAndItsAnswer)
{
    testsupport::LibraryTraces traces(APPDEBUG_NARROW | APPDEBUG_NARROW_ALT);
    const std::vector<uint8_t> recognised = [] {
        std::vector<uint8_t> answer(23, 0x5A);
        answer[0] = 0;
        return answer;
    }();
    std::vector<uint8_t> failed = recognised;
    failed[0] = 0x01;
    struct Row {
        const char* name;
        std::vector<uint8_t> answer;
        bool recognised;
    };
    const Row rows[] = {{"23 bytes", recognised, true}, {"status only", {}, false}, {"23 bytes, failed", failed, false}};
    const auto recognitions = [&] {
        const std::string text = traces.Text();
        size_t n = 0;
        for (size_t at = text.find("ISSC radio manufacturer detected"); at != std::string::npos;
             at = text.find("ISSC radio manufacturer detected", at + 1))
            ++n;
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Act([&](stacksim::StackWorld& w) {
            w.radio.info.makerAnswer = row.answer;
            w.radio.hciCommands.clear();
        });
        const size_t tokens = CBtManagement::Instance().LiveTokens();
        const size_t before = recognitions();
        {
            CQXLocalDeviceInfo local(kOwner);
            ASSERT_TRUE(local.Initialize(true));
            const auto commands = HciCommands();
            ASSERT_EQ(commands.size(), 3u);
            EXPECT_EQ(commands[2].opcode, 0xFC09);
            EXPECT_EQ(commands[2].parameters, (std::vector<uint8_t>{0x2B, 0x1B, 0x10}));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return CBtManagement::Instance().LiveTokens() == tokens; }));
        }
        EXPECT_EQ(recognitions() - before, row.recognised ? 1u : 0u);
    }
}

// The radio's commands of a maker radio whose name requests are cancelled, as a capture that
// tshark reads (qxroles_hci_tshark checks it): artifacts/roles_hci.btsnoop.
TEST_F(MakerLocalDevice, CaptureOfTheRadiosCommands)
{
    CQXLocalDeviceInfo local(kOwner);
    ASSERT_TRUE(local.Initialize(true));
    {
        CQXGenericAccessProfile gap(kOwner);
        sim.AnswerWithStatus(BtOpcode(BTREQ_ME, 0x06), BT_STATUS_PENDING, 2);
        for (uint8_t last : {0x01, 0x02}) {
            QXDeviceInfo device;
            device.address = Addr(last);
            ASSERT_TRUE(gap.DiscoverDeviceName(device));
        }
        gap.GAP_NameDiscoveryCancel();
    }
    const std::vector<uint8_t> capture = stacksim::HciCommandsBtsnoop(HciCommands());
    ASSERT_TRUE(testing_support::WriteArtifact("roles_hci.btsnoop", capture.data(), capture.size()));
    // header, then 5 records: 0x0C47, 0x0C43, 0xFC09 and two cancels
    ASSERT_EQ(capture.size(), 16u + 2 * (24 + 5) + (24 + 7) + 2 * (24 + 10));
    EXPECT_EQ(capture[16 + 24], 0x01);
    EXPECT_EQ(capture[16 + 25], 0x47);
    EXPECT_EQ(capture[16 + 26], 0x0C);
}

} // namespace
