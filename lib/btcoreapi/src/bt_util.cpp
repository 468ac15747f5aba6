#include "btcoreapi/bt_util.h"

#include <cstring>

#include "hex_text.h"

extern "C" const _BD_ADDR INVALID_BDADDR = {{0, 0, 0, 0, 0, 0}};

namespace {

const char kHex[] = "0123456789ABCDEF";

template <typename Char>
Char* AddressText(const _BD_ADDR* address, Char* buffer)
{
    Char* out = buffer;
    for (int i = 5; i >= 0; --i) {
        *out++ = Char(kHex[address->addr[i] >> 4]);
        *out++ = Char(kHex[address->addr[i] & 0xF]);
        if (i)
            *out++ = Char(':');
    }
    *out = 0;
    return buffer;
}

bool Continuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }

// One character of text, or -1 for an invalid sequence; advances past it.
int32_t DecodeOne(const uint8_t*& p)
{
    const uint8_t lead = *p;
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!Continuation(p[1]))
            return -1;
        int32_t c = (lead & 0x1F) << 6 | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!Continuation(p[1]) || (lead == 0xE0 && p[1] < 0xA0) || !Continuation(p[2]))
            return -1;
        int32_t c = (lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (c >= 0xFFFE || (c >= 0xD800 && c < 0xE000))
            return -1;
        p += 3;
        return c;
    }
    // lone continuation bytes, the overlong leads 0xC0 and 0xC1, and everything from 0xF0
    return -1;
}

} // namespace

extern "C" bt_wchar* bdaddr_ntow(const _BD_ADDR* address, bt_wchar* buffer) { return AddressText(address, buffer); }

char* bdaddr_ntoa(const _BD_ADDR* address, char* buffer) { return AddressText(address, buffer); }

extern "C" _BD_ADDR* bdaddr_wton(_BD_ADDR* address, const bt_wchar* text)
{
    int index = 5;
    uint8_t value = 0;
    for (; text && *text; ++text) {
        int digit = hex::DigitValue(*text);
        if (digit >= 0) {
            value = uint8_t(value << 4 | digit);
            continue;
        }
        if (index >= 0)
            address->addr[index--] = value;
        value = 0;
    }
    if (index >= 0)
        address->addr[index] = value;
    return address;
}

extern "C" BtStatus Utf8ToWcs(const char* text, bt_wchar* buffer, uint32_t size, uint32_t* count)
{
    uint32_t decoded = 0;
    BtStatus status = BT_STATUS_SUCCESS;
    if (buffer && size == 0) {
        if (count)
            *count = 0;
        return BT_STATUS_INVALID_PARM;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    while (*p && (!buffer || decoded < size - 1)) {
        int32_t c = DecodeOne(p);
        if (c < 0) {
            status = BT_STATUS_INVALID_PARM;
            break;
        }
        if (buffer)
            buffer[decoded] = bt_wchar(c);
        ++decoded;
    }
    if (buffer)
        buffer[decoded] = 0;
    if (count)
        *count = decoded;
    return status;
}

extern "C" BtStatus WcsToUtf8(const bt_wchar* text, char* buffer, uint32_t size, uint32_t* count)
{
    uint32_t written = 0;
    BtStatus status = BT_STATUS_SUCCESS;
    if (buffer && size == 0) {
        if (count)
            *count = 0;
        return BT_STATUS_INVALID_PARM;
    }
    for (const bt_wchar* p = text; p && *p && (!buffer || written < size - 1); ++p) {
        const uint32_t c = uint16_t(*p);
        uint8_t out[3];
        uint32_t n;
        if (c < 0x80) {
            out[0] = uint8_t(c);
            n = 1;
        } else if (c < 0x800) {
            out[0] = uint8_t(0xC0 | c >> 6);
            out[1] = uint8_t(0x80 | (c & 0x3F));
            n = 2;
        } else {
            out[0] = uint8_t(0xE0 | c >> 12);
            out[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
            out[2] = uint8_t(0x80 | (c & 0x3F));
            n = 3;
        }
        if (buffer) {
            if (n > size - 1 - written) {
                status = BT_STATUS_NO_RESOURCES;
                break;
            }
            std::memcpy(buffer + written, out, n);
        }
        written += n;
    }
    if (buffer)
        buffer[written] = 0;
    if (count)
        *count = written;
    return status;
}

extern "C" int OS_MemCmp(const uint8_t* a, uint16_t aLength, const uint8_t* b, uint16_t bLength)
{
    if (aLength != bLength)
        return 0;
    return aLength == 0 || std::memcmp(a, b, aLength) == 0 ? 1 : 0;
}

void UuidExpand(const uint8_t* uuid, size_t length, uint8_t out[16])
{
    static const uint8_t kBase[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    if (length == 16) {
        std::memcpy(out, uuid, 16);
        return;
    }
    std::memcpy(out, kBase, 16);
    if (length == 2)
        std::memcpy(out + 2, uuid, 2);
    else if (length == 4)
        std::memcpy(out, uuid, 4);
}

bool UuidEqual(const uint8_t a[16], const uint8_t b[16]) { return std::memcmp(a, b, 16) == 0; }

void ListInit(ListNode* head) { head->next = head->prev = head; }

bool ListIsEmpty(const ListNode* head) { return head->next == head; }

void ListInsertTail(ListNode* head, ListNode* node)
{
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
}

void ListInsertHead(ListNode* head, ListNode* node)
{
    node->prev = head;
    node->next = head->next;
    head->next->prev = node;
    head->next = node;
}

ListNode* ListRemoveFirst(ListNode* head)
{
    if (ListIsEmpty(head))
        return nullptr;
    ListNode* first = head->next;
    ListUnlink(first);
    return first;
}

void ListUnlink(ListNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

bool ListContains(const ListNode* head, const ListNode* node)
{
    for (const ListNode* p = head->next; p != head; p = p->next)
        if (p == node)
            return true;
    return false;
}

void ListMoveAll(ListNode* from, ListNode* emptyTo)
{
    if (ListIsEmpty(from)) {
        ListInit(emptyTo);
        return;
    }
    emptyTo->next = from->next;
    emptyTo->prev = from->prev;
    emptyTo->next->prev = emptyTo;
    emptyTo->prev->next = emptyTo;
    ListInit(from);
}
