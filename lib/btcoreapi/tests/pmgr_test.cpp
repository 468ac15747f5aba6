#include "support/family_test.h"

#include "btcoreapi/bt_pmgr.h"
#include "cookie_table.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <fstream>
#include <mutex>

namespace pmgr_test {

using namespace testsupport;

const _BD_ADDR kPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

struct MonitorSeen {
    uint32_t serviceId;
    PmgrEvent event;
    void* context;
};
std::mutex g_lock;
std::vector<MonitorSeen> g_seen;

void Monitor(uint32_t serviceId, const PmgrEvent* event, void* context)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back({serviceId, *event, context});
}

std::vector<MonitorSeen> Seen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_seen;
}

// Removal as the test says; the installer is the system's way unless told otherwise.
class FakeNodes : public PmgrDeviceNodes {
public:
    Removal removal = Removal::Removed;
    bool installerStarts = true;
    std::vector<std::wstring> removed;
    Removal RemoveNode(const std::wstring& instanceId, uint32_t& error) override
    {
        removed.push_back(instanceId);
        error = 5;
        return removal;
    }
    bool StartInstaller(const std::wstring& parameters, bool asAdministrator, uint32_t& error) override
    {
        if (!installerStarts) {
            error = 2; // the system's "file not found"
            return false;
        }
        return SystemPmgrDeviceNodes().StartInstaller(parameters, asAdministrator, error);
    }
    bool IsAdmin() override { return true; }
};

class ProfileManager : public FamilyTest {
protected:
    ProfileManager()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.clear();
    }
    void TearDown() override
    {
        SetPmgrDeviceNodes(nullptr);
        FamilyTest::TearDown();
    }
    uint32_t Create(_BtProfileType type)
    {
        uint32_t id = 0xFFFFFFFF;
        EXPECT_EQ(PMGR_ServiceCreate(&id, type, 0), BT_STATUS_SUCCESS);
        return id;
    }
    std::vector<uint32_t> Opcodes()
    {
        std::vector<uint32_t> out;
        for (const auto& r : sim.Requests())
            out.push_back(r.request.opcode());
        return out;
    }
};

TEST_F(ProfileManager, EveryExportSendsItsOpcodeAndFields)
{
    Start();
    const uint32_t id = Create(ProfSppServer);
    uint32_t created = 0xFFFFFFFF, byIndex = 0;
    _BtServiceConfig config;
    for (size_t i = 0; i < sizeof config.raw; ++i)
        config.raw[i] = uint8_t(i * 3);
    BtServiceStatus status;
    _BD_ADDR last;
    int context = 0;
    CheckLayouts({
        {"ServiceCreate", [&] { PMGR_ServiceCreate(&created, ProfSppServer, 1); }, 0xC0001,
         {{8, LE32(0xFFFFFFFF)}, {12, LE32(1)}, {16, LE32(1)}}},
        {"SetConfiguration", [&] { PMGR_SetConfiguration(id, &config); }, 0xC0003,
         {{8, LE32(id)}, {12, Bytes(config.raw, config.raw + 564)}}},
        {"GetConfiguration", [&] { PMGR_GetConfiguration(id, &config); }, 0xC0004, {{8, LE32(id)}}},
        {"ServiceEnable", [&] { PMGR_ServiceEnable(id); }, 0xC0005, {{8, LE32(id)}}},
        {"ServiceDisable", [&] { PMGR_ServiceDisable(id); }, 0xC0006, {{8, LE32(id)}}},
        {"GetNumServices", [] { PMGR_GetNumServices(); }, 0xC0007, {}},
        {"GetServiceByIndex", [&] { PMGR_GetServiceByIndex(&byIndex, 1); }, 0xC0008, {{12, LE32(1)}}},
        {"RegisterMonitor", [&] { PMGR_RegisterMonitor(Monitor, &context); }, 0xC0009,
         {{12, LE32(cookies::FunctionCookie(Monitor))}, {16, LE32(cookies::ToCookie(&context))}}},
        {"UnregisterMonitor", [] { PMGR_UnregisterMonitor(); }, 0xC000A, {}},
        {"ServiceConnect", [&] { PMGR_ServiceConnect(id, config.at(12)); }, 0xC000B,
         {{8, LE32(id)}, {12, Bytes(config.at(12), config.at(12) + 552)}}},
        {"ServiceDisconnect with a selector", [&] { PMGR_ServiceDisconnect(id | 0x02000000); }, 0xC000C,
         {{8, LE32(id | 0x02000000)}}},
        {"ServiceGetStatus", [&] { PMGR_ServiceGetStatus(id, &status); }, 0xC000D, {{8, LE32(id)}}},
        {"ServicePause", [&] { PMGR_ServicePause(id); }, 0xC000E, {{8, LE32(id)}}},
        {"ServiceResume", [&] { PMGR_ServiceResume(id); }, 0xC000F, {{8, LE32(id)}}},
        {"ServiceGetLastConnect", [&] { PMGR_ServiceGetLastConnect(id, &last); }, 0xC0010, {{8, LE32(id)}}},
    });
    EXPECT_NE(created, 0xFFFFFFFFu); // the stack's id came back
    EXPECT_EQ(byIndex, created);
    EXPECT_EQ(PMGR_GetNumServices(), 2u);
}

