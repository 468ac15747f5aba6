#pragma once
// The few operating-system services the library's folders and time stamps need. Paths are
// Windows paths ("\" separators); the host adapter maps them onto its file system.

#include "folder_listing.h"

#include <string>
#include <vector>

namespace pimos {

// The per-user roaming application-data folder (CSIDL_APPDATA); on the host VLT_APPDATA,
// else HOME.
std::wstring ShellAppDataFolder();

// The narrow form of a path as the narrow file functions take it (the ANSI code page on
// Windows, UTF-8 on the host).
std::string NarrowPath(const std::wstring& path);

// Create one folder level; an existing folder or a failure is not reported.
void CreateFolderNarrow(const std::string& path);
void CreateFolder(const std::wstring& path);

struct FolderEntry {
    std::wstring name;
    bool isFolder;
};
// The entries of a folder but "." and "..", filled only when the answer is Listed; a folder
// that is not there is Gone, one that cannot be listed Denied or Failed, never empty.
files::Listing ListFolder(const std::wstring& path, std::vector<FolderEntry>& entries);
void DeleteFileAt(const std::wstring& path);
void RemoveFolder(const std::wstring& path);
bool PathExists(const std::wstring& path);
bool CreateEmptyFile(const std::wstring& path);

// Digits of the system locale's default OEM code page.
std::wstring OemCodePageText();

// Joins the calling thread to the multithreaded COM apartment (nothing on the host).
void JoinComApartment();

} // namespace pimos
