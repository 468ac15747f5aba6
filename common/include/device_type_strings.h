#pragma once
// The string of the shell's resource library that names a class of device. The main program
// and the Explorer folder show the same name for a device.

#include <cstdint>

namespace devclass {

constexpr unsigned DeviceTypeStringId(uint32_t classOfDevice)
{
    const uint32_t key = classOfDevice & 0x1FFC;
    switch (key) {
    case 0x100: return 119;
    case 0x104: return 109;
    case 0x108: return 110;
    case 0x10C: return 111;
    case 0x110: return 112;
    case 0x114: return 113;
    case 0x118: return 118;
    case 0x204: return 132;
    case 0x208: return 133;
    case 0x20C: return 138;
    case 0x210: return 139;
    case 0x214: return 140;
    case 0x404: return 149;
    case 0x408: return 150;
    case 0x448: return 164;
    case 0x540: return 165;
    case 0x580: return 166;
    case 0x5C0: return 167;
    case 0x610: return 174;
    case 0x620: return 175;
    case 0x640: return 176;
    case 0x680: return 177;
    default: break;
    }
    if (key >= 0x300 && key <= 0x3E0 && (key & 0x1F) == 0)
        return 141 + (key - 0x300) / 0x20;
    if (key >= 0x410 && key <= 0x440)
        return 151 + (key - 0x410) / 4;
    if (key >= 0x504 && key <= 0x518)
        return 168 + (key - 0x504) / 4;
    return 120;
}

} // namespace devclass
