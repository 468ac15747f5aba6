/*
 * Checks how XAD_Decode turns a number and a type name into text. A type's table must be
 * registered before its name decodes to entries; a name with no table still yields text holding
 * the value in hex.
 */
#include "btcoreapi/xad_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XadDecode, StackTypes)
{
    XAD_RegisterStackTypes();
    // Unknown values print in two, four or eight hex digits, the fewest that fit: 34 gives 0x22,
    // 300 gives 0x012C.
    const struct {
        uint32_t value;
        const char* type;
        const char* want;
    } kCases[] = {
        {0, "BtStatus", "Success"},
        {10, "BtStatus", "SDU Overrun"},
        {34, "BtStatus", "Unknown: 0x22"},
        {300, "BtStatus", "Unknown: 0x012C"},
        {0x12345, "BtStatus", "Unknown: 0x00012345"},
        {70, "BtEventType", "QUERY_RSP"},
        {17, "BtEventType", "Unknown: 0x11"},
        {242, "BtErrorCode", "REQUEST_CANCELLED"},
        {5, "NoSuchType", "Unknown type: 0x05"},
        {0x100, "NoSuchType", "Unknown type: 0x0100"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.want);
        EXPECT_STREQ(XAD_Decode(c.value, c.type), c.want);
    }
    // by pointer first, then by content
    std::string copy = "BtStatus";
    // The string's buffer has another address than the literal, so a match by pointer alone would
    // miss it.
    EXPECT_STREQ(XAD_Decode(18, copy.c_str()), "Invalid Parameter");
}

TEST(XadDecode, MaskAndEndEntries)
{
    static const XadEntry kFlags[] = {
        {0xF000, XAD_MASK},
        {1, "ONE"},
        {2, "TWO"},
        {16, XAD_END},
    };
    XAD_RegisterType(kFlags, 4, "TestFlags");
    // The mask's bits are dropped before the lookup: 0x3001 becomes 1.
    EXPECT_STREQ(XAD_Decode(0x3001, "TestFlags"), "ONE");
    EXPECT_STREQ(XAD_Decode(0x0005, "TestFlags"), "0x0005");
    EXPECT_STREQ(XAD_Decode(0x0105, "TestFlags"), "0x0105");
    // re-registering a name replaces its table
    static const XadEntry kOther[] = {{7, "SEVEN"}};
    XAD_RegisterType(kOther, 1, "TestFlags");
    EXPECT_STREQ(XAD_Decode(7, "TestFlags"), "SEVEN");
}

TEST(XadDecode, TenResultsStayValid)
{
    const char* results[10];
    for (uint32_t i = 0; i < 10; ++i)
        results[i] = XAD_Decode(0x40 + i, "NoSuchType");
    // Compared only after the tenth call: with one shared buffer every result would read 0x49.
    for (uint32_t i = 0; i < 10; ++i) {
        char want[30];
        snprintf(want, sizeof want, "Unknown type: 0x%02X", 0x40 + i);
        EXPECT_STREQ(results[i], want);
    }
}

} // namespace
