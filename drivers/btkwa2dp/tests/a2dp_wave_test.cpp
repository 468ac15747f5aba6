// The wave streams: format checks, the ring with its bounce buffer, mute, positions, the
// capture side's notifications, and the pacing tick that hands PCM to the link.

#include "a2dp_fixture.h"
#include "a2dp_wave.h"
#include "sbc_test_support.h"
#include "sbc_tools.h"

#include "byte_layout.h"
#include "kernel/km_testing.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

namespace a2dp_test {
namespace {

using namespace a2dp;

// KSDATAFORMAT with the WAVEFORMATEX (or the DirectSound prefix and the WAVEFORMATEX)
Bytes DataFormat(uint32_t rate, uint16_t channels, uint16_t bits, const km::Guid& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
{
    const bool dsound = km::SameGuid(specifier, KSDATAFORMAT_SPECIFIER_DSOUND);
    Bytes f(kDataFormatBytes + (dsound ? kDsoundPrefixBytes : 0) + kWaveFormatBytes);
    bytes::WriteLE32(&f[0], uint32_t(f.size()));
    std::memcpy(&f[kMajorFormatOffset], &KSDATAFORMAT_TYPE_AUDIO, 16);
    std::memcpy(&f[kSubFormatOffset], &KSDATAFORMAT_SUBTYPE_PCM, 16);
    std::memcpy(&f[kSpecifierOffset], &specifier, 16);
    uint8_t* w = &f[kDataFormatBytes + (dsound ? kDsoundPrefixBytes : 0)];
    const uint16_t align = uint16_t(channels * bits / 8);
    bytes::WriteLE16(w, 1);
    bytes::WriteLE16(w + 2, channels);
    bytes::WriteLE32(w + 4, rate);
    bytes::WriteLE32(w + 8, rate * align);
    bytes::WriteLE16(w + 12, align);
    bytes::WriteLE16(w + 14, bits);
    return f;
}

TEST(A2dpWaveFormat, Checks)
{
    Bytes other = DataFormat(48000, 2, 16);
    other[kSpecifierOffset] ^= 1;
    Bytes extra = DataFormat(48000, 2, 16);
    bytes::WriteLE16(&extra[kDataFormatBytes + 16], 22);
    Bytes cut = DataFormat(48000, 2, 16);
    cut.pop_back();
    struct Case {
        const char* name;
        Bytes format;
        const WaveLimits& limits;
        NTSTATUS status;
    } const kCases[] = {
        {"source 48 kHz stereo", DataFormat(48000, 2, 16), kSourceLimits, STATUS_SUCCESS},
        {"source 44.1 kHz", DataFormat(44100, 2, 16), kSourceLimits, STATUS_INVALID_PARAMETER},
        {"sink 32 kHz stereo", DataFormat(32000, 2, 16), kSinkLimits, STATUS_SUCCESS},
        {"sink 22.05 kHz", DataFormat(22050, 2, 16), kSinkLimits, STATUS_INVALID_PARAMETER},
        {"8-bit stereo", DataFormat(48000, 2, 8), kSinkLimits, STATUS_INVALID_PARAMETER},
        {"16-bit mono", DataFormat(48000, 1, 16), kSinkLimits, STATUS_INVALID_PARAMETER},
        {"8-bit mono", DataFormat(48000, 1, 8), kSinkLimits, STATUS_SUCCESS},
        {"DirectSound specifier", DataFormat(48000, 2, 16, KSDATAFORMAT_SPECIFIER_DSOUND), kSourceLimits,
         STATUS_SUCCESS},
        {"other specifier", other, kSourceLimits, STATUS_INVALID_PARAMETER},
        {"extra bytes", extra, kSourceLimits, STATUS_INVALID_PARAMETER},
        {"cut short", cut, kSourceLimits, STATUS_INVALID_PARAMETER},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckWaveFormat(c.format.data(), c.format.size(), c.limits, nullptr), c.status);
    }
}

TEST(A2dpMixer, CacheOperations)
{
    A2dpMixer mixer{};
    ResetMixerCache(&mixer);
    EXPECT_EQ(ReadNodeVolume(&mixer, 3), -1);
    EXPECT_EQ(mixer.muxSource, 2u);
    WriteNodeVolume(&mixer, 3, 1, 0x20000);
    WriteNodeMute(&mixer, 1, 1);
    EXPECT_EQ(ReadNodeVolume(&mixer, 25), 0x20000); // the last volume written
    EXPECT_EQ(ReadNodeMute(&mixer, 25), 0);
    EXPECT_EQ(IsMuted(&mixer), 1);
    WriteNodeMute(&mixer, 4, 0); // an unmute on any node
    EXPECT_EQ(IsMuted(&mixer), 0);
    WriteNodeMute(&mixer, 25, 1); // nothing
    EXPECT_EQ(IsMuted(&mixer), 0);
}

struct CountingPort : WavePortNotify {
    int notifications = 0;
    void Notify() override { ++notifications; }
};

class A2dpWaveTest : public A2dpLinkTest {
protected:
    void SetUp() override
    {
        A2dpLinkTest::SetUp();
        ResetMixerCache(&mixer);
    }

