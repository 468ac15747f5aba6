// The drop list's 8-bit form in a double-byte code page: sized by the converted bytes (more
// than the characters) and read back whole; iconv's CP932 on the host, the system's converter
// in the Windows builds.

#include "code_page.h"
#include "filetransfer/drop_block.h"

#include <gtest/gtest.h>

namespace {

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

TEST(DropBlock, EightBitListSizedByConvertedBytes)
{
    auto narrow = [](const std::u16string& s) {
        std::string out;
        EXPECT_TRUE(codepage::WideToMultiByte(932, Wide(s), out));
        return out;
    };
    auto widen = [](const std::string& s) {
        std::wstring out;
        EXPECT_TRUE(codepage::MultiByteToWide(932, s.c_str(), out));
        return std::u16string(out.begin(), out.end());
    };
    const std::u16string path = u"C:\\\u65E5\u672C\\\u6587\u66F8.txt";
    const std::u16string second = u"C:\\a.txt";
    const std::vector<uint8_t> block = dropblock::Build({path, second}, false, narrow);
    const std::string bytes = narrow(path);
    ASSERT_GT(bytes.size(), path.size());
    ASSERT_EQ(block.size(), sizeof(dropblock::Header) + bytes.size() + 1 + second.size() + 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 20, bytes.size()), bytes);
    EXPECT_EQ(block[block.size() - 1], 0);
    EXPECT_EQ(block[block.size() - 2], 0);

    dropblock::Parsed parsed;
    ASSERT_TRUE(dropblock::Parse(block.data(), block.size(), parsed, widen));
    EXPECT_EQ(parsed.paths, (std::vector<std::u16string>{path, second}));
}

// Only a full path names a local file: a drop's target name ("." or a remote folder's name)
// and any relative path would be looked up in the reader's working folder.
TEST(DropBlock, OnlyAFullPathIsALocalPath)
{
    const struct {
        std::u16string path;
        bool local;
    } cases[] = {
        {u"C:\\a.txt", true},   {u"d:\\", true},      {u"\\\\server\\share\\a", true},
        {u"\\\\?\\C:\\a", true}, {u".", false},          {u"..", false},
        {u"Photos", false},      {u"sub\\a.txt", false}, {u"C:a.txt", false},
        {u"\\a.txt", false},    {u"1:\\a", false},     {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropblock::IsLocalPath(c.path), c.local) << std::string(c.path.begin(), c.path.end());
}

} // namespace
