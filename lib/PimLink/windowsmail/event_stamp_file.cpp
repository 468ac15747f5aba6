#include "event_stamp_file.h"

#include "file_names.h"
#include "text/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

namespace eventstamp {

namespace {

std::wstring Upper(const std::wstring& text)
{
    std::wstring upper;
    for (wchar_t c : text)
        upper += wchar_t(std::towupper(c));
    return upper;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The engine's files beside the stamps (device names are no plain file names).
bool IsReservedName(const std::wstring& name)
{
    const std::wstring upper = Upper(name);
    return EndsWith(upper, L".SNAP") || EndsWith(upper, L".SNAPTMP") || EndsWith(upper, L".UNHANDLED") ||
           upper == L"SAVEDTIMESTAMP";
}

std::wstring DerivedName(const std::string& narrow)
{
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : narrow)
        hash = (hash ^ c) * 1099511628211ULL;
    char name[32];
    std::snprintf(name, sizeof name, "uid-%016llx", (unsigned long long)hash);
    return std::wstring(name, name + std::strlen(name));
}

} // namespace

std::wstring StampFileName(const std::wstring& uid)
{
    if (uid.empty())
        return std::wstring();
    const std::string narrow = WideToNarrow(uid);
    if (narrow.empty() || narrow.size() > 511 || !names::IsPlainFileName(uid) || IsReservedName(uid))
        return DerivedName(narrow.empty() ? std::string(uid.begin(), uid.end()) : narrow);
    return uid;
}

std::vector<uint8_t> EncodeStamp(double date, const std::string& text)
{
    StampHeader header;
    uint64_t bits;
    std::memcpy(&bits, &date, sizeof bits);
    bytes::WriteLE64(header.at(kDateOffset), bits);
    header.setU32(kLengthOffset, uint32_t(text.size()));
    std::vector<uint8_t> file(StampHeader::size() + text.size());
    std::copy(header.raw, header.raw + StampHeader::size(), file.begin());
    std::copy(text.begin(), text.end(), file.begin() + StampHeader::size());
    return file;
}

bool StampHolds(const std::vector<uint8_t>& file, const std::string& text, double& date)
{
    if (file.size() < kTextOffset)
        return false;
    const uint32_t length = bytes::ReadLE32(file.data() + kLengthOffset);
    if (length != text.size() || file.size() - kTextOffset < length ||
        std::memcmp(file.data() + kTextOffset, text.data(), length) != 0)
        return false;
    const uint64_t bits = bytes::ReadLE64(file.data() + kDateOffset);
    std::memcpy(&date, &bits, sizeof date);
    return true;
}

} // namespace eventstamp
