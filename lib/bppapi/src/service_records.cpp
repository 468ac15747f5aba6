/*
 * Builds the attribute tables of two SDP records from constant values already encoded as data
 * elements. Each copy function pairs attribute ids with those values through Entry, then Fill
 * resets the caller's table and copies the pairs in. The tables hold pointers to the values, not
 * their bytes, so the values need static storage while the pair arrays can be locals.
 */
#include "service_records.h"

#include <cstddef>

namespace bpp {

namespace {

// A text of the printer-specific attributes: 0x26, the element length, a count of the text's
// bytes with its zero, the text and the zero.
template <size_t N> struct TextValue {
    uint8_t bytes[N + 5];
};
// N includes the literal's zero, and the element length also covers the two count bytes. For
// "image/jpeg,image/gif:89A" N is 25, so the element length is 27, the count 25 and the whole
// value 30 bytes.
template <size_t N> constexpr TextValue<N> MakeText(const char (&text)[N])
{
    TextValue<N> value{};
    value.bytes[0] = 0x26;
    value.bytes[1] = uint8_t((N + 2) >> 8);
    value.bytes[2] = uint8_t(N + 2);
    value.bytes[3] = uint8_t(N >> 8);
    value.bytes[4] = uint8_t(N);
    for (size_t i = 0; i < N; ++i)
        value.bytes[5 + i] = uint8_t(text[i]);
    return value;
}

const uint8_t kPrinterClasses[] = {0x35, 0x06, 0x19, 0x11, 0x23, 0x19, 0x11, 0x18};
const uint8_t kReferencedObjectsClass[] = {0x35, 0x03, 0x19, 0x11, 0x20};
// L2CAP; RFCOMM with the channel byte (0 here); OBEX
const uint8_t kProtocols[] = {0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19,
                              0x00, 0x03, 0x08, 0x00, 0x35, 0x03, 0x19, 0x00, 0x08};
// The kProtocols stack inside one more sequence: the outer length 0x13 is 0x11 plus the inner
// two-byte header, and the channel byte moves from offset 13 to 15.
const uint8_t kStatusProtocols[] = {0x35, 0x13, 0x35, 0x11, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05,
                                    0x19, 0x00, 0x03, 0x08, 0x00, 0x35, 0x03, 0x19, 0x00, 0x08};
const uint8_t kBrowseGroups[] = {0x35, 0x03, 0x19, 0x10, 0x02};
const uint8_t kProfiles[] = {0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x22, 0x09, 0x01, 0x00};
// The length 0x0F is the 14 characters plus the zero; it must change with the text.
const uint8_t kServiceName[] = {0x25, 0x0F, 'B', 'a', 's', 'i', 'c', ' ', 'P', 'r', 'i', 'n', 't', 'i', 'n', 'g', 0};
constexpr auto kFormats = MakeText("application/vnd.pwg-xhtml-print+xml:1.0,text/plain");
const uint8_t kRepertoires[] = {0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0xFF};
constexpr auto kImageFormats = MakeText("image/jpeg,image/gif:89A");
const uint8_t kFalse[] = {0x28, 0x00};
// Repeats the text of kDeviceId, so a change to one must be made in both.
constexpr auto kDeviceIdValue = MakeText("MFG:Veltora;MDL:Lumeway PC Printer;DES:Lumeway PC Printer;SN:12345");
constexpr auto kMediaTypes = MakeText("stationery,cardstock,envelope");
const uint8_t kMaxWidth[] = {0x09, 0x00, 0xD2};
const uint8_t kMaxLength[] = {0x09, 0x01, 0x29};

// Taking the array by reference lets N supply the length, header bytes included; a plain pointer
// would lose it.
template <size_t N> GoepSdpAttribute Entry(uint16_t id, const uint8_t (&value)[N])
{
    return GoepSdpAttribute{id, uint16_t(N), value, 0};
}

void Fill(GoepSdpAttributeTable& table, const GoepSdpAttribute* entries, uint32_t count)
{
    // Clears what an earlier use left in the entries past count.
    table = GoepSdpAttributeTable{};
    table.count = count;
    table.mask = SDP_ATTRIBUTE_MASK;
    for (uint32_t i = 0; i < count; ++i)
        table.entries[i] = entries[i];
}

} // namespace

const char kDeviceId[] = "MFG:Veltora;MDL:Lumeway PC Printer;DES:Lumeway PC Printer;SN:12345";

void CopyPrinterRecord(GoepSdpAttributeTable& table)
{
    // The constant sizes the array and is the published count: a surplus entry fails to compile,
    // but a missing one would publish a zeroed attribute.
    const GoepSdpAttribute entries[PRINTER_RECORD_ATTRIBUTES] = {
        Entry(0x0001, kPrinterClasses),
        Entry(0x0004, kProtocols),
        Entry(0x0005, kBrowseGroups),
        Entry(0x0009, kProfiles),
        Entry(0x000D, kStatusProtocols),
        Entry(0x0100, kServiceName),
        Entry(0x0350, kFormats.bytes),
        Entry(0x0352, kRepertoires),
        Entry(0x0354, kImageFormats.bytes),
        Entry(0x0356, kFalse),
        Entry(0x0358, kDeviceIdValue.bytes),
        Entry(0x035E, kFalse),
        Entry(0x0360, kMediaTypes.bytes),
        Entry(0x0362, kMaxWidth),
        Entry(0x0364, kMaxLength),
    };
    Fill(table, entries, PRINTER_RECORD_ATTRIBUTES);
}

void CopySenderRecord(GoepSdpAttributeTable& table)
{
    const GoepSdpAttribute entries[SENDER_RECORD_ATTRIBUTES] = {
        Entry(0x0001, kReferencedObjectsClass),
        Entry(0x0004, kProtocols),
        Entry(0x0005, kBrowseGroups),
        Entry(0x0009, kProfiles),
        Entry(0x0100, kServiceName),
    };
    Fill(table, entries, SENDER_RECORD_ATTRIBUTES);
}

} // namespace bpp
