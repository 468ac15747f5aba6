#pragma once
// One entry of a remote folder as the client keeps it: the fields of FTFileInfo.

#include <cstdint>
#include <list>
#include <string>

namespace ftp {

enum : int32_t {
    FTATTR_PERMISSIONS = 0x01, // the listing gave user permissions
    FTATTR_WRITE = 0x02,
    FTATTR_DELETE = 0x04,
    FTATTR_FOLDER = 0x10,
};

struct FileInfo {
    std::wstring displayName;
    int32_t attribs = 0;
    int32_t date = 0; // yyyymmdd
    int32_t time = 0; // hhmmss
    int32_t size = 0;

    bool isFolder() const { return (attribs & FTATTR_FOLDER) != 0; }
};

using FileList = std::list<FileInfo>;

} // namespace ftp
