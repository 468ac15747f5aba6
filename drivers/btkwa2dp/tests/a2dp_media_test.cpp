// The media path: PCM to SBC media packets (checked with sbcdec), the remote's media packets
// to PCM (frames of sbcenc), stream framing, and received lengths that come from the remote.

#include "a2dp_fixture.h"
#include "sbc_test_support.h"
#include "sbc_tools.h"

#include "kernel/km_testing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace a2dp_test {
namespace {

using namespace a2dp;
using sbc_tools::ReadAu;
using sbc_tools::ReadFile;
using sbc_tools::RunTool;
using sbc_tools::WriteAu;
using sbc_tools::WriteFile;

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(int rate, int seconds, double frequency, double amplitude = 12000)
{
    std::vector<int16_t> pcm;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto s = int16_t(std::lround(amplitude * std::sin(2 * kPi * frequency * i / rate)));
        pcm.push_back(s);
        pcm.push_back(s);
    }
    return pcm;
}

// channel 0's frequency from its rising zero crossings, past the codec's delay
double Frequency(const std::vector<int16_t>& pcm, int rate)
{
    long first = -1, last = -1, crossings = 0;
    for (size_t i = 2 * 1000; i < pcm.size(); i += 2)
        if (pcm[i - 2] < 0 && pcm[i] >= 0) {
            if (first < 0)
                first = long(i / 2);
            last = long(i / 2);
            ++crossings;
        }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0;
}

class A2dpMediaTest : public A2dpLinkTest {
protected:
    // role 4 streaming at 48 kHz joint stereo, bitpool 33 (frames of 79 bytes, 11 a packet)
    void SourceStreaming()
    {
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
        OpenStereo48k();
        StartStream();
    }

    // role 5 with the configuration the remote set (event 13) and the stream started
    void SinkStreaming(const Bytes& configuration)
    {
        SetRole(5);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        CodecEvent(13, configuration);
        bus->StreamEvent(10);
        Settle();
        AttachCaptureSink(link, &sink);
    }

    void TearDown() override
    {
        AttachCaptureSink(link, nullptr);
        A2dpLinkTest::TearDown();
        EXPECT_EQ(sink.references, 1);
    }

    // an RTP header, the SBC payload header, the frames
    static Bytes MediaPacket(uint8_t payloadHeader, const Bytes& frames, uint8_t firstByte = 0x80)
    {
        Bytes packet = {firstByte, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, payloadHeader};
        packet.insert(packet.end(), frames.begin(), frames.end());
        return packet;
    }

    FakeSink sink;
};

TEST_F(A2dpMediaTest, FramingFollowsTheMediaMtu)
{
    struct Case {
        uint16_t mtu;
        uint16_t frames;
    } const kCases[] = {{895, 7}, {100, 1}, {60000, 15}};
    // 48 kHz joint stereo, bitpool 53: frames of 119 bytes
    SinkStreaming({0x11, 0x15, 0x02, 0x35});
    ASSERT_EQ(SbcFrameLength(&link->codecState), 119);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mtu);
        bus->mediaMtu = c.mtu;
        bus->StreamEvent(10);
        Settle();
        uint16_t pcm, frames;
        GetPcmFraming(link, &pcm, &frames);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(pcm, 512);
    }
}

