#pragma once
// Narrowing, lengths, numbers, substrings and splitting of wide strings. A wide string holds
// UTF-16 units on every platform.

#include "text/smart_list.h"

#include <cstddef>
#include <string>

// The narrow form of the text: UTF-8 from Windows 6.0 on, the ANSI code page before.
std::string WideToNarrow(const std::wstring& text);
// The same into a caller's buffer of `size` bytes (GetNarrowLength plus one is always
// enough); a form that would not fit leaves an empty text. Returns the buffer.
char* WideToNarrow(const std::wstring& text, char* buffer, size_t size);

// Bytes the narrow form needs: the length for 7-bit text, else the UTF-8 length plus one.
int GetNarrowLength(const std::wstring& text);
int WideLength(const std::wstring& text);

// The decimal number at the start of the text ("%d"), -1 when there is none.
int StringToInt(const std::wstring& text);

// `count` characters from `start`; empty when the text is empty, count is 0 or less, or
// the range passes the end. A negative start throws std::invalid_argument.
std::wstring Substring(const std::wstring& text, int start, int count);

// ":" gives the text before and after the first colon; any other delimiter gives every
// piece between delimiters, empty ones included.
void SplitLines(CSmartList<StringBuilder>& list, const std::wstring& text, const std::wstring& delimiter);

int Is7Bit(const std::wstring& text);
// 1 when the text is 7-bit and holds no line break: no CR and no LF, alone or in a pair.
int Is7BitSingleLine(const std::wstring& text);
int HexDigitValue(unsigned char digit);
