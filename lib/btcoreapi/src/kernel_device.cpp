// The stack's kernel device, found through its device-interface class.

#include "device_open.h"

#include "btcoreapi/app_debug.h"

#include <setupapi.h>

#include <vector>

namespace {

// {3BBB61A4-CE61-4B79-9D27-018A974B0CB3}
const GUID GUID_BTSTACK_DEVICE_INTERFACE = {
    0x3BBB61A4, 0xCE61, 0x4B79, {0x9D, 0x27, 0x01, 0x8A, 0x97, 0x4B, 0x0C, 0xB3}};

enum { MAX_INTERFACE_INDEX = 10 };

class KernelDevice : public StackDevice {
public:
    explicit KernelDevice(HANDLE handle) : handle_(handle) {}
    ~KernelDevice() override { CloseHandle(handle_); }

    IoStart Start(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, DeviceIo& io,
                  uint32_t* bytes) override
    {
        io.overlapped = OVERLAPPED{};
        io.overlapped.hEvent = io.done.handle();
        io.done.Reset();
        if (DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize, nullptr, &io.overlapped)) {
            DWORD got = 0;
            GetOverlappedResult(handle_, &io.overlapped, &got, FALSE);
            *bytes = got;
            return IoStart::Completed;
        }
        return GetLastError() == ERROR_IO_PENDING ? IoStart::Pending : IoStart::Failed;
    }

    bool Result(DeviceIo& io, uint32_t* bytes) override
    {
        DWORD got = 0;
        BOOL ok = GetOverlappedResult(handle_, &io.overlapped, &got, FALSE);
        *bytes = got;
        return ok != FALSE;
    }

    void Cancel(DeviceIo& io) override
    {
        CancelIoEx(handle_, &io.overlapped);
        DWORD got;
        GetOverlappedResult(handle_, &io.overlapped, &got, TRUE);
    }

private:
    HANDLE handle_;
};

} // namespace

std::unique_ptr<StackDevice> OpenKernelDevice(bool* interfaceExists)
{
    *interfaceExists = false;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_BTSTACK_DEVICE_INTERFACE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (DWORD index = 0; index < MAX_INTERFACE_INDEX; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_BTSTACK_DEVICE_INTERFACE, index, &data)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) {
                AppDebugTraceAltA("[device] OpenUsbDevice ERROR_NO_MORE_ITEMS ");
                break;
            }
            continue;
        }
        *interfaceExists = true;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        std::vector<uint8_t> storage(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
            continue;
        handle = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            AppDebugTraceAltA("[device] OpenUsbDevice success!! ");
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return handle == INVALID_HANDLE_VALUE ? nullptr : std::make_unique<KernelDevice>(handle);
}