    void TearDown() override
    {
        if (stream)
            DestroyWaveStream(stream);
        A2dpLinkTest::TearDown();
    }

    // a stream of the role over a connected link whose open the stack confirms
    void OpenWave(uint32_t role, const Bytes& format)
    {
        SetRole(role);
        ASSERT_EQ(BringUp(), STATUS_SUCCESS);
        Connect();
        RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
        InitWaveMiniport(&miniport, link, &mixer, &port, role == 5);
        NewStream(role, format);
    }

    // the miniport's stream of the role, whose open the stack confirms
    void NewStream(uint32_t role, const Bytes& format)
    {
        auto created = Async([&] { return NewWaveStream(&miniport, role == 5, format.data(), format.size(), &stream); });
        WaitForWaiter();
        bus->StreamEvent(2);
        Settle();
        ASSERT_EQ(created.get(), STATUS_SUCCESS);
        ASSERT_NE(stream, nullptr);
    }

    // A source stream run while the stack holds the audio: while the hold lasts the pacing
    // thread sends nothing and stalls for nothing; then the hold ends and the link's stream
    // starts (stack event 10).
    void RunWhileHeldThenRelease(const Bytes& silence)
    {
        uint32_t framing;
        stream->SetNotificationFreq(10, &framing);
        bus->streamState = 2;
        ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        ASSERT_EQ(bus->HoldAudio(), stackbus::kSuccess);
        stream->CopyTo(nullptr, silence.data(), uint32_t(silence.size()));
        const size_t sentBefore = bus->SentMedia().size(), startsBefore = Calls("Avdtp.Start").size();
        const uint64_t stalledBefore = km::test::StalledMicroseconds();
        ASSERT_EQ(stream->SetState(KSSTATE_RUN), STATUS_SUCCESS); // held: the stack is asked nothing
        EXPECT_EQ(Calls("Avdtp.Start").size(), startsBefore);
        WaitForWaiter(); // the pacing thread, asleep
        for (int ms = 0; ms < 50; ++ms)
            clock.Advance(1);
        WaitForWaiter();
        EXPECT_EQ(bus->SentMedia().size(), sentBefore);
        EXPECT_EQ(km::test::StalledMicroseconds(), stalledBefore);

        // the hold ends: the hold worker starts the link's stream, which the stack confirms
        ASSERT_EQ(bus->ReleaseAudio(), stackbus::kSuccess);
        WaitForWaiter(2);
        bus->StreamEvent(10);
        Settle();
        ASSERT_EQ(State(), StateStreaming);
    }

    // Once the link's stream has started, the thread looks for the framing again within 10 ms:
    // its first tick, on the clock held still, comes at a time of its own. Then the clock goes
    // a millisecond at a time, each time until the thread has sent every tick then due (it
    // ticks up to 2 ms early, stamped on the schedule), for `ms`, the ring kept full. Answers
    // the time paced from the first tick (100-ns units).
    uint64_t PaceFromTheFirstTick(const Bytes& silence, int64_t period, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); // only a fault reaches it
        auto lastTick = [&] { return __atomic_load_n(&stream->lastTick, __ATOMIC_RELAXED); };
        clock.Advance(10);
        while (lastTick() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        const uint64_t firstTick = lastTick();
        EXPECT_NE(firstTick, 0u);
        auto due = [&] { return int64_t(km::InterruptTime()) - int64_t(lastTick()) > period - 2 * 10000; };
        for (int i = 0; i < ms && std::chrono::steady_clock::now() < until; ++i) {
            stream->CopyTo(nullptr, silence.data(), uint32_t(silence.size()));
            clock.Advance(1);
            while (due() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        EXPECT_LT(std::chrono::steady_clock::now(), until);
        return km::InterruptTime() - firstTick;
    }

    // SBC frames in the packets the link sent, from packet `from` on; each packet carries
    // `perPacket` frames
    size_t SentFrames(size_t from, uint32_t perPacket)
    {
        uint16_t frameLength = 0, framesPerPacket = 0;
        GetSbcFraming(link, &frameLength, &framesPerPacket);
        const auto sent = bus->SentMedia();
        size_t frames = 0;
        for (size_t i = from; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i][12] & 0x0F, int(perPacket)) << "packet " << i;
            frames += (sent[i].size() - 13) / frameLength;
        }
        return frames;
    }