TEST_F(ProfileManager, DefaultsWhenNotStartedAndRefusedPointers)
{
    uint32_t id = 5;
    EXPECT_EQ(PMGR_ServiceCreate(&id, ProfSppServer, 0), BT_STATUS_FAILED);
    EXPECT_EQ(PMGR_ServiceDestroy(1), BT_STATUS_FAILED);
    EXPECT_EQ(PMGR_GetNumServices(), 0u);
    PMGR_ServicePause(1);
    Start();
    EXPECT_EQ(PMGR_ServiceCreate(nullptr, ProfSppServer, 0), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(PMGR_RegisterMonitor(nullptr, nullptr), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(PMGR_SetConfiguration(1, nullptr), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(PMGR_ServiceConnect(1, nullptr), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(RequestCount(), 0u);

    const uint32_t spp = Create(ProfSppServer);
    BtServiceStatus status;
    std::memset(status.raw, 0xAB, sizeof status.raw);
    EXPECT_EQ(PMGR_ServiceGetStatus(spp, &status), BT_STATUS_FAILED); // not enabled
    EXPECT_EQ(status.u8(0), 0xAB);                                     // left as it was
}

TEST_F(ProfileManager, InstanceIdsNameTheDriverAndTheIdInFourDigitsAtLeast)
{
    const std::wstring kClass = L"{1B340A07-550B-456d-ABF3-0B8AC6B212CA}";
    const struct {
        const wchar_t* prefix;
        _BtProfileType type;
        uint32_t id;
        std::wstring want;
    } kCases[] = {
        {L"", ProfSppServer, 7, kClass + L"\\btvltspp\\0007"},
        {L"", ProfAvrcpControl, 12345, kClass + L"\\btvltavrcpctl\\12345"},
        {L"", 7, 42, kClass + L"\\Generic Bluetooth Device\\0042"},
        {L"", 23, 1, kClass + L"\\Generic Bluetooth Device\\0001"},
        {L"-r ", ProfScoAG, 3, L"-r " + kClass + L"\\btvltscoag\\0003"},
        {L"", 7, 1234567890, kClass + L"\\Generic Bluetooth Device\\1234567890"},
        {L"-r ", 7, 1234567890, L""}, // 77 characters do not fit
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.want));
        EXPECT_EQ(PmgrInstanceId(c.prefix, c.type, c.id), c.want);
    }
}

// the installer is a Windows program beside the library
#ifdef _WIN32
TEST_F(ProfileManager, DestroyRemovesTheNodeDirectlyOrThroughTheInstallerBesideTheLibrary)
{
    Start();
    FakeNodes nodes;
    SetPmgrDeviceNodes(&nodes);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring logPath = std::wstring(folder) + L"vlt_installer_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(logPath.c_str());
    SetEnvironmentVariableW(L"VLT_INSTALLER_LOG", logPath.c_str());

    // removed directly: the destroy request follows
    const uint32_t direct = Create(ProfSppServer);
    sim.ClearRequests();
    EXPECT_EQ(PMGR_ServiceDestroy(direct), BT_STATUS_SUCCESS);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{0xC0006, 0xC0004, 0xC0002}));
    ASSERT_EQ(nodes.removed.size(), 1u);
    EXPECT_EQ(nodes.removed[0], PmgrInstanceId(L"", ProfSppServer, direct));

    // removal fails: the installer beside the library is started with "-r" and the id
    nodes.removal = PmgrDeviceNodes::Removal::Failed;
    const uint32_t viaInstaller = Create(ProfScoAG);
    sim.ClearRequests();
    EXPECT_EQ(PMGR_ServiceDestroy(viaInstaller), BT_STATUS_SUCCESS);
    EXPECT_EQ(Opcodes().back(), 0xC0002u);
    std::string line;
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream log(std::string(logPath.begin(), logPath.end()));
        return bool(std::getline(log, line));
    }));
    wchar_t self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring expectedPath(self, selfLength);
    expectedPath = expectedPath.substr(0, expectedPath.find_last_of(L"\\/") + 1) + L"btkwinstall.exe";
    const std::wstring parameters = PmgrInstanceId(L"-r ", ProfScoAG, viaInstaller);
    const std::string want = std::string(expectedPath.begin(), expectedPath.end()) + "|" +
                             std::string(parameters.begin(), parameters.end());
    EXPECT_EQ(line, want);

    // the installer cannot be started: 1, and the stack keeps its instance
    nodes.installerStarts = false;
    const uint32_t kept = Create(ProfHidHost);
    sim.ClearRequests();
    EXPECT_EQ(PMGR_ServiceDestroy(kept), BT_STATUS_FAILED);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{0xC0006, 0xC0004}));
    EXPECT_EQ(PMGR_GetNumServices(), 1u);

    // a configuration that cannot be read: its status, and no destroy request
    sim.ClearRequests();
    nodes.removed.clear();
    EXPECT_EQ(PMGR_ServiceDestroy(999), BT_STATUS_NOT_FOUND);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{0xC0006, 0xC0004}));
    EXPECT_TRUE(nodes.removed.empty());
    SetEnvironmentVariableW(L"VLT_INSTALLER_LOG", nullptr);
    DeleteFileW(logPath.c_str());
}
#endif

