#include "file_replace_os.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace files::os {

CreateResult CreateNewFile(const std::filesystem::path& path, intptr_t& handle)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    handle = fd;
    if (fd >= 0)
        return CreateResult::Created;
    return errno == EEXIST ? CreateResult::NameTaken : CreateResult::Failed;
}

bool WriteAll(intptr_t handle, const void* data, size_t size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(int(handle), at, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        size -= size_t(done);
    }
    return true;
}

bool Close(intptr_t handle) { return ::close(int(handle)) == 0; }

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

uint32_t ProcessNumber() { return uint32_t(::getpid()); }

} // namespace files::os
