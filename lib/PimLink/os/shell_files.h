#pragma once
// The shell folders and file times the Windows Calendar store needs. Paths are Windows
// paths ("\" separators); the host adapter maps them onto its file system.

#include <cstdio>
#include <string>

namespace pimos {

// The per-user local application-data folder (CSIDL_LOCAL_APPDATA); on the host
// VLT_LOCALAPPDATA, else the application-data folder of ShellAppDataFolder.
std::wstring ShellLocalAppDataFolder();
// The user's profile folder (CSIDL_PROFILE); on the host VLT_PROFILE, else HOME.
std::wstring ShellProfileFolder();

// A C stream on the file, opened with the mode of fopen; null when it does not open.
FILE* OpenFileStream(const std::wstring& path, const char* mode);
// The file's last modification time as a UTC DATE; false when it cannot be found.
bool FileModifiedUtc(const std::wstring& path, double& date);

} // namespace pimos
