#include "btfolder/remote_request.h"

#include "main_window_records.h"

#include <cstring>

namespace btfolder {

namespace {

using R = ShellFtpRequest;
constexpr size_t kAppendedRoom = 520; // room for a destination in front of appended names

std::wstring SkipLineFeeds(const std::wstring& text)
{
    const size_t start = text.find_first_not_of(L'\n');
    return start == std::wstring::npos ? std::wstring() : text.substr(start);
}

void WriteText(std::vector<uint8_t>& out, size_t offset, const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        bytes::WriteLE16(out.data() + offset + 2 * i, uint16_t(text[i]));
}

std::vector<uint8_t> Encode(const RemoteRequest& request, const std::wstring& names, uint32_t appendedBytes)
{
    const bool appended = names.size() >= R::kNamesUnits;
    std::vector<uint8_t> out(R::size() + (appended ? appendedBytes : 0), 0);
    std::memcpy(out.data() + R::kAddress, request.address, 6);
    mainwnd::WriteTextField(out.data() + R::kRemotePath, R::kRemotePathUnits - 1, request.remotePath);
    bytes::WriteLE16(out.data() + R::kServiceClass, request.serviceClass);
    mainwnd::WriteTextField(out.data() + R::kServiceName, R::kServiceNameUnits, request.typeText);
    bytes::WriteLE32(out.data() + R::kOperation, uint32_t(request.operation));
    bytes::WriteLE32(out.data() + R::kArgument, uint32_t(request.operation == REMOTE_PASTE ? request.argument : 0));
    if (appended) {
        bytes::WriteLE32(out.data() + R::kTextLength, appendedBytes);
        bytes::WriteLE32(out.data() + R::kTextAppended, 1);
        WriteText(out, R::kText, names);
    } else {
        WriteText(out, R::kNames, names);
    }
    return out;
}

} // namespace

std::optional<RemoteFolderPath> ParseRemoteFolderPath(const std::wstring& pathText)
{
    const size_t first = pathText.find(L'\\');
    if (first == std::wstring::npos)
        return std::nullopt;
    RemoteFolderPath path;
    path.deviceKey = SkipLineFeeds(pathText.substr(0, first));
    const size_t second = pathText.find(L'\\', first + 1);
    const std::wstring service = pathText.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
    const size_t at = service.find(L'@');
    path.typeText = service.substr(0, at);
    if (at != std::wstring::npos) {
        uint32_t value = 0;
        for (size_t i = at + 1; i < service.size() && service[i] >= L'0' && service[i] <= L'9'; ++i)
            if (value < 100000000)
                value = value * 10 + uint32_t(service[i] - L'0');
        path.serviceClass = uint16_t(value);
    }
    if (second != std::wstring::npos)
        path.remotePath = pathText.substr(second);
    return path;
}

bool IsRemoteFolderPath(const std::wstring& pathText, uint16_t lastServiceClass)
{
    return pathText.find(L'\\') != std::wstring::npos || lastServiceClass == 0x1106;
}

std::wstring JoinNames(const std::vector<std::wstring>& labels)
{
    std::wstring names;
    for (const std::wstring& label : labels)
        names += SkipLineFeeds(label) + L"*";
    return names;
}

std::vector<uint8_t> EncodeRemoteRequest(const RemoteRequest& request)
{
    return Encode(request, request.names, uint32_t(2 * request.names.size() + kAppendedRoom));
}

Completion CompleteRequest(const RemoteRequest& kept, const std::wstring& destinationText)
{
    Completion result;
    const size_t marker = destinationText.rfind(kMarkerFolderName);
    if (marker == std::wstring::npos)
        return result;
    result.destination = destinationText.substr(0, marker ? marker - 1 : 0);
    size_t start = 0;
    for (size_t star; (star = kept.names.find(L'*', start)) != std::wstring::npos; start = star + 1)
        if (star - start > result.longestName.size())
            result.longestName = kept.names.substr(start, star - start);
    if (result.longestName.size() + result.destination.size() >= 261) {
        result.kind = Completion::TooLong;
        return result;
    }
    const std::wstring text = result.destination + L"*" + kept.names;
    result.kind = Completion::Ready;
    result.bytes = Encode(kept, text, uint32_t(2 * (text.size() + 1)));
    return result;
}

RemoteListing ReadRemoteListing(const uint8_t* data, size_t size)
{
    using E = ShellFileEntry;
    RemoteListing listing;
    for (size_t at = 0; data && size - at >= E::size(); at += E::size()) {
        const uint8_t* p = data + at;
        RemoteEntry entry;
        entry.name = mainwnd::ReadTextField(p + E::kName, E::kNameUnits);
        // "\" would split the path text and "*" the names text; leading line feeds are dropped
        // from the labels the names are made of
        if (entry.name.empty() || entry.name == L"." || entry.name == L".." || entry.name[0] == L'\n' ||
            entry.name.find_first_of(L"\\*") != std::wstring::npos)
            continue;
        entry.attributes = bytes::ReadLE32(p + E::kAttributes);
        entry.isFolder = bytes::ReadLE32(p + E::kIsFolder) != 0;
        entry.date = bytes::ReadLE32(p + E::kDate);
        entry.time = bytes::ReadLE32(p + E::kTime);
        entry.size = bytes::ReadLE32(p + E::kSize);
        listing.push_back(std::move(entry));
    }
    return listing;
}

ShellFileEntry EncodeListingEntry(const RemoteEntry& entry)
{
    using E = ShellFileEntry;
    E record;
    record.clear();
    record.setU32(E::kAttributes, entry.attributes);
    mainwnd::WriteTextField(record.at(E::kName), E::kNameUnits, entry.name);
    record.setU32(E::kIsFolder, entry.isFolder ? 1 : 0);
    record.setU32(E::kDate, entry.date);
    record.setU32(E::kTime, entry.time);
    record.setU32(E::kSize, entry.size);
    return record;
}

bool IsWayUp(const std::wstring& previousPath, bool previousRemote, const std::wstring& pathText)
{
    return previousRemote && previousPath.size() > pathText.size() && previousPath.compare(0, pathText.size(), pathText) == 0;
}

void ListingCache::Store(const std::wstring& pathText, const RemoteListing& listing)
{
    std::lock_guard<std::mutex> guard(lock_);
    listings_[pathText] = listing;
}

std::optional<RemoteListing> ListingCache::Find(const std::wstring& pathText) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = listings_.find(pathText);
    if (found == listings_.end())
        return std::nullopt;
    return found->second;
}

void ListingCache::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    listings_.clear();
}

} // namespace btfolder
