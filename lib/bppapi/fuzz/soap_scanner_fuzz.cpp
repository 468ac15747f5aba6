// The SOAP scanner on any body, cut into chunks at the positions the input's first bytes give,
// then the same body a byte at a time (a word cut at every one of its edges). Each chunk is a
// copy of its own, so a read past a chunk's end is a read past its allocation.
#include "soap_scanner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Scan(bpp::SoapScanState& scan, const uint8_t* data, size_t length, bpp::SoapScanResult& result)
{
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[length ? length : 1]);
    if (length)
        std::memcpy(chunk.get(), data, length);
    bpp::ScanSoap(scan, chunk.get(), length, result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t chunks = 1 + data[0] % 8;
    data += 1;
    size -= 1;
    bpp::SoapScanState scan;
    bpp::SoapScanResult result;
    size_t at = 0;
    for (size_t i = 0; i < chunks && at < size; ++i) {
        size_t length = i + 1 == chunks ? size - at : (data[at] % 64);
        if (length > size - at)
            length = size - at;
        Scan(scan, data + at, length, result);
        if (length == 0)
            bpp::ResetSoapScan(scan);
        at += length;
    }
    bpp::SoapScanState bytes;
    bpp::SoapScanResult byteResult;
    for (size_t i = 0; i < size; ++i)
        Scan(bytes, data + i, 1, byteResult);
    return 0;
}
