#include "support/family_test.h"

#include "btcoreapi/bt_rfcomm.h"
#include "cookie_table.h"
#include "stack_sim/remote_services.h"
#include "testing/temp_folder.h"

#ifdef _WIN32
#include "testing/stack_service.h"

#include <fstream>
#include <windows.h>
#endif

#include <cstring>
#include <mutex>

namespace rfcomm_test {

using namespace testsupport;

const _BD_ADDR kPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

struct RfSeen {
    uint8_t code;
    BtStatus status;
    uint16_t length;
    Bytes inlineData;
    uint32_t callbackField;
    uint8_t channel;
};
std::mutex g_lock;
std::vector<RfSeen> g_seen;

void Record(uint8_t* event)
{
    RfSeen s{event[0], bytes::ReadLE16(event + 2), bytes::ReadLE16(event + 8), {}, bytes::ReadLE32(event + 2056),
             event[4]};
    if (s.code == RFEVENT_DATA)
        s.inlineData.assign(event + 12, event + 12 + std::min<size_t>(s.length, RF_INLINE_MAX));
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back(s);
}

std::vector<RfSeen> Seen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_seen;
}

// Waits for the first event with this code (on this channel, unless 0) after `from` events;
// its index, or -1.
int WaitForEvent(size_t from, uint8_t code, uint8_t channel = 0)
{
    int index = -1;
    WaitUntil([&] {
        const auto seen = Seen();
        for (size_t i = from; i < seen.size(); ++i)
            if (seen[i].code == code && (!channel || seen[i].channel == channel)) {
                index = int(i);
                return true;
            }
        return false;
    });
    return index;
}

// A simulated device's end of a channel the device opened: what it was told, under the
// simulator's lock (read it through Act).
struct DeviceEnd : stacksim::RemoteRfcommService {
    int opened = 0;
    int closed = 0;
    Bytes received;
    void Opened(stacksim::RfcommPeer&) override { ++opened; }
    void Received(stacksim::RfcommPeer&, const uint8_t* data, size_t size) override
    {
        received.insert(received.end(), data, data + size);
    }
    void Closed() override { ++closed; }
};

class Rfcomm : public FamilyTest {
protected:
    explicit Rfcomm(const stacksim::Scenario& scenario = DefaultScenario()) : FamilyTest(scenario)
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.clear();
    }
    uint32_t PhoneHandle()
    {
        uint32_t handle = 0;
        Act([&](stacksim::StackWorld& w) { handle = w.FindDevice(kPhone.addr)->handle; });
        return handle;
    }
    BtCoreEventRecord DataEvent(uint16_t length)
    {
        BtCoreEventRecord r = stacksim::RfcommEvent(RFEVENT_DATA, 0, 1, 1, cookies::FunctionCookie(Record));
        r.setU16(RFEV_LENGTH, length);
        for (size_t i = RFEV_EXTRA; i < r.size(); ++i)
            r.setU8(i, uint8_t(i));
        return r;
    }
};

