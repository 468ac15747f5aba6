#pragma once
// Listing a folder: its entries, or why it could not be listed. A folder that cannot be listed
// is never taken for an empty one: "no entries" comes only from a listing that ran to its end.

#include <cstdint>
#include <string>
#include <vector>

namespace files {

struct ListedEntry {
    std::wstring name;
    uint32_t attributes = 0;     // FILE_ATTRIBUTE_* bits (directory 0x10, hidden 0x2)
    uint64_t creationTime = 0;   // FILETIME ticks, UTC
    uint64_t lastAccessTime = 0; // FILETIME ticks, UTC
    uint64_t lastWriteTime = 0;  // FILETIME ticks, UTC
    uint64_t size = 0;

    bool isFolder() const { return (attributes & 0x10) != 0; }
    bool isHidden() const { return (attributes & 0x2) != 0; }
};

// How a listing ended: Listed (the entries are every one the folder holds), Gone (the folder
// is not there), Denied (it is there but may not be read) or Failed (any other error, or a
// listing cut short).
enum class Listing { Listed, Gone, Denied, Failed };

// The entries of `folder` but "." and ".."; `entries` is cleared first and filled only when
// the answer is Listed. A trailing separator is allowed.
Listing ListFolder(const std::wstring& folder, std::vector<ListedEntry>& entries);

} // namespace files
