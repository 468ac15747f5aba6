// A received card's new name: fixtures written by python3-vobject and quopri
// (fixtures/make_fixtures.py), and the file steps that never replace a file.

#include "objectpush/vcard_rename.h"
#include "op_fixture.h"

#include <gtest/gtest.h>

namespace optest {

namespace {

// Checks how a received card gets its file name, in two stages. The first test passes raw card
// bytes to ReceivedCardName and compares the cleaned name, with an empty result where the card
// gives none that can be used. The second runs RenameReceivedVCard on real files in a temporary
// inbox and checks the returned flag, the in-out name and the bytes on disk.
TEST(ReceivedCardName, FromTheCard)
{
    // Decoding comes before cleaning: in "=5C=5C..=5Cx" each =5C becomes a backslash and then an
    // underscore, giving "__.._x".
    const struct { const char* name; std::string card; std::wstring want; } kCases[] = {
        {"FN", FixtureCard("fn.vcf"), L"John Smith"},
        {"N only", FixtureCard("n_only.vcf"), L"SmithJohn"},
        {"UTF-8 FN", FixtureCard("utf8.vcf"), L"Bj\u00f6rn Ekstr\u00f6m"},
        {"quoted-printable with CHARSET", FixtureCard("quoted.vcf"), L"J\u00fcrgen M\u00fcller"},
        {"line feeds only: the last letter stays", FixtureCard("lf_only.vcf"), L"Line Feed"},
        // a name from the peer never leaves the inbox
        {"hostile", FixtureCard("hostile.vcf"), L"__..__Startup__evil"},
        {"no name", FixtureCard("no_name.vcf"), L""},
        {"escaped backslash", "FN:=5C=5C..=5Cx\r\n", L"__.._x"},
        {"drive", "FN:C:evil\r\n", L"C_evil"},
        {"device name", "FN:CON\r\n", L"_CON"},
        {"control characters", "FN:a\x01" "b\r\n", L"a_b"},
        {"only dots", "FN:...\r\n", L""},
        {"FN without colon falls back to N", "N:Doe;Jane\r\nFN\r\n", L"DoeJane"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReceivedCardName(c.card), c.want);
    }
}

TEST(ReceivedCardName, RenameInTheInboxReplacesNothing)
{
    testing_support::TempFolder inbox("opp-rename");
    const std::wstring folder = inbox.Path().wstring();
    WriteBytes(folder + L"\\John Smith.vcf", "an older card");
    WriteBytes(folder + L"\\vcard.vcf", FixtureCard("fn.vcf"));
    // The case differs from vcard.vcf on disk, so the match on the received name must ignore case.
    std::wstring name = L"VCARD.vcf";
    ASSERT_TRUE(CQXPushObjectProfile::RenameReceivedVCard(name, folder));
    // "John Smith.vcf" is taken, so the new name gets " (2)" before the extension.
    EXPECT_EQ(name, L"John Smith (2).vcf");
    EXPECT_EQ(ReadBytes(folder + L"\\John Smith.vcf"), "an older card");
    EXPECT_EQ(ReadBytes(folder + L"\\John Smith (2).vcf"), FixtureCard("fn.vcf"));
    EXPECT_EQ(ReadBytes(folder + L"\\vcard.vcf"), "<missing>");
    // other names, unnamed cards and missing files keep their names
    for (const wchar_t* kept : {L"other.vcf", L"mycard.vcf"}) {
        name = kept;
        // This card does yield a name, John Smith, so the refusal has to come from the file name
        // other.vcf.
        WriteBytes(folder + L"\\other.vcf", FixtureCard("fn.vcf"));
        WriteBytes(folder + L"\\mycard.vcf", FixtureCard("no_name.vcf"));
        EXPECT_FALSE(CQXPushObjectProfile::RenameReceivedVCard(name, folder));
        EXPECT_EQ(name, kept);
    }
}

} // namespace

} // namespace optest
