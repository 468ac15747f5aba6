#pragma once
// The few text forms the driver builds (no C runtime formatting in the kernel build).

#include <cstddef>
#include <cstdint>

namespace hcrp {

// Appends `value` in decimal with at least `width` digits; returns the new length.
size_t AppendDecimal(char* out, size_t at, size_t size, uint32_t value, int width);
size_t AppendText(char* out, size_t at, size_t size, const char* text);
// Copies narrow text into UTF-16, cut at size - 1 units and terminated; returns the units.
size_t Widen(const char* text, char16_t* out, size_t size);

} // namespace hcrp
