#include "qx_folders.h"

#include "seams/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

const wchar_t kQXPathSeparator = L'\\';

namespace {

bool ShellFolder(int csidl, CString& path)
{
    std::wstring text;
    const bool found = seams::ShellFolderPath(csidl, text);
    path = text.c_str();
    return found;
}

} // namespace

bool QXProfileFolder(CString& path) { return ShellFolder(CSIDL_PROFILE, path); }

bool QXDocumentsFolder(CString& path) { return ShellFolder(CSIDL_PERSONAL, path); }

bool QXEnsureFolder(const CString& path)
{
    if (path.IsEmpty())
        return false;
    SHCreateDirectoryExW(nullptr, path.GetString(), nullptr);
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
