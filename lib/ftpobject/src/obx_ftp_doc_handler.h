#pragma once
// The document handlers of folder listings: the client's reader, which turns entries into
// file information, and the profile check.

#include "file_info.h"
#include "xml_handlers.h"

namespace ftp {

class CObxFtpDocHandler : public xml::ECDocumentHandler {
public:
    explicit CObxFtpDocHandler(FileList* list) : list_(list) {}
    int StartElement(const wchar_t* name, const xml::XMLAttributes& attributes) override;
    bool hasError() const { return error_; }

    // yyyymmdd and hhmmss, UTC, from a "modified" value (local where it has no "Z").
    static void ReadModified(const std::wstring& value, int32_t& date, int32_t& time);

private:
    FileList* list_;
    bool error_ = false;
};

// Bits of the profile word.
enum : uint32_t {
    PROFILE_FOLDER = 0x1,
    PROFILE_PARENT = 0x2,
    PROFILE_FILE = 0x4,
    PROFILE_NAME = 0x10,
    PROFILE_SIZE = 0x20,
    PROFILE_TYPE = 0x40,
    PROFILE_MODIFIED = 0x80,
    PROFILE_CREATED = 0x100,
    PROFILE_ACCESSED = 0x200,
    PROFILE_USER_PERM = 0x400,
    PROFILE_GROUP_PERM = 0x800,
    PROFILE_OTHER_PERM = 0x1000,
    PROFILE_GROUP = 0x2000,
    PROFILE_OWNER = 0x4000,
    PROFILE_FOLDER_SHIFT = 12,
};

class CObxFtpSupportDocHandler : public xml::ECDocumentHandler {
public:
    int StartDocument() override;
    int StartElement(const wchar_t* name, const xml::XMLAttributes& attributes) override;
    bool hasError() const { return error_; }
    uint32_t profile() const { return profile_; }

private:
    bool error_ = false;
    uint32_t profile_ = 0;
};

} // namespace ftp
