// The device-ID reading of the HCRP handling: the first four bytes of the input are the count
// the printer says it returned, the rest is what it wrote into the buffer.
#include "hcrp/device_id.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t returned;
    std::memcpy(&returned, data, 4);
    // the buffer holds exactly what was written, so a read past it is caught
    std::vector<uint8_t> buffer(data + 4, data + size);
    std::string id;
    if (!qxhcrp::DeviceIdBytes(buffer.data(), buffer.size(), returned, id))
        return 0;
    if (id.size() > buffer.size() || id.find('\0') != std::string::npos)
        __builtin_trap();
    std::wstring model;
    const std::wstring text = qxhcrp::DeviceIdText(id);
    if (qxhcrp::ModelFromDeviceId(text, model)) {
        if (model.empty() || model.size() >= qxhcrp::kModelUnits || text.find(model) == std::wstring::npos)
            __builtin_trap();
    }
    return 0;
}
