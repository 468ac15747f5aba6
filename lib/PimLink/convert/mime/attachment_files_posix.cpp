#include "convert/mime/attachment_files.h"

#include "text/charsets.h"

#include <cstdio>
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
    FILE* file = std::fopen(HostPath(path).c_str(), "w+b");
    if (!file)
        return false;
    const bool written = content.empty() || fwrite(content.data(), 1, content.size(), file) == content.size();
    return fclose(file) == 0 && written;
}

bool ReadWholeFile(const std::wstring& path, std::string& content)
{
    FILE* file = std::fopen(HostPath(path).c_str(), "rb");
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

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

} // namespace attachfiles
