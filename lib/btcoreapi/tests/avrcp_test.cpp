/*
 * Checks the remote-control calls against a simulated stack: how requests are laid out, which
 * arguments are refused before anything is sent, and how events reach the channel's callback. The
 * callback copies each event into a global list under a lock, and the fixture clears that list and
 * supplies a zeroed channel for each test. Apart from the calls made on purpose before Start, a
 * test starts the library first and registers the channel before it expects events.
 */
#include "support/family_test.h"

#include "btcoreapi/bt_avrcp.h"
#include "cookie_table.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace avrcp_test {

using namespace testsupport;

const _BD_ADDR kPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

// The two flags are worked out inside the callback, because the copied bytes lie at another
// address and the pointers in them could no longer be compared with their own event.
struct AvSeen {
    AvrcpChannel* channel;
    Bytes event;            // the first 1100 bytes of the event
    bool framePointsIntoEvent;
    bool operandsPointIntoEvent;
};
std::mutex g_lock;
std::vector<AvSeen> g_seen;

void OnEvent(AvrcpChannel* channel, AvrcpEvent* event)
{
    AvSeen s{channel, Bytes(event->raw, event->raw + 1100), false, false};
    // The frame address is a 64-bit field in every build. On 32-bit the pointer is sign-extended,
    // so 0x80001000 is expected as 0xFFFFFFFF80001000; a zero-extended comparison would fail for
    // high addresses.
    uint64_t frame = bytes::ReadLE64(event->raw + AVEV_FRAME_ADDRESS);
    s.framePointsIntoEvent = frame == uint64_t(int64_t(intptr_t(event->raw + AVEV_FRAME)));
    const uint8_t* operands;
    // This field has the width of a native pointer, unlike the frame address, and is copied out
    // bytewise because the event is a raw byte array.
    std::memcpy(&operands, event->raw + AVEV_FRAME_OPERANDS, sizeof operands);
    s.operandsPointIntoEvent = operands == event->raw + AVEV_OPERANDS;
    std::lock_guard<std::mutex> guard(g_lock);
    g_seen.push_back(s);
}

std::vector<AvSeen> Seen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_seen;
}

class RemoteControl : public FamilyTest {
protected:
    // Zeroing the channel also gives the refusal test its baseline: a callback that is still null
    // shows that a refused registration wrote nothing.
    RemoteControl() : channel(std::make_unique<AvrcpChannel>())
    {
        std::memset(channel.get(), 0, sizeof *channel);
        channel->serviceClass = 0x110E;
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.clear();
    }
    std::unique_ptr<AvrcpChannel> channel;
};

// Builds one 24-byte entry: the attribute at 0, the text's address as 64 bits at 8 and its length
// at 16. Only the address is stored, so the text must outlive the entry, and the length need not
// match it, which the tests use for odd cases.
Bytes MediaEntry(uint32_t attribute, const char* text, uint16_t length)
{
    Bytes e(24, 0);
    bytes::WriteLE32(e.data(), attribute);
    bytes::WriteLE64(e.data() + 8, uint64_t(uintptr_t(text)));
    bytes::WriteLE16(e.data() + 16, length);
    return e;
}

