#pragma once
// The submenu's text comes from the shell folder's language library, so the folder and the
// menu speak one language.

#include <windows.h>

#include <string>

namespace btshellmenu {

// String `id` of "BtFolderView_<ShellLanguage>.dll" beside `module`'s file, or of `module`
// itself when the value or the library is missing or the value is not a plain name; empty
// when the chosen module lacks the string.
std::wstring LoadMenuText(HINSTANCE module, UINT id);

} // namespace btshellmenu