TEST_F(A2dpMediaTest, SentPacketsDecodeWithSbcdecAndReadAsA2dpInTshark)
{
    SourceStreaming();
    uint16_t pcmPerFrame, framesPerPacket;
    GetPcmFraming(link, &pcmPerFrame, &framesPerPacket);
    ASSERT_EQ(framesPerPacket, 11);
    const auto tone = Tone(48000, 1, 1000);
    const Bytes pcm = ToBytes(tone);
    for (size_t at = 0; at < pcm.size(); at += size_t(pcmPerFrame) * framesPerPacket) {
        const size_t chunk = std::min(pcm.size() - at, size_t(pcmPerFrame) * framesPerPacket);
        ASSERT_EQ(SendPcmPacket(link, pcm.data() + at, uint32_t(chunk), &sink), STATUS_SUCCESS);
    }
    Bytes frames;
    size_t frameCount = 0;
    for (const auto& packet : bus->SentMedia()) {
        ASSERT_GT(packet.size(), 13u);
        const uint8_t count = packet[12] & 0x0F;
        EXPECT_EQ(packet.size() - 13, size_t(count) * 79);
        frameCount += count;
        frames.insert(frames.end(), packet.begin() + 13, packet.end());
    }
    EXPECT_EQ(frameCount, 375u);
    EXPECT_EQ(sink.references, 1 + int(bus->KeptPackets()));

    // the stack hands every packet back: the stream hears of all the PCM, its references go
    bus->ReturnSentPackets();
    Settle();
    EXPECT_EQ(sink.transferred, pcm.size());
    EXPECT_EQ(sink.references, 1);

    sbc_tools::Workspace work;
    ASSERT_TRUE(work.ok());
    WriteFile(work.Path("sent.sbc"), frames);
    bool ok = false;
    RunTool("sbcdec -f '" + work.Path("sent.au") + "' '" + work.Path("sent.sbc") + "'", &ok);
    ASSERT_TRUE(ok);
    const auto decoded = ReadAu(work.Path("sent.au"));
    ASSERT_EQ(decoded.size(), tone.size());
    EXPECT_NEAR(Frequency(decoded, 48000), 1000.0, 1.0);
    EXPECT_GE(BestSnrDb(tone, decoded, 2, 200, 300), 30.0);

    // the capture reads as A2DP: AVDTP signalling with the negotiated bytes, then RTP with
    // SBC frames of the negotiated frequency and bitpool, and nothing malformed
    ASSERT_TRUE(bus->WriteCapture(work.Path("a2dp.pcap")));
    std::istringstream lines(RunTool("tshark -r '" + work.Path("a2dp.pcap") +
                                         "' -T fields -E separator=/s -e btavdtp.signal_id "
                                         "-e btavdtp.codec.sbc.sampling_frequency.48000 "
                                         "-e btavdtp.codec.sbc.minimum_bitpool -e btavdtp.codec.sbc.maximum_bitpool "
                                         "-e rtp.seq -e sbc.number_of_frames -e sbc.sampling_frequency -e sbc.bitpool "
                                         "-e _ws.malformed",
                                     &ok));
    ASSERT_TRUE(ok);
    std::vector<std::string> signals;
    std::string configured;
    int rtpPackets = 0;
    size_t tsharkFrames = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ' '))
            f.push_back(field);
        f.resize(9);
        EXPECT_EQ(f[8], "") << line;
        if (!f[0].empty())
            signals.push_back(f[0]);
        if (!f[2].empty())
            configured = f[1] + " " + f[2] + " " + f[3];
        if (f[4].empty())
            continue;
        EXPECT_EQ(f[4], std::to_string(rtpPackets++));
        // the payload header's count, and one header read per frame
        tsharkFrames += std::stoul(f[5]);
        EXPECT_EQ(size_t(std::count(f[6].begin(), f[6].end(), ',') + 1), std::stoul(f[5]));
        EXPECT_EQ(f[6].find_first_not_of("0x3,"), std::string::npos) << f[6]; // 48 kHz
        EXPECT_EQ(f[7].find_first_not_of("33,"), std::string::npos) << f[7];
    }
    EXPECT_EQ(signals, (std::vector<std::string>{"0x01", "0x01", "0x03", "0x03", "0x06", "0x06", "0x07", "0x07"}));
    EXPECT_EQ(configured, "1 18 33");
    EXPECT_EQ(size_t(rtpPackets), bus->SentMedia().size());
    EXPECT_EQ(tsharkFrames, 375u);
}

TEST_F(A2dpMediaTest, PacketsTheStackRefusesAreFinishedAtOnce)
{
    SourceStreaming();
    const Bytes pcm(512 * 2, 0);
    bus->Answer("Avdtp.Send", stackbus::kFailed);
    EXPECT_EQ(SendPcmPacket(link, pcm.data(), uint32_t(pcm.size()), &sink), STATUS_SUCCESS);
    EXPECT_EQ(sink.transferred, pcm.size());
    EXPECT_EQ(sink.references, 1);
    EXPECT_EQ(bus->KeptPackets(), 0u);
    EXPECT_EQ(SendPcmPacket(link, pcm.data(), 0, &sink), STATUS_BUFFER_TOO_SMALL);
    km::test::FailPoolAllocation(1);
    EXPECT_EQ(SendPcmPacket(link, pcm.data(), uint32_t(pcm.size()), &sink), STATUS_INSUFFICIENT_RESOURCES);
}