TEST_F(RemoteControl, RequestsCarryTheChannelAndTheirBodies)
{
    Start();
    AvrcpChannel* c = channel.get();
    ASSERT_EQ(BTAVRCP_Register(c, OnEvent, 0x110E), BT_STATUS_SUCCESS);
    EXPECT_EQ(c->callback, OnEvent);
    const Bytes ch = LE32(cookies::ToCookie(c));
    AvrcpCmdFrame frame{};
    frame.raw[0] = 0x00;
    const uint8_t operands[3] = {0x44, 0x00, 0x00};
    const uint8_t* operandPointer = operands;
    // The frame holds the operand count and a pointer to the operands, not the operands
    // themselves, so the array has to live until the command is sent.
    bytes::WriteLE16(frame.raw + AVFRAME_OPERAND_LENGTH, 3);
    std::memcpy(frame.raw + AVFRAME_OPERANDS, &operandPointer, sizeof operandPointer);
    const uint8_t settings[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t pairs[4] = {2, 3, 4, 1};
    const uint8_t passby[5] = {9, 8, 7, 6, 5};
    const char title[] = "Night Drive";
    // Three entries of 24 bytes: a normal text, a null address with length 5, and a valid address
    // with length 0.
    Bytes entries = MediaEntry(1, title, 11);
    const Bytes noText = MediaEntry(2, nullptr, 5);
    const Bytes emptyText = MediaEntry(3, title, 0);
    entries.insert(entries.end(), noText.begin(), noText.end());
    entries.insert(entries.end(), emptyText.begin(), emptyText.end());
    // SendCommand places the 32 frame bytes at 16, the operands at 48 and the frame's cookie at 48
    // + 1024 = 1072. The media request has its entries at 24 and the first text at 192, which is
    // 24 plus seven entries of 24 bytes.
    CheckLayouts({
        {"Connect", [&] { BTAVRCP_Connect(c, &kPhone); }, 0xB0002, {{8, ch}, {16, Bytes(kPhone.addr, kPhone.addr + 6)}}},
        {"ConnectRsp", [&] { BTAVRCP_ConnectRsp(c, 1); }, 0xB0003, {{16, LE32(1)}}},
        {"SendCommand", [&] { BTAVRCP_SendCommand(c, &frame); }, 0xB0005,
         {{8, ch}, {16, Bytes(frame.raw, frame.raw + 32)}, {48, {0x44, 0, 0}}, {1072, LE32(cookies::ToCookie(&frame))}}},
        {"SetPanelKey", [&] { BTAVRCP_SetPanelKey(c, 0x44, 1); }, 0xB0007, {{16, LE16(0x44)}, {20, LE32(1)}}},
        {"TgSetMdaEventMask", [&] { BTAVRCP_TgSetMdaEventMask(c, 0x1F); }, 0xB0008, {{16, {0x1F}}}},
        {"TgSetMdaPlayerSetting", [&] { BTAVRCP_TgSetMdaPlayerSetting(c, settings); }, 0xB000B,
         {{16, Bytes(settings, settings + 8)}}},
        {"TgSetMdaMediaInfo", [&] { BTAVRCP_TgSetMdaMediaInfo(c, 3, entries.data()); }, 0xB000D,
         {{16, {3}}, {24, entries}, {192, Text("Night Drive")}}},
        {"TgSetMdaPlayPosition", [&] { BTAVRCP_TgSetMdaPlayPosition(c, 42000, 180000); }, 0xB000F,
         {{16, LE32(42000)}, {20, LE32(180000)}}},
        {"TgSetMdaTrack", [&] { BTAVRCP_TgSetMdaTrack(c, 7); }, 0xB0012, {{16, LE32(7)}}},
        {"TgSignalMdaTrackEnd", [&] { BTAVRCP_TgSignalMdaTrackEnd(c); }, 0xB0014, {{8, ch}}},
        {"TgGetCurrentMdaCharSet sends the set opcode", [&] { BTAVRCP_TgGetCurrentMdaCharSet(c); }, 0xB0015, {{8, ch}}},
        {"TgBindUserChannel", [&] { BTAVRCP_TgBindUserChannel(c, 0x110C); }, 0xB0017, {{16, LE16(0x110C)}}},
        {"PluginDataPassby", [&] { BTAVRCP_PluginDataPassby(c, 0xB000E, passby, 5); }, 0xB000E,
         {{8, ch}, {16, Bytes(passby, passby + 5)}}},
        {"CtGetMdaCapabilities", [&] { BTAVRCP_CtGetMdaCapabilities(c, 3); }, 0xB1000, {{16, {3}}}},
        {"CtSetMdaPlayerSettingValues sends the first pair only", [&] { BTAVRCP_CtSetMdaPlayerSettingValues(c, 2, pairs); },
         0xB1004, {{16, {2, 3, 0, 0}}}},
        {"CtInformMdaCharset", [&] { BTAVRCP_CtInformMdaCharset(c, 1, 106); }, 0xB1007, {{16, LE16(106)}}},
        {"CtRegisterMdaNotification", [&] { BTAVRCP_CtRegisterMdaNotification(c, 5, 1000); }, 0xB100B,
         {{16, {5}}, {20, LE32(1000)}}},
        {"CtMetadataAbort", [&] { BTAVRCP_CtMetadataAbort(c); }, 0xB100C, {{8, ch}}},
    });
    // the media texts without a length or an address travel without text
    auto& target = families.remoteControls->Find(cookies::ToCookie(c))->target;
    // The simulated target stores the texts by attribute number, so index 1 is the entry with the
    // real title.
    EXPECT_EQ(target.media[1], "Night Drive");
    EXPECT_EQ(target.media[2], "");
    EXPECT_EQ(target.media[3], "");
}

TEST_F(RemoteControl, RefusalsSendNothing)
{
    AvrcpChannel* c = channel.get();
    // Both calls run before Start: one reports failure, the other returns success regardless.
    EXPECT_EQ(BTAVRCP_Deregister(c), BT_STATUS_FAILED);
    EXPECT_EQ(BTAVRCP_TgGetCurrentMdaCharSet(c), BT_STATUS_SUCCESS); // 0 in every case
    Start();
    // The content does not matter, only the length of 129 given with it.
    const char longText[130] = {};
    const Bytes tooLong = MediaEntry(1, longText, 129);
    // Eight entries that are harmless in themselves, so the count alone causes the refusal.
    Bytes eight;
    for (int i = 0; i < 8; ++i) {
        const Bytes e = MediaEntry(1, nullptr, 0);
        eight.insert(eight.end(), e.begin(), e.end());
    }
    uint8_t operands[1025] = {};
    const uint8_t* operandPointer = operands;
    AvrcpCmdFrame longFrame{}, noOperands{};
    bytes::WriteLE16(longFrame.raw + AVFRAME_OPERAND_LENGTH, 1025);
    std::memcpy(longFrame.raw + AVFRAME_OPERANDS, &operandPointer, sizeof operandPointer);
    // The operand pointer stays null here. The length is then no reason to refuse, and the request
    // reaches the simulator.
    bytes::WriteLE16(noOperands.raw + AVFRAME_OPERAND_LENGTH, 1025);
    uint8_t strings[32] = {};
    // Sets the length of the first string to one more than 128; the all-zero block below leaves
    // the kind as the reason for refusal.
    strings[8] = 129;
    uint8_t goodStrings[32] = {};
    // Two kinds of refusal occur, 18 and 1, and neither may send a request. The 2049-byte row
    // passes a buffer of only 1025 bytes, so its length must be refused before any byte is copied.
    const struct {
        const char* name;
        std::function<BtStatus()> call;
        BtStatus want;
        bool sent;
    } kRows[] = {
        {"register without callback", [&] { return BTAVRCP_Register(c, nullptr, 0x110E); }, 18, false},
        {"null channel", [] { return BTAVRCP_Disconnect(nullptr); }, 18, false},
        {"media info count 8", [&] { return BTAVRCP_TgSetMdaMediaInfo(c, 8, eight.data()); }, 18, false},
        {"media info count 0", [&] { return BTAVRCP_TgSetMdaMediaInfo(c, 0, eight.data()); }, 18, false},
        {"media text of 129 bytes", [&] { return BTAVRCP_TgSetMdaMediaInfo(c, 1, tooLong.data()); }, 1, false},
        {"1025 operands", [&] { return BTAVRCP_SendCommand(c, &longFrame); }, 18, false},
        {"1025 as length without operands", [&] { return BTAVRCP_SendCommand(c, &noOperands); }, BT_STATUS_NOT_FOUND, true},
        {"first string of 129", [&] { return BTAVRCP_TgSetMdaPlayerStrings(c, 1, strings); }, 18, false},
        {"strings kind 5", [&] { return BTAVRCP_TgSetMdaPlayerStrings(c, 5, goodStrings); }, 1, false},
        {"passby of 2049 bytes", [&] { return BTAVRCP_PluginDataPassby(c, 0xB000E, operands, 2049); }, 18, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        sim.ClearRequests();
        EXPECT_EQ(row.call(), row.want); // 13: the simulator knows no such channel
        EXPECT_EQ(RequestCount(), row.sent ? 1u : 0u);
    }
    // The refused registration in the first row must have left the zeroed channel untouched.
    EXPECT_EQ(c->callback, nullptr);
}

TEST_F(RemoteControl, EventsReachTheChannelWithFramesPointingIntoThemselves)
{
    Start();
    AvrcpChannel* c = channel.get();
    ASSERT_EQ(BTAVRCP_Register(c, OnEvent, 0x110E), BT_STATUS_SUCCESS);
    ASSERT_EQ(BTAVRCP_Connect(c, &kPhone), BT_STATUS_PENDING);
    // Waiting for the connect event first fixes it at index 0, so the three answers that follow
    // take 1 to 3.
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 1; }));
    EXPECT_EQ(Seen()[0].event[AVEV_TYPE], AVRCP_EVENT_CONNECT);
    EXPECT_EQ(Seen()[0].channel, c);

    AvrcpCmdFrame frame{};
    const uint8_t operands[2] = {0x44, 0x00};
    const uint8_t* operandPointer = operands;
    bytes::WriteLE16(frame.raw + AVFRAME_OPERAND_LENGTH, 2);
    std::memcpy(frame.raw + AVFRAME_OPERANDS, &operandPointer, sizeof operandPointer);
    ASSERT_EQ(BTAVRCP_SendCommand(c, &frame), BT_STATUS_PENDING);
    ASSERT_EQ(BTAVRCP_CtGetMdaPlayStatus(c), BT_STATUS_PENDING);
    ASSERT_EQ(BTAVRCP_CtGetMdaMediaInfo(c, 0x03), BT_STATUS_PENDING);
    // All three requests returned pending, and their answers are expected in the order of the
    // calls.
    ASSERT_TRUE(WaitUntil([] { return Seen().size() == 4; }));
    const auto seen = Seen();
    EXPECT_EQ(seen[1].event[AVEV_TYPE], AVRCP_EVENT_RESPONSE);
    EXPECT_TRUE(seen[1].framePointsIntoEvent);
    EXPECT_TRUE(seen[1].operandsPointIntoEvent);
    // The operand sent with the command comes back in the response, now stored inside the event.
    EXPECT_EQ(seen[1].event[AVEV_OPERANDS], 0x44);

    EXPECT_EQ(seen[2].event[AVEV_TYPE], AVRCP_EVENT_MDA_RESPONSE);
    EXPECT_EQ(seen[2].event[AVEV_OPERATION], AVRCP_MDA_GET_PLAY_STATUS);
    // The track length stands at 24 and the position at 28, both in the simulated player's fixed
    // values.
    EXPECT_EQ(bytes::ReadLE32(seen[2].event.data() + 24), 180000u);
    EXPECT_EQ(bytes::ReadLE32(seen[2].event.data() + 28), 42000u);
    EXPECT_EQ(seen[2].event[32], AVRCP_PLAY_PLAYING);
    EXPECT_FALSE(seen[2].framePointsIntoEvent); // only frame-carrying events get addresses

    EXPECT_EQ(seen[3].event[AVEV_OPERATION], AVRCP_MDA_GET_MEDIA_INFO);
    EXPECT_EQ(seen[3].event[24], 2); // title and artist
    // The first entry starts at 28, with its length at +6 and its text at +8. The 14 counts
    // "Simulated Song" without a terminator, so the text is read by length.
    EXPECT_EQ(bytes::ReadLE16(seen[3].event.data() + 28 + 6), 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen[3].event.data() + 28 + 8), 14), "Simulated Song");

    // every type is delivered, also those without a name
    InjectAndSettle(stacksim::AvrcpEventRecord(cookies::ToCookie(c), 200, 0));
    EXPECT_EQ(Seen().back().event[AVEV_TYPE], 200);
}

} // namespace avrcp_test