TEST_F(Rfcomm, EveryRequestPacksItsFieldsWithoutAlignment)
{
    Start();
    uint8_t user = 0, channel = 0;
    uint16_t frame = 0;
    uint32_t inOut = 0x99, handle = 0;
    _BD_ADDR address{};
    const uint8_t data[3] = {'a', 'b', 'c'};
    const uint32_t callback = cookies::FunctionCookie(Record);
    const bt_wchar name[] = {'S', 'P', 'P', 0};
    CheckLayouts({
        {"RegisterUser", [&] { BTRF_RegisterUser(Record, &user); }, 0x90001, {{8, LE32(callback)}}},
        {"DeregisterUser", [] { BTRF_DeregisterUser(7); }, 0x90002, {{8, {7}}}},
        {"DeregisterService", [] { BTRF_DeregisterService(7, 0x12345678); }, 0x90004, {{8, {7}}, {12, LE32(0x12345678)}}},
        {"CloseChannel", [] { BTRF_CloseChannel(3); }, 0x90006, {{8, {3}}}},
        {"AcceptChannel", [] { BTRF_AcceptChannel(3); }, 0x90007, {{8, {3}}}},
        {"RejectChannel", [] { BTRF_RejectChannel(3); }, 0x90008, {{8, {3}}}},
        {"SendData", [&] { BTRF_SendData(3, data, 3, 0x55); }, 0x90009,
         {{8, {3, 'a', 'b', 'c'}}, {2052, LE32(3)}, {2056, LE32(0x55)}}},
        {"FrameSize", [&] { BTRF_FrameSize(3, &frame); }, 0x9000A, {{8, {3}}}},
        {"SetModemStatus", [] { BTRF_SetModemStatus(3, 0xA1B2); }, 0x9000B, {{8, {3, 0xB2, 0xA1}}}},
        {"SetLineStatus", [] { BTRF_SetLineStatus(3, 0x44); }, 0x9000C, {{8, {3, 0x44}}}},
        {"RequestPortSettings", [] { BTRF_RequestPortSettings(3, 0x11223344, 0x55667788); }, 0x9000D,
         {{8, {3}}, {10, LE32(0x11223344)}, {14, LE32(0x55667788)}}},
        {"AcceptPortSettings", [] { BTRF_AcceptPortSettings(3, 1, 2); }, 0x9000E, {{8, {3}}, {10, LE32(1)}, {14, LE32(2)}}},
        {"RequestPortStatus", [] { BTRF_RequestPortStatus(3); }, 0x9000F, {{8, {3}}}},
        {"SendPortSettings", [] { BTRF_SendPortSettings(3, 1, 2); }, 0x90010, {{8, {3}}, {10, LE32(1)}, {14, LE32(2)}}},
        {"AdvanceCredit", [] { BTRF_AdvanceCredit(3, 9); }, 0x90011, {{8, {3, 9}}}},
        {"CreditFlowEnabled", [] { BTRF_CreditFlowEnabled(3); }, 0x90012, {{8, {3}}}},
        {"RegisterServerChannelEx", [&] { BTRF_RegisterServerChannelEx(2, 10, 11, 12, &inOut, &channel, 13, 14); },
         0x90013, {{8, {2}}, {12, LE32(10)}, {16, LE32(11)}, {20, LE32(12)}, {24, LE32(0x99)}, {32, LE32(13)}, {36, {14}}}},
        {"OpenClientChannelEx", [&] { BTRF_OpenClientChannelEx(2, 1, 2, 3, 4, 5, &channel, 6, 7); }, 0x90014,
         {{8, {2}}, {12, LE32(1)}, {16, LE32(2)}, {20, LE32(3)}, {24, LE32(4)}, {28, LE32(5)}, {36, LE32(6)}, {40, {7}}}},
        {"QueryForProfile", [] { BTRF_QueryForProfile(2, 0xA, 0xB, 0xC, 0xD); }, 0x90015,
         {{8, {2}}, {16, LE32(0xA)}, {12, LE32(0xB)}, {20, LE32(0xC)}, {24, LE32(0xD)}}},
        {"AddServiceRecord", [&] { BTRF_AddServiceRecord(1, 2, name, nullptr, name, &handle); }, 0x90016,
         {{8, LE32(1)}, {12, LE32(2)}, {16, {'S', 0, 'P', 0, 'P', 0, 0, 0}}, {216, {0, 0}}, {416, {'S', 0, 'P', 0, 'P', 0, 0, 0}}}},
        {"ObexSnifferOn", [] { BTRF_ObexSnifferOn(3); }, 0x90017, {{8, {3}}}},
        {"ObexSnifferOff", [] { BTRF_ObexSnifferOff(3); }, 0x90018, {{8, {3}}}},
        {"RemoteDevice", [&] { BTRF_RemoteDevice(3, &address); }, 0x9001B, {{8, {3}}}},
    });
    EXPECT_NE(handle, 0u); // the record handle comes back
}

