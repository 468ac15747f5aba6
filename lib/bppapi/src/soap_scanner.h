#pragma once
// Finds a SOAP request's action and JobId in its body, chunk by chunk: "soapaction:" at the
// start of a chunk or after a line end or blank, the action at the first '#' after it, and
// "<jobid>" at any '<' while idle. Letters compare without case; blanks, tabs and line ends
// inside a word are skipped. One state per channel, so bodies of two channels may interleave.

#include <cstddef>
#include <cstdint>

namespace bpp {

enum : uint8_t {
    SCAN_IDLE = 0,
    SCAN_WORD_CUT = 1,      // a word was cut by the end of a chunk
    SCAN_ACTION_HEADER = 2, // "soapaction:" seen
    SCAN_JOB_ID = 3,        // inside "<jobid>"
    SCAN_MALFORMED = 5,     // a job id of no digits, more than ten, or above 4,294,967,295
};

struct SoapScanState {
    uint8_t state = SCAN_IDLE;
    uint8_t wordIndex = 0;
    uint8_t position = 0;
    bool atBodyStart = true; // a word may open the body, as after a line end
    uint16_t digitCount = 0;
    char digits[256] = {};
};

// What a chunk told: an operation found (0 none) and a job id found.
struct SoapScanResult {
    uint16_t operation = 0;
    bool hasJobId = false;
    uint32_t jobId = 0;
};

// Scans one chunk; the state carries over to the next.
void ScanSoap(SoapScanState& scan, const uint8_t* chunk, size_t length, SoapScanResult& result);

// The scan of a new body (a Body of length 0 also resets it).
inline void ResetSoapScan(SoapScanState& scan) { scan = SoapScanState{}; }

} // namespace bpp
