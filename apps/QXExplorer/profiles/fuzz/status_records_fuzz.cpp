// Reads arbitrary bytes as a profile-manager status record of that exact size (a copy in a
// buffer of its own, so a read past it shows): the connection list, connection n, the
// connection of an address and the PAN table, whatever the count bytes say.
#include "profiles/status_records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> record(size ? new uint8_t[size] : nullptr);
    if (size)
        std::memcpy(record.get(), data, size);
    size_t sink = 0;
    const auto connections = qxprofiles::StatusConnections(record.get(), size);
    sink += connections.size() + qxprofiles::StatusConnectionCount(record.get(), size);
    for (unsigned n = 0; n <= 260; n += 13) {
        qxprofiles::StatusConnection c;
        if (qxprofiles::StatusConnectionAt(record.get(), size, n, c))
            sink += c.serviceClass;
    }
    _BD_ADDR address{};
    if (size >= 6)
        std::memcpy(address.addr, data, 6);
    sink += size_t(qxprofiles::FindConnectionIndex(record.get(), size, address) + 1);
    for (const qxprofiles::PanPeer& peer : qxprofiles::PanTable(record.get(), size)) {
        unsigned groups[8];
        qxprofiles::Ipv6Groups(peer.ipv6, groups);
        sink += peer.ipv4[0] + groups[7];
    }
    volatile size_t keep = sink;
    (void)keep;
    return 0;
}
