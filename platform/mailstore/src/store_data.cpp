/*
 * Keeps the state behind the mail objects: the settings read from store.txt in the store folder,
 * and the messages, held as numbered .eml files. Load turns the directives into a log path, fault
 * rules, a read limit and a folder list. Enter then logs and counts each call reported to it and
 * picks the fault, if one applies. The message functions build paths from a folder entry and an
 * id, while ids promised to unsaved messages are kept in memory per folder.
 */
#include "store_data.h"

#include "file_names.h"
#include "file_replace.h"
#include "folder_listing.h"
#include "store_file_lines.h"
#include "text_convert.h"
#include "whole_file.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>

namespace mailstandin {

namespace {

// "ID.eml" with ID a decimal message id: the id, else false.
bool MessageIdOfName(const std::wstring& name, uint32_t& id)
{
    // Five characters are one digit plus ".eml", fourteen are ten digits plus it, the most a
    // 32-bit id needs. The limit also keeps the 64-bit sum from overflowing; 4294967296 passes the
    // length test and is refused by the range test below.
    if (name.size() < 5 || name.size() > 14 || name.compare(name.size() - 4, 4, L".eml") != 0)
        return false;
    unsigned long long value = 0;
    for (size_t i = 0; i + 4 < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return false;
        value = value * 10 + unsigned(name[i] - L'0');
    }
    if (value > 0xFFFFFFFFull)
        return false;
    id = uint32_t(value);
    return true;
}

} // namespace

std::shared_ptr<StoreData> StoreData::Acquire()
{
    return storefile::AcquireShared<StoreData>(
        [](StoreData& data) { data.Load(storefile::EnvironmentValue(L"VLT_MAIL_STORE")); });
}

void StoreData::Load(const std::wstring& folder)
{
    root_ = folder;
    if (folder.empty())
        return;
    std::string content;
    opened_ = storefile::ReadStoreFile(std::filesystem::path(folder + L"\\store.txt"), content);
    storefile::ForEachLine(content, [this](const std::string& line) {
        if (line.empty() || line[0] == '#')
            return;
        const storefile::Directive directive = storefile::ReadDirective(text::Utf8ToWide(line));
        if (directive.word == L"log" && directive.fields >= 2) {
            // Cut from the raw line after the first space, not from the split fields, so the path
            // may contain spaces.
            logPath_ = text::Utf8ToWide(line.substr(line.find(' ') + 1));
        } else if (directive.word == L"fault" && directive.fields >= 3) {
            // the mail store's members answer an HRESULT, never "null"
            storefile::FaultRule rule;
            if (storefile::ReadFaultRule(directive, rule) && !rule.answersNull)
                faults_.push_back(FaultRule{text::WideToUtf8(rule.member), rule.code, rule.at});
        } else if (directive.word == L"Read" && directive.fields >= 3 && directive.arg1 == L"short") {
            // Text that is not a number converts to 0, which Read treats as no limit.
            readLimit_ = unsigned(std::wcstoul(directive.arg2.c_str(), nullptr, 10));
        } else if (directive.word == L"folder" && directive.fields >= 3) {
            // a folder name never leaves the store folder
            const std::string type = text::WideToUtf8(directive.arg1);
            // The search starts at 6, behind the word "folder". In "folder 2 Sent Items" the type
            // is found at 7 and the name starts at 9, so names keep their spaces.
            const std::string name = line.substr(line.find(type, 6) + type.size() + 1);
            if (!names::IsPlainFileName(text::Utf8ToWide(name)))
                return;
            FolderEntry entry;
            // Ids count from 1 in the order of the accepted lines, since 0 stands for the root
            // folder. A refused name uses up no id.
            entry.id = uint32_t(folders_.size() + 1);
            entry.specialType = std::wcstol(directive.arg1.c_str(), nullptr, 10);
            entry.name = name;
            folders_.push_back(entry);
        }
    });
}

HRESULT StoreData::Enter(const char* member)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const unsigned n = ++calls_[member];
    if (!logPath_.empty())
        storefile::AppendLine(logPath_, member);
    // The first matching rule wins. With at = 3, calls 1 and 2 pass, the third fails and the
    // fourth passes again; at = 0 hits every call. The count runs per member name over all objects
    // that share this data.
    for (const FaultRule& rule : faults_)
        if (rule.member == member && (rule.at == 0 || rule.at == n))
            return rule.code;
    return S_OK;
}

