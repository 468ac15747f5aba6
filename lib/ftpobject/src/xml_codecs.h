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

// Each character in 1 to 4 bytes: a surrogate pair is one character of 4 bytes; a half
// without its partner has no UTF-8 form and goes as U+FFFD.
std::string EncodeUtf8(const std::wstring& text);
// Into a buffer of `room` bytes; stops where the next character does not fit. Bytes written.
size_t EncodeUtf8(const std::wstring& text, char* buffer, size_t room);

enum : int { UTF8_OK = 0, UTF8_REFUSED = 18 };

// One character at `bytes`: the status, the character and the bytes consumed (0 when
// refused). Overlong forms, surrogates, U+FFFE and U+FFFF and anything above U+10FFFF are
// refused. A null position reads as an empty text.
int DecodeUtf8Step(const uint8_t* bytes, char32_t& character, size_t& consumed);
// `length` bytes as UTF-16 units (a character above U+FFFF as a surrogate pair): false when a
// refused character or a zero byte cut it, `text` then holding what came before.
bool DecodeUtf8(const uint8_t* bytes, size_t length, std::wstring& text);

} // namespace xml
