#include "file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(FileNames, PlainNamesOnly)
{
    const struct {
        std::wstring name;
        bool plain;
    } kCases[] = {
        {L"report.txt", true},
        {L"a..b", true},
        {L".profile", true},
        {L"CONSOLE.txt", true},
        {L"COM10", true},
        {L"LPT0", true},
        {L"nul-ish", true},
        {std::wstring(259, L'x'), true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L". .", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"C:x", false},
        {L"x:stream", false},
        {L"tab\there", false},
        {std::wstring(260, L'x'), false},
        {L"name.", false},
        {L"name ", false},
        {L"NUL", false},
        {L"aux.txt", false},
        {L"con", false},
        {L"Prn.tar.gz", false},
        {L"COM1", false},
        {L"lpt9.log", false},
        {L"NUL .txt", false},
        {L"conin$", false},
        {L"CONOUT$.x", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(names::IsPlainFileName(c.name), c.plain);
    }
}

TEST(FileNames, ReducedToPlainNames)
{
    const struct {
        const char* name;
        std::wstring in;
        std::wstring want;
    } cases[] = {
        {"ordinary", L"Smith, John", L"Smith, John"},
        {"parent folders", L"..\\..\\Windows\\win", L"_.._Windows_win"},
        {"forward slashes", L"../../etc/passwd", L"_.._etc_passwd"},
        {"drive", L"C:\\boot", L"C__boot"},
        {"UNC", L"\\\\server\\share\\x", L"__server_share_x"},
        {"leading dots", L"...hidden", L"hidden"},
        {"only dots", L"..", L""},
        {"reserved characters", L"a<b>c:d\"e|f?g*h", L"a_b_c_d_e_f_g_h"},
        {"control characters", L"tab\there\r\n", L"tab_here__"},
        {"device name", L"CON", L"_CON"},
        {"device name with extension", L"com1.txt", L"_com1.txt"},
        {"device name with space", L"nul ", L"_nul "},
        {"not a device", L"CONTACT", L"CONTACT"},
        {"non-ASCII", L"J\u00f6rg \u4e2d", L"J\u00f6rg \u4e2d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names::PlainFileName(c.in), c.want);
        // with an extension after it, whatever is left is a plain name
        if (!c.want.empty())
            EXPECT_TRUE(names::IsPlainFileName(c.want + L".vcf"));
    }
}

TEST(FileNames, FreeNamesReplaceNothing)
{
    const std::wstring kTaken[] = {L"a.vcf", L"a (2).vcf", L"b"};
    auto taken = [&](const std::wstring& name) { return std::find(std::begin(kTaken), std::end(kTaken), name) != std::end(kTaken); };
    EXPECT_EQ(names::FreeFileName(L"c.vcf", taken), L"c.vcf");
    EXPECT_EQ(names::FreeFileName(L"a.vcf", taken), L"a (3).vcf");
    EXPECT_EQ(names::FreeFileName(L"b", taken), L"b (2)");
    EXPECT_EQ(names::FreeFileName(L"a.vcf", [](const std::wstring&) { return true; }, 5), L"");
}

} // namespace
