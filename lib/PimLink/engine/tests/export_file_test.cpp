#include "export_file_name.h"
#include "file_io.h"

#include "memory_store.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using pimengine::ContactFileName;

namespace {

TEST(ExportFileName, ContactNames)
{
    const CivilTime now{2010, 3, 5, 9, 7, 3};
    ContactRecord contact;
    EXPECT_EQ(ContactFileName(contact, now), L"2010 3 5 9 7 3.vcf");
    contact.firstName = L"John";
    contact.middleName = L"Q";
    contact.lastName = L"Public";
    EXPECT_EQ(ContactFileName(contact, now), L"JohnQPublic.vcf");
    contact.fileAs = L"Public, John";
    EXPECT_EQ(ContactFileName(contact, now), L"Public, John.vcf");
    contact.fileAs = L"..";
    EXPECT_EQ(ContactFileName(contact, now), L"JohnQPublic.vcf");
    contact.fileAs = L"..\\..\\startup\\evil";
    EXPECT_EQ(ContactFileName(contact, now), L"_.._startup_evil.vcf");
}

TEST(ExportFileName, LongPathsTakeTheGuidName)
{
    const std::wstring folder(252, L'f'); // 252 + 1 + 7 = 260 characters
    std::wstring name = L"abc.vcf";
    EXPECT_EQ(pimengine::ExportPath(folder, name, L"{G}.vcf"), folder + L"\\{G}.vcf");
    EXPECT_EQ(name, L"{G}.vcf");
    name = L"abc.vcf";
    const std::wstring shorter(251, L'f'); // 251 + 1 + 7 = 259 characters
    EXPECT_EQ(pimengine::ExportPath(shorter, name, L"{G}.vcf"), shorter + L"\\abc.vcf");

    const std::wstring guid = pimengine::NewGuidText();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), L'{');
    EXPECT_EQ(guid.back(), L'}');
    EXPECT_NE(guid, pimengine::NewGuidText());
}

class Export : public ::testing::Test {
protected:
    ScratchFolder folder{"export"};
    MemoryStore store{L""};
};

TEST_F(Export, WritesTheCardIntoTheFolder)
{
    store.Add("c1", 1, "BEGIN:VCARD\r\nEND:VCARD\r\n");
    store.contact.fileAs = L"Doe, Jane";
    std::wstring name = L"unchanged";
    store.ExportVObjectFromOffice("c1", folder.Path().c_str(), name);
    EXPECT_EQ(name, L"Doe, Jane.vcf");
    EXPECT_EQ(pimfile::ReadWholeFile(folder.File(L"Doe, Jane.vcf")),
              std::vector<uint8_t>({'B', 'E', 'G', 'I', 'N', ':', 'V', 'C', 'A', 'R', 'D', '\r', '\n',
                                    'E', 'N', 'D', ':', 'V', 'C', 'A', 'R', 'D', '\r', '\n'}));
    EXPECT_EQ(store.liveRecords, 0);
    EXPECT_EQ(store.liveTexts, 0);
}

// a received card of the contact's name must survive the push, which deletes the export
TEST_F(Export, NeverReplacesAFile)
{
    store.Add("c1", 1, "CARD");
    store.contact.fileAs = L"Doe";
    std::ofstream(folder.Native("Doe.vcf")) << "received";
    std::ofstream(folder.Native("Doe (2).vcf")) << "received too";
    std::wstring name;
    store.ExportVObjectFromOffice("c1", folder.Path().c_str(), name);
    EXPECT_EQ(name, L"Doe (3).vcf");
    EXPECT_EQ(pimfile::ReadWholeFile(folder.File(L"Doe.vcf")), std::vector<uint8_t>({'r', 'e', 'c', 'e', 'i', 'v', 'e', 'd'}));
    EXPECT_EQ(pimfile::ReadWholeFile(folder.File(L"Doe (3).vcf")), std::vector<uint8_t>({'C', 'A', 'R', 'D'}));
}

TEST_F(Export, HostileNamesStayInTheFolder)
{
    std::filesystem::create_directories(folder.Native("out"));
    std::ofstream(folder.Native("victim.vcf")) << "keep me";
    store.Add("c1", 1, "CARD");
    const std::wstring out = folder.File(L"out");
    for (const wchar_t* hostile : {L"..\\victim", L"../victim", L"..", L"C:\\victim", L"\\\\host\\share\\victim"}) {
        SCOPED_TRACE(std::string(hostile, hostile + wcslen(hostile)));
        store.contact.fileAs = hostile;
        std::wstring name;
        store.ExportVObjectFromOffice("c1", out.c_str(), name);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_of(L"\\/:"), std::wstring::npos);
        EXPECT_NE(name[0], L'.');
        std::string narrow(name.begin(), name.end());
        EXPECT_TRUE(std::filesystem::exists(folder.Native("out") / narrow));
    }
    std::ifstream victim(folder.Native("victim.vcf"));
    std::string content;
    std::getline(victim, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Native()), {}), 2);
}

TEST_F(Export, UnknownItemExportsNothing)
{
    std::wstring name = L"as it was";
    store.ExportVObjectFromOffice("missing", folder.Path().c_str(), name);
    EXPECT_EQ(name, L"as it was");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Native()));
}

TEST_F(Export, UnwritableFolderIsNotReportedAsExported)
{
    store.Add("c1", 1, "CARD");
    store.contact.fileAs = L"x";
    std::wstring name;
    store.ExportVObjectFromOffice("c1", folder.File(L"no such folder").c_str(), name);
    EXPECT_TRUE(name.empty());
}

} // namespace
