#include "avrcp/avrcp_profile.h"
#include "avrcp/manager_host.h"
#include "avrcp/panel_poster.h"

#include "support/family_test.h"

#include "byte_layout.h"
#include "cookie_table.h"
#include "stack_sim/remote_services.h"
#include "testing/temp_folder.h"
#include "roles/callback_gate.h"
#include "roles/profile_manager.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace testsupport;
using qxavrcp::CQXAVRCProfile;

_BD_ADDR Addr(uint8_t last) { return _BD_ADDR{{last, 0x71, 0xDA, 0x7D, 0x1A, 0x00}}; }
const _BD_ADDR kPhone = Addr(1);
const _BD_ADDR kLaptop = Addr(4);

// What the panel was asked to show, one line per call.
class PanelRecorder : public qxavrcp::AvrcpPanelView {
public:
    explicit PanelRecorder(std::shared_ptr<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
    void ShowPanel(bool show) override { Add("show " + std::to_string(show)); }
    void SetTitle(const std::wstring& title) override { Add("title " + Narrow(title)); }
    void ShowPlayStatus(uint8_t status) override { Add("status " + std::to_string(status)); }
    void ShowMediaText(const std::wstring& text, uint8_t attribute) override
    {
        Add("text " + std::to_string(attribute) + " " + Narrow(text));
    }
    void SetPositionRange(int32_t start, int32_t end) override
    {
        Add("range " + std::to_string(start) + " " + std::to_string(end));
    }
    void ShowPosition(int32_t position) override { Add("position " + std::to_string(position)); }
    void ShowPlayerSettings(uint8_t mask, uint8_t repeat, uint8_t shuffle) override
    {
        Add("settings " + std::to_string(mask) + " " + std::to_string(repeat) + " " + std::to_string(shuffle));
    }
    static std::mutex lock;
    static std::mutex gate;   // a test holds it to keep the callback thread inside a panel call

private:
    static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
    void Add(const std::string& line)
    {
        { std::lock_guard<std::mutex> wait(gate); }
        std::lock_guard<std::mutex> guard(lock);
        lines_->push_back(line);
    }
    std::shared_ptr<std::vector<std::string>> lines_;
};
std::mutex PanelRecorder::lock;
std::mutex PanelRecorder::gate;

class FakeHost : public qxavrcp::AvrcpHost {
public:
    bool ControlInstance(_BD_ADDR& currentRemote) override
    {
        currentRemote = remote ? remote() : _BD_ADDR{};
        return hasInstance;
    }
    void SetControlInstanceState(uint32_t state) override { instanceState = state; }
    bool ControlStatus(bool& connected, _BD_ADDR& address) override
    {
        connected = true;
        address = remote ? remote() : _BD_ADDR{};
        return true;
    }
    std::wstring DeviceName(const _BD_ADDR& address) override
    {
        if (onName)
            onName();
        return address.addr[0] == 1 ? L"Phone" : address.addr[0] == 0x11 ? L"Music Phone" : L"Laptop";
    }
    std::unique_ptr<qxavrcp::AvrcpPanelView> CreatePanel() override
    {
        ++panelsMade;
        if (posted)
            return std::make_unique<qxavrcp::PanelPoster>(posted, [this] { ++wakes; });
        return std::make_unique<PanelRecorder>(lines);
    }
    std::shared_ptr<qxavrcp::PanelCallQueue> posted;  // set: the panel's calls go through a poster
    std::atomic<int> wakes{0};
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(PanelRecorder::lock);
        return *lines;
    }
    bool HasLine(const std::string& line)
    {
        const auto all = Lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    size_t CountLines(const std::string& prefix)
    {
        size_t n = 0;
        for (const auto& l : Lines())
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::function<_BD_ADDR()> remote;
    std::function<void()> onName;  // runs on the callback thread, inside the role
    bool hasInstance = true;
    std::atomic<uint32_t> instanceState{0};
    int panelsMade = 0;
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
};

class AvrcpRole : public FamilyTest {
protected:
    explicit AvrcpRole(const stacksim::Scenario& scenario = DefaultScenario()) : FamilyTest(scenario) {}
    void SetUp() override
    {
        FamilyTest::SetUp();
        Start();
        host.remote = [this] {
            _BD_ADDR peer{};
            sim.Act([&](stacksim::StackWorld&) {
                if (auto* c = families.remoteControls->Find(cookies::ToCookie(profile.ControllerChannel())))
                    if (c->connected)
                        peer = c->peer;
            });
            return peer;
        };
    }
    void TearDown() override
    {
        profile.Uninitialize();
        FamilyTest::TearDown();
    }

    std::vector<BtCoreRequest> Sent(uint32_t opcode)
    {
        std::vector<BtCoreRequest> out;
        for (const auto& r : sim.Requests())
            if (r.request.opcode() == opcode)
                out.push_back(r.request);
        return out;
    }
    stacksim::RemoteControlChannel ControllerSeen()
    {
        stacksim::RemoteControlChannel seen;
        sim.Act([&](stacksim::StackWorld&) {
            if (auto* c = families.remoteControls->Find(cookies::ToCookie(profile.ControllerChannel())))
                seen = *c;
        });
        return seen;
    }
    void ConnectPhone(const _BD_ADDR& phone = kPhone, const std::string& title = "Simulated Song")
    {
        profile.RegisterControlChannel();
        profile.A2dpSnkConnected(phone, true);
        ASSERT_TRUE(WaitUntil([&] { return host.HasLine("text 1 " + title) && profile.QueuedNotices() == 0; }));
        ASSERT_EQ(profile.State(), qxavrcp::AVRCP_STATE_CONNECTED);
    }
    void Inject(const BtCoreEventRecord& r) { InjectAndSettle(r); }
    uint32_t ControllerCookie() { return cookies::ToCookie(profile.ControllerChannel()); }

    FakeHost host;
    CQXAVRCProfile profile{host};
};

MetadataPacket Packet(uint32_t command)
{
    MetadataPacket p{};
    p.command = command;
    return p;
}

TEST_F(AvrcpRole, PlayerPacketsAreForwardedOrRefused)
{
    const auto entry = [](MetadataPacket& p, int i, uint32_t attribute, uint16_t length) {
        bytes::WriteLE32(p.body + 8 + 24 * i, attribute);
        bytes::WriteLE16(p.body + 8 + 24 * i + 16, length);
    };
    MetadataPacket eight = Packet(AVRCP_CMD_TG_SET_MDA_MEDIA_INFO);
    eight.body[0] = 8;
    MetadataPacket longText = Packet(AVRCP_CMD_TG_SET_MDA_MEDIA_INFO);
    longText.body[0] = 1;
    entry(longText, 0, 1, 128);
    ASSERT_EQ(profile.BindUserChannel(), 1);
    const struct {
        const char* name;
        MetadataPacket packet;
        int result;
        bool forwarded;
    } rows[] = {
        {"the family's end is answered, not sent", Packet(0xB0017), 1, false},
        {"another family fails", Packet(0xA000E), 0, false},
        {"eight media entries", eight, 0, false},
        {"a 128-byte text", longText, 0, false},
        {"play status", Packet(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS), 1, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sim.ClearRequests();
        profile.StorePlayerData(reinterpret_cast<const uint8_t*>(&row.packet), sizeof row.packet);
        EXPECT_EQ(profile.SetTgInformation(), row.result);
        EXPECT_EQ(Sent(row.packet.command).size(), row.forwarded ? 1u : 0u);
    }
}

TEST_F(AvrcpRole, TheFirstPacketBindsTheUserChannelAndSendsTheMasks)
{
    MetadataPacket p = Packet(AVRCP_CMD_TG_SET_MDA_TRACK);
    bytes::WriteLE32(p.body, 7);
    profile.StorePlayerData(reinterpret_cast<const uint8_t*>(&p), sizeof p);
    EXPECT_EQ(profile.SetTgInformation(), 1);
    EXPECT_EQ(profile.SetTgInformation(), 1);
    EXPECT_EQ(Sent(AVRCP_CMD_TG_BIND_USER_CHANNEL).size(), 1u);
    stacksim::TargetMetadata t;
    sim.Act([&](stacksim::StackWorld&) {
        t = families.remoteControls->Find(cookies::ToCookie(profile.TargetChannel()))->target;
    });
    EXPECT_EQ(t.eventMask, 0x97);
    EXPECT_EQ(t.playerSettingsMask, 0x0F);
    EXPECT_EQ(t.mediaAttributesMask, 0x7F);
    EXPECT_EQ(t.track, 7u);
    EXPECT_EQ(profile.UnbindUserChannel(), 1);
    EXPECT_EQ(profile.UnbindUserChannel(), 0);
}

TEST_F(AvrcpRole, ABusyStackIsAskedTwentyTimes)
{
    MetadataPacket p = Packet(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS);
    profile.StorePlayerData(reinterpret_cast<const uint8_t*>(&p), sizeof p);
    profile.BindUserChannel();
    sim.AnswerWithStatus(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS, BT_STATUS_BUSY, 25);
    sim.ClearRequests();
    EXPECT_EQ(profile.SetTgInformation(), 0);
    EXPECT_EQ(Sent(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS).size(), 20u);
    sim.ClearRequests();
    sim.AnswerWithStatus(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS, BT_STATUS_BUSY, 3);
    EXPECT_EQ(profile.SetTgInformation(), 1);
    EXPECT_EQ(Sent(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS).size(), 4u);
}

// Packets written by make_metadata_packets.py with python3's struct, from the packet's table.
TEST_F(AvrcpRole, PythonMadePacketsPassByUnchanged)
{
    const char* binary = std::getenv("VLT_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
#ifdef _WIN32
    const std::string folder = std::string("Z:") + binary + "/artifacts/metadata_packets/";
#else
    const std::string folder = std::string(binary) + "/artifacts/metadata_packets/";
#endif
    std::ifstream list(folder + "list.txt");
    ASSERT_TRUE(list.good()) << folder;
    profile.BindUserChannel();
    int files = 0;
    for (std::string name; std::getline(list, name);) {
        SCOPED_TRACE(name);
        std::ifstream in(folder + name, std::ios::binary);
        const std::vector<uint8_t> packet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(packet.size(), size_t(METADATA_PACKET_SIZE));
        sim.ClearRequests();
        profile.StorePlayerData(packet.data(), packet.size());
        EXPECT_EQ(profile.SetTgInformation(), 1);
        const auto sent = Sent(bytes::ReadLE32(packet.data()));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].at(AVREQ_BODY), sent[0].at(AVREQ_BODY) + packet.size() - MDP_BODY),
                  std::vector<uint8_t>(packet.begin() + MDP_BODY, packet.end()));
        ++files;
    }
    EXPECT_GE(files, 9);
    stacksim::TargetMetadata t;
    sim.Act([&](stacksim::StackWorld&) {
        t = families.remoteControls->Find(cookies::ToCookie(profile.TargetChannel()))->target;
    });
    EXPECT_EQ(t.media[1], "Sent By Player");
    EXPECT_EQ(t.playStatus, 1);
}

TEST_F(AvrcpRole, AConnectionReadsThePlayerAndShowsThePanel)
{
    sim.Act([&](stacksim::StackWorld&) { families.remoteControls->Player().supportedEvents = 0x83; });
    ConnectPhone();
    ASSERT_TRUE(WaitUntil([&] { return host.HasLine("settings 15 1 1"); }));
    EXPECT_EQ(host.panelsMade, 1);
    EXPECT_TRUE(host.HasLine("show 1"));
    EXPECT_TRUE(host.HasLine("title Phone"));
    EXPECT_TRUE(host.HasLine("text 2 Veltora"));
    EXPECT_TRUE(host.HasLine("range 0 180000"));
    EXPECT_TRUE(CQXAVRCProfile::MetadataAnswered());
    // capability bits 0, 1 and 7: events 1, 2 and 8, in that order
    std::vector<uint8_t> registered;
    for (const auto& r : Sent(AVRCP_CMD_CT_REGISTER_NOTIFY))
        registered.push_back(r.u8(AVREQ_BODY));
    EXPECT_EQ(registered, (std::vector<uint8_t>{1, 2, 8}));

    // a fired notification is shown and registered again; position asks for interval 1
    sim.ClearRequests();
    sim.Act([&](stacksim::StackWorld& w) { families.remoteControls->RemoteNotifies(w, ControllerCookie(), 5, 61000); });
    ASSERT_TRUE(WaitUntil([&] { return Sent(AVRCP_CMD_CT_REGISTER_NOTIFY).size() == 1; }));
    EXPECT_TRUE(host.HasLine("position 61000"));
    EXPECT_EQ(Sent(AVRCP_CMD_CT_REGISTER_NOTIFY)[0].u32(AVREQ_SECOND), 1u);

    sim.Act([&](stacksim::StackWorld& w) { families.remoteControls->RemoteNotifies(w, ControllerCookie(), 9, 0); });
    ASSERT_TRUE(WaitUntil([&] { return Sent(AVRCP_CMD_CT_REGISTER_NOTIFY).size() == 1; }));
}

TEST_F(AvrcpRole, MediaTextsAreCutAt127AndUnchangedOnesNotRedrawn)
{
    // play status only: no track notification asks for the texts again meanwhile
    sim.Act([&](stacksim::StackWorld&) { families.remoteControls->Player().supportedEvents = 0x01; });
    ConnectPhone();
    ASSERT_TRUE(WaitUntil([&] { return host.HasLine("settings 15 1 1"); }));
    const size_t titlesBefore = host.CountLines("text 1 ");
    const std::string longTitle(200, 'T');
    auto media = [&](const std::string& title) {
        BtCoreEventRecord r = stacksim::AvrcpEventRecord(ControllerCookie(), AVRCP_EVENT_MDA_RESPONSE, 0,
                                                         AVRCP_MDA_GET_MEDIA_INFO);
        const size_t ev = stacksim::AVRCP_EVENT_IN_RECORD;
        r.setU8(ev + AVEV_PARMS, 2);
        r.setU32(ev + AVEV_MEDIA_ENTRIES, AVRCP_MEDIA_TITLE);
        r.setU16(ev + AVEV_MEDIA_ENTRIES + AVEV_MEDIA_ENTRY_LENGTH, uint16_t(title.size()));
        std::memcpy(r.at(ev + AVEV_MEDIA_ENTRIES + AVEV_MEDIA_ENTRY_TEXT), title.data(), std::min<size_t>(title.size(), 128));
        r.setU32(ev + AVEV_MEDIA_ENTRIES + AVEV_MEDIA_ENTRY_SIZE, 9); // no such attribute: skipped
        Inject(r);
    };
    media(longTitle);
    media(longTitle);
    EXPECT_EQ(host.CountLines("text 1 "), titlesBefore + 1);
    EXPECT_TRUE(host.HasLine("text 1 " + std::string(127, 'T')));
    EXPECT_EQ(std::string(profile.PlayerData().attributes[0].text), std::string(127, 'T'));
    EXPECT_EQ(host.CountLines("text 9"), 0u);
}

// The panel keeps its texts while hidden: the refresh on a new connection empties them, so a
// remote whose media requests fail does not show the previous phone's track.
TEST_F(AvrcpRole, ANewConnectionClearsThePreviousTrack)
{
    ConnectPhone();
    ASSERT_TRUE(WaitUntil([&] { return host.HasLine("text 2 Veltora"); }));
    profile.A2dpSnkConnected(_BD_ADDR{}, false);
    ASSERT_TRUE(WaitUntil([&] {
        return profile.State() == qxavrcp::AVRCP_STATE_REGISTERED && profile.QueuedNotices() == 0;
    }));
    sim.AnswerWithStatus(AVRCP_CMD_CT_GET_MEDIA_INFO, BT_STATUS_FAILED, 1000);
    {
        std::lock_guard<std::mutex> guard(PanelRecorder::lock);
        host.lines->clear();
    }
    profile.A2dpSnkConnected(kLaptop, true);
    ASSERT_TRUE(WaitUntil([&] {
        return host.HasLine("show 1") && profile.State() == qxavrcp::AVRCP_STATE_CONNECTED &&
               profile.QueuedNotices() == 0;
    }));
    for (int attribute = 1; attribute <= 7; ++attribute) {
        SCOPED_TRACE(attribute);
        EXPECT_EQ(host.CountLines("text " + std::to_string(attribute) + " "), 1u);
        EXPECT_TRUE(host.HasLine("text " + std::to_string(attribute) + " "));
    }
}

TEST_F(AvrcpRole, SinkConnectionsQueueAndAMoveEndsOnTheSecondDevice)
{
    profile.RegisterControlChannel();
    // the first connect waits for its AVRCP_EVENT_CONNECT before the second runs: the callback
    // thread is kept inside the connection's first panel call meanwhile
    {
        std::unique_lock<std::mutex> closed(PanelRecorder::gate);
        profile.A2dpSnkConnected(kPhone, true);
        profile.A2dpSnkConnected(kLaptop, true);
        EXPECT_EQ(profile.QueuedNotices(), 2u);
        EXPECT_EQ(Sent(AVRCP_CMD_CONNECT).size(), 1u);
    }
    ASSERT_TRUE(WaitUntil([&] { return profile.QueuedNotices() == 0 && profile.State() == qxavrcp::AVRCP_STATE_CONNECTED &&
                                       std::memcmp(ControllerSeen().peer.addr, kLaptop.addr, 6) == 0; }));
    const auto connects = Sent(AVRCP_CMD_CONNECT);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(std::memcmp(connects[1].at(AVREQ_BODY), kLaptop.addr, 6), 0);
    EXPECT_EQ(Sent(AVRCP_CMD_DISCONNECT).size(), 1u);

    // a disconnect refused at once leaves the queue; the connect after it runs
    sim.AnswerWithStatus(AVRCP_CMD_DISCONNECT, BT_STATUS_FAILED, 1);
    profile.A2dpSnkConnected(_BD_ADDR{}, false);
    EXPECT_EQ(host.instanceState.load(), uint32_t(PROFILESTATE_DISCONNECT));
    EXPECT_EQ(profile.QueuedNotices(), 0u);
    EXPECT_EQ(profile.State(), qxavrcp::AVRCP_STATE_CONNECTED);
}

TEST_F(AvrcpRole, UninitializeReturnsDuringABurstOfEvents)
{
    ConnectPhone();
    // each notification is registered again, paced by 100 ms: the burst keeps the callback
    // thread busy for seconds
    const uint32_t kBurst = 40;
    sim.Act([&](stacksim::StackWorld& w) {
        for (uint32_t i = 0; i < kBurst; ++i)
            families.remoteControls->RemoteNotifies(w, ControllerCookie(), AVRCP_NOTIFY_PLAY_STATUS, i & 1);
    });
    const size_t before = host.CountLines("status ");
    ASSERT_TRUE(WaitUntil([&] { return host.CountLines("status ") > before; }));
    profile.Uninitialize();
    EXPECT_LT(host.CountLines("status "), before + kBurst); // it did not wait for the burst
    EXPECT_EQ(profile.State(), qxavrcp::AVRCP_STATE_CLOSING);
    ASSERT_TRUE(WaitUntil([&] { return profile.State() == qxavrcp::AVRCP_STATE_IDLE; }));
}

// The program's exit while the phone's connection is being read: the role's destruction waits
// until the connection's callback has left the object.
TEST_F(AvrcpRole, DestroyingTheRoleWaitsOutTheCallbackInsideIt)
{
    auto role = std::make_unique<CQXAVRCProfile>(host);
    const AvrcpChannel* const channel = role->ControllerChannel();
    std::atomic<bool> destroyed{false}, entered{false}, destroyedUnderCallback{false};
    std::thread destroyer;
    host.onName = [&] {
        if (entered.exchange(true))
            return;
        const bool gated = qxroles::RoleChannels().IsOpen(channel);
        destroyer = std::thread([&] {
            role.reset();
            destroyed = true;
        });
        // the destruction either ends under this callback or has closed the channel's key and
        // waits for the callback to leave
        WaitUntil([&] { return destroyed || (gated && !qxroles::RoleChannels().IsOpen(channel)); });
        destroyedUnderCallback = destroyed.load();
    };
    role->RegisterControlChannel();
    role->A2dpSnkConnected(kPhone, true);
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    if (destroyer.joinable())
        destroyer.join();
    EXPECT_FALSE(destroyedUnderCallback);
    // the answers to the connection's questions, still on their way, find no channel
    host.onName = nullptr;
}

// The window's thread (here the test's) never runs the queue while the events arrive: the
// callback thread only queues and wakes it, and Uninitialize on that thread returns.
TEST_F(AvrcpRole, PanelCallsArePostedToTheWindowsThread)
{
    host.posted = std::make_shared<qxavrcp::PanelCallQueue>();
    profile.RegisterControlChannel();
    profile.A2dpSnkConnected(kPhone, true);
    // the connection's fourteen calls (seven texts among them), then the answers up to the settings
    ASSERT_TRUE(WaitUntil([&] { return host.posted->Size() > 25 && profile.QueuedNotices() == 0; }));
    sim.Act([&](stacksim::StackWorld& w) {
        for (uint32_t i = 0; i < 10; ++i)
            families.remoteControls->RemoteNotifies(w, ControllerCookie(), AVRCP_NOTIFY_PLAY_STATUS, i & 1);
    });
    profile.Uninitialize();
    ASSERT_TRUE(WaitUntil([&] { return profile.State() == qxavrcp::AVRCP_STATE_IDLE; }));
    EXPECT_EQ(size_t(host.wakes.load()), host.posted->Size());

    PanelRecorder window(host.lines);
    host.posted->RunAll(window);
    const auto lines = host.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "show 0");
    EXPECT_EQ(lines[1], "title Phone");   // the refresh on connection, then the answers
    EXPECT_TRUE(host.HasLine("text 1 Simulated Song"));
    EXPECT_EQ(host.posted->Size(), 0u);
}

