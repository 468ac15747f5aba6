/*
 * Decides from the result codes and lengths alone what an ID answer leads to, and finds the model
 * name in its payload.
 */
#include "control_response.h"

#include "byte_layout.h"
#include "ieee1284_id.h"

namespace hcrp {

IdAnswer ReadIdAnswer(uint16_t result, uint16_t status, const uint8_t* payload, size_t length, size_t bufferLength)
{
    IdAnswer answer{};
    // a payload too short to hold its length field cannot agree with it
    if (result == 1 && length > 0 && (length < 2 || bytes::ReadBE16(payload) != length)) {
        answer.closeChannels = true;
        return answer;
    }
    const bool ok = result == 1 && status == 0;
    answer.storeId = ok && length >= 2;
    if (ok && bufferLength > 0) {
        answer.success = true;
        // One byte stays free for the zero: with a buffer of 10, a 20-byte payload gives copy 9
        // and information 10, a 4-byte one gives 4 and 5.
        answer.copyBytes = length < bufferLength - 1 ? length : bufferLength - 1;
        answer.information = length + 1 < bufferLength ? length + 1 : bufferLength;
    }
    return answer;
}

bool ModelFromPayload(const uint8_t* payload, size_t length, char (&model)[64])
{
    model[0] = 0;
    if (length < 2)
        return false;
    // The two length bytes are skipped.
    return ExtractField(payload + 2, length - 2, "MDL:", model, sizeof model);
}

} // namespace hcrp
