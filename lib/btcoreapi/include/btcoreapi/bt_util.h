#pragma once
// Address text, UTF-8 and UTF-16 conversion, 128-bit UUIDs, byte comparison and the
// intrusive list of the library's registries. The C functions are exports of BtCoreApi.

#include "bt_types.h"

#include <cstddef>
#include <cstdint>

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

enum { BDADDR_TEXT_CHARS = 18 };

extern "C" {

BTCOREAPI_EXPORT extern const _BD_ADDR INVALID_BDADDR;

// "XX:XX:XX:XX:XX:XX", byte 5 first; the buffer holds at least 18 characters.
BTCOREAPI_EXPORT bt_wchar* bdaddr_ntow(const _BD_ADDR* address, bt_wchar* buffer);
// Reads hexadecimal groups into bytes 5 down to 0; returns the address.
BTCOREAPI_EXPORT _BD_ADDR* bdaddr_wton(_BD_ADDR* address, const bt_wchar* text);

// UTF-8 to UTF-16 with an explicit buffer size in characters; a null buffer only counts.
BTCOREAPI_EXPORT BtStatus Utf8ToWcs(const char* text, bt_wchar* buffer, uint32_t size, uint32_t* count);
// UTF-16 to UTF-8 with an explicit buffer size in bytes; a null buffer only counts.
BTCOREAPI_EXPORT BtStatus WcsToUtf8(const bt_wchar* text, char* buffer, uint32_t size, uint32_t* count);

// 1 when the lengths and the bytes are equal, else 0.
BTCOREAPI_EXPORT int OS_MemCmp(const uint8_t* a, uint16_t aLength, const uint8_t* b, uint16_t bLength);

} // extern "C"

// The narrow twin of bdaddr_ntow, for the library's own logs.
char* bdaddr_ntoa(const _BD_ADDR* address, char* buffer);

// A 16-, 32- or 128-bit UUID (its bytes in network order) on the Bluetooth base UUID.
void UuidExpand(const uint8_t* uuid, size_t length, uint8_t out[16]);
bool UuidEqual(const uint8_t a[16], const uint8_t b[16]);

// Intrusive doubly linked list: every kept record starts with these two links; an empty
// head points to itself.
struct ListNode {
    ListNode* next;
    ListNode* prev;
};

void ListInit(ListNode* head);
bool ListIsEmpty(const ListNode* head);
void ListInsertTail(ListNode* head, ListNode* node);
void ListInsertHead(ListNode* head, ListNode* node);
ListNode* ListRemoveFirst(ListNode* head);
void ListUnlink(ListNode* node);
bool ListContains(const ListNode* head, const ListNode* node);
void ListMoveAll(ListNode* from, ListNode* emptyTo);
