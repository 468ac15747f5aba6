/*
 * Walks the nested data elements of an SDP response and flattens them into a list of steps.
 * ReadSdpAttributeLists opens the outer list and hands each inner one to ReadAttributeList, which
 * picks out class lists and names. ReadElement does the bounds checks for every level, each level
 * being limited to its parent's body. Name steps point into the response buffer, so that buffer
 * must outlive the steps.
 */
#include "sdp_response_reader.h"

#include "btcoreapi/bt_util.h"

#include <cstring>

const uint16_t kSdpKnownClasses[22] = {0x1101, 0x1111, 0x1103, 0x1105, 0x1106, 0x1108, 0x1112, 0x111E,
                                       0x111F, 0x1126, 0x1124, 0x110B, 0x110A, 0x110E, 0x110C, 0x1115,
                                       0x1116, 0x1117, 0x111A, 0x111B, 0x1118, 0x1104};

namespace {

enum : uint8_t { TYPE_NIL = 0, TYPE_UINT = 1, TYPE_UUID = 3, TYPE_TEXT = 4, TYPE_SEQUENCE = 6, TYPE_ALTERNATIVE = 7 };

struct Element {
    uint8_t type;
    const uint8_t* body;
    size_t size;
};

// One data element at `at`; advances past it.
bool ReadElement(const uint8_t* data, size_t end, size_t& at, Element& out)
{
    // The offset never passes the end, so the later "end - at" subtractions cannot wrap around.
    if (at >= end)
        return false;
    const uint8_t descriptor = data[at++];
    // The top five bits are the type and the low three the size index: 0x35 is a sequence (6) with
    // index 5, so one length byte follows.
    out.type = descriptor >> 3;
    const uint8_t sizeIndex = descriptor & 7;
    size_t size;
    if (sizeIndex < 5) {
        // Indexes 0 to 4 stand for 1, 2, 4, 8 and 16 bytes, except that a nil element has no body.
        size = out.type == TYPE_NIL ? 0 : size_t(1) << sizeIndex;
    } else {
        const size_t lengthBytes = size_t(1) << (sizeIndex - 5);
        if (end - at < lengthBytes)
            return false;
        size = 0;
        // Lengths are big-endian: 0x01 0x2C gives 300.
        for (size_t i = 0; i < lengthBytes; ++i)
            size = size << 8 | data[at + i];
        at += lengthBytes;
    }
    if (end - at < size)
        return false;
    out.body = data + at;
    out.size = size;
    at += size;
    return true;
}

bool KnownClass(const uint8_t* uuid, size_t length, uint16_t& serviceClass)
{
    uint8_t wide[16];
    // Both sides are widened to 16 bytes so that short and long forms of a UUID can match. The
    // caller must pass a length of 2, 4 or 16.
    UuidExpand(uuid, length, wide);
    for (uint16_t known : kSdpKnownClasses) {
        const uint8_t shortForm[2] = {uint8_t(known >> 8), uint8_t(known)};
        uint8_t knownWide[16];
        UuidExpand(shortForm, 2, knownWide);
        if (UuidEqual(wide, knownWide)) {
            serviceClass = known;
            return true;
        }
    }
    return false;
}

bool ReadClassList(const Element& list, std::vector<SdpRecordStep>& steps)
{
    if (list.type != TYPE_SEQUENCE && list.type != TYPE_ALTERNATIVE)
        return true; // not a list: nothing to learn from it
    size_t at = 0;
    while (at < list.size) {
        Element uuid;
        if (!ReadElement(list.body, list.size, at, uuid))
            return false;
        uint16_t serviceClass;
        // Unknown classes and elements of other types are skipped without failing the record.
        if (uuid.type == TYPE_UUID && (uuid.size == 2 || uuid.size == 4 || uuid.size == 16) &&
            KnownClass(uuid.body, uuid.size, serviceClass))
            steps.push_back({SdpRecordStep::Class, serviceClass, nullptr, 0, false});
    }
    return true;
}

bool ReadAttributeList(const Element& list, std::vector<SdpRecordStep>& steps)
{
    if (list.type != TYPE_SEQUENCE)
        return false;
    size_t at = 0;
    while (at < list.size) {
        Element id, value;
        // Ids and values alternate, so an id without a value, or one that is not a 16-bit unsigned
        // integer, makes the list malformed.
        if (!ReadElement(list.body, list.size, at, id) || id.type != TYPE_UINT || id.size != 2 ||
            !ReadElement(list.body, list.size, at, value))
            return false;
        const uint16_t attribute = uint16_t(id.body[0] << 8 | id.body[1]);
        if (attribute == SDP_ATTR_SERVICE_CLASS_ID_LIST) {
            if (!ReadClassList(value, steps))
                return false;
        } else if (attribute == SDP_ATTR_SERVICE_NAME && value.type == TYPE_TEXT) {
            // Longer names are cut: 200 bytes are reported as 128.
            const uint16_t length = uint16_t(value.size < SDP_NAME_MAX ? value.size : SDP_NAME_MAX);
            steps.push_back({SdpRecordStep::Name, 0, value.body, length, false});
        }
    }
    return true;
}

} // namespace

bool ReadSdpAttributeLists(const uint8_t* data, size_t size, std::vector<SdpRecordStep>& steps)
{
    size_t at = 0;
    Element outer;
    if (!ReadElement(data, size, at, outer) || (outer.type != TYPE_SEQUENCE && outer.type != TYPE_ALTERNATIVE))
        return false;
    size_t inner = 0;
    while (inner < outer.size) {
        Element list;
        if (!ReadElement(outer.body, outer.size, inner, list) || !ReadAttributeList(list, steps))
            return false;
        // Pushed after the record's own steps, and also for a record that gave none. The last flag
        // is set once the outer body is used up, so a malformed response never yields it; an empty
        // outer list succeeds with no steps.
        steps.push_back({SdpRecordStep::EndRecord, 0, nullptr, 0, inner == outer.size});
    }
    return true;
}
