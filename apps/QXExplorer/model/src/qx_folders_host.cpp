#include "qx_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

const wchar_t kQXPathSeparator = L'/';

namespace {

CString FromNative(const std::filesystem::path& path) { return CString(path.wstring().c_str()); }

} // namespace

bool QXProfileFolder(CString& path)
{
    const char* folder = std::getenv("VLT_PROFILE");
    path = folder && *folder ? FromNative(std::filesystem::path(folder)) : CString();
    return !path.IsEmpty();
}

bool QXDocumentsFolder(CString& path)
{
    if (!QXProfileFolder(path))
        return false;
    path += L"/Documents";
    return QXEnsureFolder(path);
}

bool QXEnsureFolder(const CString& path)
{
    if (path.IsEmpty())
        return false;
    std::error_code error;
    const std::filesystem::path native(path.GetString());
    std::filesystem::create_directories(native, error);
    return std::filesystem::is_directory(native, error);
}
