#pragma once
// The printing front end's rules on document names, formats and SOAP answer texts: plain
// functions, shared by the front end, its tests and the name fuzz target.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxroles {

// The document format sent with a push, by the document's extension (any case, without the dot).
const char* DocumentFormat(const std::wstring& extension);

// The received name shortened as the printer does when it and the folder together reach 258
// characters (the name may become "bppTmpFile.txt").
std::wstring ShortenedPrintName(const std::wstring& name, size_t folderLength);
// The name a received document is printed under: ".xhtml" or ".xml" (and what follows) become
// ".html"; an extension without a print format gets ".txt" after it.
std::wstring PrintableName(const std::wstring& name);
// The name a received document is stored under in a folder of `folderLength` characters: the
// peer's name shortened and made printable, when that is a plain file name and the whole path
// stays below 260 characters; else "bppTmpFile.txt".
std::wstring ReceivedPrintName(const std::wstring& name, size_t folderLength);
constexpr const wchar_t* kFallbackPrintName = L"bppTmpFile.txt";

// The SOAP template with its "<jobid>" lines (after leading spaces, any case) replaced by
// "<JobId>id</JobId>" at the same indentation (at least one space).
std::string InsertJobId(const std::string& templateText, uint32_t jobId);

// 1234567 -> "1,234,567".
std::wstring GroupedNumber(uint32_t value);

} // namespace qxroles
