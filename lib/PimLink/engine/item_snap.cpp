#include "item_snap.h"

#include <algorithm>
#include <cstring>

namespace changefiles {

namespace {

uint64_t DoubleBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double DoubleFromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// the bytes after the NUL are zero, whatever the field held before
void CopyIdBytes(uint8_t* out, const char (&field)[ITEM_ID_BYTES])
{
    std::memset(out, 0, ITEM_ID_BYTES);
    std::memcpy(out, field, strnlen(field, ITEM_ID_BYTES - 1));
}

void ReadIdBytes(char (&field)[ITEM_ID_BYTES], const uint8_t* in)
{
    std::memcpy(field, in, ITEM_ID_BYTES);
    field[ITEM_ID_BYTES - 1] = 0;
}

} // namespace

void SetItemId(char (&field)[ITEM_ID_BYTES], const std::string& id)
{
    std::memset(field, 0, ITEM_ID_BYTES);
    std::memcpy(field, id.data(), std::min<size_t>(strnlen(id.c_str(), id.size()), ITEM_ID_BYTES - 1));
}

std::string ItemIdOf(const char (&field)[ITEM_ID_BYTES])
{
    return std::string(field, strnlen(field, ITEM_ID_BYTES));
}

ItemSnap MakeItemSnap(double lastModified, double created, const std::string& id)
{
    ItemSnap snap;
    snap.lastModified = lastModified;
    snap.created = created;
    SetItemId(snap.itemId, id);
    return snap;
}

std::string ItemSnapIdAt(const uint8_t* record)
{
    const char* id = reinterpret_cast<const char*>(record + 16);
    return std::string(id, strnlen(id, ITEM_ID_BYTES - 1));
}

double ItemSnapModifiedAt(const uint8_t* record) { return DoubleFromBits(bytes::ReadLE64(record)); }
double ItemSnapCreatedAt(const uint8_t* record) { return DoubleFromBits(bytes::ReadLE64(record + 8)); }

std::wstring SnapshotBaseMarkPath(const std::wstring& snapPath) { return snapPath + L".utc"; }

void Encode(const ItemSnap& snap, ItemSnapBytes& out)
{
    bytes::WriteLE64(out.at(0), DoubleBits(snap.lastModified));
    bytes::WriteLE64(out.at(8), DoubleBits(snap.created));
    CopyIdBytes(out.at(16), snap.itemId);
}

ItemSnap DecodeItemSnap(const uint8_t* in)
{
    ItemSnap snap;
    snap.lastModified = DoubleFromBits(bytes::ReadLE64(in));
    snap.created = DoubleFromBits(bytes::ReadLE64(in + 8));
    ReadIdBytes(snap.itemId, in + 16);
    return snap;
}

void Encode(const ItemChangeRecord& record, ChangeRecordBytes& out)
{
    out.setU32(0, uint32_t(record.changeType));
    CopyIdBytes(out.at(4), record.itemId);
}

ItemChangeRecord DecodeChangeRecord(const uint8_t* in)
{
    ItemChangeRecord record;
    record.changeType = int32_t(bytes::ReadLE32(in));
    ReadIdBytes(record.itemId, in + 4);
    return record;
}

std::vector<ItemSnap> DecodeSnapshot(const std::vector<uint8_t>& file)
{
    std::vector<ItemSnap> snaps;
    const size_t count = file.size() / ITEM_SNAP_BYTES;
    snaps.reserve(count);
    for (size_t i = 0; i < count; ++i)
        snaps.push_back(DecodeItemSnap(file.data() + i * ITEM_SNAP_BYTES));
    return snaps;
}

std::vector<ItemChangeRecord> DecodeChangeRecords(const std::vector<uint8_t>& file)
{
    std::vector<ItemChangeRecord> records;
    const size_t count = file.size() / CHANGE_RECORD_BYTES;
    records.reserve(count);
    for (size_t i = 0; i < count; ++i)
        records.push_back(DecodeChangeRecord(file.data() + i * CHANGE_RECORD_BYTES));
    return records;
}

std::vector<uint8_t> EncodeSnapshot(const std::vector<ItemSnap>& snaps)
{
    std::vector<uint8_t> file(snaps.size() * ITEM_SNAP_BYTES);
    ItemSnapBytes record;
    for (size_t i = 0; i < snaps.size(); ++i) {
        Encode(snaps[i], record);
        std::memcpy(file.data() + i * ITEM_SNAP_BYTES, record.raw, ITEM_SNAP_BYTES);
    }
    return file;
}

std::vector<uint8_t> EncodeChangeRecords(const std::vector<ItemChangeRecord>& records)
{
    std::vector<uint8_t> file(records.size() * CHANGE_RECORD_BYTES);
    ChangeRecordBytes record;
    for (size_t i = 0; i < records.size(); ++i) {
        Encode(records[i], record);
        std::memcpy(file.data() + i * CHANGE_RECORD_BYTES, record.raw, CHANGE_RECORD_BYTES);
    }
    return file;
}

std::vector<uint8_t> EncodeTimeStamp(double date)
{
    std::vector<uint8_t> file(TIME_STAMP_BYTES);
    bytes::WriteLE64(file.data(), DoubleBits(date));
    return file;
}

} // namespace changefiles
