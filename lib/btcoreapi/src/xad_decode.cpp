/*
 * Turns a number into a name through tables registered by type name, and falls back to hex text
 * when no entry matches. Decoding searches a fixed registry from the front, so a type has to be
 * registered before its values decode. Names come straight from the table, while hex texts sit in
 * a small ring of shared buffers and are overwritten by later results.
 */
#include "btcoreapi/xad_decode.h"

#include "bt_vocabulary.h"

#include <cstdio>
#include <cstring>

namespace {

struct Registration {
    const char* typeName;
    const XadEntry* table;
    uint16_t count;
};

Registration registry[XAD_MAX_TYPES];

char results[XAD_RESULT_BUFFERS][XAD_RESULT_CHARS];
unsigned nextResult;

char* NextResult()
{
    char* buffer = results[nextResult];
    nextResult = (nextResult + 1) % XAD_RESULT_BUFFERS;
    return buffer;
}

int HexWidth(uint32_t value, int smallWidth)
{
    if (value >= 0x10000)
        return 8;
    if (value > 0xFF)
        return 4;
    return smallWidth;
}

const char* Format(const char* prefix, uint32_t value, int width)
{
    char* buffer = NextResult();
    std::snprintf(buffer, XAD_RESULT_CHARS, "%s0x%0*X", prefix, width, unsigned(value));
    return buffer;
}

bool SameName(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

} // namespace

void XAD_RegisterType(const XadEntry* table, uint16_t count, const char* typeName)
{
    // Slots fill from the front, and a repeated name replaces its own slot. A new name is dropped
    // when every slot is taken.
    for (auto& slot : registry) {
        if (!slot.typeName || SameName(slot.typeName, typeName)) {
            slot = {typeName, table, count};
            return;
        }
    }
}

const char* XAD_Decode(uint32_t value, const char* typeName)
{
    const Registration* found = nullptr;
    for (const auto& slot : registry) {
        if (slot.typeName && SameName(slot.typeName, typeName)) {
            found = &slot;
            break;
        }
    }
    if (!found)
        return Format("Unknown type: ", value, HexWidth(value, 2));
    for (uint16_t i = 0; i < found->count; ++i) {
        const XadEntry& entry = found->table[i];
        // A mask clears its bits for the entries after it, so table order matters: mask 0xF0 turns
        // 0x25 into 0x05.
        if (entry.name == XAD_MASK) {
            value &= ~entry.value;
        } else if (entry.name == XAD_END) {
            // An end value of 16 gives four digits, so 0x2A reads 0x002A.
            return Format("", value, HexWidth(value, (entry.value & 0xFF) / 4));
        } else if (entry.value == value) {
            return entry.name;
        }
    }
    return Format("Unknown: ", value, HexWidth(value, 2));
}

void XAD_RegisterStackTypes()
{
    // Static because the registry keeps the tables' addresses, not copies.
    static XadEntry errorCodes[44], statuses[24], eventTypes[51];
    static bool built = false;
    if (!built) {
        for (size_t i = 0; i < 44; ++i)
            errorCodes[i] = {kBtErrorCodeTable[i].value, kBtErrorCodeTable[i].libraryName};
        for (size_t i = 0; i < 24; ++i)
            statuses[i] = {kBtStatusTable[i].value, kBtStatusTable[i].libraryName};
        for (size_t i = 0; i < 51; ++i)
            eventTypes[i] = {kBtEventTypeTable[i].value, kBtEventTypeTable[i].libraryName};
        built = true;
    }
    XAD_RegisterType(errorCodes, 44, "BtErrorCode");
    XAD_RegisterType(statuses, 24, "BtStatus");
    XAD_RegisterType(eventTypes, 51, "BtEventType");
}
