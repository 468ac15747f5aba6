#pragma once
// Which selections the menu serves, and the texts it answers for its commands.

#include <cstddef>
#include <string>

namespace btshellmenu {

// Units of the selected-path field, terminator included.
constexpr size_t kSelectedPathUnits = 260;

// One file that is not a shortcut: not empty, shorter than the field (a cut path names another
// file), and not ending in ".lnk" (exact case) unless it is at most 4 units long.
bool IsAcceptableSelection(const std::wstring& path);

// The help text of command offset 0 to 2, or nullptr.
const wchar_t* CommandHelpText(size_t offset);

} // namespace btshellmenu
