/*
 * Checks the text, conversion, compare, UUID and list helpers of bt_util.h, with no device or
 * stack involved. The conversion tests run tables of cases, and SCOPED_TRACE names the row that
 * failed. Output buffers and counts start with marker values, so a helper that leaves its output
 * unwritten is told apart from one that writes zero. No state is shared between tests, so they can
 * run in any order.
 */
#include "btcoreapi/bt_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wstr = std::basic_string<bt_wchar>;

// Widens byte by byte and decodes nothing, so it suits ASCII text only. The cast through unsigned
// char keeps a byte above 0x7F from being sign-extended where char is signed.
wstr W(const char* text)
{
    wstr out;
    for (; *text; ++text)
        out += bt_wchar(static_cast<unsigned char>(*text));
    return out;
}

TEST(AddressText, ByteFiveFirstAndBack)
{
    // The address is stored lowest byte first: addr[5], here 0x00, is printed first and addr[0],
    // here 0x55, last.
    const _BD_ADDR address = {{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}};
    bt_wchar text[BDADDR_TEXT_CHARS];
    EXPECT_EQ(wstr(bdaddr_ntow(&address, text)), W("00:11:22:33:44:55"));
    char narrow[BDADDR_TEXT_CHARS];
    EXPECT_STREQ(bdaddr_ntoa(&address, narrow), "00:11:22:33:44:55");
    // Hex letters come out in upper case, although the reader below takes both cases.
    const _BD_ADDR upper = {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45}};
    EXPECT_EQ(wstr(bdaddr_ntow(&upper, text)), W("45:67:89:AB:CD:EF"));
}

