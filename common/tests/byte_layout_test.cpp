#include "bt_records.h"
#include "byte_layout.h"
#include "cookie_table.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(ByteLayout, ReadsAndWritesBothOrders)
{
    const uint8_t in[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(bytes::ReadBE16(in), 0x1234);
    EXPECT_EQ(bytes::ReadLE16(in), 0x3412);
    EXPECT_EQ(bytes::ReadBE32(in), 0x12345678u);
    EXPECT_EQ(bytes::ReadLE32(in), 0x78563412u);
    uint8_t out[4] = {};
    bytes::WriteBE32(out, 0x12345678u);
    EXPECT_EQ(0, memcmp(out, in, 4));
    bytes::WriteLE32(out, 0x78563412u);
    EXPECT_EQ(0, memcmp(out, in, 4));
    bytes::WriteBE16(out, 0xABCD);
    EXPECT_EQ(out[0], 0xAB);
    bytes::WriteLE16(out, 0xABCD);
    EXPECT_EQ(out[0], 0xCD);
}

TEST(StackRecords, OffsetsOfTheDeviceRecords)
{
    BtCoreRequest request;
    request.clear();
    request.setU32(BtCoreRequest::kOpcode, BtOpcode(BTREQ_ME, 4));
    request.setU16(BtCoreRequest::kStatus, 2);
    EXPECT_EQ(request.raw[0], 0x04);
    EXPECT_EQ(request.raw[2], 0x01); // class 1 in the third byte: 0x10004
    EXPECT_EQ(request.opcode(), 0x10004u);
    EXPECT_EQ(request.status(), 2);
    EXPECT_EQ(sizeof(BtCoreEventRecord), 4116u);
    EXPECT_EQ(BtCoreEventRecord::kAddress + 6 + 2, 4116u);
}

TEST(Cookies, RoundTripAndRelease)
{
    int a = 0, b = 0;
    uint32_t ca = cookies::ToCookie(&a);
    uint32_t cb = cookies::ToCookie(&b);
    EXPECT_NE(ca, 0u);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(cookies::ToCookie(&a), ca);
    EXPECT_EQ(cookies::FromCookie(ca).get(), &a);
    EXPECT_EQ(cookies::ToCookie(nullptr), 0u);
    EXPECT_EQ(cookies::FromCookie(0).get(), nullptr);
    cookies::Release(&b);
    EXPECT_EQ(cookies::FromCookie(cb).get(), nullptr);
    // registered again: an answer carrying the old cookie still finds nothing
    const uint32_t again = cookies::ToCookie(&b);
    EXPECT_NE(again, cb);
    EXPECT_EQ(cookies::FromCookie(cb).get(), nullptr);
    EXPECT_EQ(cookies::FromCookie(again).get(), &b);
    cookies::Release(&b);
    cookies::Release(&a);
}

} // namespace
