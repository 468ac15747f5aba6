#include "convert/mime/attachment_files.h"

#include "text/charsets.h"

#include "file_replace.h"
#include "whole_file.h"

#include <cstdlib>
#include <unistd.h>

namespace attachfiles {

namespace {
std::string HostPath(const std::wstring& path)
{
    std::string narrow = WideToCharset(path, L"UTF-8");
    for (char& c : narrow)
        if (c == '\\')
            c = '/';
    return narrow;
}
} // namespace

std::wstring SystemAttachmentFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    return std::wstring(folder.begin(), folder.end());
}

bool WriteNewFile(const std::wstring& path, const std::string& content)
{
    return files::WriteWholeFile(HostPath(path), content);
}

bool ReadWholeFile(const std::wstring& path, std::string& content) { return files::ReadWholeFile(HostPath(path), content); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

} // namespace attachfiles