TEST(AddressText, ReadingTable)
{
    // Groups fill the address from byte 5 downwards, and bytes that no group reaches keep their
    // value from before. "AA:BB" sets bytes 5 and 4 and leaves 1, 2, 3, 4 alone. An empty group
    // counts as zero, so "::" is three groups and clears bytes 5, 4 and 3.
    const struct {
        const char* name;
        const char* text;
        _BD_ADDR before;
        _BD_ADDR want;
    } kCases[] = {
        {"upper case", "00:11:22:33:44:55", {{9, 9, 9, 9, 9, 9}}, {{0x55, 0x44, 0x33, 0x22, 0x11, 0x00}}},
        {"lower case", "ab:cd:ef:01:23:45", {{}}, {{0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB}}},
        {"any separator", "01-02 03.04/05_06", {{}}, {{6, 5, 4, 3, 2, 1}}},
        {"seventh group ignored", "01:02:03:04:05:06:07", {{}}, {{6, 5, 4, 3, 2, 1}}},
        {"short text fills from byte 5", "AA:BB", {{1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 4, 0xBB, 0xAA}}},
        {"empty text clears byte 5 only", "", {{1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 4, 5, 0}}},
        {"empty group", "::", {{1, 2, 3, 4, 5, 6}}, {{1, 2, 3, 0, 0, 0}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        _BD_ADDR address = c.before;
        EXPECT_EQ(bdaddr_wton(&address, W(c.text).c_str()), &address);
        EXPECT_EQ(0, memcmp(address.addr, c.want.addr, 6));
    }
}

// size is the buffer's capacity in characters, including the terminator; count is the number of
// characters written without it.
struct Utf8Case {
    const char* name;
    std::string in;
    uint32_t size;
    BtStatus status;
    std::u16string want;
    uint32_t count;
};

TEST(Utf8ToWcs, Table)
{
    // Text that is merely too long is cut and still returns 0, while a malformed sequence returns
    // 18 and keeps what was converted before it: "a\xC1\xBF" gives "a" with count 1. Surrogates
    // and FFFE are refused although their bytes are well formed in pattern.
    const Utf8Case kCases[] = {
        {"ascii", "abc", 10, 0, u"abc", 3},
        {"cut at size - 1", "abc", 3, 0, u"ab", 2},
        {"two bytes", "\xC3\xA9", 10, 0, u"\u00E9", 1},
        {"three bytes", "\xE2\x82\xAC", 10, 0, u"\u20AC", 1},
        {"overlong lead C0", "\xC0\x80", 10, 18, u"", 0},
        {"overlong lead C1", "a\xC1\xBF", 10, 18, u"a", 1},
        {"four-byte lead refused", "\xF0\x9F\x98\x80", 10, 18, u"", 0},
        {"E0 overlong", "\xE0\x9F\xBF", 10, 18, u"", 0},
        {"E0 lowest valid", "\xE0\xA0\x80", 10, 0, u"\u0800", 1},
        {"bad continuation", "\xC3\x28", 10, 18, u"", 0},
        {"truncated sequence", "x\xE2\x82", 10, 18, u"x", 1},
        {"lone continuation", "\x80", 10, 18, u"", 0},
        {"surrogate refused", "\xED\xA0\x80", 10, 18, u"", 0},
        {"FFFE refused", "\xEF\xBF\xBE", 10, 18, u"", 0},
        {"FFFD accepted", "\xEF\xBF\xBD", 10, 0, u"\uFFFD", 1},
        {"size 0", "abc", 0, 18, u"", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        bt_wchar buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), bt_wchar(0x7777));
        // Each row expects a count other than 99, so the function has to set it on failure too.
        uint32_t count = 99;
        EXPECT_EQ(Utf8ToWcs(c.in.c_str(), buffer, c.size, &count), c.status);
        EXPECT_EQ(count, c.count);
        if (c.size) {
            std::u16string got;
            // The loop stops only at a zero, so it also relies on the terminator being written
            // after an error.
            for (uint32_t i = 0; buffer[i]; ++i)
                got += char16_t(buffer[i]);
            EXPECT_EQ(got, c.want);
        } else {
            EXPECT_EQ(buffer[0], bt_wchar(0x7777)); // nothing written
        }
    }
}

TEST(Utf8ToWcs, NullBufferCountsAndNullTextIsEmpty)
{
    uint32_t count = 0;
    // With a null buffer, size 0 is a request to count, not the error it is with a real buffer.
    // The six bytes hold five characters, as C3 A9 is one.
    EXPECT_EQ(Utf8ToWcs("h\xC3\xA9llo", nullptr, 0, &count), 0);
    EXPECT_EQ(count, 5u);
    // The ones make the terminator visible: null text must still put a zero in buffer[0].
    bt_wchar buffer[4] = {1, 1, 1, 1};
    EXPECT_EQ(Utf8ToWcs(nullptr, buffer, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[0], 0);
}

TEST(WcsToUtf8, Table)
{
    // One byte of size is kept for the terminator. ASCII that does not fit is cut with status 0,
    // but a multi-byte character that does not fit is never split and returns 12: size 3 leaves
    // two bytes, and the euro sign needs three. A lone surrogate is encoded here, though Utf8ToWcs
    // refuses the same three bytes.
    const struct {
        const char* name;
        std::u16string in;
        uint32_t size;
        BtStatus status;
        std::string want;
    } kCases[] = {
        {"ascii", u"abc", 10, 0, "abc"},
        {"cut at size - 1", u"abc", 3, 0, "ab"},
        {"euro needs three bytes, two left", u"\u20AC", 3, 12, ""},
        {"euro fits in four", u"\u20AC", 4, 0, "\xE2\x82\xAC"},
        {"two-byte after ascii without room", u"a\u00E9", 3, 12, "a"},
        {"lone surrogate as three bytes", u"\xD800", 4, 0, "\xED\xA0\x80"},
        {"size 0", u"a", 0, 18, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::basic_string<bt_wchar> in(c.in.begin(), c.in.end());
        char buffer[16];
        memset(buffer, 0x55, sizeof buffer);
        uint32_t count = 99;
        EXPECT_EQ(WcsToUtf8(in.c_str(), buffer, c.size, &count), c.status);
        if (c.size) {
            EXPECT_EQ(std::string(buffer), c.want);
            EXPECT_EQ(count, c.want.size());
        } else {
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(buffer[0], 0x55);
        }
    }
    uint32_t count = 0;
    // One, two and three bytes for the three characters add up to the count of 6.
    std::basic_string<bt_wchar> text = {bt_wchar('a'), bt_wchar(0xE9), bt_wchar(0x20AC)};
    EXPECT_EQ(WcsToUtf8(text.c_str(), nullptr, 0, &count), 0);
    EXPECT_EQ(count, 6u);
}

// The result is 1 for equal and 0 for different, the reverse of testing memcmp for zero. Different
// lengths are never equal, even when the shorter is a prefix, and two empty ranges are equal.
TEST(MemCmp, LengthsAndBytes)
{
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 3}, c[] = {1, 2, 4};
    EXPECT_EQ(OS_MemCmp(a, 3, b, 3), 1);
    EXPECT_EQ(OS_MemCmp(a, 3, c, 3), 0);
    EXPECT_EQ(OS_MemCmp(a, 2, b, 3), 0);
    EXPECT_EQ(OS_MemCmp(a, 0, c, 0), 1);
}

// A two-byte value lands in bytes 2 and 3 of the base UUID and a four-byte one in bytes 0 to 3, in
// the order given, so 11 01 and 00 00 11 01 expand alike. Sixteen bytes pass through unchanged.
TEST(Uuid, ExpandsOntoTheBaseUuid)
{
    const uint8_t serial[2] = {0x11, 0x01};
    const uint8_t want[16] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    uint8_t out[16];
    UuidExpand(serial, 2, out);
    EXPECT_TRUE(UuidEqual(out, want));
    const uint8_t wide[4] = {0x00, 0x00, 0x11, 0x01};
    UuidExpand(wide, 4, out);
    EXPECT_TRUE(UuidEqual(out, want));
    UuidExpand(want, 16, out);
    EXPECT_TRUE(UuidEqual(out, want));
    // Changing one bit of the last byte shows that the comparison reaches all 16 bytes.
    out[15] ^= 1;
    EXPECT_FALSE(UuidEqual(out, want));
}

TEST(List, TailHeadRemoveContainsAndMove)
{
    ListNode head, moved, a, b, c;
    ListInit(&head);
    EXPECT_TRUE(ListIsEmpty(&head));
    EXPECT_EQ(ListRemoveFirst(&head), nullptr);
    ListInsertTail(&head, &a);
    ListInsertTail(&head, &b);
    ListInsertHead(&head, &c); // c a b
    EXPECT_EQ(head.next, &c);
    EXPECT_EQ(head.prev, &b);
    EXPECT_TRUE(ListContains(&head, &a));
    // Unlinking needs only the node, not the head, and clears both its links.
    ListUnlink(&a);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_FALSE(ListContains(&head, &a));
    // moved gets no ListInit call here, so ListMoveAll has to set it up; the order c, b is kept
    // and head is left empty and usable.
    ListMoveAll(&head, &moved);
    EXPECT_TRUE(ListIsEmpty(&head));
    EXPECT_EQ(ListRemoveFirst(&moved), &c);
    EXPECT_EQ(ListRemoveFirst(&moved), &b);
    EXPECT_TRUE(ListIsEmpty(&moved));
}

} // namespace
