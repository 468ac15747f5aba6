#pragma once
// The main program's text helpers for business-card values: character-set names to code
// pages, conversions in a code page, and the decoding of one vCard property value.

#include <string>

// The Windows code page of a charset name (case is ignored); 65001 (UTF-8) for an unknown one.
unsigned CharsetToCodePage(const std::wstring& charset);
// The bytes (up to their first zero) in the charset's code page as wide text; empty when the
// conversion fails. UTF-16 and UTF-32 (1200, 1201, 65005, 65006) always fail: bytes that end at
// their first zero cannot carry them, and the system converters refuse them.
std::wstring CharsetToWide(const std::string& bytes, const std::wstring& charset);
// The wide text in the charset's code page; characters it cannot hold become its replacement.
std::string WideToCharset(const std::wstring& text, const std::wstring& charset);
// Narrow text in the system ANSI code page as wide text.
std::wstring AnsiToCString(const std::string& text);
// 1 when every character is below 128 (an empty text too).
int IsSevenBitText(const std::wstring& text);
// For 7-bit text its length, else its UTF-8 length with the terminating zero.
int GetNarrowLength(const std::wstring& text);
// One vCard property value decoded: 7-bit text as quoted-printable ("=0D=0A" and soft line
// breaks removed, "=XX" escapes made bytes, the bytes read in the charset), other text
// through the charset's code page and back; "=" before two characters that are not both
// hexadecimal digits stays as it is; then "\;" becomes ";" and "\:" becomes ":".
std::wstring DecodeQuotedPrintableText(const std::wstring& value, const std::wstring& charset);
