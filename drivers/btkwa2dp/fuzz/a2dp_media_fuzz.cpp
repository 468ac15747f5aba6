// Received media packets: any bytes as the remote's packet (RTP header, SBC payload header,
// frames) through ReceiveMediaPacket and the decoding work item into a capture sink, on a
// sink link brought up once over the stack bus stand-in.

#include "a2dp_link.h"
#include "kernel/km_testing.h"
#include "stackbus/bus_standin.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Sink : a2dp::IA2dpStreamSink {
    std::vector<uint8_t> area;
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    void DataTransferred(uint32_t) override {}
    void* GetWriteBuffer(uint32_t bytes) override
    {
        area.assign(bytes, 0);
        return area.data();
    }
    uint32_t CommitCapture(void*, uint32_t bytes) override { return bytes; }
};

struct SinkLink {
    busstandin::BusStandIn bus;
    a2dp::CA2dpLink* link = new a2dp::CA2dpLink();
    Sink sink;

    SinkLink()
    {
        const uint32_t role = 5;
        std::memcpy(bus.profileInfo.raw, &role, 4);
        a2dp::ConstructLink(link);
        a2dp::BringUpLink(link, bus.Pdo(), nullptr);
        uint8_t info[a2dp::kConnectionInfoBytes] = {1};
        bus.ConnectRequest(info);
        km::test::DrainWorkItems();
        // 48 kHz joint stereo, 16 blocks, 8 subbands, bitpool 53, as the remote sets it
        uint8_t elements[4] = {0x11, 0x15, 0x02, 0x35};
        stackbus::CodecInfo configuration{0, 4, {}, elements};
        bus.StreamEvent(13, 0, &configuration);
        bus.StreamEvent(10);
        km::test::DrainWorkItems();
        a2dp::AttachCaptureSink(link, &sink);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SinkLink* node = new SinkLink;
    if (size > 0xFFFF)
        size = 0xFFFF;
    node->bus.MediaPacketEvent(std::vector<uint8_t>(data, data + size));
    km::test::DrainWorkItems();
    return 0;
}
