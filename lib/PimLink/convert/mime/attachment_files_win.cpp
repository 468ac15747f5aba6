#include "convert/mime/attachment_files.h"
#include "seams/shell_folders.h"

#include "file_replace.h"
#include "whole_file.h"

#include <windows.h>
#include <shlobj.h>

namespace attachfiles {

std::wstring SystemAttachmentFolder()
{
    std::wstring path;
    seams::ShellFolderPath(CSIDL_INTERNET_CACHE, path);
    return path;
}

bool WriteNewFile(const std::wstring& path, const std::string& content) { return files::WriteWholeFile(path, content); }

bool ReadWholeFile(const std::wstring& path, std::string& content) { return files::ReadWholeFile(path, content); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

} // namespace attachfiles
