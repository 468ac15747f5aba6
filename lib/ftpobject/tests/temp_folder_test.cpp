#include "transfer_temp_folder.h"

#include <gtest/gtest.h>

namespace ftp {
namespace {

TEST(TransferTempFolder, FoundAndMadeAgainWhenDeleted)
{
    std::wstring path;
    ASSERT_EQ(GetTransferTempFolder(path), S_OK);
    EXPECT_NE(path.find(L"QXExplorer\\BtFxTemp"), std::wstring::npos);
    // the folder is emptied whatever earlier tests left in it; a store an earlier engine is
    // still closing goes a moment later
    const ULONGLONG deadline = GetTickCount64() + 30000;
    bool removed = false;
    while (!removed && GetTickCount64() < deadline) {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((path + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        removed = RemoveDirectoryW(path.c_str()) != FALSE;
        if (!removed)
            Sleep(20);
    }
    ASSERT_TRUE(removed) << GetLastError();
    std::wstring again = L"unchanged";
    ASSERT_EQ(GetTransferTempFolder(again), S_OK);
    EXPECT_EQ(again, path);
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
} // namespace ftp
