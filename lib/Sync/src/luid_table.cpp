#include "luid_table.h"

#include "btcoreapi/app_debug.h"
#include "file_replace.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace irmc {

namespace {
struct LuidFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using LuidFile = std::unique_ptr<std::FILE, LuidFileCloser>;

const char* const kStoreNames[4] = {"OL", "OE", "WM", "NA"};

// the table is a text file, with the platform's line ends
#ifdef _WIN32
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

bool StartsWith(const std::string& line, const char* prefix, std::string& value)
{
    size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0)
        return false;
    // a single word: the value ends at the first blank
    size_t end = line.find_first_of(" \t", n);
    value = line.substr(n, end == std::string::npos ? std::string::npos : end - n);
    return true;
}
} // namespace

std::string LuidTablePath(const std::string& folder, const std::string& addressText, int type, int store)
{
    return folder + addressText + kObjectTypes[type].shortName + kStoreNames[store & 3] + ".table";
}

int LuidTable::sync_load_luid_table(const std::string& path)
{
    LuidFile f{std::fopen(path.c_str(), "r")};
    if (!f)
        return 1;
    char buffer[512];
    bool waiting = false;
    LuidPair pair;
    while (std::fgets(buffer, sizeof buffer, f.get())) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::string value;
        if (StartsWith(line, "luid=", value)) {
            if (!waiting || !IsAcceptableLuid(value))
                return 0;
            pair.luid = value;
            pairs_.push_back(pair);
            waiting = false;
        } else if (StartsWith(line, "uid=", value)) {
            if (!IsAcceptableLuid(value))
                return 0;
            pair.uid = value;
            waiting = true;
        }
    }
    return 1;
}

int LuidTable::sync_save_luid_table(const std::string& path)
{
    std::string text;
    for (const LuidPair& p : pairs_)
        text += "uid=" + p.uid + kLineEnd + "luid=" + p.luid + kLineEnd;
    pairs_.clear();
    if (!files::WriteWholeFile(std::filesystem::path(path), text)) {
        AppDebugTraceA("open %s file wrong\n", path.c_str());
        return 0;
    }
    return 1;
}

bool LuidTable::sync_has_luid_pair(const DeviceChange& change) const
{
    for (const LuidPair& p : pairs_)
        if (p.luid == change.luid && p.uid == change.storeId)
            return true;
    return false;
}

void LuidTable::sync_note_luid_pair(const DeviceChange& change)
{
    if (sync_has_luid_pair(change)) {
        if (change.state == 'H')
            sync_remove_luid_pair(change);
        return;
    }
    // ids become lines of the file: only plain ones are kept
    if (IsAcceptableLuid(change.luid) && IsAcceptableLuid(change.storeId))
        pairs_.push_back({change.storeId, change.luid});
}

void LuidTable::sync_fill_luids(std::vector<DeviceChange>& changes, bool byLuid) const
{
    for (DeviceChange& change : changes)
        for (const LuidPair& p : pairs_) {
            if (byLuid && p.luid == change.luid) {
                change.storeId = p.uid;
                break;
            }
            if (!byLuid && p.uid == change.storeId) {
                change.luid = p.luid;
                break;
            }
        }
}

void LuidTable::sync_remove_luid_pair(const DeviceChange& change)
{
    for (auto it = pairs_.begin(); it != pairs_.end(); ++it)
        if (it->luid == change.luid) {
            pairs_.erase(it);
            return;
        }
}

} // namespace irmc