TEST_F(Rfcomm, RefusalsAndAnswersWithoutARunningLibrary)
{
    const uint8_t data[1] = {};
    uint8_t user = 0x77;
    _BD_ADDR address{};
    std::vector<bt_wchar> longText(100, 'x');
    longText.push_back(0);
    uint32_t handle = 0;
    const struct {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t want;
    } kRows[] = {
        {"RegisterUser without callback", [&] { return BTRF_RegisterUser(nullptr, &user); }, 1},
        {"RegisterUser, not started", [&] { return BTRF_RegisterUser(Record, &user); }, 1},
        {"SendData of 2044 bytes", [&] { return BTRF_SendData(1, data, 2044, 0); }, 18},
        {"SendData without data", [] { return BTRF_SendData(1, nullptr, 1, 0); }, 18},
        {"AddServiceRecord with a 100-character text",
         [&] { return BTRF_AddServiceRecord(0, 0, longText.data(), nullptr, nullptr, &handle); }, 18},
        {"CreditFlowEnabled answers not enabled", [] { return BTRF_CreditFlowEnabled(1); }, 0},
        {"RegisterServerChannel stub", [] { return BTRF_RegisterServerChannel(); }, 1},
        {"OpenClientChannel stub", [] { return BTRF_OpenClientChannel(); }, 1},
        {"RemoteDevice, not started", [&] { return BTRF_RemoteDevice(1, &address); }, 1},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.want);
    }
    EXPECT_EQ(user, 0x77);
    Start();
    EXPECT_EQ(BTRF_SendData(1, data, 2044, 0), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(BTRF_AddServiceRecord(0, 0, nullptr, longText.data(), nullptr, &handle), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(BTRF_RemoteDevice(1, nullptr), BT_STATUS_INVALID_PARM);
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(Rfcomm, BytesTravelToAServiceOnTheDeviceAndBack)
{
    Start();
    Act([&](stacksim::StackWorld&) { families.rfcomm->AttachService(kPhone, 1, std::make_shared<stacksim::EchoService>()); });
    uint8_t user = 0;
    ASSERT_EQ(BTRF_RegisterUser(Record, &user), BT_STATUS_SUCCESS);
    EXPECT_NE(user, 0);

    uint8_t channel = 0xEE;
    EXPECT_EQ(BTRF_OpenClientChannelEx(user, 0x999, 1, 0, 0, 0, &channel, 0, 0), BT_STATUS_DEVICE_NOT_FOUND);
    EXPECT_EQ(channel, 0xEE); // only a pending open names its channel
    ASSERT_EQ(BTRF_OpenClientChannelEx(user, PhoneHandle(), 1, 0, 0, 0, &channel, 0, 0), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 1; }));
    EXPECT_EQ(Seen()[0].code, RFEVENT_OPEN);
    EXPECT_EQ(Seen()[0].status, BT_STATUS_SUCCESS);

    const std::string hello = "AT+CGMI\r";
    ASSERT_EQ(BTRF_SendData(channel, reinterpret_cast<const uint8_t*>(hello.data()), uint32_t(hello.size()), 0),
              BT_STATUS_SUCCESS);
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 2; }));
    EXPECT_EQ(Seen()[1].code, RFEVENT_DATA);
    EXPECT_EQ(Seen()[1].inlineData, Text(hello));

    _BD_ADDR peer{};
    ASSERT_EQ(BTRF_RemoteDevice(channel, &peer), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(peer.addr, kPhone.addr, 6));
    uint16_t frame = 0;
    ASSERT_EQ(BTRF_FrameSize(channel, &frame), BT_STATUS_SUCCESS);
    EXPECT_GT(frame, 0);
    EXPECT_EQ(BTRF_CreditFlowEnabled(channel), 1u);
    EXPECT_EQ(BTRF_CloseChannel(channel), BT_STATUS_PENDING);
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 3; }));
    EXPECT_EQ(Seen()[2].code, RFEVENT_CLOSED);
}

