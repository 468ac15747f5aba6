#pragma once
// The shell's own places the folder's commands browse to.

namespace btfolder {

// "My Computer"; the folders below it follow a backslash.
constexpr const wchar_t* kMyComputer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

} // namespace btfolder
