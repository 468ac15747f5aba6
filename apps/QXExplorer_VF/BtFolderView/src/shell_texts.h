#pragma once
// Texts the folder asks the shell or the local store for.

#include <windows.h>

#include <string>

namespace btfolder {

// The shell's type name of a file name, asked by name only; empty when it has none.
std::wstring ShellTypeName(const std::wstring& name);
// The type text of a remote entry: "Folder", the shell's type name of the name, or "File".
std::wstring GetRemoteTypeText(const std::wstring& name, bool isFolder);
// The type text of a list's last element: "Folder" for a container, else the shell's type
// name of its name or "File". A nonzero low word of `flag` gives E_INVALIDARG.
HRESULT GetTypeText(const uint8_t* list, UINT flag, std::wstring& text);
// The section of a folder and the store file (empty when the module directory is unknown).
void GetStorePath(const uint8_t* folderIdentifier, std::wstring& section, std::wstring& file);
// The "dir" list of a section of the store, cut at 260 units; empty when there is none.
std::wstring ReadStoreFolders(const std::wstring& file, const std::wstring& section);

} // namespace btfolder
