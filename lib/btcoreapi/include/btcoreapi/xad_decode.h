#pragma once
// The value-name decoder: names the values of registered enumerations in log lines.

#include <cstdint>

// One row of a name table. Two special name addresses: XAD_END ends the table (the low byte
// of its value is a width in bits for the numbers it formats), XAD_MASK clears the row's
// value bits from the value being decoded before the search goes on.
struct XadEntry {
    uint32_t value;
    const char* name;
};

#define XAD_END (reinterpret_cast<const char*>(uintptr_t(1)))
#define XAD_MASK (reinterpret_cast<const char*>(uintptr_t(2)))

enum { XAD_MAX_TYPES = 80, XAD_RESULT_BUFFERS = 10, XAD_RESULT_CHARS = 30 };

// Registers a table under a type name, in the first slot that is empty or already has that
// name; further types beyond XAD_MAX_TYPES are ignored.
void XAD_RegisterType(const XadEntry* table, uint16_t count, const char* typeName);
// The name of a value; "Unknown: 0x.." or "Unknown type: 0x.." when it has none.
const char* XAD_Decode(uint32_t value, const char* typeName);

// Registers the stack vocabularies "BtErrorCode", "BtStatus" and "BtEventType".
void XAD_RegisterStackTypes();
