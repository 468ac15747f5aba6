/*
 * Cuts each input into a six-byte head (little-endian result, status and buffer size) and a
 * payload, then feeds them to the ID answer decision, the model lookup and the path check.
 */
#include "control_response.h"
#include "data_path.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const uint16_t result = uint16_t(data[0] | data[1] << 8);
    const uint16_t status = uint16_t(data[2] | data[3] << 8);
    const size_t buffer = size_t(data[4] | data[5] << 8);
    const uint8_t* payload = data + 6;
    const size_t length = size - 6;
    hcrp::IdAnswer answer = hcrp::ReadIdAnswer(result, status, payload, length, buffer);
    // Traps on a success whose copy leaves no room for the zero byte, reads past the payload or
    // reports more than the buffer holds.
    if (answer.success && (answer.copyBytes >= buffer || answer.copyBytes > length || answer.information > buffer))
        __builtin_trap();
    char model[64];
    hcrp::ModelFromPayload(payload, length, model);
    // An odd last payload byte is dropped.
    std::vector<char16_t> units(length / 2);
    if (!units.empty())
        std::memcpy(units.data(), payload, units.size() * 2);
    hcrp::CheckDataPath(units.data(), units.size());
    return 0;
}
