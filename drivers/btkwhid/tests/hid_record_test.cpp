#include "hid_fixture.h"

#include "byte_layout.h"

namespace hid_test {
namespace {

TEST(HidRecord, DescriptorListWithHeaders)
{
    const Bytes a(3, 0xA), b(300, 0xB);
    const Bytes record = Record({a, b});
    const auto count = hidbt::CountDescriptors(hidbt::ListOf(record.data()));
    EXPECT_EQ(count.count, 2);
    EXPECT_EQ(count.total, 303);
    Bytes out(400);
    ASSERT_EQ(hidbt::CopyDescriptorsWithHeaders(hidbt::ListOf(record.data()), out.data(), out.size()), 309u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0x22, 3, 0, 0xA, 0xA, 0xA}));
    EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 9), (Bytes{0x22, 0x2C, 0x01}));
    // the copy stops at the caller's size
    EXPECT_EQ(hidbt::CopyDescriptorsWithHeaders(hidbt::ListOf(record.data()), out.data(), 100), 6u);
}

// Lengths in the record come from the device: they are bounded by the record and the list.
TEST(HidRecord, LengthsFromTheDeviceAreBounded)
{
    const struct {
        const char* name;
        void (*damage)(Bytes&);
        size_t wantCount;
        bool wantBlock;
    } kCases[] = {
        {"list length past the record", [](Bytes& r) { bytes::WriteLE16(&r[20], 0xFFFF); }, 1, true},
        {"element length past the list",
         [](Bytes& r) {
             const uint16_t listLength = bytes::ReadLE16(&r[20]);
             r[22 + listLength - 10 - 1] = 200; // the 8-bit length of the only descriptor
         },
         0, false},
        {"16-bit element length past the list",
         [](Bytes& r) {
             bytes::WriteLE16(&r[20], 12);
             const Bytes tail{0x36, 0x00, 0x07, 0x08, 0x22, 0x26, 0x01, 0x00, 1, 2};
             std::copy(tail.begin(), tail.end(), r.begin() + 22);
         },
         0, false},
        {"list cut inside a header", [](Bytes& r) { bytes::WriteLE16(&r[20], 7); }, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes record = Record({Bytes(10, 1)});
        c.damage(record);
        EXPECT_EQ(hidbt::CountDescriptors(hidbt::ListOf(record.data())).count, c.wantCount);
        Bytes block(600);
        EXPECT_EQ(hidbt::BuildDescriptorBlock(record.data(), block.data(), block.size()) > 0, c.wantBlock);
    }
}

} // namespace
} // namespace hid_test