TEST_F(AvrcpRole, StatesChangeOnlyWhereAllowed)
{
    const struct {
        uint32_t from, to;
        bool allowed;
    } rows[] = {
        {0, 3, false}, {2, 3, true}, {2, 4, true}, {5, 4, false}, {2, 6, false}, {4, 6, true},
        {6, 5, true},  {1, 2, true}, {3, 7, false},
    };
    const auto reach = [&](uint32_t state) {
        profile.SetState(state == 3 || state == 4 || state == 6 ? 2 : state);
        if (state == 6)
            profile.SetState(3);
        return state == 2 || profile.SetState(state) || profile.State() == state;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
        ASSERT_TRUE(reach(row.from));
        EXPECT_EQ(profile.SetState(row.to), row.allowed);
        EXPECT_EQ(profile.State(), row.allowed ? row.to : row.from);
    }
    profile.SetState(0);
    EXPECT_EQ(profile.Connect(kPhone), BT_STATUS_FAILED);
    EXPECT_EQ(profile.Disconnect(), BT_STATUS_FAILED);
}

// The profile manager's disconnect of the laptop's remote control, while the controller's link
// is the phone's, leaves the phone's link; the phone's own disconnect ends it.
TEST_F(AvrcpRole, ADisconnectOfAnotherDeviceLeavesTheLink)
{
    ConnectPhone();
    qxavrcp::AvrcpLaterRoles roles(profile);
    sim.ClearRequests();
    EXPECT_EQ(roles.AvrcpDisconnect(kLaptop), BT_STATUS_FAILED);
    EXPECT_EQ(profile.State(), qxavrcp::AVRCP_STATE_CONNECTED);
    EXPECT_TRUE(Sent(AVRCP_CMD_DISCONNECT).empty());
    const BtStatus own = roles.AvrcpDisconnect(kPhone);
    EXPECT_TRUE(own == BT_STATUS_SUCCESS || own == BT_STATUS_PENDING) << own;
    EXPECT_EQ(Sent(AVRCP_CMD_DISCONNECT).size(), 1u);
}

