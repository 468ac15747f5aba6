#include "device_open.h"

#include <mutex>

namespace {
std::mutex bindingLock;
StackDeviceOpener binding;
} // namespace

void BindStackDevice(StackDeviceOpener opener)
{
    std::lock_guard<std::mutex> guard(bindingLock);
    binding = std::move(opener);
}

std::unique_ptr<StackDevice> OpenStackDevice()
{
    {
        std::lock_guard<std::mutex> guard(bindingLock);
        if (binding)
            return binding();
    }
#ifdef _WIN32
    bool interfaceExists = false;
    std::unique_ptr<StackDevice> device = OpenKernelDevice(&interfaceExists);
    if (device || interfaceExists)
        return device;
    return OpenPipeDevice();
#else
    return nullptr; // the host build reaches a stack only through a bound device
#endif
}
