#include "os/os.h"

#include "os/codepage.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pimos {

namespace {

std::string HostPath(const std::string& narrow)
{
    std::string path = narrow;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string HostPath(const std::wstring& path) { return HostPath(NarrowPath(path)); }

} // namespace

std::wstring ShellAppDataFolder()
{
    const char* folder = std::getenv("VLT_APPDATA");
    if (!folder || !*folder)
        folder = std::getenv("HOME");
    std::wstring wide;
    if (folder)
        MultiByteToWide(65001, folder, wide);
    return wide;
}

std::string NarrowPath(const std::wstring& path)
{
    std::string narrow;
    WideToMultiByte(65001, path, narrow);
    return narrow;
}

void CreateFolderNarrow(const std::string& path) { mkdir(HostPath(path).c_str(), 0777); }

void CreateFolder(const std::wstring& path) { mkdir(HostPath(path).c_str(), 0777); }

files::Listing ListFolder(const std::wstring& path, std::vector<FolderEntry>& entries)
{
    entries.clear();
    std::wstring folder;
    MultiByteToWide(65001, HostPath(path).c_str(), folder);
    std::vector<files::ListedEntry> listed;
    const files::Listing listing = files::ListFolder(folder, listed);
    for (const files::ListedEntry& entry : listed)
        entries.push_back({entry.name, entry.isFolder()});
    return listing;
}

void DeleteFileAt(const std::wstring& path) { unlink(HostPath(path).c_str()); }

void RemoveFolder(const std::wstring& path) { rmdir(HostPath(path).c_str()); }

bool PathExists(const std::wstring& path)
{
    struct stat info;
    return stat(HostPath(path).c_str(), &info) == 0;
}

bool CreateEmptyFile(const std::wstring& path)
{
    int fd = open(HostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::wstring OemCodePageText() { return L"437"; }

void JoinComApartment() {}

} // namespace pimos
