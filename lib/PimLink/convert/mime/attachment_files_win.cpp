#include "convert/mime/attachment_files.h"
#include "seams/shell_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

namespace attachfiles {

std::wstring SystemAttachmentFolder()
{
    std::wstring path;
    seams::ShellFolderPath(CSIDL_INTERNET_CACHE, path);
    return path;
}

bool WriteNewFile(const std::wstring& path, const std::string& content)
{
    FILE* file = _wfopen(path.c_str(), L"w+b");
    if (!file)
        return false;
    const bool written = content.empty() || fwrite(content.data(), 1, content.size(), file) == content.size();
    return fclose(file) == 0 && written;
}

bool ReadWholeFile(const std::wstring& path, std::string& content)
{
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    content.clear();
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        content.append(block, got);
    fclose(file);
    return true;
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

} // namespace attachfiles