// A wave stream's PCM goes to the link's stream only while the stream owns it, on the
// connection it was made on: a stream a newer one has taken the link from, or one whose
// connection has ended (a pin kept open while the link dropped and came back), sends nothing
// and its sink hears of nothing. A caller that is no wave stream sends on any connection.
TEST_F(A2dpMediaTest, OnlyTheStreamOwningTheLinkOnItsConnectionSends)
{
    SourceStreaming();
    const Bytes pcm(512 * 2, 0);
    auto send = [&](uint32_t stream, NTSTATUS status) {
        const size_t sent = bus->SentMedia().size();
        const int references = sink.references;
        EXPECT_EQ(SendPcmPacket(link, pcm.data(), uint32_t(pcm.size()), &sink, stream), status);
        const bool went = status == STATUS_SUCCESS;
        EXPECT_EQ(bus->SentMedia().size(), sent + (went ? 1 : 0));
        EXPECT_EQ(sink.references, references + (went ? 1 : 0));
    };
    const uint32_t older = ClaimLinkStream(link);
    const uint32_t owner = ClaimLinkStream(link);
    {
        SCOPED_TRACE("first connection");
        send(owner, STATUS_SUCCESS);
        send(older, STATUS_INVALID_DEVICE_STATE);
        send(kAnyStream, STATUS_SUCCESS);
    }

    // the link drops and comes back, streaming again, with no newer stream made
    ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    Settle();
    ASSERT_EQ(State(), StateIdle);
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    OpenStereo48k();
    StartStream();
    {
        SCOPED_TRACE("next connection");
        send(owner, STATUS_INVALID_DEVICE_STATE);
        send(older, STATUS_INVALID_DEVICE_STATE);
        send(kAnyStream, STATUS_SUCCESS);
        send(ClaimLinkStream(link), STATUS_SUCCESS);
    }
    bus->ReturnSentPackets();
    Settle();
    // only the packets that went are told to the sink
    EXPECT_EQ(sink.transferred, 4 * pcm.size());
}

TEST_F(A2dpMediaTest, ReleaseWithoutAnEventNodeStillReleases)
{
    SourceStreaming();
    const Bytes pcm(512, 0);
    ASSERT_EQ(SendPcmPacket(link, pcm.data(), uint32_t(pcm.size()), &sink), STATUS_SUCCESS);
    EXPECT_EQ(sink.references, 2);
    km::test::FailPoolAllocation(1); // the release request's event node
    bus->ReturnSentPackets();
    Settle();
    EXPECT_EQ(sink.references, 1);
    EXPECT_EQ(sink.transferred, 512u);
}

// Packets coming back while the event work item drains: every release is taken, the work
// item is never queued twice and every counted drain ends (the tear-down waits for them).
TEST_F(A2dpMediaTest, ReleasesPostedWhileTheDrainRunsAreAllTaken)
{
    SourceStreaming();
    const Bytes pcm(512, 0);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(SendPcmPacket(link, pcm.data(), uint32_t(pcm.size()), &sink), STATUS_SUCCESS);
    EXPECT_EQ(sink.references, 3001);
    bus->ReturnSentPackets();
    Settle();
    EXPECT_EQ(sink.references, 1);
    EXPECT_EQ(km::test::Violations(), std::vector<std::string>());
    EXPECT_EQ(km::AtomicRead(&link->eventWorkCount), 1); // the bring-up's own
}