    A2dpMixer mixer{};
    CountingPort port;
    WaveMiniport miniport{};
    CA2dpWaveStream* stream = nullptr;
};

TEST_F(A2dpWaveTest, OneStreamPerDirection)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    CA2dpWaveStream* second = nullptr;
    const Bytes format = DataFormat(48000, 2, 16);
    EXPECT_EQ(NewWaveStream(&miniport, false, format.data(), format.size(), &second), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(second, nullptr);
    uint32_t framing = 0;
    EXPECT_EQ(stream->SetNotificationFreq(10, &framing), 10u);
    EXPECT_EQ(framing, 1920u);
    EXPECT_EQ(stream->NormalizePhysicalPosition(192000), 10000000);
}

TEST_F(A2dpWaveTest, MutedRenderWritesSilence)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    Bytes pcm(64, 0x55);
    WriteNodeMute(&mixer, 4, 1);
    stream->CopyTo(nullptr, pcm.data(), uint32_t(pcm.size()));
    EXPECT_EQ(Bytes(stream->buffer, stream->buffer + 64), Bytes(64, 0));
    WriteNodeMute(&mixer, 1, 0);
    pcm.assign(64, 0x55);
    stream->CopyTo(nullptr, pcm.data(), uint32_t(pcm.size()));
    EXPECT_EQ(Bytes(stream->buffer + 64, stream->buffer + 128), Bytes(64, 0x55));
    // a full ring drops the rest
    Bytes big(stream->bufferSize, 1);
    stream->CopyTo(nullptr, big.data(), uint32_t(big.size()));
    EXPECT_EQ(stream->filled, stream->bufferSize);
    EXPECT_EQ(stream->free, 0u);
}

TEST_F(A2dpWaveTest, PacingTickWrapsThroughTheBounceBuffer)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    StartStream();
    // 3 frames' worth of PCM straddling the ring's end
    const uint32_t tick = 3 * 512;
    stream->readPointer = stream->writePointer = stream->ringEnd - 1000;
    stream->free = stream->bufferSize;
    const Bytes pcm = ToBytes(MakeTones({"t", SBC_FREQ_48000, 16, 8, SBC_MODE_JOINT_STEREO, 0, 33, 0}, tick / 4));
    stream->CopyTo(nullptr, pcm.data(), tick);
    stream->running = true;
    stream->framesPerTick = 3;
    SbcCodecState expected = link->codecState;
    Bytes want(3 * 79);
    SbcPcmBuffer in{SBC_FREQ_48000, 2, uint16_t(tick), const_cast<uint8_t*>(pcm.data())};
    uint16_t consumed = 0, length = 0;
    ASSERT_EQ(SbcEncode(&expected, &in, &consumed, want.data(), &length, uint16_t(want.size())), 0);

    stream->PacingTick();
    auto sent = bus->SentMedia();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][12], 3);
    EXPECT_EQ(Bytes(sent[0].begin() + 13, sent[0].end()), want);
    EXPECT_EQ(stream->filled, 0u);
    EXPECT_EQ(stream->readPointer, stream->ringStart + (tick - 1000));

    // less than one frame left: nothing sent
    stream->CopyTo(nullptr, pcm.data(), 511);
    stream->PacingTick();
    EXPECT_EQ(bus->SentMedia().size(), 1u);
    stream->running = false;
}

TEST_F(A2dpWaveTest, SourcePositionFollowsTheClockPastTheLow32Bits)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    stream->running = true;
    stream->timeBaseMs = km::InterruptTimeMs();
    // 500 s: 5 000 000 000 in 100-ns units, past what 32 bits hold
    clock.Advance(500000);
    EXPECT_EQ(stream->GetPosition(), uint32_t(uint64_t(192000) * 500 % stream->bufferSize));
    clock.Advance(10);
    EXPECT_EQ(stream->GetPosition(), uint32_t((uint64_t(192000) * 500 + 1920) % stream->bufferSize));
    stream->running = false;
}

