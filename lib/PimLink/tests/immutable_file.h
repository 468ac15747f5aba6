#pragma once

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

// Makes a file refuse every opening for writing and every unlink, even root's (as the build's
// tests run), as a read-only or held file does on Windows; undone when it goes out of scope.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::filesystem::path& path) : path_(path) { isSet_ = SetFlag(true); }
    ~ImmutableFile()
    {
        if (isSet_)
            SetFlag(false);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool IsSet() const { return isSet_; }

private:
    bool SetFlag(bool on)
    {
        const int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    std::filesystem::path path_;
    bool isSet_ = false;
};
#endif