// Returns a pointer into this object's own data, valid only while folders_ is not changed.
const FolderEntry* StoreData::FindFolder(uint32_t id) const
{
    if (id == 0)
        return &rootFolder_;
    for (const FolderEntry& folder : folders_)
        if (folder.id == id)
            return &folder;
    return nullptr;
}

std::wstring StoreData::MessagePath(const FolderEntry& folder, uint32_t id) const
{
    std::wstring path = root_;
    // The root entry has no name, so its messages lie directly in the store folder.
    if (!folder.name.empty())
        path += L"\\" + text::Utf8ToWide(folder.name);
    return path + L"\\" + std::to_wstring(id) + L".eml";
}

bool StoreData::MessageIds(const FolderEntry& folder, std::vector<uint32_t>& ids) const
{
    ids.clear();
    if (root_.empty())
        return true;
    std::wstring path = root_;
    if (!folder.name.empty())
        path += L"\\" + text::Utf8ToWide(folder.name);
    std::vector<files::ListedEntry> entries;
    const files::Listing listing = files::ListFolder(path, entries);
    // A folder that is gone counts as empty and gives true; other listing failures give false, so
    // that callers do not mistake them for an empty folder.
    if (listing != files::Listing::Listed)
        return listing == files::Listing::Gone;
    for (const files::ListedEntry& entry : entries) {
        uint32_t id;
        if (!entry.isFolder() && MessageIdOfName(entry.name, id))
            ids.push_back(id);
    }
    // ReserveId depends on this numeric order: it takes the last element as the highest id and
    // searches the list by halving.
    std::sort(ids.begin(), ids.end());
    return true;
}

bool StoreData::HasMessage(const FolderEntry& folder, uint32_t id) const
{
    // With the error_code overload a file system error reads as "no message" and does not throw.
    std::error_code error;
    return !root_.empty() && std::filesystem::is_regular_file(std::filesystem::path(MessagePath(folder, id)), error);
}

files::FileRead StoreData::ReadMessage(const FolderEntry& folder, uint32_t id, std::string& bytes) const
{
    bytes.clear();
    if (!HasMessage(folder, id))
        return files::FileRead::Missing;
    return files::ReadFileIfPresent(std::filesystem::path(MessagePath(folder, id)), bytes);
}

bool StoreData::WriteMessage(const FolderEntry& folder, uint32_t id, const std::string& bytes)
{
    return !root_.empty() && files::WriteWholeFile(std::filesystem::path(MessagePath(folder, id)), bytes);
}

bool StoreData::DeleteMessage(const FolderEntry& folder, uint32_t id)
{
    return HasMessage(folder, id) && DeleteFileW(MessagePath(folder, id).c_str()) != 0;
}

// Picks an id above both the files and the promised ids, so two unsaved messages in a folder
// cannot get the same one. Files 1, 2, 5 give 6; with 7 already reserved they give 8; an empty
// folder starts at 1.
bool StoreData::ReserveId(const FolderEntry& folder, uint32_t& id)
{
    std::vector<uint32_t> held;
    if (!MessageIds(folder, held))
        return false;
    std::set<uint32_t>& reserved = reserved_[folder.id];
    id = held.empty() ? 1 : held.back() + 1;
    if (!reserved.empty() && (held.empty() || *reserved.rbegin() > held.back()))
        id = *reserved.rbegin() + 1;
    while (std::binary_search(held.begin(), held.end(), id) || reserved.count(id))
        ++id;
    reserved.insert(id);
    return true;
}

bool StoreData::IsReserved(const FolderEntry& folder, uint32_t id) const
{
    const auto found = reserved_.find(folder.id);
    return found != reserved_.end() && found->second.count(id) != 0;
}

// Erasing an id that is not held does nothing. A released id with no file can be handed out again.
void StoreData::ReleaseId(const FolderEntry& folder, uint32_t id) { reserved_[folder.id].erase(id); }

} // namespace mailstandin
