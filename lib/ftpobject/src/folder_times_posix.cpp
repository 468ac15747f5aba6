#include "xml_folder.h"

#include "text_convert.h"

#include <sys/stat.h>

#include <ctime>

namespace ftp {

namespace {

const uint64_t kTicksFrom1601To1970 = 116444736000000000ull;

uint64_t Ticks(const timespec& t) { return kTicksFrom1601To1970 + uint64_t(t.tv_sec) * 10000000u + uint64_t(t.tv_nsec) / 100u; }

} // namespace

// The host build has no creation time: the status change stands in for it.
bool LookUpFolderTimes(const std::wstring& path, FolderEntry& entry)
{
    struct stat status;
    if (::stat(text::WideToUtf8(path).c_str(), &status) != 0)
        return false;
    entry.creationTime = Ticks(status.st_ctim);
    entry.lastAccessTime = Ticks(status.st_atim);
    entry.lastWriteTime = Ticks(status.st_mtim);
    return true;
}

uint64_t NowFileTime()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Ticks(now);
}

} // namespace ftp
