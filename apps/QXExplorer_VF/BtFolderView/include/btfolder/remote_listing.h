#pragma once
// The current remote listing: the entries of the remote folder last listed by the main
// program, in listing order. Empty until the view asks for one.

#include <cstdint>
#include <string>
#include <vector>

namespace btfolder {

struct RemoteEntry {
    uint32_t attributes = 0;
    std::wstring name;
    bool isFolder = false;
    uint32_t date = 0; // yyyymmdd
    uint32_t time = 0; // hhmmss, UTC
    uint32_t size = 0;
};

using RemoteListing = std::vector<RemoteEntry>;

// The entry of that exact name, or nullptr.
const RemoteEntry* FindListingEntry(const RemoteListing& listing, const std::wstring& name);

} // namespace btfolder
