#include "folder_listing.h"

#include "text_convert.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace files {

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kUnixEpochTicks = 116'444'736'000'000'000ULL; // 1970-01-01 in FILETIME ticks

uint64_t Ticks(const timespec& t)
{
    return kUnixEpochTicks + uint64_t(t.tv_sec) * kTicksPerSecond + uint64_t(t.tv_nsec) / 100;
}

Listing FromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return Listing::Gone;
    case EACCES:
    case EPERM:
        return Listing::Denied;
    default:
        return Listing::Failed;
    }
}

} // namespace

Listing ListFolder(const std::wstring& folder, std::vector<ListedEntry>& entries)
{
    entries.clear();
    std::string base = text::WideToUtf8(folder);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    DIR* dir = opendir(base.c_str());
    if (!dir)
        return FromErrno(errno);
    std::vector<ListedEntry> listed;
    errno = 0;
    while (dirent* found = readdir(dir)) {
        const std::string name = found->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        if (lstat((base + "/" + name).c_str(), &info) != 0) {
            const int error = errno;
            if (error == ENOENT) { // removed since it was read: not an entry any more
                errno = 0;
                continue;
            }
            closedir(dir);
            return FromErrno(error) == Listing::Denied ? Listing::Denied : Listing::Failed;
        }
        ListedEntry entry;
        entry.name = text::Utf8ToWide(name);
        entry.attributes = S_ISDIR(info.st_mode) ? 0x10 : 0x80;
        if (!name.empty() && name[0] == '.')
            entry.attributes |= 0x2;
        entry.creationTime = Ticks(info.st_ctim);
        entry.lastAccessTime = Ticks(info.st_atim);
        entry.lastWriteTime = Ticks(info.st_mtim);
        entry.size = S_ISDIR(info.st_mode) ? 0 : uint64_t(info.st_size);
        listed.push_back(std::move(entry));
        errno = 0;
    }
    const int ended = errno;
    closedir(dir);
    if (ended != 0)
        return FromErrno(ended) == Listing::Denied ? Listing::Denied : Listing::Failed;
    entries = std::move(listed);
    return Listing::Listed;
}

} // namespace files
