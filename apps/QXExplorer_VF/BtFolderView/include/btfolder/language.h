#pragma once
// The folder's user-interface language: the tag that names its language library
// ("BtFolderView_" + tag + ".dll" beside the folder's own file) and the help file name.

#include <cstdint>
#include <string>

namespace btfolder {

// The tag of a user-interface language id; empty for a language without a library.
std::wstring LanguageTag(uint16_t languageId);
// "lumeway user guide_<tag>.chm", or "lumeway user guide.chm" for the empty tag.
std::wstring HelpFileName(const std::wstring& tag);
// The help file the view opens beside the folder's own file: the registry's "HelpFile" when it
// is one plain file name, else "lumeway user guide.chm".
std::wstring HelpFileToOpen(const std::wstring& registryValue);
// The language library's file name for a tag, or empty when the name would not be one plain
// file name beside ours (a tag from the registry is not trusted to stay in the folder).
std::wstring LanguageLibraryName(const std::wstring& tag);

} // namespace btfolder