TEST_F(AvrcpRole, PlayerSettingSendsTheFirstMarkedOne)
{
    ConnectPhone();
    const struct {
        qxavrcp::PlayerSettings settings;
        uint8_t attribute, value;
    } rows[] = {
        {{0x04, 0, 0, 2, 0}, 3, 2},
        {{0x02, 0, 0, 0, 3}, 2, 3},
        {{0x06, 0, 0, 2, 1}, 2, 1},
        {{0x00, 5, 5, 5, 5}, 0, 0},
    };
    for (const auto& row : rows) {
        sim.ClearRequests();
        EXPECT_EQ(profile.SetPlayerSetting(row.settings), 1);
        const auto sent = Sent(AVRCP_CMD_CT_SET_PLAYER_VALUES);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].u8(AVREQ_BODY), row.attribute);
        EXPECT_EQ(sent[0].u8(AVREQ_BODY + 1), row.value);
    }
}

// The music phone's scenario, copied: its headset writes a transcript below its folder.
class MusicPhoneCopy {
public:
    MusicPhoneCopy() : folder_("music-phone")
    {
        const char* source = std::getenv("VLT_SOURCE_DIR");
        const std::filesystem::path scenarios = std::filesystem::path(source ? source : ".") / "platform/stack/scenarios";
        for (const char* name : {"music-phone.scenario", "music-phone.player"})
            std::filesystem::copy_file(scenarios / name, folder_ / name);
        std::string error;
        if (!stacksim::LoadScenarioFile((folder_ / "music-phone.scenario").u8string(), scenario, error))
            ADD_FAILURE() << error;
    }
    std::string Transcript()
    {
        std::ifstream in(folder_ / "headset" / "transcript");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    stacksim::Scenario scenario;

private:
    testing_support::TempFolder folder_;
};

class AvrcpMusicPhone : public AvrcpRole {
protected:
    AvrcpMusicPhone() : AvrcpMusicPhone(std::make_unique<MusicPhoneCopy>()) {}
    explicit AvrcpMusicPhone(std::unique_ptr<MusicPhoneCopy> copy) : AvrcpRole(copy->scenario), music(std::move(copy)) {}
    std::unique_ptr<MusicPhoneCopy> music;
};

TEST_F(AvrcpMusicPhone, ThePanelShowsThePhonesTrack)
{
    stacksim::ServeHostedServices(sim, families, music->scenario);
    ConnectPhone(Addr(0x11), "Test Track One");
    ASSERT_TRUE(WaitUntil([&] { return host.HasLine("range 0 215000"); }));
    EXPECT_TRUE(host.HasLine("title Music Phone"));
    EXPECT_TRUE(host.HasLine("text 2 Quaxon Players"));
    EXPECT_TRUE(host.HasLine("text 3 Simulated Songs"));
    EXPECT_TRUE(host.HasLine("status 1"));
    EXPECT_TRUE(host.HasLine("position 1000"));

    // the headset follows what the player tells the PC's target
    MetadataPacket p = Packet(AVRCP_CMD_TG_SET_MDA_PLAY_STATUS);
    p.body[0] = AVRCP_PLAY_PAUSED;
    profile.StorePlayerData(reinterpret_cast<const uint8_t*>(&p), sizeof p);
    EXPECT_EQ(profile.SetTgInformation(), 1);
    const std::string transcript = music->Transcript();
    EXPECT_NE(transcript.find("connected to the PC's player\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("notifications 151\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("play status 2\n"), std::string::npos) << transcript;
}

} // namespace
