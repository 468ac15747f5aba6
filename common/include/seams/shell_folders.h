#pragma once
// The per-user shell folders (application data, local application data, the internet cache,
// documents, the profile folder). Every deliverable asks here rather than the shell, so that
// programs running side by side can each be given a profile of their own: when the environment
// variable VLT_PROFILE names a folder, a shell folder is a sub-folder of it ("Roaming", "Local",
// "Local\INetCache", "Documents"; the profile folder is that folder itself), made on first use;
// otherwise it is the shell's answer. Child processes inherit the variable. Tests get a fresh
// VLT_PROFILE from the test main.

#include <string>

namespace seams {

// The folder of a CSIDL_ value, without a trailing separator; false (and empty) if there is none.
bool ShellFolderPath(int csidl, std::wstring& path);

} // namespace seams