#ifdef _WIN32
// Through BtStackService.exe the events queued behind a read come in one pipe message; the
// library still hands them over one at a time, whole and in their order.
TEST_F(Rfcomm, ManyFramesThroughBtStackServiceArriveWholeAndInOrder)
{
    BindStackDevice(nullptr);
    testing_support::TempFolder folder("rfcomm-pipe");
    std::ofstream(folder / "echo.scenario") << "[device]\naddress = 00:1A:7D:DA:71:01\nname = Phone\n"
                                               "service = 0x1101 echo\n";
    testing_support::StackServiceProcess service(L"rfcomm", L"--scenario \"" + (folder / "echo.scenario").wstring() + L"\"");
    ASSERT_TRUE(service.Serving()) << "BtStackService.exe did not serve its pipe";
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", service.Pipe().c_str());
    ASSERT_EQ(BT_Startup(), BT_STATUS_SUCCESS);
    uint32_t phone = 0;
    const BtStatus added = BTDDB_AddDevice(&kPhone, 0, &phone);
    EXPECT_TRUE(added == BT_STATUS_SUCCESS || added == 33) << added;
    uint8_t user = 0;
    ASSERT_EQ(BTRF_RegisterUser(Record, &user), BT_STATUS_SUCCESS);
    uint8_t channel = 0;
    ASSERT_EQ(BTRF_OpenClientChannelEx(user, phone, 1, 0, 0, 0, &channel, 0, 0), BT_STATUS_PENDING);
    ASSERT_GE(WaitForEvent(0, RFEVENT_OPEN), 0);
    ASSERT_EQ(Seen()[0].status, BT_STATUS_SUCCESS);

    // sent faster than read: the echo's frames queue up behind each read
    Bytes sent(40 * RF_SEND_MAX);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 7 + i / 251);
    for (size_t at = 0; at < sent.size(); at += RF_SEND_MAX)
        ASSERT_EQ(BTRF_SendData(channel, sent.data() + at, RF_SEND_MAX, 0), BT_STATUS_SUCCESS);
    Bytes echoed;
    ASSERT_TRUE(WaitUntil([&] {
        echoed.clear();
        for (const RfSeen& s : Seen())
            if (s.code == RFEVENT_DATA)
                echoed.insert(echoed.end(), s.inlineData.begin(), s.inlineData.end());
        return echoed.size() >= sent.size();
    }));
    EXPECT_TRUE(echoed == sent);
    EXPECT_EQ(BTRF_CloseChannel(channel), BT_STATUS_PENDING);
    BT_Cleanup();
    SetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr);
}
#endif

TEST_F(Rfcomm, ADataEventLongerThanTheInlineAreaIsDroppedNotCopiedOverTheCallback)
{
    Start();
    const uint32_t callback = cookies::FunctionCookie(Record);
    const struct {
        const char* name;
        uint16_t length;
        bool delivered;
    } kCases[] = {
        {"empty", 0, true},
        {"fills the inline area", 2044, true},
        {"one byte over", 2045, false},
        {"all the record holds", 2052, false},
        {"more than the record holds", 0xFFFF, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t before = Seen().size();
        const BtCoreEventRecord sent = DataEvent(c.length);
        InjectAndSettle(sent);
        const auto seen = Seen();
        ASSERT_EQ(seen.size(), before + (c.delivered ? 1 : 0));
        if (!c.delivered)
            continue;
        EXPECT_EQ(seen.back().length, c.length);
        EXPECT_EQ(seen.back().inlineData, Bytes(sent.at(RFEV_EXTRA), sent.at(RFEV_EXTRA) + c.length));
        EXPECT_EQ(seen.back().callbackField, callback);
    }
}

// A phone that hosts two kinds of service: an OBEX folder and a serial echo.
stacksim::Scenario HostingPhone(const testing_support::TempFolder& folder)
{
    std::filesystem::create_directory(folder / "files");
    stacksim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:1A:7D:DA:71:01\nname = Phone\n"
                                        "service = 0x1106 obex-folder files\nservice = 0x1101 echo\n",
                                        scenario, error))
        << error;
    scenario.folder = folder.Path().u8string();
    return scenario;
}

