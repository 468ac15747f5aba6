/*
 * Feeds arbitrary bytes to ReadSdpAttributeLists and traps when a non-empty name step starts
 * before or ends past the input.
 */
#include "sdp_response_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<SdpRecordStep> steps;
    ReadSdpAttributeLists(data, size, steps);
    for (const SdpRecordStep& step : steps)
        if (step.kind == SdpRecordStep::Name && step.nameLength && (step.name < data || step.name + step.nameLength > data + size))
            __builtin_trap();
    return 0;
}
