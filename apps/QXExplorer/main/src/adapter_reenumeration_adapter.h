#pragma once
// What the adapter re-enumeration asks of the computer's devices: the root node's
// re-enumeration and the USB controller's reset.

#include "stack/stack_threads.h"

class AdapterReenumerationAdapter : public AdapterReenumeration {
public:
    bool ReenumerateRoot() override;
    bool ResetUSBController() override;
};