TEST_F(A2dpMediaTest, ReceivedLengthsFromTheRemote)
{
    SinkStreaming({0x11, 0x15, 0x02, 0x35});
    SbcConfig config = {"48k joint 53", SBC_FREQ_48000, 16, 8, SBC_MODE_JOINT_STEREO, SBC_ALLOCATION_LOUDNESS, 53, 0};
    const Bytes frames = EncodeAll(config, Tone(48000, 1, 440));
    ASSERT_EQ(frames.size() % 119, 0u);
    auto Frames = [&](size_t n) { return Bytes(frames.begin(), frames.begin() + long(n * 119)); };
    struct Case {
        const char* name;
        Bytes packet;
        size_t pcmBytes;
        bool aborts;
    } const kCases[] = {
        // 15 contributing sources: a 72-byte header past the 20-byte event
        {"header past the event", Bytes(MediaPacket(0x01, Bytes(7, 0), 0x8F)), 0, false},
        {"empty payload", MediaPacket(0x01, {}), 0, false},
        {"frame count 0", MediaPacket(0x00, Frames(1)), 0, false},
        {"fragmented", MediaPacket(0x81, Frames(1)), 0, true},
        {"one frame", MediaPacket(0x01, Frames(1)), 512, false},
        {"seven frames", MediaPacket(0x07, Frames(7)), 7 * 512, false},
        // 8092 bytes in one packet, cut at 7948; the remote's count of 15 makes 539 bytes a
        // frame, so 14 frames' room is asked for and filled
        {"payload over 7948 bytes", MediaPacket(0x0F, Frames(68)), 14 * 512, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bus->ClearCalls();
        sink.captured.clear();
        sink.room = 1 << 20;
        bus->MediaPacketEvent(c.packet);
        Settle();
        EXPECT_EQ(sink.captured.size(), c.pcmBytes);
        EXPECT_EQ(Calls("Avdtp.Abort").size(), c.aborts ? 1u : 0u);
    }
}

// A capture stream hears the remote only on the connection it was made on: the link's end lets
// its sink go, so the next connection's packets (the same device or another) do not reach a pin
// kept open across it, and that stream cannot attach its sink again; a stream made on the new
// connection can.
TEST_F(A2dpMediaTest, CaptureSinkHearsOnlyTheConnectionItsStreamWasMadeOn)
{
    const Bytes configuration = {0x11, 0x15, 0x02, 0x35};
    SinkStreaming(configuration);
    SbcConfig config = {"48k joint 53", SBC_FREQ_48000, 16, 8, SBC_MODE_JOINT_STEREO, SBC_ALLOCATION_LOUDNESS, 53, 0};
    const Bytes frames = EncodeAll(config, Tone(48000, 1, 440));
    const Bytes packet = MediaPacket(0x01, Bytes(frames.begin(), frames.begin() + 119));
    const uint32_t old = ClaimLinkStream(link);
    ASSERT_TRUE(AttachCaptureSink(link, &sink, old));
    bus->MediaPacketEvent(packet);
    Settle();
    ASSERT_EQ(sink.captured.size(), 512u);

    // the pin's pause lands while the link ends, as the end is told to the profile service
    // (taken or refused, the sink is gone once the end is counted)
    bus->onCall = [&](const std::string& slot) {
        if (slot == "ProfileService.Disconnected")
            (void)AttachCaptureSink(link, &sink, old);
    };
    ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    Settle();
    bus->onCall = nullptr;
    ASSERT_EQ(State(), StateIdle);
    Connect();
    CodecEvent(13, configuration);
    bus->StreamEvent(10);
    Settle();
    bus->MediaPacketEvent(packet);
    Settle();
    EXPECT_EQ(sink.captured.size(), 512u);
    EXPECT_EQ(sink.references, 1);
    EXPECT_FALSE(AttachCaptureSink(link, &sink, old));
    bus->MediaPacketEvent(packet);
    Settle();
    EXPECT_EQ(sink.captured.size(), 512u);

    FakeSink fresh;
    ASSERT_TRUE(AttachCaptureSink(link, &fresh, ClaimLinkStream(link)));
    bus->MediaPacketEvent(packet);
    Settle();
    EXPECT_EQ(fresh.captured.size(), 512u);
    AttachCaptureSink(link, nullptr);
    EXPECT_EQ(fresh.references, 1);
}

TEST_F(A2dpMediaTest, SbcencFramesComeOutAsSbcdecDecodesThem)
{
    SinkStreaming({0x11, 0x15, 0x02, 0x35});
    sbc_tools::Workspace work;
    ASSERT_TRUE(work.ok());
    const auto tone = Tone(48000, 1, 1000);
    WriteAu(work.Path("source.au"), tone, 48000, 2);
    bool ok = false;
    RunTool("sbcenc -s 8 -B 16 -b 53 -j '" + work.Path("source.au") + "' > '" + work.Path("theirs.sbc") + "'", &ok);
    ASSERT_TRUE(ok);
    const Bytes frames = ReadFile(work.Path("theirs.sbc"));
    ASSERT_EQ(frames.size() % 119, 0u);
    RunTool("sbcdec -f '" + work.Path("theirs.au") + "' '" + work.Path("theirs.sbc") + "'", &ok);
    ASSERT_TRUE(ok);
    const auto reference = ReadAu(work.Path("theirs.au"));

    for (size_t at = 0; at < frames.size(); at += 7 * 119) {
        const size_t n = std::min<size_t>(7, (frames.size() - at) / 119);
        bus->MediaPacketEvent(MediaPacket(uint8_t(n), Bytes(frames.begin() + long(at), frames.begin() + long(at + n * 119))));
    }
    Settle();
    const auto captured = ToSamples(sink.captured);
    ASSERT_EQ(captured.size(), reference.size());
    // the two decoders differ only by their filter banks' rounding
    EXPECT_GE(SnrDb(reference, captured, 2, 0, 0), 60.0);
}

} // namespace
} // namespace a2dp_test
