/*
 * Turns the elements of a folder listing into FileInfo entries, or into a bit mask of the elements
 * and attributes a listing uses. Both handlers are driven by parser callbacks, which return 0 even
 * for an unexpected element, so parsing goes on and the caller has to ask hasError() afterwards.
 * The listing handler appends to a list owned by its caller, which must outlive it.
 */
#include "obx_ftp_doc_handler.h"

#include "btcoreapi/app_debug.h"
#include "civil_date.h"
#include "file_names.h"
#include "seams/timezone.h"

#include <cstdlib>
#include <cwchar>

namespace ftp {

namespace {

// Text that is too short or does not start with a number gives 0, so a value without a time part
// reads as midnight.
int32_t Digits(const std::wstring& value, size_t at, size_t count)
{
    std::wstring part = at < value.size() ? value.substr(at, count) : std::wstring();
    return int32_t(std::wcstol(part.c_str(), nullptr, 10));
}

int64_t ToInt64(const std::wstring& value) { return std::wcstoll(value.c_str(), nullptr, 10); }

// A listed name becomes a local file or folder name later: only a plain name is kept. The
// "." and ".." folders are the parent entries some devices list below the root.
bool IsAcceptedName(const std::wstring& name, bool isFolder)
{
    if (isFolder && (name == L"." || name == L".."))
        return true;
    return names::IsPlainFileName(name);
}

} // namespace

void CObxFtpDocHandler::ReadModified(const std::wstring& value, int32_t& date, int32_t& time)
{
    // The offsets fit yyyymmddThhmmss, with the separator at index 8 skipped: "20240305T143000Z"
    // gives 20240305 and 143000.
    int32_t year = Digits(value, 0, 4), month = Digits(value, 4, 2), day = Digits(value, 6, 2);
    int32_t hour = Digits(value, 9, 2), minute = Digits(value, 11, 2), second = Digits(value, 13, 2);
    // A time with a "Z" is UTC; one without is the device's local time, taken as this PC's
    // local time, and brought to UTC like the others.
    bool isLocal = value.size() > 8 && value.back() != L'Z' && value.back() != L'z';
    // A bare date has no time to shift and stays as it is, as does a value whose month or day is
    // out of range.
    if (isLocal && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
        int64_t local = civil::DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 +
                        minute * 60 + second;
        int64_t utc = seams::UtcFromLocal(local);
        // Rounds down rather than toward zero, so times before 1970 land on the right day: utc -1
        // gives day -1 and rest 86399, which is 23:59:59.
        int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
        int64_t rest = utc - days * 86400;
        civil::Date d = civil::CivilFromDays(days);
        year = int32_t(d.year);
        month = int32_t(d.month);
        day = int32_t(d.day);
        hour = int32_t(rest / 3600);
        minute = int32_t(rest / 60 % 60);
        second = int32_t(rest % 60);
    }
    date = year * 10000 + month * 100 + day;
    time = hour * 10000 + minute * 100 + second;
}

int CObxFtpDocHandler::StartElement(const wchar_t* name, const xml::XMLAttributes& attributes)
{
    std::wstring element = name;
    if (element == L"folder-listing") {
        // The version has to be the first attribute; in a later place it counts as an error too.
        if (attributes.empty() || attributes[0].first != L"version")
            error_ = true;
        return 0;
    }
    if (element == L"parent-folder") {
        FileInfo parent;
        parent.displayName = L"..";
        parent.attribs = FTATTR_FOLDER;
        list_->push_back(parent);
        return 0;
    }
    if (element != L"folder" && element != L"file") {
        error_ = true;
        return 0;
    }
    FileInfo info;
    for (const auto& a : attributes) {
        if (a.first == L"name") {
            info.displayName = a.second;
        } else if (a.first == L"size") {
            // Keeps the low 32 bits: 3000000000 is stored as -1294967296 and reads back correctly
            // as uint32_t.
            info.size = int32_t(uint32_t(uint64_t(ToInt64(a.second))));
        } else if (a.first == L"modified") {
            ReadModified(a.second, info.date, info.time);
        } else if (a.first == L"user-perm") {
            // Marks the permissions as known, so a missing write or delete bit means refused
            // rather than not stated. This assignment replaces all bits, which is why the folder
            // bit is added after the loop.
            info.attribs = FTATTR_PERMISSIONS;
            if (a.second.find(L'W') != std::wstring::npos)
                info.attribs |= FTATTR_WRITE;
            if (a.second.find(L'D') != std::wstring::npos)
                info.attribs |= FTATTR_DELETE;
        }
    }
    bool isFolder = element == L"folder";
    if (isFolder)
        info.attribs |= FTATTR_FOLDER;
    if (info.displayName.empty())
        return 0;
    // A refused name drops only this entry and does not set the error flag.
    if (!IsAcceptedName(info.displayName, isFolder)) {
        AppDebugTraceAlt(L"BTFX: listing entry refused: %ls\n", info.displayName.c_str());
        return 0;
    }
    list_->push_back(info);
    return 0;
}

int CObxFtpSupportDocHandler::StartDocument()
{
    // Clearing both fields lets one handler check several documents in turn.
    error_ = false;
    profile_ = 0;
    return 0;
}

int CObxFtpSupportDocHandler::StartElement(const wchar_t* name, const xml::XMLAttributes& attributes)
{
    static const struct { const wchar_t* name; uint32_t bit; } kAttributes[] = {
        {L"name", PROFILE_NAME},           {L"size", PROFILE_SIZE},         {L"type", PROFILE_TYPE},
        {L"modified", PROFILE_MODIFIED},   {L"created", PROFILE_CREATED},   {L"accessed", PROFILE_ACCESSED},
        {L"user-perm", PROFILE_USER_PERM}, {L"group-perm", PROFILE_GROUP_PERM}, {L"other-perm", PROFILE_OTHER_PERM},
        {L"group", PROFILE_GROUP},         {L"owner", PROFILE_OWNER},
    };
    std::wstring element = name;
    if (element == L"folder-listing") {
        if (attributes.empty() || attributes[0].first != L"version")
            error_ = true;
        return 0;
    }
    if (element == L"parent-folder") {
        profile_ |= PROFILE_PARENT;
        return 0;
    }
    bool isFolder = element == L"folder";
    if (!isFolder && element != L"file") {
        error_ = true;
        return 0;
    }
    profile_ |= isFolder ? PROFILE_FOLDER : PROFILE_FILE;
    // Attributes of folders use the same bits moved up by 12, clear of the file bits: size is 0x20
    // for a file and 0x20000 for a folder. Names not in the table are ignored, and bits add up
    // over all entries.
    for (const auto& a : attributes)
        for (const auto& k : kAttributes)
            if (a.first == k.name)
                profile_ |= isFolder ? k.bit << PROFILE_FOLDER_SHIFT : k.bit;
    return 0;
}

} // namespace ftp
