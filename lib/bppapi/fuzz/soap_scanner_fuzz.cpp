// The SOAP scanner on any body, cut into chunks at the positions the input's first bytes give.
#include "soap_scanner.h"

#include <cstddef>
#include <cstdint>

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
        bpp::ScanSoap(scan, data + at, length, result);
        if (length == 0)
            bpp::ResetSoapScan(scan);
        at += length;
    }
    return 0;
}
