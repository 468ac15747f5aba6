#include "obex/obex_reader.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // the first byte picks the side and the request a response answers
    obex::PacketReader reader(data[0] & 1 ? obex::PacketReader::Side::Requests : obex::PacketReader::Side::Responses,
                              [](obex::Packet&& p) { (void)p.headers.size(); });
    reader.expectResponseTo(data[0] & 2 ? obex::OP_CONNECT : obex::OP_GET);
    size_t at = 1;
    while (at < size) {
        size_t n = 1 + data[at] % 7;
        n = std::min(n, size - at);
        reader.feed(data + at, n);
        at += n;
    }
    return 0;
}
