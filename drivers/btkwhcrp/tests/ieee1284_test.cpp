/*
 * Checks the pure helper functions of the printer driver without a device: the CRC, the identifier
 * built from an IEEE 1284 ID, the field search, the bounds of an ID answer, and the status mapping
 * in both directions. CRC values come from a separate Python implementation, so the CRC tests need
 * python3 with crcmod at the path used below. The remaining tests are tables or direct calls whose
 * expected values show where output is cut and which input is refused.
 */
#include "control_response.h"
#include "ieee1284_id.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a stored ID: a big-endian length that counts its own two bytes, the text, then zeros up
// to 64 bytes. A 40-byte text gets 00 2A. Text beyond 62 bytes would be cut by the resize.
Bytes Stored(const std::string& text)
{
    Bytes out{uint8_t((text.size() + 2) >> 8), uint8_t(text.size() + 2)};
    out.insert(out.end(), text.begin(), text.end());
    out.resize(64);
    return out;
}

// CRC-16/ARC as the independent crcmod computes it ("crc-16" is its name for ARC).
unsigned CrcFromCrcmod(const std::string& text)
{
    // The text stands between single quotes on the command line, so it must not contain one.
    std::string command = "/usr/bin/python3 -c \"import crcmod.predefined as p, sys; "
                          "print(p.mkCrcFun('crc-16')(sys.argv[1].encode()))\" '" + text + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return 0x10000;
    // 0x10000 does not fit 16 bits, so when Python or crcmod is absent the value can equal no real
    // CRC and the comparison fails instead of passing by chance.
    unsigned value = 0x10000;
    if (std::fscanf(pipe, "%u", &value) != 1)
        value = 0x10000;
    pclose(pipe);
    return value;
}

