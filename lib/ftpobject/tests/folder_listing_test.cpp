#include "obx_ftp_doc_handler.h"
#include "xml_folder.h"
#include "sax_parser.h"
#include "text_convert.h"
#include "seams/timezone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace ftp {
namespace {

const uint64_t k2020 = 132224078450000000ull; // 2020-01-02 03:04:05 UTC

CXMLFolder SampleFolder()
{
    CXMLFolder folder;
    folder.entries.push_back({FILE_ATTR_DIRECTORY, 0, 0, 0, 0, 0, L".."});
    folder.InsertSorted({0, k2020, k2020, k2020, 0, 3, L"a.txt"});
    folder.InsertSorted({FILE_ATTR_READONLY, k2020, k2020, k2020, 1, 5, L"B&<>.txt"});
    folder.InsertSorted({FILE_ATTR_DIRECTORY, 0, 0, k2020, 0, 0, L"b"});
    folder.InsertSorted({FILE_ATTR_DIRECTORY, 0, 0, 0, 0, 0, L""});
    return folder;
}

TEST(FolderListingWriter, GoldenBytes)
{
    const std::string want =
        "<?xml version=\"1.0\"?>\r\n"
        "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\r\n"
        "<folder-listing version=\"1.0\">\n"
        "   <parent-folder/>\n"
        "   <folder name=\"b\" size=\"0\" modified=\"20200102T030405Z\" created=\"16010101T000000Z\" "
        "accessed=\"16010101T000000Z\" user-perm=\"RWD\"/>\n"
        "   <file name=\"a.txt\" size=\"3\" modified=\"20200102T030405Z\" created=\"20200102T030405Z\" "
        "accessed=\"20200102T030405Z\" user-perm=\"RWD\"/>\n"
        // five gigabytes: the high word is set; read-only: R only
        "   <file name=\"B&amp;&lt;&gt;.txt\" size=\"4294967295\" modified=\"20200102T030405Z\" "
        "created=\"20200102T030405Z\" accessed=\"20200102T030405Z\" user-perm=\"R\"/>\n"
        "</folder-listing>\r\n";
    EXPECT_EQ(SampleFolder().Document(), want);
}

TEST(FolderListingWriter, EmptyRootIsOneTag)
{
    CXMLFolder folder;
    std::string doc = folder.Document();
    EXPECT_EQ(doc.substr(doc.find("<folder-listing")), "<folder-listing version=\"1.0\"/>\r\n");
}

TEST(FolderListingWriter, PermissionLetters)
{
    const struct { const char* name; uint32_t attributes, permissions; const wchar_t* want; } kCases[] = {
        {"plain file", 0, 0x7777, L"RWD"},
        {"read-only file", FILE_ATTR_READONLY, 0x7777, L"R"},
        {"virtual root folder", FILE_ATTR_DIRECTORY, 0x10, L""},
        {"share without delete", 0, 0x73, L"RW"},
        {"folder needs both bits", FILE_ATTR_DIRECTORY, 0x27, L"W"},
        {"hidden keeps its own rights", FILE_ATTR_HIDDEN, 0x107, L"R"},
        {"read-only with kept rights", FILE_ATTR_READONLY, 0x30000007, L"RW"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CXMLFolder::PermissionLetters(c.attributes, c.permissions), c.want);
    }
}

FileList Read(const std::string& document, int* result = nullptr)
{
    FileList list;
    CObxFtpDocHandler handler(&list);
    xml::ECMemoryFile memory;
    memory.Write(document.data(), long(document.size()));
    xml::ECSAXXMLParser parser;
    parser.SetDocumentHandler(&handler);
    const int rc = parser.ParseStream(&memory);
    if (result)
        *result = rc;
    return list;
}

// A name above U+FFFF (four UTF-8 bytes, an emoji say) is read whole, as its surrogate pair,
// and the entries after it are read too; the writer puts the pair out as the same four bytes.
// A listing that holds a sequence that is no character is refused, never read as shorter.
TEST(FolderListingReader, FourByteNamesAreReadWholeAndWrittenAsUtf8)
{
    const struct { const char* label; std::string bytes; std::wstring units; } kCases[] = {
        {"emoji", "\xF0\x9F\x98\x80.jpg", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)} + L".jpg"},
        {"first above U+FFFF", "a\xF0\x90\x80\x80", std::wstring{L'a', wchar_t(0xD800), wchar_t(0xDC00)}},
        {"last character", "\xF4\x8F\xBF\xBFz", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF), L'z'}},
        {"two in a row", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81",
         std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xD83D), wchar_t(0xDE01)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        int rc = -99;
        FileList list = Read("<folder-listing version=\"1.0\"><file name=\"" + c.bytes +
                                 "\" size=\"1\"/><file name=\"after.txt\" size=\"2\"/></folder-listing>",
                             &rc);
        EXPECT_EQ(rc, xml::XML_OK);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list.front().displayName, c.units);
        EXPECT_EQ(list.back().displayName, L"after.txt");

        CXMLFolder folder;
        folder.InsertSorted({0, k2020, k2020, k2020, 0, 1, c.units});
        const std::string doc = folder.Document();
        EXPECT_NE(doc.find("<file name=\"" + c.bytes + "\" size=\"1\""), std::string::npos) << doc;
        EXPECT_EQ(Read(doc).front().displayName, c.units);
    }
    for (const std::string bad : {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98", "\xF8\x88\x80\x80\x80"}) {
        SCOPED_TRACE(bad);
        int rc = 0;
        FileList list = Read("<folder-listing version=\"1.0\"><file name=\"before.txt\"/><file name=\"" + bad +
                                 "\"/><file name=\"after.txt\"/></folder-listing>",
                             &rc);
        EXPECT_EQ(rc, xml::XML_REFUSED);
        EXPECT_TRUE(list.empty());
    }
}

