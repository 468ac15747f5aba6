#pragma once
// The local adapter's own services, in the order the first bring-up adds them: only the
// classes the computer offers, named by the string table.

#include "qx_device.h"

#include <cstdint>
#include <functional>

// Adds to `local` an entry per offered class that it does not hold yet (two for the serial port).
void BuildLocalServiceList(CDevice& local, const std::function<bool(uint16_t)>& offers,
                           const std::function<CString(uint32_t)>& text, const std::function<CString(uint16_t)>& label);