// The phone's folder, made before the fixture's simulator reads the scenario.
struct HostingFolder {
    testing_support::TempFolder folder{"hosted-services"};
};

class HostedServices : private HostingFolder, public Rfcomm {
protected:
    HostedServices() : Rfcomm(HostingPhone(folder)), scenario_(HostingPhone(folder))
    {
        stacksim::ServeHostedServices(sim, families, scenario_);
    }
    uint8_t ChannelOf(uint16_t serviceClass)
    {
        uint8_t channel = 0;
        Act([&](stacksim::StackWorld& w) { channel = families.sdp->RfcommChannel(w, *w.FindDevice(kPhone.addr), serviceClass); });
        return channel;
    }
    // Opens a client channel to the phone's server channel, sends `bytes` and returns the
    // first data that comes back.
    Bytes Exchange(uint8_t user, uint8_t serverChannel, const Bytes& bytes)
    {
        const size_t before = Seen().size();
        uint8_t channel = 0;
        EXPECT_EQ(BTRF_OpenClientChannelEx(user, PhoneHandle(), serverChannel, 0, 0, 0, &channel, 0, 0),
                  BT_STATUS_PENDING);
        EXPECT_TRUE(WaitUntil([&] { return Seen().size() == before + 1; }));
        EXPECT_EQ(BTRF_SendData(channel, bytes.data(), uint32_t(bytes.size()), 0), BT_STATUS_SUCCESS);
        EXPECT_TRUE(WaitUntil([&] { return Seen().size() == before + 2; }));
        const auto seen = Seen();
        return seen.size() == before + 2 && seen.back().code == RFEVENT_DATA ? seen.back().inlineData : Bytes();
    }

private:
    stacksim::Scenario scenario_;
};

TEST_F(HostedServices, EachKindAnswersOnTheChannelOfItsRecord)
{
    Start();
    uint8_t user = 0;
    ASSERT_EQ(BTRF_RegisterUser(Record, &user), BT_STATUS_SUCCESS);
    const uint8_t files = ChannelOf(0x1106), serial = ChannelOf(0x1101);
    ASSERT_NE(files, 0);
    ASSERT_NE(serial, 0);
    ASSERT_NE(files, serial);

    EXPECT_EQ(Exchange(user, serial, Text("ping")), Text("ping"));
    // OBEX Connect (version 1.0, no flags, packets of 1024 bytes) to the Folder Browsing target
    const Bytes connect = {0x80, 0x00, 0x1A, 0x10, 0x00, 0x04, 0x00, 0x46, 0x00, 0x13, 0xF9, 0xEC, 0x7B,
                           0xC4, 0x95, 0x3C, 0x11, 0xD2, 0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
    const Bytes answer = Exchange(user, files, connect);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], 0xA0); // success
}

// The PC's server channel with its service record, as a server on the PC sets it up.
uint8_t ListenWithRecord(uint8_t user, uint16_t serviceClass, const char* name, uint32_t* handle)
{
    uint32_t inOut = 0;
    uint8_t server = 0;
    EXPECT_EQ(BTRF_RegisterServerChannelEx(user, 0, 0, 0, &inOut, &server, 0, 0), BT_STATUS_SUCCESS);
    std::vector<bt_wchar> text(name, name + std::strlen(name));
    text.push_back(0);
    EXPECT_EQ(BTRF_AddServiceRecord(serviceClass, server, text.data(), nullptr, nullptr, handle), BT_STATUS_SUCCESS);
    return server;
}