TEST_F(A2dpWaveTest, CaptureRingAndNotifications)
{
    OpenWave(5, DataFormat(48000, 2, 16));
    uint32_t framing;
    stream->SetNotificationFreq(10, &framing); // a notification every 1920 bytes
    // more than the free space: no buffer
    EXPECT_EQ(stream->GetWriteBuffer(stream->bufferSize + 1), nullptr);
    // in place at the write pointer
    void* memory = stream->GetWriteBuffer(4000);
    ASSERT_EQ(memory, stream->writePointer);
    std::memset(memory, 7, 4000);
    EXPECT_EQ(stream->CommitCapture(memory, 4000), 4000u);
    EXPECT_EQ(port.notifications, 2);
    EXPECT_EQ(stream->GetPosition(), 3840u);
    // near the end: the bounce buffer, copied in with the wrap
    stream->writePointer = stream->ringEnd - 100;
    stream->readPointer = stream->ringEnd - 100;
    stream->filled = 0;
    stream->free = stream->bufferSize;
    memory = stream->GetWriteBuffer(300);
    ASSERT_EQ(memory, stream->bounceBuffer);
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    std::memcpy(memory, data.data(), data.size());
    EXPECT_EQ(stream->CommitCapture(memory, 300), 300u);
    Bytes out(400, 0xEE);
    stream->CopyFrom(out.data(), nullptr, 400);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 300), data);
    EXPECT_EQ(Bytes(out.begin() + 300, out.end()), Bytes(100, 0xEE)); // only what was filled
}

// Role 5 end to end: packets of sbcenc's frames, raised by the stack, come out of the capture
// stream's CopyFrom as sbcdec decodes the same frames.
// sbcenc's 79-byte frames (48 kHz joint stereo, 8 subbands, 16 blocks, bitpool 33: 512 bytes
// of PCM each) of 1 s of a 1 kHz tone, and sbcdec's decoding of them
struct EncodedTone {
    Bytes frames;
    std::vector<int16_t> reference;
};
constexpr size_t kToneFrameLength = 79;
constexpr uint32_t kTonePcmPerFrame = 512;

bool EncodeTone(EncodedTone& out)
{
    sbc_tools::Workspace work;
    if (!work.ok())
        return false;
    std::vector<int16_t> tone;
    for (int i = 0; i < 48000; ++i) {
        const auto v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 1000 * i / 48000)));
        tone.push_back(v);
        tone.push_back(int16_t(-v));
    }
    sbc_tools::WriteAu(work.Path("tone.au"), tone, 48000, 2);
    bool ok = false;
    sbc_tools::RunTool("sbcenc -s 8 -B 16 -b 33 -j '" + work.Path("tone.au") + "' > '" + work.Path("tone.sbc") + "'", &ok);
    if (!ok)
        return false;
    out.frames = sbc_tools::ReadFile(work.Path("tone.sbc"));
    sbc_tools::RunTool("sbcdec -f '" + work.Path("ref.au") + "' '" + work.Path("tone.sbc") + "'", &ok);
    if (!ok)
        return false;
    out.reference = sbc_tools::ReadAu(work.Path("ref.au"));
    return out.frames.size() % kToneFrameLength == 0;
}

// A media packet: the RTP header, the payload header with the frame count, the frames.
Bytes TonePacket(uint8_t count, const Bytes& payload)
{
    Bytes packet = {0x80, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, count};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

class A2dpCaptureTest : public A2dpWaveTest {
protected:
    void OpenCapture()
    {
        OpenWave(5, DataFormat(48000, 2, 16));
        ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS); // attaches the stream to the link
        bus->StreamEvent(10);
        Settle();
        ASSERT_TRUE(EncodeTone(tone));
    }
    EncodedTone tone;
};

// the recording that the capture decode's seam stops, with its miniport, which the port lets
// go with it: what is left there is no longer the stream's (here, a port that counts what
// still reaches it, and a notification interval the stream's PCM so far would fill)
CA2dpWaveStream* g_recording = nullptr;
WaveMiniport* g_recordingMiniport = nullptr;
CountingPort g_releasedPort;
void StopTheRecording()
{
    DestroyWaveStream(g_recording);
    g_recording = nullptr;
    g_recordingMiniport->port = &g_releasedPort;
    g_recordingMiniport->notificationInterval = 1;
}

