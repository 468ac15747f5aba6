#pragma once
// The address-book contact store's id and name rules, one for every path (walk, read,
// delete, write, export).
//
// An id travels narrow (the library's WideToNarrow: ANSI code page before Windows 6.0,
// UTF-8 from 6.0 on) in 512-byte fields. Every id the store hands out is first cut so that
// its narrow form holds at most kEntryIdNarrowLimit bytes: the longest prefix of whole
// characters (a surrogate pair stays together) within the limit, never empty for a non-empty
// id. A 7-bit id so keeps its first 200 characters.

#include <string>

namespace abcontact {

constexpr size_t kEntryIdNarrowLimit = 200;
constexpr int kMaxSaveAttempts = 32;

std::wstring CutEntryId(const std::wstring& id);

// The inverse of WideToNarrow, so a narrow id from the engine names the same contact.
std::wstring WidenEntryId(const char* narrow);

// The next display name to try after a save collision. "(0)" is appended when the name
// holds no "(...)" whose text is a number; else every "(n)" becomes "(draw)", draw in
// 0..2047. A result equal to `name` (the draw repeated the number, or "(n)" was absent) gets
// "(0)" appended, so the name always changes.
std::wstring RenumberDisplayName(const std::wstring& name, unsigned draw);

// The web-page rule of the write: a text that begins with a scheme and "://" (any case)
// goes unchanged, a non-empty other text gets "http://" in front, empty stays empty.
std::wstring WebPageToSend(const std::wstring& page);

} // namespace abcontact
