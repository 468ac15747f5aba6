#include "transfer_temp_folder.h"

#include "seams/shell_folders.h"

#include <shlobj.h>

#include <mutex>

namespace ftp {

namespace {

std::mutex cacheLock;
std::wstring cached;

bool IsTempFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

HRESULT GetTransferTempFolder(std::wstring& path)
{
    std::lock_guard<std::mutex> guard(cacheLock);
    if (!cached.empty() && IsTempFolder(cached)) {
        path = cached;
        return S_OK;
    }
    std::wstring base;
    HRESULT result = seams::ShellFolderPath(CSIDL_LOCAL_APPDATA, base) ? S_OK : E_FAIL;
    if (SUCCEEDED(result)) {
        if (IsTempFolder(base)) {
            if (base.empty() || base.back() != L'\\')
                base += L'\\';
            std::wstring folder = base + L"QXExplorer\\BtFxTemp";
            int rc = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            if (IsTempFolder(folder) || rc == ERROR_SUCCESS) {
                cached = path = folder;
                return S_OK;
            }
        }
        result = E_FAIL;
    }
    wchar_t windows[MAX_PATH] = {};
    std::wstring fallback = GetWindowsDirectoryW(windows, MAX_PATH) ? std::wstring(windows) + L"\\BtFxTemp" : L"";
    if (!fallback.empty() && (IsTempFolder(fallback) || CreateDirectoryW(fallback.c_str(), nullptr))) {
        cached = path = fallback;
        return S_OK;
    }
    return result;
}

} // namespace ftp
