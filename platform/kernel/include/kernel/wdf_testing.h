#pragma once
// What a test sees of the framework: the device behind a device object and its children.

#include "kernel/wdf.h"

namespace wdf {
Device* DeviceFromObject(km::DeviceObject* fdo);
const ChildDescription* ChildOf(Device* device, int index);
Child* ChildHandle(Device* device, int index);
} // namespace wdf
