#include "hcrp/device_id.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qxhcrp {

bool DeviceIdBytes(const uint8_t* buffer, size_t bufferBytes, size_t returned, std::string& id)
{
    id.clear();
    if (returned > bufferBytes)
        return false;
    const void* end = returned ? std::memchr(buffer, 0, returned) : nullptr;
    id.assign(reinterpret_cast<const char*>(buffer),
              end ? static_cast<const uint8_t*>(end) - buffer : returned);
    return true;
}

std::wstring DeviceIdText(const std::string& id)
{
    if (id.empty())
        return L"";
#ifdef _WIN32
    const int units = MultiByteToWideChar(CP_ACP, 0, id.data(), int(id.size()), nullptr, 0);
    std::wstring text(size_t(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_ACP, 0, id.data(), int(id.size()), text.data(), units);
    return text;
#else
    std::wstring text;
    for (unsigned char byte : id)
        text.push_back(wchar_t(byte));
    return text;
#endif
}

bool ModelFromDeviceId(const std::wstring& id, std::wstring& model)
{
    model.clear();
    const size_t mdl = id.find(L"MDL:");
    const size_t cmd = id.find(L";CMD:");
    if (mdl == std::wstring::npos || cmd == std::wstring::npos || cmd <= mdl + 4)
        return false;
    if (cmd - (mdl + 4) >= kModelUnits)
        return false;
    model = id.substr(mdl + 4, cmd - (mdl + 4));
    return true;
}

} // namespace qxhcrp
