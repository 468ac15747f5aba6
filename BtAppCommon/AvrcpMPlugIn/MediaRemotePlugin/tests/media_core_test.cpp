/*
 * Drives the play state machine, the metadata sender and the value conversions without a real
 * player or receiver. A fake player supplies fixed values, a sink records the packets, and Tokens
 * turns them into short text that is compared with the expected sequence. Timing runs on a manual
 * clock, and the test of nested sends uses a thread of its own, so a deadlock shows as a failure
 * and not as a hang. One test also writes its packets out as files beside the lines expected of
 * them.
 */
#include "mediaremote/metadata_sender.h"
#include "mediaremote/play_state.h"
#include "mediaremote/player_values.h"
#include "packet_tokens.h"

#include "main_window_records.h"
#include "seams/clock.h"
#include "testing/artifacts.h"
#include "text_convert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace mediaremote;

namespace {

// Keeps a copy of each packet, in the order sent, so a test can look at earlier ones after later
// sends.
struct RecordingSink : PacketSink {
    std::vector<MetadataPacket> packets;
    void Send(const MetadataPacket& packet) override { packets.push_back(packet); }
};

struct FakePlayer : PlayerAccess {
    MediaInfoSet media = EmptyMediaInfoSet();
    uint32_t position = 0, length = 0;
    std::array<uint8_t, 4> settings{3, 1, 2, 1};
    // Records calls in order, since the tests check that loop comes before shuffle.
    std::vector<std::string> modes;

    MediaInfoSet ReadMediaInfo() override { return media; }
    void ReadPosition(uint32_t* p, uint32_t* l) override
    {
        *p = position;
        *l = length;
    }
    std::array<uint8_t, 4> ReadSettings() override { return settings; }
    void SetModes(bool loop, bool shuffle) override
    {
        modes.push_back(std::string("loop=") + (loop ? "1" : "0"));
        modes.push_back(std::string("shuffle=") + (shuffle ? "1" : "0"));
    }
};

// A started machine with its fakes. The sink is declared before the sender and the sender before
// the machine, since each is built from the ones above it. Start already sends, so the sink is not
// empty when a test begins.
struct Plugin {
    RecordingSink sink;
    FakePlayer player;
    PlayerProcess process;
    MetadataSender sender{sink};
    PlayStateMachine machine{sender, player, process};
    Plugin()
    {
        // a first play long after the core was handed over is not delayed
        process.firstPlay = false;
        player.media[0].value = L"Song";
        player.position = 1500;
        player.length = 245000;
        machine.Start();
    }
    // Returns the tokens of just the packets these codes caused, leaving out what Start or an
    // earlier Run sent.
    std::string Run(const std::vector<uint8_t>& codes)
    {
        const size_t from = sink.packets.size();
        // Each event carries shuffle 2, repeat 1, position 700 and length 800, whatever its code.
        // The last two differ from the fake player's 1500 and 245000, so the tokens show which
        // source a handler used.
        for (uint8_t code : codes)
            machine.Dispatch(PlayerEvent{code, 2, 1, 700, 800});
        return Tokens(sink.packets, from);
    }
};

} // namespace

// Start reports POS(0,0) although the fake player stands at 1500. Finish from playing clears the
// media info, stops and sends a new track number: TRK(2), as the play before it used 1.
TEST(PlayStateMachine, StartAndFinish)
{
    Plugin plugin;
    EXPECT_EQ(Tokens(plugin.sink.packets), "EVM PLM ATM POS(0,0)");
    EXPECT_EQ(plugin.machine.State(), STOPPED);
    plugin.Run({1});
    const size_t from = plugin.sink.packets.size();
    plugin.machine.Finish();
    EXPECT_EQ(Tokens(plugin.sink.packets, from), "MI0 PS(0) POS(0,0) TRK(2)");
    EXPECT_EQ(plugin.machine.State(), STOPPED);
}

