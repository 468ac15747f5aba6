#include "profiles/status_records.h"

#include "bt_pmgr_layout.h"

#include <cstring>

namespace qxprofiles {

namespace {

constexpr size_t kList = BtServiceStatus::kConnectionList;
constexpr size_t kEntry = BtServiceStatus::kConnectionSize;
constexpr size_t kPanCount = BtServiceStatus::kPanCount;
constexpr size_t kPanTable = BtServiceStatus::kPanTable;
constexpr size_t kPanEntry = BtServiceStatus::kPanEntrySize;

// Whether entry `index` of `entrySize` bytes from `first` lies wholly inside `size` bytes.
bool Inside(size_t first, size_t entrySize, size_t index, size_t size)
{
    if (first > size)
        return false;
    const size_t room = (size - first) / entrySize;
    return index < room;
}

StatusConnection ReadConnection(const uint8_t* entry)
{
    StatusConnection c;
    std::memcpy(c.address.addr, entry + BtServiceStatus::kConnectionAddress, 6);
    c.serviceClass = uint16_t(entry[BtServiceStatus::kConnectionClass] | entry[BtServiceStatus::kConnectionClass + 1] << 8);
    return c;
}

} // namespace

unsigned StatusConnectionCount(const uint8_t* record, size_t size)
{
    return record && size > BtServiceStatus::kConnections ? record[BtServiceStatus::kConnections] : 0;
}

std::vector<StatusConnection> StatusConnections(const uint8_t* record, size_t size)
{
    std::vector<StatusConnection> out;
    const unsigned count = StatusConnectionCount(record, size);
    for (unsigned i = 0; i < count && Inside(kList, kEntry, i, size); ++i)
        out.push_back(ReadConnection(record + kList + kEntry * i));
    return out;
}

bool StatusConnectionAt(const uint8_t* record, size_t size, unsigned n, StatusConnection& out)
{
    if (!record || n == 0 || !Inside(kList, kEntry, n - 1, size))
        return false;
    out = ReadConnection(record + kList + kEntry * (n - 1));
    return true;
}

int FindConnectionIndex(const uint8_t* record, size_t size, const _BD_ADDR& address)
{
    const std::vector<StatusConnection> connections = StatusConnections(record, size);
    for (size_t i = 0; i < connections.size(); ++i)
        if (std::memcmp(connections[i].address.addr, address.addr, 6) == 0)
            return int(i);
    return -1;
}

std::vector<PanPeer> PanTable(const uint8_t* record, size_t size)
{
    std::vector<PanPeer> out;
    if (!record || size <= kPanCount)
        return out;
    const unsigned count = record[kPanCount];
    for (unsigned i = 0; i < count && Inside(kPanTable, kPanEntry, i, size); ++i) {
        const uint8_t* entry = record + kPanTable + kPanEntry * i;
        PanPeer peer;
        std::memcpy(peer.address.addr, entry + BtServiceStatus::kPanAddress, 6);
        std::memcpy(peer.ipv4, entry + BtServiceStatus::kPanIpv4, 4);
        std::memcpy(peer.ipv6, entry + BtServiceStatus::kPanIpv6, 16);
        out.push_back(peer);
    }
    return out;
}

void Ipv6Groups(const uint8_t bytes[16], unsigned groups[8])
{
    for (int i = 0; i < 8; ++i)
        groups[i] = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
}

} // namespace qxprofiles
