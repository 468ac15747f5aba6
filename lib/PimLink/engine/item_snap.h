#pragma once
// The records of the change-tracking files and their fixed byte forms. The files are plain
// sequences of these records, little-endian, without header or count.

#include "byte_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum { ITEM_ID_BYTES = 512 };

// One store item as a snapshot lists it. Times are UTC DATE values (local or UTC in snapshots
// of earlier versions, which have no "<snapshot>.utc" file beside them).
struct ItemSnap {
    double lastModified;
    double created;
    char itemId[ITEM_ID_BYTES];
};

// One entry of the journal and of the unhandled file.
struct ItemChangeRecord {
    int32_t changeType;
    char itemId[ITEM_ID_BYTES];
};

namespace changefiles {

enum : size_t {
    ITEM_SNAP_BYTES = 528,     // lastModified 0, created 8, itemId 16
    CHANGE_RECORD_BYTES = 516, // changeType 0, itemId 4
    TIME_STAMP_BYTES = 8,
};

using ItemSnapBytes = bytes::Record<ITEM_SNAP_BYTES>;
using ChangeRecordBytes = bytes::Record<CHANGE_RECORD_BYTES>;

// An identifier is at most 511 bytes of text; longer text is cut.
void SetItemId(char (&field)[ITEM_ID_BYTES], const std::string& id);
std::string ItemIdOf(const char (&field)[ITEM_ID_BYTES]);

ItemSnap MakeItemSnap(double lastModified, double created, const std::string& id);

// Two fields of an ItemSnap record in its file form, without decoding the rest.
std::string ItemSnapIdAt(const uint8_t* record);
double ItemSnapModifiedAt(const uint8_t* record);
double ItemSnapCreatedAt(const uint8_t* record);

void Encode(const ItemSnap& snap, ItemSnapBytes& out);
ItemSnap DecodeItemSnap(const uint8_t* in);
void Encode(const ItemChangeRecord& record, ChangeRecordBytes& out);
ItemChangeRecord DecodeChangeRecord(const uint8_t* in);

// Whole records of a file's bytes, in file order; a trailing partial record is ignored.
std::vector<ItemSnap> DecodeSnapshot(const std::vector<uint8_t>& file);
std::vector<ItemChangeRecord> DecodeChangeRecords(const std::vector<uint8_t>& file);

// The file beside a snapshot that says its stamps are UTC: the snapshot's path with ".utc"
// appended. Earlier versions wrote local stamps and no such file.
std::wstring SnapshotBaseMarkPath(const std::wstring& snapPath);

std::vector<uint8_t> EncodeSnapshot(const std::vector<ItemSnap>& snaps);
std::vector<uint8_t> EncodeChangeRecords(const std::vector<ItemChangeRecord>& records);
std::vector<uint8_t> EncodeTimeStamp(double date);

} // namespace changefiles
