#include "file_names.h"

#include <gtest/gtest.h>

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

} // namespace
