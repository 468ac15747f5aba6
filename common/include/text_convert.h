#pragma once
// Narrow (UTF-8) and wide text. Wide text holds one UTF-16 unit per element on every
// platform, as on Windows: a character beyond U+FFFF is a surrogate pair. Broken input is
// not refused: a bad UTF-8 sequence and a lone surrogate each become U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

std::wstring Utf8ToWide(std::string_view utf8);
// Whether every sequence is well-formed UTF-8 (Utf8ToWide would replace none).
bool IsUtf8(std::string_view bytes);
std::string WideToUtf8(std::wstring_view wide);
// The UTF-8 of the longest prefix of whole characters that fits `maxBytes`: a surrogate pair
// is never split.
std::string WideToUtf8Prefix(std::wstring_view wide, size_t maxBytes);

} // namespace text
