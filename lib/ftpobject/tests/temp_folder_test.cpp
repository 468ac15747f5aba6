#include "transfer_temp_folder.h"

#include <gtest/gtest.h>

namespace ftp {
namespace {

TEST(TransferTempFolder, FoundAndMadeAgainWhenDeleted)
{
    std::wstring path;
    ASSERT_EQ(GetTransferTempFolder(path), S_OK);
    EXPECT_NE(path.find(L"QXExplorer\\BtFxTemp"), std::wstring::npos);
    DeleteFileW((path + L"\\Index_c.xml").c_str());
    DeleteFileW((path + L"\\Index_s.xml").c_str());
    ASSERT_TRUE(RemoveDirectoryW(path.c_str()));
    std::wstring again = L"unchanged";
    ASSERT_EQ(GetTransferTempFolder(again), S_OK);
    EXPECT_EQ(again, path);
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
} // namespace ftp
