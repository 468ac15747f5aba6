/*
 * Finds the report descriptors inside a stored HID record and repacks them as a HID descriptor
 * block. ListOf limits the list to the record, Walk scans it, and the count and copy functions
 * hand Walk a visitor that adds up lengths or writes entries. A caller sizes its buffer with
 * BlockSize, then fills it with BuildDescriptorBlock from the same record. No state is kept
 * between calls.
 */
#include "hid_record.h"

#include "byte_layout.h"

namespace hidbt {

namespace {

// Walks the list; calls `visit` with each report descriptor. False when one runs past the end.
template <typename Visit>
bool Walk(DescriptorList list, Visit visit)
{
    const uint8_t* p = list.bytes;
    const size_t n = list.length;
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b == 0x35) { // sequence, 8-bit length: step into it
            i += 2;
            continue;
        }
        if (b == 0x36) { // sequence, 16-bit length
            i += 3;
            continue;
        }
        if (b == 0x08 && i + 1 < n && p[i + 1] == 0x22) {
            size_t at = i + 2;
            if (at >= n)
                return false;
            size_t length;
            if (p[at] == 0x25) {
                if (at + 2 > n)
                    return false;
                length = p[at + 1];
                at += 2;
            } else if (p[at] == 0x26) {
                if (at + 3 > n)
                    return false;
                length = bytes::ReadBE16(p + at + 1);
                at += 3;
            } else {
                // A string in another form isn't taken as a descriptor; the scan goes on from the
                // next byte.
                i += 1;
                continue;
            }
            // The offset is at most n here, so the subtraction can't wrap.
            if (length > n - at)
                return false;
            // A visitor that stops early still yields true; false is kept for a descriptor that
            // overruns the list.
            if (!visit(p + at, length))
                return true;
            // Jumping over the contents keeps a 08 22 pair inside a descriptor from being taken
            // for a new one.
            i = at + length;
            continue;
        }
        i += 1;
    }
    return true;
}

} // namespace

DescriptorList ListOf(const uint8_t* record)
{
    size_t length = bytes::ReadLE16(record + kRecordListLength);
    // 472 - 22 leaves room for 450 bytes, whatever length the record claims.
    const size_t room = kHidRecordBytes - kRecordList;
    return {record + kRecordList, length < room ? length : room};
}

DescriptorCount CountDescriptors(DescriptorList list)
{
    DescriptorCount c{0, 0};
    uint32_t total = 0;
    unsigned count = 0;
    bool whole = Walk(list, [&](const uint8_t*, size_t length) {
        if (count == 255)
            return false;
        ++count;
        total += uint32_t(length);
        return true;
    });
    (void)whole; // descriptors before one that runs past the end still count
    c.count = uint8_t(count);
    c.total = uint16_t(total > 0xFFFF ? 0xFFFF : total);
    return c;
}

size_t CopyDescriptorsWithHeaders(DescriptorList list, uint8_t* out, size_t size)
{
    size_t used = 0;
    bool full = false;
    bool whole = Walk(list, [&](const uint8_t* bytes, size_t length) {
        if (used + 3 + length > size) {
            full = true;
            return false;
        }
        out[used] = 0x22;
        bytes::WriteLE16(out + used + 1, uint16_t(length));
        for (size_t i = 0; i < length; ++i)
            out[used + 3 + i] = bytes[i];
        used += 3 + length;
        return true;
    });
    (void)full;
    return whole ? used : 0;
}

size_t BlockSize(const uint8_t* record)
{
    const DescriptorCount c = CountDescriptors(ListOf(record));
    // One 63-byte descriptor needs 6 + 3 + 63 = 72 bytes.
    return c.count ? 6 + 3 * size_t(c.count) + c.total : 0;
}

size_t BuildDescriptorBlock(const uint8_t* record, uint8_t* block, size_t size)
{
    const DescriptorCount c = CountDescriptors(ListOf(record));
    if (c.count == 0 || size < 6)
        return 0;
    const uint8_t flags = record[kRecordFlags];
    block[0] = 9;
    block[1] = 0x21;
    // Without their flags the version falls back to 1.00 and the country code to 0.
    bytes::WriteLE16(block + 2, flags & kFlagParserVersion ? bytes::ReadLE16(record + kRecordParserVersion) : 0x0100);
    block[4] = flags & kFlagCountry ? record[kRecordCountry] : 0;
    block[5] = c.count;
    const size_t entries = CopyDescriptorsWithHeaders(ListOf(record), block + 6, size - 6);
    return entries ? 6 + entries : 0;
}

} // namespace hidbt
