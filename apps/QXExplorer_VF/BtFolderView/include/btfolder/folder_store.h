#pragma once
// The local folder store: "BtFolderView.cfg" beside the folder's file, one section per folder
// (its path text, "ROOT" for the root) whose key "dir" lists sub-folder names joined with ";".
// Nothing in the system writes it.

#include <string>

namespace btfolder {

// True when one of the non-empty ";"-separated entries equals the name exactly.
bool IsNameInList(const std::wstring& name, const std::wstring& list);
// The section of a folder's path text.
std::wstring StoreSection(const std::wstring& pathText);
// The store file in the module directory; empty when the directory is unknown.
std::wstring StoreFilePath(const std::wstring& moduleDirectory);

} // namespace btfolder
