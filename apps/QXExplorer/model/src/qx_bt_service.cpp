#include "qx_bt_service.h"

#include "text_convert.h"

#include <cstring>

namespace {

struct TypeClasses {
    uint32_t type;
    uint16_t remote;
    uint16_t local;
};
const TypeClasses kTypeClasses[] = {
    {0, 0x1124, 0x1124},  {1, 0x1101, 0x1200},  {2, 0x1101, 0x11FF},  {3, 0x1103, 0x1103},
    {4, 0x110B, 0x110B},  {5, 0x110A, 0x110A},  {6, 0x110C, 0x110C},  {8, 0x1115, 0x1115},
    {9, 0x1117, 0x1117},  {10, 0x1116, 0x1116}, {11, 0x1126, 0x1224}, {12, 0x111F, 0x111F},
    {13, 0x111E, 0x111E}, {14, 0x1126, 0x1225}, {15, 0x1111, 0x1210}, {16, 0x1111, 0x120F},
    {22, 0x110E, 0x110E},
};

} // namespace

_BD_ADDR BtServiceInstance::Address() const
{
    _BD_ADDR address;
    std::memcpy(address.addr, config.at(_BtServiceConfig::kRemoteAddress), 6);
    return address;
}

void BtServiceInstance::SetAddress(const _BD_ADDR& address)
{
    std::memcpy(config.at(_BtServiceConfig::kRemoteAddress), address.addr, 6);
}

std::wstring BtServiceInstance::Name() const { return ServiceConfigName(config); }

std::wstring ServiceConfigName(const _BtServiceConfig& config)
{
    const char* name = reinterpret_cast<const char*>(config.at(_BtServiceConfig::kServiceName));
    return text::Utf8ToWide(std::string_view(name, strnlen(name, _BtServiceConfig::kServiceNameSize)));
}

uint32_t ProfileTypeToServiceClass(uint32_t type, bool remote)
{
    const uint32_t low = type & 0xFFFF;
    if (remote && (low == 7 || (low >= 17 && low <= 21)))
        return 0xFFFF;
    for (const TypeClasses& row : kTypeClasses)
        if (row.type == low)
            return remote ? row.remote : ((type & 0xFFFF0000u) | row.local);
    return (type & 0xFFFF0000u) | 0xFFFF;
}