TEST_F(ProfileManager, MonitorGetsACopyOfEachEventWithItsContextAndANullCallbackDropsIt)
{
    Start();
    int context = 0;
    ASSERT_EQ(PMGR_RegisterMonitor(Monitor, &context), BT_STATUS_SUCCESS);
    const uint32_t sink = Create(ProfA2dpSnk);
    ASSERT_EQ(PMGR_ServiceEnable(sink), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 1; }));
    EXPECT_EQ(Seen()[0].serviceId, sink);
    EXPECT_EQ(Seen()[0].context, &context);
    EXPECT_EQ(Seen()[0].event.u8(PmgrEvent::kCode), PMGREVENT_PROFILE_ENABLED);

    // stream start of an A2DP sink: words A = 0 and B = 1 at event offsets 296 and 300
    Act([&](stacksim::StackWorld& w) { families.profiles->SetStreamWords(w, sink, 0, 1); });
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 2; }));
    const PmgrEvent status = Seen()[1].event; // a copy: Seen() returns a new vector
    EXPECT_EQ(status.u8(PmgrEvent::kCode), PMGREVENT_PROFILE_STATUS);
    EXPECT_EQ(status.u32(296), 0u);
    EXPECT_EQ(status.u32(300), 1u);
    BtServiceStatus polled;
    ASSERT_EQ(PMGR_ServiceGetStatus(sink, &polled), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(polled.raw, status.at(PmgrEvent::kBody), sizeof polled.raw));

    _BtServiceConfig connect{};
    std::memcpy(connect.at(_BtServiceConfig::kRemoteAddress), kPhone.addr, 6);
    ASSERT_EQ(PMGR_ServiceConnect(sink, connect.at(_BtServiceConfig::kConnectParms)), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 3; }));
    EXPECT_EQ(Seen()[2].event.u8(PmgrEvent::kCode), PMGREVENT_PROFILE_CONNECT_CNF);
    EXPECT_EQ(0, std::memcmp(Seen()[2].event.at(PmgrEvent::kAddress), kPhone.addr, 6));
    _BD_ADDR last{};
    ASSERT_EQ(PMGR_ServiceGetLastConnect(sink, &last), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(last.addr, kPhone.addr, 6));

    LibraryTraces traces;
    InjectAndSettle(stacksim::PmgrEventRecord(sink, 0, cookies::ToCookie(&context), PMGREVENT_PRINT_DATA, 0));
    EXPECT_EQ(Seen().size(), 3u);
    EXPECT_NE(traces.Text().find("ProcessPmgrEvent ==> 6\nProcessPmgrEvent <==\n"), std::string::npos);
}

} // namespace pmgr_test