TEST_F(Rfcomm, ADeviceOpensTheServerChannelThatALocalRecordNames)
{
    Start();
    uint8_t user = 0;
    ASSERT_EQ(BTRF_RegisterUser(Record, &user), BT_STATUS_SUCCESS);
    uint32_t handle = 0;
    const uint8_t server = ListenWithRecord(user, 0x1106, "OBEX File Transfer", &handle);
    ASSERT_NE(server, 0);
    Act([&](stacksim::StackWorld&) {
        // the profile's record: class, L2CAP, RFCOMM with the channel, OBEX, profile, name
        ASSERT_EQ(families.sdp->LocalRecords().count(handle), 1u);
        EXPECT_EQ(families.sdp->LocalRecords().at(handle),
                  stacksim::SdpServer::ServiceRecord(handle, 0x1106, "OBEX File Transfer", server));
        EXPECT_EQ(families.sdp->LocalRfcommChannel(0x1106), server);
        EXPECT_EQ(families.sdp->LocalRfcommChannel(0x1105), 0);
    });

    auto end = std::make_shared<DeviceEnd>();
    uint8_t channel = 0;
    Act([&](stacksim::StackWorld& w) {
        EXPECT_EQ(families.rfcomm->RemoteOpensService(w, kPhone, 0x1105, end), 0); // no record of that class
        channel = families.rfcomm->RemoteOpensService(w, kPhone, 0x1106, end);
    });
    ASSERT_NE(channel, 0);
    const int indication = WaitForEvent(0, RFEVENT_OPEN_IND, channel);
    ASSERT_GE(indication, 0);
    ASSERT_EQ(BTRF_AcceptChannel(channel), BT_STATUS_SUCCESS);
    ASSERT_GE(WaitForEvent(indication, RFEVENT_OPEN, channel), 0);
    _BD_ADDR peer{};
    ASSERT_EQ(BTRF_RemoteDevice(channel, &peer), BT_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(peer.addr, kPhone.addr, 6));

    // bytes both ways: the PC's sends reach the device's end, the device's arrive as data events
    const Bytes hello = Text("hello");
    ASSERT_EQ(BTRF_SendData(channel, hello.data(), uint32_t(hello.size()), 0), BT_STATUS_SUCCESS);
    const size_t before = Seen().size();
    Act([&](stacksim::StackWorld& w) {
        EXPECT_EQ(end->opened, 1);
        EXPECT_EQ(end->received, hello);
        const Bytes world = Text("world");
        families.rfcomm->RemoteSends(w, channel, world.data(), world.size());
    });
    const int data = WaitForEvent(before, RFEVENT_DATA, channel);
    ASSERT_GE(data, 0);
    EXPECT_EQ(Seen()[size_t(data)].inlineData, Text("world"));
    EXPECT_EQ(BTRF_CloseChannel(channel), BT_STATUS_PENDING);
    Act([&](stacksim::StackWorld&) { EXPECT_EQ(end->closed, 1); });

    // a rejected open tells the device's end; a freed server channel takes its record along
    auto refused = std::make_shared<DeviceEnd>();
    const size_t beforeRefusal = Seen().size();
    Act([&](stacksim::StackWorld& w) { channel = families.rfcomm->RemoteOpensService(w, kPhone, 0x1106, refused); });
    ASSERT_GE(WaitForEvent(beforeRefusal, RFEVENT_OPEN_IND, channel), 0);
    ASSERT_EQ(BTRF_RejectChannel(channel), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTRF_DeregisterService(user, server), BT_STATUS_SUCCESS);
    Act([&](stacksim::StackWorld& w) {
        EXPECT_EQ(refused->opened, 0);
        EXPECT_EQ(refused->closed, 1);
        EXPECT_EQ(families.sdp->LocalRecords().count(handle), 0u);
        EXPECT_EQ(families.rfcomm->RemoteOpensService(w, kPhone, 0x1106, refused), 0);
    });
}

// A phone whose File Transfer channel leads back to the PC's own server.
stacksim::Scenario RelayingPhone()
{
    stacksim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(stacksim::ParseScenario("[device]\naddress = 00:1A:7D:DA:71:01\nname = Phone\n"
                                        "service = 0x1106 relay-to-pc\n",
                                        scenario, error))
        << error;
    return scenario;
}

