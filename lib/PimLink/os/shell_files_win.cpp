#include "os/shell_files.h"

#include <cstring>

#include <shlobj.h>
#include <windows.h>

namespace pimos {

namespace {

std::wstring SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::wstring();
    return path;
}

} // namespace

std::wstring ShellLocalAppDataFolder() { return SpecialFolder(CSIDL_LOCAL_APPDATA); }

std::wstring ShellProfileFolder() { return SpecialFolder(CSIDL_PROFILE); }

FILE* OpenFileStream(const std::wstring& path, const char* mode)
{
    std::wstring wideMode(mode, mode + strlen(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
}

bool FileModifiedUtc(const std::wstring& path, double& date)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    const unsigned long long ticks =
        (unsigned long long)data.ftLastWriteTime.dwHighDateTime << 32 | data.ftLastWriteTime.dwLowDateTime;
    // 100-ns ticks since 1601 to whole seconds, then days since 30 December 1899
    const long long seconds = (long long)(ticks / 10000000ULL) - 9435312000LL;
    date = double(seconds / 86400) + double(seconds % 86400) / 86400.0;
    return true;
}

} // namespace pimos
