#include "crowd_scenario.h"

#include <cstdio>

namespace qxbench {

namespace {

// Major device classes 0 to 9 and uncategorised, each with a minor class and service bits.
const unsigned kClasses[] = {0x200000, 0x10010C, 0x5A020C, 0x020300, 0x240404, 0x002540,
                             0x040680, 0x000704, 0x000804, 0x000904, 0x001F00};

// Pieces names are made of: ASCII and two-, three- and four-byte UTF-8 characters.
const char* const kPieces[] = {"Phone", "-", "\xC3\xA9", "Kopfh\xC3\xB6rer", "\xE6\x97\xA5\xE6\x9C\xAC",
                               "\xF0\x9F\x8E\xA7", "Laptop", "\xD0\x96", "x"};

// A name of at most `bytes` bytes, cut at a character's start, never ending in a space.
std::string NameOf(size_t index, size_t bytes)
{
    char head[16];
    std::snprintf(head, sizeof head, "D%04zu", index);
    std::string name = head;
    for (size_t piece = index; name.size() < bytes; ++piece)
        name += (piece % 3 == 0 ? " " : "") + std::string(kPieces[piece % (sizeof kPieces / sizeof *kPieces)]);
    size_t end = std::min(name.size(), bytes);
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80 && end < name.size())
        --end;
    name.resize(end);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace

std::vector<CrowdDevice> CrowdDevices(size_t count)
{
    std::vector<CrowdDevice> devices(count);
    for (size_t i = 0; i < count; ++i) {
        char address[24];
        std::snprintf(address, sizeof address, "00:1C:%02X:%02X:%02X:%02X", unsigned(i >> 24 & 0xFF),
                      unsigned(i >> 16 & 0xFF), unsigned(i >> 8 & 0xFF), unsigned(i & 0xFF));
        devices[i].address = address;
        devices[i].classOfDevice = kClasses[i % (sizeof kClasses / sizeof *kClasses)];
        // every length from 0 to 200 comes round; a length 0 leaves the device unnamed
        devices[i].name = NameOf(i, (i * 37) % 201);
    }
    return devices;
}

std::string CrowdScenarioText(const std::vector<CrowdDevice>& devices, bool extendedInquiry)
{
    std::string text = "[radio]\naddress = 00:1B:DC:0F:20:01\nname = Bench PC\nextended-inquiry = ";
    text += extendedInquiry ? "yes\n" : "no\n";
    for (const CrowdDevice& device : devices) {
        char cls[16];
        std::snprintf(cls, sizeof cls, "0x%06X", device.classOfDevice);
        text += "\n[device]\naddress = " + device.address + "\nclass = " + cls + "\n";
        if (!device.name.empty())
            text += "name = " + device.name + "\n";
    }
    return text;
}

} // namespace qxbench
