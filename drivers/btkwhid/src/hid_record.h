#pragma once
// The device's SDP HID record as the stack keeps it (472 bytes), and its descriptor list:
// SDP data elements in which each report descriptor is an unsigned 8-bit 0x22 followed by a
// text string holding the descriptor's bytes. The record comes from the device: every
// length in it is bounded by the record.

#include <cstddef>
#include <cstdint>

namespace hidbt {

constexpr size_t kHidRecordBytes = 472;
constexpr size_t kRecordFlags = 0;
constexpr size_t kRecordParserVersion = 4;
constexpr size_t kRecordCountry = 7;
constexpr size_t kRecordByte8 = 8;
constexpr size_t kRecordListLength = 20;
constexpr size_t kRecordList = 22;
constexpr uint8_t kFlagList = 0x40;
constexpr uint8_t kFlagParserVersion = 0x02;
constexpr uint8_t kFlagCountry = 0x08;
constexpr uint8_t kFlagUnplugged = 0x10;

// The descriptor list of a record, cut at the end of the record.
struct DescriptorList {
    const uint8_t* bytes;
    size_t length;
};
DescriptorList ListOf(const uint8_t* record);

struct DescriptorCount {
    uint8_t count;
    uint16_t total;
};
// Counts the report descriptors that lie whole inside the list.
DescriptorCount CountDescriptors(DescriptorList list);

// Copies each report descriptor as {0x22, 16-bit little-endian length, bytes} into `out`,
// stopping at `size`. 0 when a descriptor would run past the end of the list.
size_t CopyDescriptorsWithHeaders(DescriptorList list, uint8_t* out, size_t size);

// The HID descriptor block: the 6-byte HID descriptor header, then the entries. Returns
// its length (6 + 3 x count + total) or 0 when the record has no usable descriptor.
size_t BlockSize(const uint8_t* record);
size_t BuildDescriptorBlock(const uint8_t* record, uint8_t* block, size_t size);

} // namespace hidbt
