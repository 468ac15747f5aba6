#pragma once
// The main program's text helpers for business-card values: character-set names to code
// pages, conversions in a code page, and the decoding of one vCard property value.

#include <string>

// The Windows code page of a charset name (case is ignored); 65001 (UTF-8) for an unknown one.
unsigned CharsetToCodePage(const std::wstring& charset);
// The bytes (up to their first zero) in the charset's code page as wide text; empty when the
// conversion fails.
std::wstring CharsetToWide(const std::string& bytes, const std::wstring& charset);
// The wide text in the charset's code page; characters it cannot hold become its replacement.
std::string WideToCharset(const std::wstring& text, const std::wstring& charset);
// 1 when every character is below 128 (an empty text too).
int IsSevenBitText(const std::wstring& text);
// For 7-bit text its length, else its UTF-8 length with the terminating zero.
int GetNarrowLength(const std::wstring& text);
// One vCard property value decoded: 7-bit text as quoted-printable ("=0D=0A" and soft line
// breaks removed, "=XX" escapes made bytes, the bytes read in the charset), other text
// through the charset's code page and back; then "\;" becomes ";" and "\:" becomes ":".
std::wstring DecodeQuotedPrintableText(const std::wstring& value, const std::wstring& charset);

// The platform's conversions in a code page (qx_codepage_*.cpp).
std::wstring CodePageToWide(const std::string& bytes, unsigned codePage, bool& ok);
std::string WideToCodePage(const std::wstring& text, unsigned codePage);
