#include "xml_folder.h"

#include "civil_date.h"
#include "obx_ftp_doc_handler.h"
#include "share_table.h"
#include "sax_parser.h"
#include "xml_writer.h"

#include "btcoreapi/app_debug.h"

#include <cwctype>

namespace ftp {

namespace {

int CompareNoCase(const std::wstring& a, const std::wstring& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wint_t x = std::towlower(a[i]), y = std::towlower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

std::wstring CXMLFolder::FormatTime(uint64_t fileTime)
{
    const int64_t ticksPerSecond = 10000000;
    const int64_t secondsFrom1601To1970 = 11644473600LL;
    int64_t seconds = int64_t(fileTime / ticksPerSecond) - secondsFrom1601To1970;
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    const civil::Date c = civil::CivilFromDays(days);
    const int year = int(c.year), month = int(c.month), day = int(c.day);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d%02d%02dT%02d%02d%02dZ", year, month, day, int(rest / 3600), int(rest / 60 % 60),
                  int(rest % 60));
    return text;
}

std::wstring CXMLFolder::PermissionLetters(uint32_t attributes, uint32_t p)
{
    uint32_t rights = p & 7;
    if (attributes & FILE_ATTR_DIRECTORY)
        rights &= (p >> 4) & 7;
    if (attributes & FILE_ATTR_READONLY)
        rights &= ((p >> 28) & 7) ? (p >> 28) & 7 : 1;
    if (attributes & FILE_ATTR_HIDDEN)
        rights &= (p >> 8) & 7;
    if (attributes & FILE_ATTR_SYSTEM)
        rights &= (p >> 12) & 7;
    std::wstring letters;
    if (rights & 1)
        letters += L'R';
    if (rights & 2)
        letters += L'W';
    if (rights & 4)
        letters += L'D';
    return letters;
}

void CXMLFolder::InsertSorted(const FolderEntry& entry)
{
    bool isFolder = entry.attributes & FILE_ATTR_DIRECTORY;
    auto it = entries.begin();
    // the parent entry stays first
    if (it != entries.end() && it->name == L".." && (it->attributes & FILE_ATTR_DIRECTORY))
        ++it;
    for (; it != entries.end(); ++it) {
        bool otherIsFolder = it->attributes & FILE_ATTR_DIRECTORY;
        if (isFolder != otherIsFolder) {
            if (isFolder)
                break;
            continue;
        }
        if (CompareNoCase(entry.name, it->name) < 0)
            break;
    }
    entries.insert(it, entry);
}

std::string CXMLFolder::Document()
{
    xml::ECMemoryFile memory;
    xml::ECXMLGenerator generator;
    generator.OpenStream(&memory, nullptr, nullptr, xml::XML_MODE_UTF8);
    generator.StartElement(L"folder-listing");
    generator.AddAttribute(L"version", L"1.0");
    for (const auto& e : entries) {
        bool isFolder = e.attributes & FILE_ATTR_DIRECTORY;
        if (isFolder && e.name.empty())
            continue;
        if (isFolder && e.name == L"..") {
            generator.StartElement(L"parent-folder");
            generator.EndElement(L"parent-folder");
            continue;
        }
        const wchar_t* element = isFolder ? L"folder" : L"file";
        generator.StartElement(element);
        uint32_t bits = isFolder ? selection >> SELECT_FOLDER_SHIFT : selection;
        if (bits & SELECT_NAME)
            generator.AddAttribute(L"name", e.name.c_str());
        if (bits & SELECT_SIZE) {
            uint32_t size = e.sizeHigh ? 0xFFFFFFFFu : e.sizeLow;
            generator.AddAttribute(L"size", std::to_wstring(size).c_str());
        }
        if (bits & SELECT_MODIFIED)
            generator.AddAttribute(L"modified", FormatTime(e.lastWriteTime).c_str());
        if (bits & SELECT_CREATED)
            generator.AddAttribute(L"created", FormatTime(e.creationTime).c_str());
        if (bits & SELECT_ACCESSED)
            generator.AddAttribute(L"accessed", FormatTime(e.lastAccessTime).c_str());
        // the public DTD types user-perm as NMTOKEN, which an empty value is not
        std::wstring letters = PermissionLetters(e.attributes, permissions);
        if ((bits & SELECT_USER_PERM) && !letters.empty())
            generator.AddAttribute(L"user-perm", letters.c_str());
        generator.EndElement(element);
    }
    generator.EndElement(L"folder-listing");
    generator.Close();
    return std::string(memory.Bytes().begin(), memory.Bytes().end());
}

int CXMLFolder::GetRootFolderContents(const ShareTable& shares)
{
    entries.clear();
    AppDebugTraceAlt(L"CXMLFolder::GetRootFolderContents ==>\n");
    int listed = 0;
    for (const auto& share : shares.All()) {
        FolderEntry e;
        if (!LookUpFolderTimes(share.path, e))
            e.creationTime = e.lastAccessTime = e.lastWriteTime = NowFileTime();
        e.attributes = FILE_ATTR_DIRECTORY;
        e.sizeHigh = e.sizeLow = 0;
        e.name = share.name.substr(0, 259);
        entries.push_back(e);
        listed = 1;
    }
    AppDebugTraceAlt(L"CXMLFolder::GetRootFolderContents <==\n");
    return listed;
}

int CXMLFolder::WriteListing(const std::wstring& path)
{
    if (path.empty())
        return 0;
    std::string document = Document();
    xml::ECFile file;
    if (file.Open(path.c_str(), L"wb") != xml::XML_OK)
        return 0;
    const bool written = document.empty() || file.Write(document.data(), long(document.size())) == long(document.size());
    return file.Close() == xml::XML_OK && written ? 1 : 0;
}

int CXMLFolder::CheckProfile(const std::wstring& path)
{
    if (path.empty())
        return 0;
    CObxFtpSupportDocHandler handler;
    xml::ECSAXXMLParser parser;
    parser.SetDocumentHandler(&handler);
    parser.ParseFile(path.c_str());
    profile = handler.profile();
    const uint32_t kUnusual = 0x7847840;
    if (profile & kUnusual)
        AppDebugTraceAlt(L"BTFX  Profile: Warning: %lu\n", (unsigned long)(profile & kUnusual));
    if (!(profile & 7)) {
        AppDebugTraceAlt(L"BTFX  Profile Error: Profile missing elements in profile (file, folder and parent-folder required).\n");
        return 0;
    }
    if (!(profile & (PROFILE_NAME << PROFILE_FOLDER_SHIFT))) {
        AppDebugTraceAlt(L"BTFX  Profile: Error: Profile missing required folder name attribute.\n");
        return 0;
    }
    if (!(profile & PROFILE_NAME)) {
        AppDebugTraceAlt(L"BTFX  Profile Error: Profile missing required file name attribute.\n");
        return 0;
    }
    return 1;
}

} // namespace ftp
