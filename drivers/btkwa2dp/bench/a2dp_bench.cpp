// CPU time per second of audio through the link's media paths, over the stack bus stand-in:
// the receive path (media packets to the capture sink and out of it) at 44.1 kHz joint stereo,
// bitpool 53, and the send path (PCM to SbcEncode to packets handed back by the stack) at
// 44.1 kHz and at 48 kHz. The goal is under 5 ms per second of audio. An argument gives the
// seconds of audio in place of 20 (the smoke run of make test); a receive path that loses
// audio fails the run.

#include "a2dp_link.h"
#include "kernel/km_testing.h"
#include "stackbus/bus_standin.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// takes captured PCM and copies it out again, as the port does
struct CopyingSink : a2dp::IA2dpStreamSink {
    Bytes area = Bytes(8192);
    Bytes out = Bytes(8192);
    uint64_t bytes = 0;
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    void DataTransferred(uint32_t n) override { bytes += n; }
    void* GetWriteBuffer(uint32_t n) override { return n <= area.size() ? area.data() : nullptr; }
    uint32_t CommitCapture(void* memory, uint32_t n) override
    {
        std::memcpy(out.data(), memory, n);
        DataTransferred(n);
        return n;
    }
};

Bytes Music(int rate, int seconds)
{
    Bytes pcm;
    uint32_t noise = 1;
    for (int n = 0; n < rate * seconds; ++n)
        for (int ch = 0; ch < 2; ++ch) {
            const double t = double(n) / rate;
            noise = noise * 1664525u + 1013904223u;
            const double v = 9000 * std::sin(2 * M_PI * (440 + 220 * ch) * t) + 4000 * std::sin(2 * M_PI * 3100 * t) +
                             double(int32_t(noise >> 20) - 2048);
            const auto x = int16_t(std::lround(v));
            pcm.push_back(uint8_t(x));
            pcm.push_back(uint8_t(uint16_t(x) >> 8));
        }
    return pcm;
}

struct Node {
    busstandin::BusStandIn bus;
    a2dp::CA2dpLink* link = new a2dp::CA2dpLink();

    explicit Node(uint32_t role)
    {
        std::memcpy(bus.profileInfo.raw, &role, 4);
        a2dp::ConstructLink(link);
        a2dp::BringUpLink(link, bus.Pdo(), nullptr);
        km::test::DrainWorkItems();
    }
    ~Node()
    {
        bus.ReturnSentPackets();
        km::test::DrainWorkItems();
        a2dp::TearDownLink(link);
        delete link;
    }
    // the codec state and framing set directly (role 4 negotiates 48 kHz only)
    void Configure(const uint8_t elements[4])
    {
        a2dp::RecordConfiguration(link, elements);
        link->streamFormat.channels = 2;
        link->mediaMtu = 895;
        const uint16_t frames = uint16_t(895 / SbcFrameLength(&link->codecState));
        link->streamFraming = int32_t(uint32_t(frames) << 16 | 512);
    }
};

int kSeconds = 20;

void SendPath(const char* name, int rate, uint8_t frequencyBit)
{
    Node node(4);
    const uint8_t elements[4] = {uint8_t(frequencyBit | 0x01), 0x15, 0x02, 0x35};
    node.Configure(elements);
    const Bytes pcm = Music(rate, kSeconds);
    uint16_t perFrame, perPacket;
    a2dp::GetPcmFraming(node.link, &perFrame, &perPacket);
    const size_t tick = size_t(perFrame) * perPacket;
    CopyingSink sink;
    const double start = CpuSeconds();
    for (size_t at = 0; at + tick <= pcm.size(); at += tick) {
        a2dp::SendPcmPacket(node.link, pcm.data() + at, uint32_t(tick), nullptr);
        node.bus.ReturnSentPackets();
    }
    const double spent = CpuSeconds() - start;
    node.bus.ClearCalls();
    std::printf("%-58s %6.2f ms per second of audio\n", name, spent * 1000 / kSeconds);
}

bool ReceivePath()
{
    Node node(5);
    const uint8_t elements[4] = {0x21, 0x15, 0x02, 0x35};
    node.Configure(elements);
    // the stream's frames, encoded once, carried 7 to a packet
    SbcCodecState encoder{};
    a2dp::ProgramCodec(&encoder, elements, 0);
    const Bytes pcm = Music(44100, kSeconds);
    Bytes frames(SbcFrameLength(&encoder) * (pcm.size() / 512 + 1));
    size_t length = 0;
    for (size_t at = 0; at + 512 <= pcm.size(); at += 512) {
        SbcPcmBuffer in{SBC_FREQ_44100, 2, 512, const_cast<uint8_t*>(pcm.data() + at)};
        uint16_t consumed = 0, out = 0;
        SbcEncode(&encoder, &in, &consumed, frames.data() + length, &out, uint16_t(frames.size() - length));
        length += out;
    }
    const size_t frameLength = SbcFrameLength(&encoder);
    std::vector<Bytes> packets;
    for (size_t at = 0; at + 7 * frameLength <= length; at += 7 * frameLength) {
        Bytes p = {0x80, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7};
        p.insert(p.end(), frames.begin() + long(at), frames.begin() + long(at + 7 * frameLength));
        packets.push_back(std::move(p));
    }
    CopyingSink sink;
    a2dp::AttachCaptureSink(node.link, &sink);
    const double start = CpuSeconds();
    for (const Bytes& p : packets) {
        node.bus.MediaPacketEvent(p);
        km::test::DrainWorkItems();
    }
    const double spent = CpuSeconds() - start;
    const bool whole = sink.bytes == packets.size() * 7 * 512;
    if (!whole)
        std::printf("receive path: %llu PCM bytes, not %zu\n", (unsigned long long)sink.bytes, packets.size() * 7 * 512);
    a2dp::AttachCaptureSink(node.link, nullptr);
    node.bus.ClearCalls();
    if (!whole)
        return false;
    std::printf("%-58s %6.2f ms per second of audio\n", "receive 44.1 kHz joint stereo bitpool 53 (packets to PCM)",
                spent * 1000 / kSeconds);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::atoi(argv[1]) > 0)
        kSeconds = std::atoi(argv[1]);
    const bool received = ReceivePath();
    SendPath("send 44.1 kHz joint stereo bitpool 53 (PCM to packets)", 44100, 0x20);
    SendPath("send 48 kHz joint stereo bitpool 53 (PCM to packets)", 48000, 0x10);
    return received ? 0 : 1;
}
