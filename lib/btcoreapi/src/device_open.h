#pragma once
// The two ways to the stack besides a test binding.

#include "btcoreapi/stack_device.h"

// One pass over the kernel device's interfaces (indexes 0 to 9); *interfaceExists tells
// whether any interface was there at all.
std::unique_ptr<StackDevice> OpenKernelDevice(bool* interfaceExists);
// The stand-in's pipe (VLT_STACK_PIPE, or its default name).
std::unique_ptr<StackDevice> OpenPipeDevice();
