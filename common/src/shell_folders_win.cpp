#include "seams/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

namespace seams {

namespace {

const wchar_t* ProfileSubFolder(int csidl)
{
    switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA: return L"Roaming";
    case CSIDL_LOCAL_APPDATA: return L"Local";
    case CSIDL_INTERNET_CACHE: return L"Local\\INetCache";
    case CSIDL_PERSONAL: return L"Documents";
    case CSIDL_PROFILE: return L"";
    default: return nullptr;
    }
}

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool ShellFolderPath(int csidl, std::wstring& path)
{
    path.clear();
    wchar_t buffer[MAX_PATH + 1] = {};
    const wchar_t* sub = ProfileSubFolder(csidl);
    DWORD length = GetEnvironmentVariableW(L"VLT_PROFILE", buffer, MAX_PATH);
    if (sub && length > 0 && length < MAX_PATH) {
        std::wstring folder = std::wstring(buffer);
        if (*sub)
            folder += std::wstring(L"\\") + sub;
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        if (!IsDirectory(folder))
            return false;
        path = folder;
        return true;
    }
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return false;
    path = buffer;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return !path.empty();
}

} // namespace seams