TEST(PlayStateMachine, HandlerTable)
{
    // state reached by `before`, then `event`: what is sent and the state after
    const struct {
        // The codes lead to the three states: none is stopped, 1 is playing, 1 then 3 is paused.
        // For example, event 4 while playing sends the event's own POS(700,800), but stopped or
        // paused it sends the player's POS(1500,245000).
        std::vector<uint8_t> before;
        uint8_t event;
        // An empty string means that the event must send nothing.
        const char* sent;
        MetadataState after;
    } kRows[] = {
        {{}, 1, "MI(Song) TRK(1) POS(0,245000) PS(1) POS(1500,245000)", PLAYING},
        {{}, 2, "PS(0)", STOPPED},
        {{}, 3, "PS(2)", PAUSED},
        {{}, 4, "POS(1500,245000)", STOPPED},
        {{}, 7, "MI(Song)", STOPPED},
        {{}, 8, "MI(Song) SET(3 1 2 1) POS(0,0) PS(0)", STOPPED},
        {{}, 9, "MI0 POS(0,0) PS(0)", STOPPED},
        {{}, 5, "", STOPPED},
        {{1}, 1, "PS(0) MI(Song) POS(1500,245000) PS(1) POS(1500,245000) TRK(2)", PLAYING},
        {{1}, 2, "MI0 POS(0,0) PS(0)", STOPPED},
        {{1}, 3, "PS(2) POS(1500,245000)", PAUSED},
        {{1}, 4, "POS(700,800)", PLAYING},
        {{1}, 7, "MI(Song)", PLAYING},
        {{1}, 8, "MI(Song) SET(3 1 2 1) POS(1500,245000) PS(1) POS(1500,245000) TRK(2)", PLAYING},
        {{1}, 9, "MI0 POS(0,0) PS(0)", PLAYING},
        {{1, 3}, 1, "MI(Song) PS(1) POS(1500,245000) TRK(2)", PLAYING},
        {{1, 3}, 2, "PS(0)", STOPPED},
        {{1, 3}, 3, "TRK(2) PS(2)", PAUSED},
        {{1, 3}, 4, "POS(1500,245000)", PAUSED},
        {{1, 3}, 7, "MI(Song) POS(0,245000) TRK(2)", PAUSED},
        {{1, 3}, 8, "MI(Song) SET(3 1 2 1) PS(2) POS(1500,245000)", PAUSED},
        {{1, 3}, 9, "MI0 POS(0,0) PS(0)", PAUSED},
    };
    for (const auto& row : kRows) {
        // A new plug-in for each row, so neither the state nor the track counter carries over;
        // TRK(2) in a row follows from the one play in its own `before`.
        Plugin plugin;
        plugin.Run(row.before);
        SCOPED_TRACE(std::to_string(plugin.machine.State()) + " event " + std::to_string(row.event));
        EXPECT_EQ(plugin.Run({row.event}), row.sent);
        EXPECT_EQ(plugin.machine.State(), row.after);
    }
}

TEST(PlayStateMachine, SetModesLoopFirstInEveryState)
{
    // Stopped, playing and paused, reached by the same codes as in the handler table.
    for (const std::vector<uint8_t>& before : {std::vector<uint8_t>{}, {1}, {1, 3}}) {
        Plugin plugin;
        plugin.Run(before);
        // shuffle 2 turns shuffle on, repeat 1 turns the loop off
        EXPECT_EQ(plugin.Run({11}), "");
        EXPECT_EQ(plugin.player.modes, (std::vector<std::string>{"loop=0", "shuffle=1"}));
    }
}

TEST(PlayStateMachine, TrackCounterWrapsAfter999)
{
    RecordingSink sink;
    MetadataSender sender(sink);
    // Packet i carries i + 1 until the wrap: index 998 holds 999, index 999 holds 0 and index 1000
    // holds 1. So 0 does occur, but not as the first number.
    for (int i = 0; i < 1001; ++i)
        sender.SendTrack();
    EXPECT_EQ(Token(sink.packets[0]), "TRK(1)");
    EXPECT_EQ(Token(sink.packets[998]), "TRK(999)");
    EXPECT_EQ(Token(sink.packets[999]), "TRK(0)");
    EXPECT_EQ(Token(sink.packets[1000]), "TRK(1)");
}

