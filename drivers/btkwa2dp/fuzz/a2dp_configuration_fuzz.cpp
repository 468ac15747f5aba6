// The remote's codec bytes: configuration and reconfiguration checks, the reduction of its
// capabilities, the configuration built and checked from them, the codec state programmed
// from a configuration, and the wave format check on a proposed data format.

#include "a2dp_link.h"
#include "a2dp_wave.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 14)
        return 0;
    using namespace a2dp;
    const uint8_t* local = data;         // 4 bytes
    const uint8_t* request = data + 4;   // 4 bytes
    uint8_t currentElements[4];
    std::memcpy(currentElements, data + 8, 4);
    const uint8_t codecType = data[12] & 3;
    const uint8_t length = data[13];
    stackbus::CodecInfo current{0, 4, {}, currentElements};

    CheckRemoteConfiguration(local, request);
    CheckReconfiguration(local, current, request);

    uint8_t remoteElements[4];
    stackbus::CodecInfo remote{0, 4, {}, remoteElements};
    ReduceRemoteCapabilities(local, &remote, request, codecType, length);

    StreamFormat format{};
    std::memcpy(&format, data + 14, size - 14 < sizeof format ? size - 14 : sizeof format);
    uint8_t builtElements[4] = {};
    stackbus::CodecInfo built{0, 4, {}, builtElements};
    if (NT_SUCCESS(BuildConfiguration(remote, format, &built)) && !ConfigurationIsValid(built))
        __builtin_trap();
    CheckConfiguration(current, format);

    SbcCodecState state{};
    ProgramCodec(&state, request, data[12] >> 7);
    SbcFrameLength(&state);

    StreamFormat out;
    CheckWaveFormat(data + 14, size - 14, kSinkLimits, &out);
    return 0;
}