// A listing cut anywhere before its closing tag, or holding a zero byte before it, is refused,
// never told complete as a shorter listing (the entries before a cut have been handed on: a
// reader keeps them only on success). Zeros after it (a device that sends a C string's
// terminating zero) are no part of it, with white space only.
TEST(FolderListingReader, ACutListingOrAZeroBeforeItsEndIsRefused)
{
    const std::string doc = SampleFolder().Document();
    const size_t end = doc.find("</folder-listing>") + std::strlen("</folder-listing>");
    for (size_t n = 0; n <= doc.size(); ++n) {
        SCOPED_TRACE(n);
        int rc = -99;
        FileList list = Read(doc.substr(0, n), &rc);
        EXPECT_EQ(rc, n < end ? xml::XML_REFUSED : xml::XML_OK);
        if (n >= end) {
            EXPECT_EQ(list.size(), 4u);
        }
        std::string withZero = doc;
        withZero.insert(n, 1, '\0');
        rc = -99;
        EXPECT_EQ(Read(withZero, &rc).size(), n < end ? 0u : 4u);
        EXPECT_EQ(rc, n < end ? xml::XML_REFUSED : xml::XML_OK);
    }
    const struct { const char* name; std::string tail; int want; } kTails[] = {
        {"zeros and white space", std::string("\0\0 \r\n\0", 6), xml::XML_OK},
        {"an element after the zero", std::string("\0<x/>", 5), xml::XML_REFUSED},
        {"text after the zero", std::string("\0\0x", 4), xml::XML_REFUSED},
    };
    for (const auto& c : kTails) {
        SCOPED_TRACE(c.name);
        int rc = -99;
        FileList list = Read(doc + c.tail, &rc);
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(list.size(), c.want == xml::XML_OK ? 4u : 0u);
    }
}

TEST(FolderListingReader, OddEntries)
{
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folder-listing version=\"1.0\">\n"
        "<parent-folder/>\n"
        "<file name=\"no-date.txt\" size=\"12\"/>\n"                            // no modified: 0 and 0
        "<file name=\"perm.txt\" user-perm=\"RD\" modified=\"20211231T090807Z\"/>\n"
        "<file name=\"lower.txt\" user-perm=\"rwd\"/>\n"                        // lower case: only 1
        "<folder name=\"d&amp;&lt;&gt;\" size=\"4096\"/>\n"
        "<file name=\"\xC3\xA9t\xC3\xA9.jpg\" size=\"6000000000\"/>\n"          // low 32 bits of the size
        "<file size=\"1\"/>\n"                                                  // no name: dropped
        "<unknown name=\"x\"/>\n"
        "</folder-listing>\n";
    FileList list = Read(doc);
    ASSERT_EQ(list.size(), 6u);
    auto it = list.begin();
    EXPECT_EQ(it->displayName, L"..");
    EXPECT_EQ(it->attribs, 0x10);
    ++it;
    EXPECT_EQ(it->displayName, L"no-date.txt");
    EXPECT_EQ(it->size, 12);
    EXPECT_EQ(it->date, 0);
    EXPECT_EQ(it->time, 0);
    EXPECT_EQ(it->attribs, 0);
    ++it;
    EXPECT_EQ(it->attribs, 5);
    EXPECT_EQ(it->date, 20211231);
    EXPECT_EQ(it->time, 90807);
    ++it;
    EXPECT_EQ(it->attribs, 1);
    ++it;
    EXPECT_EQ(it->displayName, L"d&<>");
    EXPECT_EQ(it->attribs, 0x10);
    ++it;
    EXPECT_EQ(it->displayName, L"\u00e9t\u00e9.jpg");
    EXPECT_EQ(uint32_t(it->size), uint32_t(6000000000ull));
}

