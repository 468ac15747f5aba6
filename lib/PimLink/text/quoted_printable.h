#pragma once
// Quoted-printable coding in the two flavours: vObject values (backslash escapes meet the
// coding) and MIME bodies (soft line breaks).

#include <string>

enum QuotedPrintableMode { kQpVObject = 0, kQpMime = 1 };

// Empty text and 7-bit single-line text come back unchanged; anything else is the text's
// bytes in the charset with every byte below 0x20, "=" and above 0x7E as "=XX". No soft line
// breaks are inserted.
std::wstring EncodeQuotedPrintable(const std::wstring& text, const std::wstring& charset, int mode);
// The same coding for any text, plain ones included.
std::wstring QuotedPrintableOf(const std::wstring& text, const std::wstring& charset, int mode);

// The text before `end` ends in an encoded CR LF and a soft line break ("=0D=0A="). Phones
// write a line so without naming the encoding, and the vObject readers join it with the next.
bool EndsInEncodedLineBreak(const std::wstring& text, size_t end);

// A vObject text value goes as it stands only when it is 7-bit without CR or LF: a lone CR or
// LF written as it stands would end the line for other readers, so it is encoded like a pair.
// Text ending in an encoded line break is encoded too, or its line would be joined with the next.
bool IsPlainVObjectText(const std::wstring& text);
// The value as a vObject line carries it: as it stands when plain, else quoted-printable over
// its UTF-8 bytes (the line then names the encoding and the charset).
std::wstring VObjectTextOf(const std::wstring& escaped);

// The decoded bytes widened by the charset; text with characters of 0x80 or above is not
// quoted-printable and is only passed through the charset once. In both modes a soft line
// break ("=", blanks, one line break) is removed and what follows it is kept.
std::wstring DecodeQuotedPrintable(const std::wstring& text, const std::wstring& charset, int mode);
// The decoded bytes themselves.
std::string DecodeQuotedPrintableBytes(const std::string& bytes, int mode);
