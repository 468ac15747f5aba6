#pragma once
// Readers of the profile manager's status records (`BtServiceStatus`, 816 bytes, and the body
// of a status event): the connection list (count byte at 0, 8-byte entries from 2) and the PAN
// table (count byte at 292, 26-byte entries from 293). Both stop at the record's end whatever
// its count says, so a record from the stack or from another process is never read past.

#include "bt_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxprofiles {

struct StatusConnection {
    _BD_ADDR address{};
    uint16_t serviceClass = 0;
};

struct PanPeer {
    _BD_ADDR address{};
    uint8_t ipv4[4] = {};
    uint8_t ipv6[16] = {};
};

// The connections the record's count names, as many as lie wholly inside `size` bytes.
std::vector<StatusConnection> StatusConnections(const uint8_t* record, size_t size);
// The count byte of the connection list (0 for an empty record).
unsigned StatusConnectionCount(const uint8_t* record, size_t size);
// Connection number n counting from 1 (the address at 2 + 8 x (n - 1)); false when it does not
// lie inside the record.
bool StatusConnectionAt(const uint8_t* record, size_t size, unsigned n, StatusConnection& out);
// The index of the first connection with the address, or -1.
int FindConnectionIndex(const uint8_t* record, size_t size, const _BD_ADDR& address);
// The PAN table's entries, as many as lie wholly inside `size` bytes.
std::vector<PanPeer> PanTable(const uint8_t* record, size_t size);

// "IPV6 Address - %04X:..." groups: eight 16-bit groups, each big-endian from the 16 bytes.
void Ipv6Groups(const uint8_t bytes[16], unsigned groups[8]);

} // namespace qxprofiles
