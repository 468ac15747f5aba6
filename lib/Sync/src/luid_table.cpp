#include "luid_table.h"

#include "btcoreapi/app_debug.h"
#include "file_replace.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace irmc {

namespace {

const char* const kStoreNames[4] = {"OL", "OE", "WM", "NA"};

// the table is a text file, with the platform's line ends
#ifdef _WIN32
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

// The value is the rest of the line, as the table writes it: an id may hold blanks, even
// begin with one, and still read back as the id that was written.
bool StartsWith(const std::string& line, const char* prefix, std::string& value)
{
    size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0)
        return false;
    value = line.substr(n);
    return true;
}
} // namespace

std::string LuidTablePath(const std::string& folder, const std::string& addressText, int type, int store)
{
    return folder + addressText + kObjectTypes[type].shortName + kStoreNames[store & 3] + ".table";
}

int LuidTable::sync_load_luid_table(const std::string& path)
{
    std::string text;
    const files::FileRead read = files::ReadFileIfPresent(files::PathFromUtf8(path), text);
    if (read == files::FileRead::Missing)
        return 1;
    if (read == files::FileRead::Unreadable) {
        AppDebugTraceA("sync: the LUID table %s could not be read\n", path.c_str());
        return -1;
    }
    bool waiting = false;
    LuidPair pair;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string value;
        if (StartsWith(line, "luid=", value)) {
            if (!waiting || !IsAcceptableLuid(value))
                return 0;
            pair.luid = value;
            Add(pair);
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
    // the pairs stay until they are written: a write that fails can be tried again
    if (!files::WriteWholeFile(files::PathFromUtf8(path), text)) {
        AppDebugTraceA("open %s file wrong\n", path.c_str());
        return 0;
    }
    clear();
    return 1;
}

namespace {
std::string PairKey(const std::string& luid, const std::string& uid) { return luid + '\n' + uid; }
} // namespace

void LuidTable::clear()
{
    pairs_.clear();
    uidOfLuid_.clear();
    luidOfUid_.clear();
    pairKeys_.clear();
}

void LuidTable::Add(LuidPair pair)
{
    uidOfLuid_.emplace(pair.luid, pair.uid);
    luidOfUid_.emplace(pair.uid, pair.luid);
    pairKeys_.insert(PairKey(pair.luid, pair.uid));
    pairs_.push_back(std::move(pair));
}

void LuidTable::Reindex(const std::string& luid, const std::string& uid)
{
    uidOfLuid_.erase(luid);
    luidOfUid_.erase(uid);
    for (const LuidPair& p : pairs_) {
        if (p.luid == luid)
            uidOfLuid_.emplace(p.luid, p.uid);
        if (p.uid == uid)
            luidOfUid_.emplace(p.uid, p.luid);
    }
}

bool LuidTable::sync_has_luid_pair(const DeviceChange& change) const
{
    return pairKeys_.count(PairKey(change.luid, change.storeId)) != 0;
}

void LuidTable::sync_note_luid_pair(const DeviceChange& change)
{
    if (sync_has_luid_pair(change)) {
        if (change.state == 'H')
            sync_remove_luid_pair(change);
        return;
    }
    // ids become lines of the file: only plain ones are kept
    if (!IsAcceptableLuid(change.luid) || !IsAcceptableLuid(change.storeId))
        return;
    // the store wrote the phone's object under a new id (its old item had gone): the pair
    // moves, or the phone's next edit would go to the dead id and be written as new again
    while (std::any_of(pairs_.begin(), pairs_.end(), [&change](const LuidPair& p) { return p.luid == change.luid; }))
        sync_remove_luid_pair(change);
    Add({change.storeId, change.luid});
}

void LuidTable::sync_fill_luids(std::vector<DeviceChange>& changes, bool byLuid) const
{
    for (DeviceChange& change : changes) {
        if (byLuid) {
            auto found = uidOfLuid_.find(change.luid);
            if (found != uidOfLuid_.end())
                change.storeId = found->second;
        } else {
            auto found = luidOfUid_.find(change.storeId);
            if (found != luidOfUid_.end())
                change.luid = found->second;
        }
    }
}

void LuidTable::sync_remove_luid_pair(const DeviceChange& change)
{
    for (auto it = pairs_.begin(); it != pairs_.end(); ++it)
        if (it->luid == change.luid) {
            const LuidPair gone = *it;
            pairs_.erase(it);
            // the same pair may stand twice in a file
            if (std::none_of(pairs_.begin(), pairs_.end(),
                             [&gone](const LuidPair& p) { return p.luid == gone.luid && p.uid == gone.uid; }))
                pairKeys_.erase(PairKey(gone.luid, gone.uid));
            Reindex(gone.luid, gone.uid);
            return;
        }
}

} // namespace irmc
