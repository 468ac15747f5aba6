#include "os/os.h"

#include "os/codepage.h"
#include "seams/shell_folders.h"

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

namespace pimos {

std::wstring ShellAppDataFolder()
{
    std::wstring path;
    seams::ShellFolderPath(CSIDL_APPDATA, path);
    return path;
}

std::string NarrowPath(const std::wstring& path)
{
    std::string narrow;
    WideToMultiByte(kAnsiCodePage, path, narrow);
    return narrow;
}

void CreateFolderNarrow(const std::string& path) { CreateDirectoryA(path.c_str(), nullptr); }

void CreateFolder(const std::wstring& path) { CreateDirectoryW(path.c_str(), nullptr); }

files::Listing ListFolder(const std::wstring& path, std::vector<FolderEntry>& entries)
{
    entries.clear();
    std::vector<files::ListedEntry> listed;
    const files::Listing listing = files::ListFolder(path, listed);
    for (const files::ListedEntry& entry : listed)
        entries.push_back({entry.name, entry.isFolder()});
    return listing;
}

void DeleteFileAt(const std::wstring& path) { DeleteFileW(path.c_str()); }

void RemoveFolder(const std::wstring& path) { RemoveDirectoryW(path.c_str()); }

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool CreateEmptyFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::wstring OemCodePageText()
{
    wchar_t text[256] = {};
    GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE, text, 255);
    return text;
}

void JoinComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

} // namespace pimos