TEST(PlayStateMachine, FirstPlayWaitsOnTheClockOnce)
{
    // The wait depends on how long ago the start tick was: a play 2500 ms after it sleeps 1000 ms,
    // one after 1000 ms sleeps 2000 ms, and one after 4000 ms does not sleep.
    const struct {
        uint32_t seenAfterMs;
        uint32_t sleepMs;
    } kCases[] = {{2500, 1000}, {1000, 2000}, {4000, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.seenAfterMs);
        seams::ManualClock clock;
        seams::SetClock(&clock);
        Plugin plugin;
        // The fixture's constructor cleared this flag, so it is set again here before the play.
        plugin.process.firstPlay = true;
        plugin.process.startTickMs = clock.NowMs();
        clock.Advance(c.seenAfterMs);
        // The play blocks inside the manual clock until this thread advances it, so it needs a
        // thread of its own.
        std::thread play([&] { plugin.machine.Dispatch(PlayerEvent{1}); });
        if (c.sleepMs) {
            // a deadline only a fault reaches
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The clock may move only once the play is waiting on it; an earlier advance would be
            // over before the sleep began, and the play would then wait for time that never comes.
            while (clock.Waiters() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            EXPECT_EQ(clock.Waiters(), 1u);
            // One millisecond short must leave the play asleep, and the last one must free it;
            // together they pin the exact length of the sleep.
            clock.Advance(c.sleepMs - 1);
            EXPECT_EQ(clock.Waiters(), 1u);
            clock.Advance(1);
        }
        play.join();
        EXPECT_EQ(plugin.machine.State(), PLAYING);
        EXPECT_FALSE(plugin.process.firstPlay);
        // a second play in the same process is never delayed
        plugin.Run({2, 1});
        // The clock is local to this pass of the loop, so it must be taken out before it is
        // destroyed.
        seams::SetClock(nullptr);
    }
}

// A request of the main program that comes while a send waits is handled on the sending thread
// (a message pumped during SendMessageTimeout) and sends packets of its own.
struct ReenteringSink : PacketSink {
    std::vector<MetadataPacket> packets;
    // Null until the test sets it, so the packets of Start do not trigger the nested request.
    PlayStateMachine* machine = nullptr;
    // Lets one nested request through. The clear sends packets through this same sink, and without
    // the flag each of them would dispatch another clear without end.
    bool entered = false;
    void Send(const MetadataPacket& packet) override
    {
        packets.push_back(packet);
        if (machine && !entered) {
            entered = true;
            machine->Dispatch(PlayerEvent{EVENT_CLEAR});
        }
    }
};

TEST(MetadataSender, ARequestHandledDuringASendSendsToo)
{
    struct Parts {
        ReenteringSink sink;
        FakePlayer player;
        PlayerProcess process;
        MetadataSender sender{sink};
        PlayStateMachine machine{sender, player, process};
    };
    // left to a hung thread if the fault is there, so the test can fail by its bound
    auto* parts = new Parts;
    parts->process.firstPlay = false;
    parts->machine.Start();
    // Drops what Start sent, so the comparison below sees just the track packet and the clear
    // inside it.
    parts->sink.packets.clear();
    parts->sink.machine = &parts->machine;
    // Shared with the detached thread, which may still set it after a failed wait has ended the
    // test.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([parts, done] {
        parts->sender.SendTrack();
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the nested send waited for the packet lock of the send around it";
    // The track comes first because the sink records a packet before it dispatches the nested
    // clear.
    EXPECT_EQ(Tokens(parts->sink.packets), "TRK(1) MI0 POS(0,0) PS(0)"); // the clear sent inside the track's send
    delete parts;
}

TEST(MetadataSender, MediaInfoTextsCutOnCharacters)
{
    const std::wstring eAcute(200, L'\u00e9');
    // The leading one-byte character puts the four-byte ones off the even limit: 1 + 31 * 4 = 125
    // fits in 127 bytes, while a 32nd would make 129.
    std::wstring emoji = L"a";
    for (int i = 0; i < 63; ++i)
        emoji += L"\xD83D\xDE00";
    // A text has room for 127 bytes and a closing zero, and the cut never splits a character, so
    // the length can fall short of 127.
    const struct {
        const char* name;
        std::wstring value;
        uint32_t attribute;
        size_t wantBytes;
    } kCases[] = {
        {"200 e-acute", eAcute, AVRCP_MEDIA_TITLE, 126},     // 63 of 2 bytes; a 64th would make 128
        {"a and 63 emoji", emoji, AVRCP_MEDIA_TITLE, 125},   // "a" and 31 of 4 bytes
        {"129 units", std::wstring(129, L'x'), AVRCP_MEDIA_TITLE, 127},
        {"playing time", L"245.37", AVRCP_MEDIA_PLAYING_TIME, 6},
        {"playing time not a number", L"abc", AVRCP_MEDIA_PLAYING_TIME, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MediaInfoSet set = EmptyMediaInfoSet();
        // Slots follow the order of kMediaAttributes: the title is slot 0, the playing time slot
        // 6.
        const size_t slot = c.attribute == AVRCP_MEDIA_PLAYING_TIME ? 6 : 0;
        set[slot].value = c.value;
        MetadataPacket packet{};
        MetadataSender::FillMediaInfo(packet, set);
        const uint8_t* p = Raw(packet);
        EXPECT_EQ(p[MDP_MEDIA_COUNT], 7);
        // Entries are 24 bytes apart, with the id at offset 0 and the text length at offset 16;
        // for slot 6 the length is read at 6 * 24 + 16 = 160 from the first entry.
        EXPECT_EQ(bytes::ReadLE16(p + MDP_MEDIA_ENTRIES + 24 * slot + 16), c.wantBytes);
        const std::string text(reinterpret_cast<const char*>(p + MDP_MEDIA_TEXTS + 128 * slot), c.wantBytes);
        // The playing time is sent as decimal milliseconds of whole seconds: "245.37" becomes
        // "245000", 6 bytes, and "abc" becomes "0", 1 byte.
        EXPECT_EQ(text, text::WideToUtf8Prefix(c.attribute == AVRCP_MEDIA_PLAYING_TIME
                                       ? (c.value == L"abc" ? std::wstring(L"0") : std::wstring(L"245000"))
                                       : c.value,
                                   127));
        // The zero stands right behind the text; for a text of 127 bytes it is the last byte of
        // the 128-byte slot.
        EXPECT_EQ(p[MDP_MEDIA_TEXTS + 128 * slot + c.wantBytes], 0);
        // The ids are there in all seven entries, though just one slot was given a text.
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(bytes::ReadLE32(p + MDP_MEDIA_ENTRIES + 24 * i), kMediaAttributes[i].id);
    }
}

TEST(MetadataSender, PacketsForTheRecordReader)
{
    RecordingSink sink;
    MetadataSender sender(sink);
    MediaInfoSet set = EmptyMediaInfoSet();
    set[0].value = L"Plug-in Title \u00e9";
    set[1].value = L"Ada";
    set[6].value = L"245.37";
    sender.SendMediaInfo(set);
    // texts cut on whole characters: 63 of 200 two-byte ones, "a" and 31 of 63 four-byte ones;
    // a negative duration gives 0
    MediaInfoSet cut = EmptyMediaInfoSet();
    cut[0].value = std::wstring(200, L'\u00e9');
    cut[1].value = L"a";
    for (int i = 0; i < 63; ++i)
        cut[1].value += L"\xD83D\xDE00";
    cut[6].value = L"-1";
    sender.SendMediaInfo(cut);
    std::string eAcutes, emoji = "a";
    for (int i = 0; i < 63; ++i)
        eAcutes += "\xC3\xA9";
    for (int i = 0; i < 31; ++i)
        emoji += "\xF0\x9F\x98\x80";
    const std::string cutLine = "MetadataPacket SET_MDA_MEDIA_INFO 7 1=\"" + eAcutes + "\" 2=\"" + emoji +
                                "\" 3=\"\" 4=\"\" 5=\"\" 6=\"\" 7=\"0\"";
    sender.SendPlayerSettings({3, 2, 2, 1});
    sender.SendPlayStatus(255);
    sender.SendPlayPosition(1500, 245000);
    sender.SendTrack();
    sender.SendEventMask();
    sender.SendPlayerMask();
    sender.SendAttributeMask();
    // One line for each send above, in the same order. The array keeps a pointer into cutLine,
    // which must therefore outlive it. Track is 1 because this sender has sent no track before.
    const char* const kExpected[] = {
        ("MetadataPacket SET_MDA_MEDIA_INFO 7 1=\"Plug-in Title \xC3\xA9\" 2=\"Ada\" 3=\"\" 4=\"\" 5=\"\" 6=\"\" "
         "7=\"245000\""),
        cutLine.c_str(),
        "MetadataPacket SET_MDA_PLAYER 3 2 2 1",
        "MetadataPacket SET_MDA_PLAY_STATUS 255",
        "MetadataPacket SET_MDA_PLAY_POS 1500 245000",
        "MetadataPacket SET_MDA_TRACK 1",
        "MetadataPacket EVENT_MASK 151",
        "MetadataPacket PLAYER_MASK 6",
        "MetadataPacket ATTRIB_MASK 103",
    };
    // Must stop the test on a mismatch, since the loop uses the packet index for kExpected too.
    ASSERT_EQ(sink.packets.size(), sizeof kExpected / sizeof kExpected[0]);
    for (size_t i = 0; i < sink.packets.size(); ++i) {
        const std::string name = "mediaremote_packet_" + std::to_string(i);
        // Raw packet and expected line share a name, so they can be paired; their contents are not
        // compared in this test.
        ASSERT_TRUE(testing_support::WriteArtifact(name + ".bin", &sink.packets[i], sizeof(MetadataPacket)));
        ASSERT_TRUE(testing_support::WriteArtifact(name + ".expected", std::string(kExpected[i]) + "\n"));
    }
}

TEST(PlayerValues, Conversions)
{
    // The fraction is dropped before scaling, so 245.37 gives 245000. 4294967 seconds is the last
    // value whose milliseconds fit in 32 bits; one second more gives 0, as do negative values and
    // text that is no number.
    const struct {
        const wchar_t* text;
        uint32_t want;
    } kDurations[] = {
        {L"245.37", 245000}, {L"abc", 0},         {L"-1", 0},          {L"1e12", 0},     {L"", 0},
        {L"4294967", 4294967000u}, {L"4294968", 0}, {L" 12", 12000},    {L"3.9e2", 390000}, {L"nan", 0},
        {L"1e999999", 0},
    };
    for (const auto& c : kDurations)
        EXPECT_EQ(DurationMilliseconds(c.text), c.want) << std::string(c.text, c.text + wcslen(c.text));

    // Unlike durations, positions keep their milliseconds: 1.5 gives 1500. 4294967.295 lands
    // exactly on the 32-bit maximum; negative, too large, infinite and NaN values give 0.
    const struct {
        double seconds;
        uint32_t want;
    } kPositions[] = {
        {1.5, 1500},  {0, 0}, {-1, 0}, {1e12, 0}, {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 0},
        {4294967.295, 4294967295u},
    };
    for (const auto& c : kPositions)
        EXPECT_EQ(PositionMilliseconds(c.seconds), c.want) << c.seconds;
}

TEST(PlayerValues, OsClassesAndNames)
{
    // The class is not just the major version: 5.1 and 5.2 are class 5, but 5.0 falls into 8
    // together with 10.0.
    const struct {
        unsigned major, minor;
        int want;
    } kCases[] = {{4, 10, 4}, {4, 90, 4}, {5, 0, 8}, {5, 1, 5}, {5, 2, 5}, {6, 0, 6}, {6, 1, 6}, {7, 0, 7}, {10, 0, 8}};
    for (const auto& c : kCases)
        EXPECT_EQ(OsClass(c.major, c.minor), c.want) << c.major << "." << c.minor;
    EXPECT_STREQ(PlayStateName(3), "wmppsPlaying");
    // 12 is the last state with a name, so 13 and -1 test both sides of the range.
    EXPECT_STREQ(PlayStateName(12), "wmppsLast");
    EXPECT_STREQ(PlayStateName(13), "UNKNOWN Media Player State");
    EXPECT_STREQ(PlayStateName(-1), "UNKNOWN Media Player State");
    EXPECT_STREQ(AvrcpCommandName(0xB000D), "AVRCP_CMD_TG_SET_MDA_MEDIA_INFO");
    EXPECT_STREQ(AvrcpCommandName(0xB0016), "AVRCP_CMD_TG_GET_CHAR_SET");
    EXPECT_STREQ(AvrcpCommandName(0xB0017), "unknown avrcp command");
}

TEST(MetadataEvent, RequestsOfTheMainProgram)
{
    // The first byte is the request number. 1 and 3 may come without further data, but 17 needs
    // five bytes, as its modes stand in bytes 3 and 4; four bytes are refused. The 9s show that
    // bytes 1 and 2 do not stop the read.
    const struct {
        const char* name;
        std::vector<uint8_t> payload;
        bool read;
        uint8_t code;
        bool sleepFirst;
    } kCases[] = {
        {"empty", {}, false, 0, false},
        {"event 1 alone", {1}, true, EVENT_REPORT_ALL, true},
        {"event 3 in 4 bytes", {3, 0, 0, 0}, true, EVENT_CLEAR, false},
        {"event 17 in 4 bytes", {17, 0, 0, 2}, false, 0, false},
        {"event 17", {17, 9, 9, 2, 1}, true, EVENT_SET_MODES, false},
        {"event 7", {7, 0, 0, 0, 0}, false, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PlayerEvent event;
        bool sleepFirst = false;
        EXPECT_EQ(ReadMetadataEvent(c.payload.data(), c.payload.size(), &event, &sleepFirst), c.read);
        // The outputs are checked just for accepted requests; nothing is expected of them after a
        // refusal.
        if (c.read) {
            EXPECT_EQ(event.code, c.code);
            EXPECT_EQ(sleepFirst, c.sleepFirst);
        }
    }
    PlayerEvent event;
    bool sleepFirst = false;
    const uint8_t modes[] = {17, 0, 0, 2, 1};
    ASSERT_TRUE(ReadMetadataEvent(modes, 5, &event, &sleepFirst));
    EXPECT_EQ(event.shuffle, 2);
    EXPECT_EQ(event.repeat, 1);
}
