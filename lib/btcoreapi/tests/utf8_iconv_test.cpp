// Cross-check of the UTF-8 decoder against glibc's iconv: wherever iconv accepts a sequence
// of one- to three-byte characters, we decode the same code units; where we deliberately
// refuse (U+FFFE and U+FFFF), iconv accepts.
#include "btcoreapi/bt_util.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>

namespace {

// Returns false for malformed or cut-off input and leaves out untouched, so the caller's string
// stays empty.
bool IconvDecode(const std::string& in, std::u16string& out)
{
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    std::string src = in;
    // One input byte yields at most two output bytes, so this always has room and a failure cannot
    // mean a full buffer.
    std::string dst(in.size() * 4 + 4, '\0');
    char* ip = src.data();
    size_t il = src.size();
    char* op = dst.data();
    size_t ol = dst.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1))
        return false;
    out.clear();
    // iconv has moved op past the last byte written. Each pair is low byte first: 0x41 0x00 gives
    // 0x0041.
    for (char* p = dst.data(); p < op; p += 2)
        out += char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
    return true;
}

TEST(Utf8CrossCheck, AgreesWithIconvOnRandomText)
{
    // The fixed seed repeats the same inputs on every run.
    std::mt19937 rng(1234);
    // Bytes at the edges of the UTF-8 ranges, used for about half the picks, since purely random
    // bytes seldom form valid longer sequences.
    const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xA0, 0xED, 0x9F, 0xEF, 0xBF, 0xF0};
    int agreed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string in;
        int n = 1 + rng() % 6;
        for (int i = 0; i < n; ++i) {
            uint8_t b = rng() % 2 ? interesting[rng() % sizeof interesting] : uint8_t(rng());
            // The decoder takes a C string, so a zero byte would end its input earlier than
            // iconv's.
            if (b == 0)
                b = 'z';
            in += char(b);
        }
        std::u16string theirs;
        bool theyAccept = IconvDecode(in, theirs);
        // Surrogates in iconv's output can only come from a four-byte character, which ours must
        // refuse.
        bool fourByte = false;
        for (char16_t c : theirs)
            fourByte |= c >= 0xD800 && c < 0xE000;
        bool nonCharacter = false;
        for (char16_t c : theirs)
            nonCharacter |= c >= 0xFFFE;

        bt_wchar buffer[64];
        uint32_t count = 0;
        BtStatus ours = Utf8ToWcs(in.c_str(), buffer, 64, &count);
        if (!theyAccept || fourByte) {
            EXPECT_EQ(ours, BT_STATUS_INVALID_PARM) << "ours accepted what iconv refused or a 4-byte form";
            continue;
        }
        if (nonCharacter) {
            EXPECT_EQ(ours, BT_STATUS_INVALID_PARM);
            continue;
        }
        ASSERT_EQ(ours, 0);
        // The count leaves out any terminator.
        ASSERT_EQ(count, theirs.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(char16_t(buffer[i]), theirs[i]);
        ++agreed;
    }
    // Guards against a run in which nearly every input was refused and little decoding was
    // compared.
    EXPECT_GT(agreed, 1000);
}

} // namespace
