#include "os/shell_files.h"

#include "os/codepage.h"
#include "os/os.h"
#include "records/ole_date.h"

#include <cstdlib>
#include <sys/stat.h>

namespace pimos {

namespace {

std::string HostFile(const std::wstring& path)
{
    std::string narrow = NarrowPath(path);
    for (char& c : narrow)
        if (c == '\\')
            c = '/';
    return narrow;
}

std::wstring FromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    std::wstring wide;
    if (value && *value)
        MultiByteToWide(65001, value, wide);
    return wide;
}

} // namespace

std::wstring ShellLocalAppDataFolder()
{
    const std::wstring folder = FromEnvironment("VLT_LOCALAPPDATA");
    return folder.empty() ? ShellAppDataFolder() : folder;
}

std::wstring ShellProfileFolder()
{
    const std::wstring folder = FromEnvironment("VLT_PROFILE");
    return folder.empty() ? FromEnvironment("HOME") : folder;
}

FILE* OpenFileStream(const std::wstring& path, const char* mode) { return std::fopen(HostFile(path).c_str(), mode); }

bool FileModifiedUtc(const std::wstring& path, double& date)
{
    struct stat info;
    if (stat(HostFile(path).c_str(), &info) != 0)
        return false;
    const long long seconds = (long long)info.st_mtime + kSecondsFrom1899To1970;
    date = double(seconds / 86400) + double(seconds % 86400) / 86400.0;
    return true;
}

} // namespace pimos