TEST(Ieee1284, CrcMatchesTheIndependentOne)
{
    // The standard check value for CRC-16/ARC; this line needs no Python.
    EXPECT_EQ(hcrp::Crc16Arc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xBB3D);
    for (const char* text : {"123456789", "ACME Printing SystemsModel 9 X", "a"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(hcrp::Crc16Arc(reinterpret_cast<const uint8_t*>(text), std::strlen(text)), CrcFromCrcmod(text));
    }
}

TEST(Ieee1284, IdentifierFromTheFields)
{
    char identifier[hcrp::kIdentifierBytes];
    char model[128];
    const Bytes id = Stored("MFG:ACME Printing Systems;MDL:Model 9 X;");
    ASSERT_TRUE(hcrp::MakeIdentifier(id.data(), id.size(), identifier, model));
    char want[32];
    // The maker is cut to 20 characters and its spaces become underscores, but the CRC is taken
    // over the full maker and model as written, without a separator. Four lower-case hex digits
    // follow, 24 characters in all.
    std::snprintf(want, sizeof want, "ACME_Printing_System%04x", CrcFromCrcmod("ACME Printing SystemsModel 9 X"));
    EXPECT_STREQ(identifier, want);
    EXPECT_STREQ(model, "Model 9 X");
    // a model key that ends the text gives an empty model, and the identifier of the maker alone
    const Bytes bare = Stored("MFG:ACME;MDL:");
    ASSERT_TRUE(hcrp::MakeIdentifier(bare.data(), bare.size(), identifier, model));
    std::snprintf(want, sizeof want, "ACME%04x", CrcFromCrcmod("ACME"));
    EXPECT_STREQ(identifier, want);
    EXPECT_STREQ(model, "");
}

TEST(Ieee1284, FieldExtraction)
{
    // Keys match in either case, but the value keeps its own. An output size of 4 leaves three
    // characters and the terminator. A key at the very end counts as found with an empty value,
    // while a key followed directly by a semicolon does not.
    const struct {
        const char* name;
        std::string text;
        const char* key;
        size_t outSize;
        bool found;
        const char* value;
    } kCases[] = {
        {"plain", "MFG:HP;MDL:X;", "MDL:", 128, true, "X"},
        {"lower-case key", "mfg:hp;mdl:x;", "MDL:", 128, true, "x"},
        {"value to the end", "MDL:Last", "MDL:", 128, true, "Last"},
        {"cut at the output size", "MDL:ABCDEFGH;", "MDL:", 4, true, "ABC"},
        {"key ends the text", "MFG:HP;MDL:", "MDL:", 128, true, ""},
        {"key alone", "MDL:", "MDL:", 128, true, ""},
        {"empty value", "MDL:;", "MDL:", 128, false, ""},
        {"long key only", "MODEL:X;", "MDL:", 128, false, ""},
        {"missing", "MFG:HP;", "MDL:", 128, false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Left unset on purpose of the check below: the string must come out terminated even when
        // the key is not found.
        char out[128];
        EXPECT_EQ(hcrp::ExtractField(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.key, out, c.outSize),
                  c.found);
        EXPECT_STREQ(out, c.value);
    }
}

TEST(Ieee1284, IdAnswerBounds)
{
    const Bytes payload = [] {
        Bytes p(300, 'z');
        p[0] = 0x01;
        p[1] = 0x2C; // 300
        return p;
    }();
    // One byte of the output is held back and counted in information: a size of 256 gives 255
    // copied and 256 reported, and a size of 1000 gives all 300 and 301.
    auto a = hcrp::ReadIdAnswer(1, 0, payload.data(), payload.size(), 256);
    EXPECT_TRUE(a.success);
    EXPECT_EQ(a.copyBytes, 255u);
    EXPECT_EQ(a.information, 256u);
    a = hcrp::ReadIdAnswer(1, 0, payload.data(), payload.size(), 1000);
    EXPECT_EQ(a.copyBytes, 300u);
    EXPECT_EQ(a.information, 301u);
    // one byte cannot hold its length field
    a = hcrp::ReadIdAnswer(1, 0, payload.data(), 1, 256);
    EXPECT_TRUE(a.closeChannels);
    // With 2 as the first argument the same short payload is a plain failure and the channels stay
    // open.
    a = hcrp::ReadIdAnswer(2, 0, payload.data(), 1, 256);
    EXPECT_FALSE(a.closeChannels);
    EXPECT_FALSE(a.success);
}

} // namespace

#include "hcrp_status.h"

namespace {

TEST(StatusMap, StackToNtAndBack)
{
    // Several stack codes share one NT status, so the way back is not an exact inverse: 19 becomes
    // pending, which returns as 2, and 14 returns as 13. Codes without an entry of their own, such
    // as 5, become unsuccessful.
    const struct {
        stackbus::BtStatus stack;
        NTSTATUS nt;
    } kFromStack[] = {
        {0, STATUS_SUCCESS}, {2, STATUS_PENDING}, {19, STATUS_PENDING}, {12, STATUS_INSUFFICIENT_RESOURCES},
        {13, STATUS_NOT_FOUND}, {14, STATUS_NOT_FOUND}, {16, STATUS_TIMEOUT}, {18, STATUS_INVALID_PARAMETER},
        {25, STATUS_CANCELLED}, {1, STATUS_UNSUCCESSFUL}, {5, STATUS_UNSUCCESSFUL}, {23, STATUS_UNSUCCESSFUL},
    };
    for (const auto& c : kFromStack)
        EXPECT_EQ(hcrp::FromStack(c.stack), c.nt) << c.stack;
    // Time-out and pending are positive NT values, so a bare success test would turn them into 0;
    // they need their own entries. Another positive value such as 1 does map to 0, and an unlisted
    // error such as access denied maps to 1.
    const struct {
        NTSTATUS nt;
        stackbus::BtStatus stack;
    } kToStack[] = {
        {STATUS_SUCCESS, 0}, {STATUS_TIMEOUT, 16}, {STATUS_PENDING, 2}, {STATUS_UNSUCCESSFUL, 1},
        {STATUS_INVALID_PARAMETER, 18}, {STATUS_INSUFFICIENT_RESOURCES, 12}, {STATUS_NOT_SUPPORTED, 23},
        {STATUS_CANCELLED, 25}, {STATUS_NOT_FOUND, 13}, {STATUS_ACCESS_DENIED, 1}, {NTSTATUS(0x00000001), 0},
    };
    for (const auto& c : kToStack)
        EXPECT_EQ(hcrp::ToStack(c.nt), c.stack) << std::hex << c.nt;
}

} // namespace
