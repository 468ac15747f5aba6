#pragma once
// What the client makes of the printer's answer to CR_Get1284ID (payload: the IEEE 1284
// ID with its big-endian length field that counts itself).

#include <cstddef>
#include <cstdint>

namespace hcrp {

struct IdAnswer {
    bool closeChannels; // the length field disagrees with the payload
    bool storeId;       // a usable ID to keep (when none is kept yet)
    bool success;       // a waiting ID request succeeds
    size_t copyBytes;   // bytes of the payload it receives
    size_t information; // its reported length (the copy ends in a zero byte)
};

// result: the HCRP result code (1 success); status: the stack status of the event.
IdAnswer ReadIdAnswer(uint16_t result, uint16_t status, const uint8_t* payload, size_t length, size_t bufferLength);

// The model name ("MDL:") of a payload, cut at 63 characters. False when there is none.
bool ModelFromPayload(const uint8_t* payload, size_t length, char (&model)[64]);

} // namespace hcrp
