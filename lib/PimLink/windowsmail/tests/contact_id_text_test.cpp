// The address-book store's id cut, id widening, renumbering after a save collision and the
// web-page rule.

#include "windowsmail/contact_id_text.h"

#include "seams/winver.h"
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace contact_id_text_test {

// Runs the address-book store's id and text helpers through tables of input and expected output.
// Cutting and widening ids depend on the Windows version, so their tests hold a PinnedVersion
// while they call them. It pins the version when constructed and unpins it at the end of the
// scope, so no case passes its version on to the next.
struct PinnedVersion {
    PinnedVersion(unsigned major, unsigned minor) { seams::PinWindowsVersion(major, minor); }
    ~PinnedVersion() { seams::UnpinWindowsVersion(); }
};

std::wstring Repeat(const std::wstring& unit, size_t times)
{
    std::wstring out;
    for (size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(ContactIdText, CutKeepsWholeCharactersWithin200NarrowBytes)
{
    // Units and bytes part ways here: under 6.x, 66 units of U+4E00 make 198 bytes and a 67th
    // would make 201, so 66 stay. After 196 letters the emoji's four bytes reach exactly 200,
    // which is allowed; its surrogate pair is two units, hence 198.
    const struct {
        std::wstring id;
        size_t major;
        size_t units; // kept UTF-16 units
    } cases[] = {
        {Repeat(L"a", 250), 6, 200},
        {Repeat(L"a", 250), 5, 200},
        {Repeat(L"a", 200), 6, 200},
        {Repeat(L"\u4E00", 150), 6, 66},        // three UTF-8 bytes each
        {Repeat(L"\u4E00", 66), 6, 66},         // 198 bytes: whole
        {Repeat(L"a", 198) + L"\U0001F600", 6, 198}, // the pair would pass 200: dropped whole
        {Repeat(L"a", 196) + L"\U0001F600" + L"b", 6, 198},
        {Repeat(L"\u00E9", 250), 5, 200},       // one ANSI byte each before 6.0
        {L"", 6, 0},
    };
    for (const auto& c : cases) {
        PinnedVersion pin(unsigned(c.major), 1);
        const std::wstring cut = abcontact::CutEntryId(c.id);
        EXPECT_EQ(cut.size(), c.units) << c.id.size() << " on " << c.major;
        EXPECT_EQ(cut, c.id.substr(0, c.units));
        EXPECT_LE(WideToNarrow(cut).size(), abcontact::kEntryIdNarrowLimit);
    }
}

TEST(ContactIdText, WideningInvertsNarrowingOnEitherVersion)
{
    for (unsigned major : {5u, 6u}) {
        PinnedVersion pin(major, 1);
        for (const std::wstring& id : {std::wstring(L"AB000001"), std::wstring(L"Ren\u00E9e"),
                                       abcontact::CutEntryId(Repeat(L"\u4E00", 150))}) {
            if (major == 5 && id.find(L'\u4E00') != std::wstring::npos)
                continue; // not in the ANSI code page
            EXPECT_EQ(abcontact::WidenEntryId(WideToNarrow(id).c_str()), id);
        }
    }
    EXPECT_EQ(abcontact::WidenEntryId(nullptr), L"");
}

TEST(ContactIdText, RenumberingAlwaysGivesANewName)
{
    // The draw is expected to wrap at 2048, so 2053 gives 5. Where the drawn number is already in
    // the name, replacing it would return the same name, so "(0)" is appended instead. A number
    // that occurs twice is replaced in both places.
    const struct {
        const wchar_t* name;
        unsigned draw;
        const wchar_t* next;
    } cases[] = {
        {L"Ann Lee", 7, L"Ann Lee(0)"},
        {L"Ann Lee(0)", 7, L"Ann Lee(7)"},
        {L"Ann Lee(0)", 2048 + 5, L"Ann Lee(5)"},
        {L"Ann Lee(5)", 5, L"Ann Lee(5)(0)"}, // the draw repeated the number
        {L"A(3) B(3)", 9, L"A(9) B(9)"},
        {L"Ann (Work)", 9, L"Ann (Work)(0)"}, // no number: "(-1)" is absent
        {L"Ann) (", 9, L"Ann) ((0)"},
        {L"()", 1, L"()(0)"},
        {L"", 1, L"(0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abcontact::RenumberDisplayName(c.name, c.draw), c.next) << c.name;
}

TEST(ContactIdText, WebPagesGetAPrefixUnlessTheyNameAScheme)
{
    // Only a non-empty scheme at the very start counts: a leading space, an empty scheme or a
    // "://" further along still gets the prefix. An empty page stays empty rather than becoming a
    // bare prefix.
    const struct {
        const wchar_t* page;
        const wchar_t* sent;
    } cases[] = {
        {L"", L""},
        {L"mypage", L"http://mypage"},
        {L"http://x", L"http://x"},
        {L"HTTP://x", L"HTTP://x"},
        {L"https://x", L"https://x"},
        {L"ftp://x", L"ftp://x"},
        {L" http://x", L"http:// http://x"},
        {L"www.example.org/a://b", L"http://www.example.org/a://b"},
        {L"://x", L"http://://x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(abcontact::WebPageToSend(c.page), c.sent) << c.page;
}

} // namespace contact_id_text_test
