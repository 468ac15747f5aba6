#include "support/family_test.h"

#include "bt_rfcomm.h"
#include "cookie_table.h"
#include "stack_sim/remote_services.h"
#include "testing/temp_folder.h"

#include <cstring>
#include <mutex>

namespace {

using namespace testsupport;

const _BD_ADDR kPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

struct RfSeen {
    uint8_t code;
    BtStatus status;
    uint16_t length;
    Bytes inlineData;
    uint32_t callbackField;
};
std::mutex g_lock;
std::vector<RfSeen> g_seen;

void Record(uint8_t* event)
{
    RfSeen s{event[0], bytes::ReadLE16(event + 2), bytes::ReadLE16(event + 8), {}, bytes::ReadLE32(event + 2056)};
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
    EXPECT_EQ(Seen()[0].code, stacksim::RFEVENT_OPEN);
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
    EXPECT_EQ(Seen()[2].code, stacksim::RFEVENT_CLOSED);
}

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

} // namespace