TEST(FolderListingReader, TimesWithoutZAreLocal)
{
    struct Case {
        int zoneMinutes;
        const wchar_t* modified;
        int32_t date, time; // UTC
    } kCases[] = {
        {120, L"20211231T010203", 20211230, 230203},  // local, ahead of UTC: the day before
        {-60, L"20211231T233000", 20220101, 3000},    // local, behind UTC: across the year
        {120, L"20211231T010203Z", 20211231, 10203},  // UTC stays as it is
        {0, L"20240229T120000", 20240229, 120000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(text::WideToUtf8(c.modified));
        seams::FixedTimeZone zone(c.zoneMinutes);
        seams::SetTimeZone(&zone);
        int32_t date = -1, time = -1;
        CObxFtpDocHandler::ReadModified(c.modified, date, time);
        seams::SetTimeZone(nullptr);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
}

TEST(FolderListingReader, HostileNamesRefused)
{
    std::string doc = "<folder-listing version=\"1.0\">"
                      "<file name=\"..\"/><file name=\".\"/><file name=\"..\\evil.txt\"/><file name=\"a/b\"/>"
                      "<file name=\"C:evil\"/><folder name=\"..\\..\"/><folder name=\"x\\y\"/><file name=\".. \"/>"
                      "<folder name=\"..\"/><file name=\"ok.txt\"/></folder-listing>";
    FileList list = Read(doc);
    ASSERT_EQ(list.size(), 2u);
    // a folder named ".." is the parent entry of devices that list it that way
    EXPECT_EQ(list.front().displayName, L"..");
    EXPECT_EQ(list.back().displayName, L"ok.txt");
}

TEST(FolderListingReader, RootShareWithoutRightsIsAFolderOnly)
{
    // the root listing leaves out the empty letters: the share reads as 0x10, not 0x11
    CXMLFolder root;
    root.permissions = 0x10;
    root.entries.push_back({FILE_ATTR_DIRECTORY, k2020, k2020, k2020, 0, 0, L"Share"});
    std::string doc = root.Document();
    EXPECT_NE(doc.find("<folder name=\"Share\" size=\"0\" modified=\"20200102T030405Z\" created=\"20200102T030405Z\" "
                       "accessed=\"20200102T030405Z\"/>"),
              std::string::npos);
    FileList list = Read(doc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().attribs, 0x10);
}

TEST(FolderListingReader, ReadsWhatTheWriterWrites)
{
    FileList list = Read(SampleFolder().Document());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(std::next(list.begin(), 3)->displayName, L"B&<>.txt");
    EXPECT_EQ(std::next(list.begin(), 2)->attribs, 7);
    EXPECT_EQ(std::next(list.begin(), 3)->attribs, 1);
}

std::string TempPath(const char* name)
{
    const char* dir = std::getenv("TMP");
    if (!dir)
        dir = std::getenv("TEMP");
    if (!dir)
        dir = "/tmp";
    return std::string(dir) + "/" + name;
}


TEST(FolderListingWriter, ProfileCheck)
{
    std::string path = TempPath("vlt-profile.xml");
    CXMLFolder folder = SampleFolder();
    ASSERT_EQ(folder.WriteListing(text::Utf8ToWide(path)), 1);
    EXPECT_EQ(folder.CheckProfile(text::Utf8ToWide(path)), 1);
    EXPECT_EQ(folder.profile & 7u, 7u);
    std::ofstream(path) << "<folder-listing version=\"1.0\"><file size=\"1\"/><folder name=\"x\"/></folder-listing>";
    // no file name anywhere
    EXPECT_EQ(folder.CheckProfile(text::Utf8ToWide(path)), 0);
    EXPECT_EQ(folder.WriteListing(L""), 0);
    std::remove(path.c_str());
}

#ifndef _WIN32
TEST(FolderListingWriter, AcceptedByXmllintAgainstTheDtd)
{
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint not installed";
    std::string path = TempPath("vlt-listing.xml");
    ASSERT_EQ(SampleFolder().WriteListing(text::Utf8ToWide(path)), 1);
    std::string dtd = std::string(std::getenv("VLT_SOURCE_DIR")) + "/lib/ftpobject/tests/data/obex-folder-listing.dtd";
    std::string command = "xmllint --noout --dtdvalid '" + dtd + "' '" + path + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::remove(path.c_str());
}
#endif

} // namespace
} // namespace ftp
