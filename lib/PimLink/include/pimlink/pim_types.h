#pragma once
// The values and records that cross PimLink's boundary. PortableItem and PortableItemNode
// are shared only with modules built by the same compiler, so they keep the native layout;
// the 32-bit build holds the 524 and 528 bytes the callers were written against.

#include <cstddef>
#include <cstdint>
#include <vector>

enum _clientType : int32_t {
    CLIENT_OUTLOOK = 0,
    CLIENT_OUTLOOK_EXPRESS = 1,
    CLIENT_WINDOWS_MAIL = 2,
    CLIENT_NONE = 3, // only as a favourite-client value
    // only as a favourite-client value: the choice could not be read (its file is there and
    // cannot be read); no store can be opened for it, and it is no choice of none
    CLIENT_UNKNOWN = -1,
};

// Every operation names exactly one bit.
enum ItemType : uint32_t {
    ITEM_CONTACTS = 1,
    ITEM_INBOX = 2,
    ITEM_OUTBOX = 4,
    ITEM_SENT = 8,
    ITEM_NOTES = 16,
    ITEM_CALENDAR = 32,
};

enum ChangeType : int32_t {
    CHANGE_MODIFIED = 0,
    CHANGE_ADDED = 1,
    CHANGE_DELETED = 2,
};

// GetModifiedItem's flag: the changes after the anchor (0: before it). PIM_LIST_UNDELIVERED
// lists after the anchor too and leaves out what the peer received even without an anchor (a
// client's first pass that ended early lists the rest of the store, not what the phone holds).
enum : int { PIM_LIST_LATER = 1, PIM_LIST_UNDELIVERED = 2 };

enum { PIM_LUID_BYTES = 512 };

struct PortableItem {
    int32_t changeType;
    char* data;          // vObject text, NUL-terminated, or NULL
    uint32_t dataLength; // bytes of data including the NUL
    char luid[PIM_LUID_BYTES];
};

struct PortableItemNode {
    PortableItem item;
    PortableItemNode* next;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PortableItem) == 524, "PortableItem is 524 bytes in the 32-bit build");
static_assert(sizeof(PortableItemNode) == 528, "PortableItemNode is 528 bytes in the 32-bit build");
#elif defined(__x86_64__)
// data at 8, dataLength at 16, luid at 20, 4 bytes of padding; next at 536
static_assert(offsetof(PortableItem, luid) == 20 && sizeof(PortableItem) == 536, "x86_64 PortableItem");
static_assert(offsetof(PortableItemNode, next) == 536 && sizeof(PortableItemNode) == 544, "x86_64 node");
#endif

// The change records of one operation between the export layer and a store, in order.
using PortableItemList = std::vector<PortableItem>;

// HRESULT values of the library's results, without the platform headers.
enum : int32_t {
    PIM_E_FAIL = int32_t(0x80004005),
    PIM_E_NOTIMPL = int32_t(0x80004001),
    PIM_E_ABORT = int32_t(0x80004004),
};
