#pragma once
// Code-page conversion: MultiByteToWideChar and WideCharToMultiByte on Windows, iconv on the
// host. Wide strings hold UTF-16 units on both (see text_convert.h). The output is sized by
// the conversion itself, so no code page can overflow a caller's buffer.

#include <string>

namespace codepage {

// The system's ANSI code page (CP_ACP); the host stands in with Windows-1252.
enum : unsigned { kAnsiCodePage = 0 };

// NUL-terminated bytes to wide text; false when the code page cannot be converted.
bool MultiByteToWide(unsigned codePage, const char* bytes, std::wstring& out);

// Wide text up to its first NUL to bytes; characters the code page lacks get its default
// replacement. False when the code page cannot be converted.
bool WideToMultiByte(unsigned codePage, const std::wstring& text, std::string& out);

} // namespace codepage
