#pragma once
// Requests about a remote folder (ShellFtpRequest, dwData 12), the listings that answer them
// (ShellFileEntry arrays, dwData 0) and the module's cache of listings.

#include "btfolder/remote_listing.h"
#include "main_window_records.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace btfolder {

enum RemoteOperation : int32_t {
    REMOTE_LIST = 0, REMOTE_DELETE = 1, REMOTE_PUT = 2, REMOTE_GET = 3,
    REMOTE_NEW_FOLDER = 4, REMOTE_COPY = 5, REMOTE_PASTE = 6, REMOTE_MOVE = 7,
};

// The beginning of the name of the folder that stands for a copy out of a remote folder on the
// clipboard: each view's marker adds its process's and its own number.
constexpr const wchar_t* kMarkerFolderName = L"#@A_FTP@#";

// A remote folder's path text: device element, "TYPE@CLASS", then the remote folders.
struct RemoteFolderPath {
    std::wstring deviceKey;
    std::wstring typeText;
    uint16_t serviceClass = 0;
    std::wstring remotePath; // from the backslash after the service element; empty at its root
};
// Nothing for a path text without a backslash. Leading line feeds of the device element are
// not part of it.
std::optional<RemoteFolderPath> ParseRemoteFolderPath(const std::wstring& pathText);
bool IsRemoteFolderPath(const std::wstring& pathText, uint16_t lastServiceClass);

// Every label (leading line feeds skipped) followed by "*".
std::wstring JoinNames(const std::vector<std::wstring>& labels);

struct RemoteRequest {
    uint8_t address[6] = {};
    std::wstring remotePath;
    std::wstring typeText;
    uint16_t serviceClass = 0;
    int32_t operation = REMOTE_LIST;
    int32_t argument = 0;
    std::wstring names;
};

// The bytes to send (cbData is their size): names under 1000 units at offset 526, longer ones
// appended after the fixed part, the appended length 2 x units + 520.
std::vector<uint8_t> EncodeRemoteRequest(const RemoteRequest& request);

// A kept copy or move completed with the destination text the shell reported.
struct Completion {
    enum Kind { NotMarker, TooLong, Ready } kind = NotMarker;
    std::wstring longestName; // TooLong
    std::wstring destination;
    std::vector<uint8_t> bytes; // Ready
};
// The destination is the text before the marker folder's name, without its separator. The
// destination, "*" and the names go at offset 526 when they fit its 1000 units, else appended
// and sized from what they hold: never cut.
Completion CompleteRequest(const RemoteRequest& kept, const std::wstring& destinationText);

// dwData 0: the whole entries; names end at their zero or 260 units. An entry that cannot be
// named back (empty, ".", "..", holding "\" or "*", or beginning with a line feed) is left out.
RemoteListing ReadRemoteListing(const uint8_t* data, size_t size);
// One entry back in its record, as the file-property dialog takes it.
ShellFileEntry EncodeListingEntry(const RemoteEntry& entry);

// Going up: the previous view showed a remote folder whose path text is longer than this one's
// and begins with it (only the beginning is compared, so a sibling whose name begins the
// previous one's counts too).
bool IsWayUp(const std::wstring& previousPath, bool previousRemote, const std::wstring& pathText);

// Remote folder path text to its listing, shared by the views of one Explorer process.
class ListingCache {
public:
    void Store(const std::wstring& pathText, const RemoteListing& listing);
    std::optional<RemoteListing> Find(const std::wstring& pathText) const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::map<std::wstring, RemoteListing> listings_;
};

} // namespace btfolder
