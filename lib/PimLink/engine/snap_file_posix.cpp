#include "snap_file_os.h"

#include "os/os.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pimfile {
namespace snapos {

namespace {

std::string NativePath(const std::wstring& path)
{
    std::string narrow = pimos::NarrowPath(path);
    for (char& c : narrow)
        if (c == '\\')
            c = '/';
    return narrow;
}

} // namespace

intptr_t Open(const std::wstring& path, bool createMissing)
{
    const int fd = open(NativePath(path).c_str(), createMissing ? O_RDWR | O_CREAT | O_EXCL : O_RDWR, 0644);
    if (fd < 0)
        return -1;
    // an exclusive lock stands for Windows' unshared open
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Close(intptr_t handle) { close(int(handle)); }

uint64_t Size(intptr_t handle)
{
    struct stat info {};
    return fstat(int(handle), &info) == 0 ? uint64_t(info.st_size) : 0;
}

size_t ReadAt(intptr_t handle, uint64_t offset, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(int(handle), data + done, size - done, off_t(offset + done));
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

bool WriteAt(intptr_t handle, uint64_t offset, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(int(handle), data + done, size - done, off_t(offset + done));
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

void Flush(intptr_t handle) { fsync(int(handle)); }

} // namespace snapos
} // namespace pimfile
