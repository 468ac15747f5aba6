#pragma once
// The transfer dialogs' and handlers' strings: the program's text loader (its language
// library), else the string table of the running program.

#include <cstddef>
#include <string>

std::wstring TransferText(unsigned id);
// "%s" and "%lu" of a string-table pattern, in order; one past the values given is empty (0).
std::wstring FormatPattern(const std::wstring& pattern, const std::wstring* texts, size_t textCount,
                           const unsigned long* numbers = nullptr, size_t numberCount = 0);