class RelayedServices : public Rfcomm {
protected:
    RelayedServices() : Rfcomm(RelayingPhone()) { stacksim::ServeHostedServices(sim, families, RelayingPhone()); }
    uint8_t PhoneChannel()
    {
        uint8_t channel = 0;
        Act([&](stacksim::StackWorld& w) { channel = families.sdp->RfcommChannel(w, *w.FindDevice(kPhone.addr), 0x1106); });
        return channel;
    }
    // Opens the phone's relayed channel: the client's channel, and the server's once accepted.
    std::pair<uint8_t, uint8_t> OpenRelayed(uint8_t user)
    {
        const size_t before = Seen().size();
        uint8_t client = 0;
        EXPECT_EQ(BTRF_OpenClientChannelEx(user, PhoneHandle(), PhoneChannel(), 0, 0, 0, &client, 0, 0),
                  BT_STATUS_PENDING);
        const int opened = WaitForEvent(before, RFEVENT_OPEN, client);
        const int indication = WaitForEvent(before, RFEVENT_OPEN_IND);
        if (opened < 0 || indication < 0)
            return {0, 0};
        EXPECT_EQ(Seen()[size_t(opened)].status, BT_STATUS_SUCCESS);
        return {client, Seen()[size_t(indication)].channel};
    }
    void Send(uint8_t channel, const std::string& text)
    {
        EXPECT_EQ(BTRF_SendData(channel, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 0),
                  BT_STATUS_SUCCESS);
    }
    Bytes NextData(size_t from, uint8_t channel)
    {
        const int data = WaitForEvent(from, RFEVENT_DATA, channel);
        return data < 0 ? Bytes() : Seen()[size_t(data)].inlineData;
    }
};

TEST_F(RelayedServices, TheDeviceCarriesBytesBetweenThePcsClientAndItsServer)
{
    Start();
    uint8_t user = 0;
    ASSERT_EQ(BTRF_RegisterUser(Record, &user), BT_STATUS_SUCCESS);
    uint32_t handle = 0;
    const uint8_t listening = ListenWithRecord(user, 0x1106, "OBEX File Transfer", &handle);

    const auto [client, server] = OpenRelayed(user);
    ASSERT_NE(client, 0);
    ASSERT_NE(server, 0);
    // what the client sends before the server accepts waits for it
    size_t before = Seen().size();
    Send(client, "early");
    ASSERT_EQ(BTRF_AcceptChannel(server), BT_STATUS_SUCCESS);
    EXPECT_EQ(NextData(before, server), Text("early"));
    before = Seen().size();
    Send(server, "answer");
    EXPECT_EQ(NextData(before, client), Text("answer"));
    // the client closing closes the server's channel
    before = Seen().size();
    EXPECT_EQ(BTRF_CloseChannel(client), BT_STATUS_PENDING);
    EXPECT_GE(WaitForEvent(before, RFEVENT_CLOSED, server), 0);

    // the server closing closes the client's; a rejection does too
    for (const bool reject : {false, true}) {
        SCOPED_TRACE(reject ? "rejected" : "closed by the server");
        const auto [again, serving] = OpenRelayed(user);
        ASSERT_NE(serving, 0);
        before = Seen().size();
        if (reject) {
            ASSERT_EQ(BTRF_RejectChannel(serving), BT_STATUS_SUCCESS);
        } else {
            ASSERT_EQ(BTRF_AcceptChannel(serving), BT_STATUS_SUCCESS);
            EXPECT_EQ(BTRF_CloseChannel(serving), BT_STATUS_PENDING);
        }
        EXPECT_GE(WaitForEvent(before, RFEVENT_CLOSED, again), 0);
    }

    // with no server on the PC the client's channel opens and closes at once
    ASSERT_EQ(BTRF_DeregisterService(user, listening), BT_STATUS_SUCCESS);
    before = Seen().size();
    uint8_t lonely = 0;
    ASSERT_EQ(BTRF_OpenClientChannelEx(user, PhoneHandle(), PhoneChannel(), 0, 0, 0, &lonely, 0, 0), BT_STATUS_PENDING);
    EXPECT_GE(WaitForEvent(before, RFEVENT_CLOSED, lonely), 0);
}

} // namespace rfcomm_test
