#include "peer_path.h"

#include <gtest/gtest.h>

namespace ftp {
namespace {

TEST(PeerPath, CanonicalPathsFromTheirTextAlone)
{
    const struct {
        const wchar_t* path;
        const wchar_t* canonical;
    } kCases[] = {
        {L"C:\\a\\b", L"C:\\a\\b"},
        {L"C:/a//b/", L"C:\\a\\b"},
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {L"C:\\..\\..\\a", L"C:\\a"},         // stops at the drive's root
        {L"C:\\a.\\b \\...", L"C:\\a\\b"},    // trailing dots and blanks go
        {L"C:\\", L"C:\\"},
        {L"C:a\\..\\b", L"C:b"},
        {L"\\\\srv\\share\\x\\..\\..\\y", L"\\\\srv\\share\\y"}, // stops at the share
        {L"\\\\srv", L""},                     // no share
        {L"\\\\srv\\..\\x", L""},
        {L"\\a\\..\\..\\b", L"\\b"},
        {L"a\\b\\..", L"a"},
        {L"a\\..\\..\\b", L""},                // a relative path climbing above its start
        {L"a\\..", L""},                       // names nothing
        {L"", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(CanonicalPath(c.path), c.canonical);
    }
}

TEST(PeerPath, ANameLeadsOnlyBelowTheRoot)
{
    const struct {
        const wchar_t* root;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* path; // "" refused
    } kCases[] = {
        {L"C:\\s", L"C:\\s\\sub", L"x.txt", L"C:\\s\\sub\\x.txt"},
        {L"C:\\s", L"C:\\s", L"x", L"C:\\s\\x"},
        {L"C:\\S\\", L"c:\\s", L"x", L"c:\\s\\x"},       // letters without case
        {L"C:\\s", L"C:\\s\\sub", L"..", L""},
        {L"C:\\s", L"C:\\s\\sub", L"a\\b", L""},
        {L"C:\\s", L"C:\\s\\sub", L"a/b", L""},
        {L"C:\\s", L"C:\\s\\sub", L"C:x", L""},
        {L"C:\\s", L"C:\\s\\sub", L"NUL", L""},
        {L"C:\\s", L"C:\\s\\sub\\..\\..", L"x", L""},   // a folder that has left the root
        {L"C:\\s", L"C:\\sibling", L"x", L""},          // a name that only begins like the root
        {L"C:\\s", L"C:\\s\\..\\s2", L"x", L""},
        {L"", L"C:\\s", L"x", L""},
        {L"C:\\s", L"", L"x", L""},
        {L"C:\\", L"C:\\", L"x", L"C:\\x"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.folder) + L" | " + c.name));
        EXPECT_EQ(PathForPeerName(c.root, c.folder, c.name), c.path);
    }
}

} // namespace
} // namespace ftp
