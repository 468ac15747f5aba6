#include "btcoreapi/btcore_seam.h"

#include <windows.h>

#include <atomic>

namespace ftp {

namespace {

std::atomic<AddDeviceFunction> replacement{nullptr};

AddDeviceFunction FromBtCoreApi()
{
    static AddDeviceFunction bound = [] {
        HMODULE module = LoadLibraryW(L"BtCoreApi.dll");
        return module ? reinterpret_cast<AddDeviceFunction>(
                            reinterpret_cast<void*>(GetProcAddress(module, "BTDDB_AddDevice")))
                      : nullptr;
    }();
    return bound;
}

} // namespace

uint16_t AddDevice(const uint8_t* address, uint32_t parameter, uint32_t* handle)
{
    AddDeviceFunction function = replacement.load();
    if (!function)
        function = FromBtCoreApi();
    return function ? function(address, parameter, handle) : uint16_t(BTDDB_UNDELIVERED);
}

void SetAddDeviceForTests(AddDeviceFunction function) { replacement = function; }

} // namespace ftp