// The recording stops while the phone's packet is being decoded into the ring: the decode
// finishes into memory that is still the stream's, freed with its last reference, and tells
// the miniport nothing, as that may be gone.
TEST_F(A2dpCaptureTest, StoppingTheRecordingWhileAPacketDecodesLeavesTheRingToTheDecode)
{
    OpenCapture();
    // PCM the port has not been told of yet (less than a notification interval)
    ASSERT_EQ(miniport.notificationInterval, 0u);
    bus->MediaPacketEvent(TonePacket(1, Bytes(tone.frames.begin(), tone.frames.begin() + kToneFrameLength)));
    Settle();
    ASSERT_EQ(stream->filled, kTonePcmPerFrame);
    std::swap(g_recording, stream);
    g_recordingMiniport = &miniport;
    g_releasedPort.notifications = 0;
    g_beforeCaptureDecode = StopTheRecording;
    bus->MediaPacketEvent(TonePacket(11, Bytes(tone.frames.begin(), tone.frames.begin() + 11 * kToneFrameLength)));
    Settle();
    g_beforeCaptureDecode = nullptr;
    g_recordingMiniport = nullptr;
    EXPECT_EQ(g_recording, nullptr);
    EXPECT_EQ(g_releasedPort.notifications, 0);
}

// the capture decode's seam: while the first packet decodes, the phone's next packet arrives
// and a new recording attaches to the link
a2dp::CA2dpLink* g_decodingLink = nullptr;
busstandin::BusStandIn* g_phone = nullptr;
FakeSink* g_newRecording = nullptr;
Bytes g_nextPacket;
void AttachANewRecording()
{
    g_beforeCaptureDecode = nullptr;
    g_phone->MediaPacketEvent(g_nextPacket);
    AttachCaptureSink(g_decodingLink, g_newRecording);
}

// A recording attached while a packet decodes takes the packets decoded after it in the same
// run, not the stream before it.
TEST_F(A2dpCaptureTest, PacketsDecodedAfterANewRecordingAttachedGoToIt)
{
    OpenCapture();
    FakeSink recording;
    g_decodingLink = link;
    g_phone = bus.get();
    g_newRecording = &recording;
    g_nextPacket = TonePacket(1, Bytes(tone.frames.begin() + kToneFrameLength, tone.frames.begin() + 2 * kToneFrameLength));
    g_beforeCaptureDecode = AttachANewRecording;
    bus->MediaPacketEvent(TonePacket(1, Bytes(tone.frames.begin(), tone.frames.begin() + kToneFrameLength)));
    Settle();
    g_beforeCaptureDecode = nullptr;
    EXPECT_EQ(stream->filled, kTonePcmPerFrame);
    EXPECT_EQ(recording.captured.size(), kTonePcmPerFrame);
    AttachCaptureSink(link, nullptr);
    EXPECT_EQ(recording.references, 1);
}

// A packet that claims three frames but carries one and then no frame at all: only the
// decoded frame reaches the recording, never the ring's unwritten bytes.
TEST_F(A2dpCaptureTest, APacketClaimingMoreFramesThanItCarriesCommitsOnlyWhatWasDecoded)
{
    OpenCapture();
    Bytes payload(tone.frames.begin(), tone.frames.begin() + kToneFrameLength);
    payload.resize(3 * kToneFrameLength, 0);
    bus->MediaPacketEvent(TonePacket(3, payload));
    Settle();
    EXPECT_EQ(stream->filled, kTonePcmPerFrame);
}

