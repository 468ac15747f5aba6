#pragma once
// Entity and UTF-8 coding of the XML toolkit. Wide text is handled as UTF-16 units.

#include <cstddef>
#include <cstdint>
#include <string>

namespace xml {

// The five predefined entities and their numeric forms become characters, in one pass.
std::wstring DecodeEntities(const std::wstring& text);
// & ' " < > become entities, in one pass.
std::wstring EncodeEntities(const std::wstring& text);

// Each UTF-16 unit on its own in 1, 2 or 3 bytes.
std::string EncodeUtf8(const std::wstring& text);
// Into a buffer of `room` bytes; stops where the next unit does not fit. Bytes written.
size_t EncodeUtf8(const std::wstring& text, char* buffer, size_t room);

enum : int { UTF8_OK = 0, UTF8_REFUSED = 18 };

// One character at `bytes`: the status, the unit and the bytes consumed (0 when refused).
// A null position reads as an empty text.
int DecodeUtf8Step(const uint8_t* bytes, wchar_t& unit, size_t& consumed);
// A zero-terminated byte string, up to its end or the first refused character.
std::wstring DecodeUtf8(const uint8_t* bytes);

} // namespace xml
