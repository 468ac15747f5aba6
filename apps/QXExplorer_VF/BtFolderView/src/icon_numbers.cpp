/*
 * Maps device and service classes to icon numbers, and icon numbers to icon resources. An icon
 * number is a row of the resource table, which is filled once at load from ranges of resource ids,
 * each with its overlay. The image lists are built from the same rows, so their order must agree
 * with the numbers returned here.
 */
#include "btfolder/icon_numbers.h"

#include <array>

namespace btfolder {

namespace {

constexpr unsigned kOverlayBlue = 297;
constexpr unsigned kOverlayGray = 323;

std::array<IconResource, kIconNumbers> BuildIconResources()
{
    std::array<IconResource, kIconNumbers> rows{};
    int n = 0;
    auto add = [&](unsigned first, unsigned last, unsigned overlay) {
        for (unsigned id = first; id <= last; ++id)
            rows[size_t(n++)] = {id, overlay};
    };
    // Row numbers follow the order of these calls, so a range inserted or moved renumbers those
    // after it. The ranges make 77 rows, 0 to 76: 201 is row 0, 214 is row 3, and 305 is row 64,
    // ahead of 276. The array needs room for them all, as add checks no bound.
    add(201, 201, kOverlayBlue);
    add(211, 212, kOverlayBlue);
    add(214, 263, kOverlayBlue);
    add(265, 275, kOverlayGray);
    add(305, 305, kOverlayGray);
    add(276, 280, kOverlayGray);
    add(281, 283, kOverlayBlue);
    add(300, 303, kOverlayGray);
    return rows;
}

const std::array<IconResource, kIconNumbers> kIconResources = BuildIconResources();

} // namespace

const IconResource* IconResources() { return kIconResources.data(); }

int GetDeviceIconNumber(uint32_t classOfDevice)
{
    struct Row { uint32_t bits; int icon; };
    static const Row kRows[] = {
        {0x0100, 28}, {0x0104, 23}, {0x0108, 27}, {0x010C, 25}, {0x0110, 24}, {0x0114, 26}, {0x0118, 29},
        {0x0204, 47}, {0x0208, 48}, {0x020C, 50}, {0x0210, 49}, {0x0214, 51},
        {0x0300, 36}, {0x0320, 36}, {0x0340, 36}, {0x0360, 36}, {0x0380, 36}, {0x03A0, 36}, {0x03C0, 36},
        {0x0404, 11}, {0x0408, 9},  {0x0410, 14}, {0x0414, 13}, {0x0418, 10}, {0x041C, 15}, {0x0420, 6},
        {0x0424, 16}, {0x0428, 12}, {0x042C, 18}, {0x0430, 19}, {0x0434, 5},  {0x0438, 20}, {0x043C, 21},
        {0x0440, 7},  {0x0448, 8},
        {0x0504, 40}, {0x0508, 39}, {0x050C, 43}, {0x0510, 44}, {0x0540, 41}, {0x0580, 42}, {0x05C0, 38},
        {0x0610, 32}, {0x0620, 31}, {0x0640, 34}, {0x0680, 33},
    };
    // Keeps bits 2 to 12 and then needs an exact match: 0x5A020C becomes 0x020C and gives 50,
    // while an unlisted 0x0200 gives 1.
    const uint32_t masked = classOfDevice & 0x1FFC;
    for (const Row& r : kRows)
        if (r.bits == masked)
            return r.icon;
    return 1;
}

int GetServiceIconNumber(uint16_t serviceClass)
{
    switch (serviceClass) {
    case 0x1101: return 69;
    case 0x1102: case 0x1128: return 66;
    case 0x1103: return 58;
    case 0x1104: return 74;
    case 0x1105: return 67;
    case 0x1106: return 60;
    case 0x1108: return 62;
    case 0x110A: return 55;
    case 0x110B: return 54;
    case 0x110C: return 56;
    case 0x110E: return 76;
    case 0x1111: return 59;
    case 0x1112: case 0x111F: return 64;
    case 0x1115: case 0x1116: case 0x1117: return 68;
    case 0x1118: return 73;
    case 0x111A: case 0x111B: return 57;
    case 0x111E: return 63;
    case 0x1124: return 65;
    case 0x1125: case 0x1126: case 0x1127: return 61;
    // Unlisted classes share row 52, the last of the range that ends with resource 263.
    default: return 52;
    }
}

} // namespace btfolder