// the capture decode's seam: the stack reconfigures the stream (to the configuration it has)
// as the packet's decode starts, and goes on doing so on a thread of its own until it is over
std::atomic<bool> g_decodeOver{false};
std::atomic<int> g_reconfigurations{0};
std::thread g_reconfigurer;
void ReconfigureDuringTheDecode()
{
    g_beforeCaptureDecode = nullptr;
    g_reconfigurer = std::thread([] {
        uint8_t elements[4] = {0x11, 0x15, 0x12, 0x21};
        stackbus::CodecInfo info{};
        info.length = 4;
        info.elements = elements;
        do {
            g_phone->StreamEvent(13, 0, &info);
            ++g_reconfigurations;
        } while (!g_decodeOver.load());
    });
    // the decode starts once the reconfigurations are under way
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_reconfigurations.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

// A reconfiguration that comes while a packet decodes leaves the decoder's state to the
// decode: the packet comes out whole, and the next one is decoded under the new configuration.
TEST_F(A2dpCaptureTest, AReconfigurationDuringADecodeLeavesTheDecodeItsState)
{
    OpenCapture();
    g_phone = bus.get();
    g_decodeOver = false;
    g_reconfigurations = 0;
    g_beforeCaptureDecode = ReconfigureDuringTheDecode;
    const size_t bytes = 11 * kToneFrameLength;
    bus->MediaPacketEvent(TonePacket(11, Bytes(tone.frames.begin(), tone.frames.begin() + long(bytes))));
    Settle();
    g_beforeCaptureDecode = nullptr;
    g_decodeOver = true;
    ASSERT_TRUE(g_reconfigurer.joinable());
    g_reconfigurer.join();
    ASSERT_EQ(stream->filled, 11 * kTonePcmPerFrame);
    Bytes out(stream->filled);
    stream->CopyFrom(out.data(), nullptr, uint32_t(out.size()));
    const std::vector<int16_t> reference(tone.reference.begin(), tone.reference.begin() + 11 * kTonePcmPerFrame / 2);
    EXPECT_GE(SnrDb(reference, ToSamples(out), 2, 0, 0), 60.0);

    bus->MediaPacketEvent(
        TonePacket(11, Bytes(tone.frames.begin() + long(bytes), tone.frames.begin() + long(2 * bytes))));
    Settle();
    EXPECT_EQ(stream->filled, 11 * kTonePcmPerFrame);
    EXPECT_EQ(link->decodeGeneration, link->codecGeneration);
}

TEST_F(A2dpCaptureTest, SbcencPacketsComeOutOfCopyFrom)
{
    OpenCapture();
    const Bytes& frames = tone.frames;
    const auto& reference = tone.reference;
    const size_t frameLength = kToneFrameLength;

    Bytes out;
    for (size_t at = 0; at < frames.size(); at += 11 * frameLength) {
        const size_t n = std::min<size_t>(11, (frames.size() - at) / frameLength);
        bus->MediaPacketEvent(
            TonePacket(uint8_t(n), Bytes(frames.begin() + long(at), frames.begin() + long(at + n * frameLength))));
        Settle();
        Bytes chunk(stream->filled);
        stream->CopyFrom(chunk.data(), nullptr, uint32_t(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    const auto captured = ToSamples(out);
    ASSERT_EQ(captured.size(), reference.size());
    EXPECT_GE(SnrDb(reference, captured, 2, 0, 0), 60.0);
    ASSERT_EQ(stream->SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// Role 4 end to end through the ring: 1 s of a tone written by the port in 10 ms pieces,
// taken by pacing ticks of 7 frames (two 10 ms intervals), wrapping the ring twice; the
// packets decode with sbcdec to the tone.
TEST_F(A2dpWaveTest, RenderedToneLeavesAsPacketsThatSbcdecDecodes)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    StartStream();
    std::vector<int16_t> tone;
    for (int i = 0; i < 48000; ++i) {
        const auto v = int16_t(std::lround(10000 * std::sin(2 * 3.14159265358979 * 1000 * i / 48000)));
        tone.push_back(v);
        tone.push_back(v);
    }
    const Bytes pcm = ToBytes(tone);
    stream->running = true;
    stream->framesPerTick = 7;
    for (size_t at = 0; at < pcm.size(); at += 1920) {
        Bytes piece(pcm.begin() + long(at), pcm.begin() + long(std::min(pcm.size(), at + 1920)));
        stream->CopyTo(nullptr, piece.data(), uint32_t(piece.size()));
        while (stream->filled >= 7 * 512)
            stream->PacingTick();
    }
    while (stream->filled >= 512)
        stream->PacingTick();
    stream->running = false;
    Bytes frames;
    for (const auto& packet : bus->SentMedia())
        frames.insert(frames.end(), packet.begin() + 13, packet.end());
    EXPECT_EQ(frames.size(), 375u * 79);
    sbc_tools::Workspace work;
    ASSERT_TRUE(work.ok());
    sbc_tools::WriteFile(work.Path("sent.sbc"), frames);
    bool ok = false;
    sbc_tools::RunTool("sbcdec -f '" + work.Path("sent.au") + "' '" + work.Path("sent.sbc") + "'", &ok);
    ASSERT_TRUE(ok);
    const auto decoded = sbc_tools::ReadAu(work.Path("sent.au"));
    ASSERT_EQ(decoded.size(), tone.size());
    EXPECT_GE(BestSnrDb(tone, decoded, 2, 200, 300), 30.0);
}

// Source states: pause opens the link's stream again, run starts the link and the pacing
// thread, pause stops both; the stack hears of each change.
TEST_F(A2dpWaveTest, SourceStatesDriveTheLinkAndThePacingThread)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    uint32_t framing;
    stream->SetNotificationFreq(10, &framing);
    EXPECT_EQ(stream->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS); // acquire is stop: nothing to do
    EXPECT_EQ(Calls("ProfileService.ReportState").size(), 0u);
    // the stack's stream is open already: the reopen checks the configuration and asks nothing
    bus->streamState = 2;
    EXPECT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(Calls("Avdtp.SetConfiguration").size(), 1u);
    auto run = Async([&] { return stream->SetState(KSSTATE_RUN); });
    WaitForWaiter();
    bus->StreamEvent(10);
    Settle();
    ASSERT_EQ(run.get(), STATUS_SUCCESS);
    EXPECT_EQ(State(), StateStreaming);
    EXPECT_TRUE(stream->running);
    EXPECT_EQ(stream->framesPerTick, 7u); // two 10 ms intervals of 48 kHz bitpool 33
    EXPECT_EQ(stream->tickPeriod, 7 * 128 * 10000000LL / 48000);
    auto reports = Calls("ProfileService.ReportState");
    ASSERT_GE(reports.size(), 2u);
    // the volume (node 20: the last written, none yet) and then the running stream
    EXPECT_EQ(bytes::ReadLE32(&reports[reports.size() - 1].data[kStatusIndication]), 1u);
    EXPECT_EQ(bytes::ReadLE32(&reports[reports.size() - 1].data[kStatusIndicationValue]), 0u);
    EXPECT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_FALSE(stream->running);
    EXPECT_EQ(stream->pacingThread, nullptr);
    EXPECT_EQ(stream->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    reports = Calls("ProfileService.ReportState");
    EXPECT_EQ(bytes::ReadLE32(&reports.back().data[kStatusIndication]), 0u);
}

// A run whose pacing thread cannot be made fails and leaves the stream paused, with the link's
// stream suspended again and nothing reported running; the next run plays.
TEST_F(A2dpWaveTest, RunWithoutAPacingThreadFailsAndLeavesTheStreamPaused)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    uint32_t framing;
    stream->SetNotificationFreq(10, &framing);
    bus->streamState = 2;
    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    // the stack's stream streams already: the start asks it nothing, the suspend is answered
    bus->streamState = stackbus::kStreamStreaming;
    bus->ClearCalls();
    km::test::FailPoolAllocation(1); // the pacing thread's
    auto run = Async([&] { return stream->SetState(KSSTATE_RUN); });
    WaitForWaiter();
    Settle();
    bus->StreamEvent(11);
    Settle();
    EXPECT_EQ(run.get(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Calls("Avdtp.Suspend").size(), 1u);
    EXPECT_EQ(stream->state, uint32_t(KSSTATE_PAUSE));
    EXPECT_FALSE(stream->running);
    EXPECT_EQ(link->streamingWanted, 0);
    EXPECT_EQ(km::test::TimerResolutionRequests(), 0);
    EXPECT_TRUE(Calls("ProfileService.ReportState").empty());
    bus->streamState = 2;
    auto again = Async([&] { return stream->SetState(KSSTATE_RUN); });
    WaitForWaiter();
    Settle();
    bus->StreamEvent(10);
    Settle();
    EXPECT_EQ(again.get(), STATUS_SUCCESS);
    EXPECT_NE(stream->pacingThread, nullptr);
    EXPECT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
}

// A source stream run while the stack holds the audio: the link's stream has not started, so
// there is no framing yet. The pacing thread sleeps meanwhile (no stall) and, once the hold
// ends and the link's stream starts, hands frames to the link at the audio rate.
TEST_F(A2dpWaveTest, StreamRunWhileHeldFlowsAtTheAudioRateOnceReleased)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    const Bytes silence(stream->bufferSize, 0);
    RunWhileHeldThenRelease(silence);
    const uint64_t paced = PaceFromTheFirstTick(silence, 7 * 128 * 10000000LL / 48000, 1000);
    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(stream->framesPerTick, 7u);
    const size_t frames = SentFrames(0, 7);
    // 48,000 samples a second in frames of 128, within a tick
    const double expected = double(paced) * 48000 / 128 / 10000000;
    EXPECT_NEAR(double(frames), expected, 8.0);
    EXPECT_GT(frames, 300u);
}

// The same run on a headset whose packets hold fewer frames than those of the headset that
// streamed before it (MTU 895: 11 frames of 79 bytes, then 339: 4): the ticks take the new
// headset's framing once its stream starts, so every frame a tick takes from the ring leaves
// in its packet, at the audio rate.
TEST_F(A2dpWaveTest, StreamRunWhileHeldTakesTheFramingOfItsOwnConnection)
{
    OpenWave(4, DataFormat(48000, 2, 16));
    StartStream();
    uint16_t pcmPerFrame = 0, framesPerPacket = 0;
    GetPcmFraming(link, &pcmPerFrame, &framesPerPacket);
    ASSERT_EQ(framesPerPacket, 11);
    // the first headset goes, and Wave with it
    DestroyWaveStream(stream);
    stream = nullptr;
    ASSERT_EQ(bus->DisconnectRequest(), stackbus::kPending);
    Settle();
    ASSERT_EQ(State(), StateIdle);

    bus->mediaMtu = 339;
    Connect();
    RemoteCapabilities({0xFF, 0xFF, 0x02, 0x35});
    NewStream(4, DataFormat(48000, 2, 16));
    const Bytes silence(stream->bufferSize, 0);
    const size_t sentBefore = bus->SentMedia().size();
    RunWhileHeldThenRelease(silence);
    GetPcmFraming(link, &pcmPerFrame, &framesPerPacket);
    ASSERT_EQ(framesPerPacket, 4);
    const uint64_t paced = PaceFromTheFirstTick(silence, 4 * 128 * 10000000LL / 48000, 500);
    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(stream->framesPerTick, 4u);
    const size_t frames = SentFrames(sentBefore, 4);
    const double expected = double(paced) * 48000 / 128 / 10000000;
    EXPECT_NEAR(double(frames), expected, 5.0);
    EXPECT_GT(frames, 150u);
}

// A running stream whose link's stream the headset reconfigures during a call (bitpool 33,
// 79-byte frames, 8 to a packet at MTU 672; then bitpool 53, 119 bytes, 5 to a packet): once
// the hold ends the ticks take the framing the link's stream starts with again, so a tick never
// takes more frames than its packet holds.
TEST_F(A2dpWaveTest, RunningStreamTakesTheFramingItsLinkStartsWithAgain)
{
    bus->mediaMtu = 672;
    OpenWave(4, DataFormat(48000, 2, 16));
    uint32_t framing;
    stream->SetNotificationFreq(10, &framing);
    bus->streamState = 2;
    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    auto run = Async([&] { return stream->SetState(KSSTATE_RUN); });
    WaitForWaiter();
    clock.Advance(1); // a first tick stamped after 0
    bus->StreamEvent(10);
    Settle();
    ASSERT_EQ(run.get(), STATUS_SUCCESS);
    EXPECT_EQ(stream->framesPerTick, 7u);

    // the call: the hold worker suspends the link's stream, the headset reconfigures it
    bus->streamState = stackbus::kStreamStreaming;
    ASSERT_EQ(bus->HoldAudio(), stackbus::kSuccess);
    WaitForWaiter(2); // the pacing thread and the hold worker
    bus->StreamEvent(11);
    Settle();
    ASSERT_EQ(State(), StateOpen);
    bus->streamState = 2;
    CodecEvent(13, {0x11, 0x15, 0x02, 0x35});
    ASSERT_EQ(bus->ReleaseAudio(), stackbus::kSuccess);
    WaitForWaiter(2);
    bus->StreamEvent(10);
    Settle();
    ASSERT_EQ(State(), StateStreaming);
    uint16_t pcmPerFrame = 0, framesPerPacket = 0;
    GetPcmFraming(link, &pcmPerFrame, &framesPerPacket);
    ASSERT_EQ(framesPerPacket, 5);

    const Bytes silence(stream->bufferSize, 0);
    const size_t sentBefore = bus->SentMedia().size();
    // the thread wakes from the sleep the old ticks set, then ticks with the new framing
    auto lastTick = [&] { return __atomic_load_n(&stream->lastTick, __ATOMIC_RELAXED); };
    const uint64_t tickBefore = lastTick();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); // only a fault reaches it
    clock.Advance(20);
    while (lastTick() == tickBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_NE(lastTick(), tickBefore);
    PaceFromTheFirstTick(silence, 5 * 128 * 10000000LL / 48000, 300);
    ASSERT_EQ(stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_EQ(stream->framesPerTick, 5u);
    EXPECT_GT(SentFrames(sentBefore, 5), 100u);
}

} // namespace
} // namespace a2dp_test
