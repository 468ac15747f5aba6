#pragma once
// Reading a printer's IEEE 1284 device ID as the HCRP handling uses it: the bytes the printer
// returned, their text, and the model text between "MDL:" and ";CMD:".

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxhcrp {

// The device-ID buffer of the callers, and the model buffer (in UTF-16 units, with its
// terminator).
constexpr uint32_t kDeviceIdBufferBytes = 65536;
constexpr size_t kModelUnits = 1024;

// The ID among the bytes a printer returned: up to the first NUL, never past `returned` nor the
// buffer. False when `returned` is larger than the buffer.
bool DeviceIdBytes(const uint8_t* buffer, size_t bufferBytes, size_t returned, std::string& id);

// The ID as UTF-16 (the ANSI code page in the Windows builds; byte for byte on the host).
std::wstring DeviceIdText(const std::string& id);

// The text from 4 characters after the first "MDL:" up to the first ";CMD:" (case-sensitive).
// False when either is missing, when ";CMD:" comes before the model, when the model would be
// empty, and when it would not fit the model buffer (1,024 units or more).
bool ModelFromDeviceId(const std::wstring& id, std::wstring& model);

} // namespace qxhcrp
