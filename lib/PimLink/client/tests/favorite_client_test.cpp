#include "favorite_client.h"

#include "file_io.h"
#include "folders/data_folders.h"

#include "immutable_file.h"
#include "outlook_registration.h"
#include "scratch_folder.h"

#include "byte_layout.h"
#include "seams/winver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>


namespace {

class Favorites : public ::testing::Test {
protected:
    void SetUp() override { PinAppDataFolder(folder.Path()); }
    void TearDown() override
    {
        UnpinAppDataFolder();
        seams::UnpinWindowsVersion();
    }

    std::vector<int> Slots(int isClient)
    {
        std::vector<int> slots;
        const std::vector<uint8_t> file = pimfile::ReadWholeFile(FavoriteClientFile(isClient));
        for (size_t at = 0; at + 4 <= file.size(); at += 4)
            slots.push_back(int(int32_t(bytes::ReadLE32(file.data() + at))));
        return slots;
    }
    void WriteSlots(int isClient, std::vector<int> slots)
    {
        std::vector<uint8_t> file(slots.size() * 4);
        for (size_t i = 0; i < slots.size(); ++i)
            bytes::WriteLE32(file.data() + 4 * i, uint32_t(slots[i]));
        pimfile::WriteNewFile(FavoriteClientFile(isClient), file);
    }

    ScratchFolder folder{"favorites"};
};

TEST_F(Favorites, FileNames)
{
    EXPECT_EQ(FavoriteClientFile(1), folder.Path() + L"\\Veltora\\Veltora_client.config");
    EXPECT_EQ(FavoriteClientFile(0), folder.Path() + L"\\Veltora\\Veltora_server.config");
}

TEST_F(Favorites, DefaultsOfANewFile)
{
    const struct {
        const char* name;
        bool outlook;
        unsigned major, minor;
        uint32_t itemType;
        int want;
        std::vector<int> file;
    } cases[] = {
        {"Outlook registered, contacts", true, 5, 2, 1, 0, {0, 0, 3, 3}},
        {"Outlook registered, calendar", true, 6, 1, 32, 0, {0, 0, 3, 3}},
        {"Outlook registered, inbox", true, 6, 1, 2, 3, {0, 0, 3, 3}},
        {"Outlook registered, notes", true, 6, 1, 16, 3, {0, 0, 3, 3}},
        {"5.2 without Outlook, contacts", false, 5, 2, 1, 1, {1, 3, 3, 3}},
        {"5.2 without Outlook, calendar", false, 5, 2, 32, 3, {1, 3, 3, 3}},
        {"6.1 without Outlook, contacts", false, 6, 1, 1, 2, {2, 2, 3, 3}},
        {"6.1 without Outlook, calendar", false, 6, 1, 32, 2, {2, 2, 3, 3}},
        {"item type 0 still creates the file", false, 6, 1, 0, 3, {2, 2, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutlookRegistration outlook(c.outlook);
        seams::PinWindowsVersion(c.major, c.minor);
        for (int side : {1, 0}) {
            pimfile::DeleteFileIfPresent(FavoriteClientFile(side));
            EXPECT_EQ(GetFavoriteClient(c.itemType, side), c.want);
            EXPECT_EQ(Slots(side), c.file);
        }
    }
}

TEST_F(Favorites, StoredValues)
{
    OutlookRegistration outlook(false);
    seams::PinWindowsVersion(6, 1);
    WriteSlots(1, {0, 2, 1, 7});
    EXPECT_EQ(GetFavoriteClient(0, 1), 3);
    EXPECT_EQ(GetFavoriteClient(1, 1), 3);  // Outlook no longer registered: not rewritten
    EXPECT_EQ(GetFavoriteClient(32, 1), 2);
    EXPECT_EQ(GetFavoriteClient(4, 1), 1);  // taken as stored, not checked
    EXPECT_EQ(GetFavoriteClient(16, 1), 3); // invalid: rewritten
    EXPECT_EQ(Slots(1), (std::vector<int>{0, 2, 1, 3}));
    {
        OutlookRegistration back(true);
        EXPECT_EQ(GetFavoriteClient(1, 1), 0);
    }

    WriteSlots(0, {2, -5});
    EXPECT_EQ(GetFavoriteClient(32, 0), 3);
    EXPECT_EQ(GetFavoriteClient(8, 0), 3); // beyond the end of a short file
    EXPECT_EQ(Slots(0), (std::vector<int>{2, 3, 3}));
}

TEST_F(Favorites, SetWritesTheSlotOfAnExistingFile)
{
    SetFavoriteClient(1, 2, 1);
    EXPECT_FALSE(pimfile::FileExists(FavoriteClientFile(1)));

    WriteSlots(1, {3, 3, 3, 3});
    const struct {
        uint32_t itemType;
        int clientType;
        std::vector<int> want;
    } cases[] = {
        {0, 1, {1, 3, 3, 3}},  {1, 0, {0, 3, 3, 3}}, {32, 2, {0, 2, 3, 3}}, {16, 9, {0, 2, 3, 9}},
        {4, 1, {0, 2, 1, 9}},  {8, 2, {0, 2, 2, 9}}, {2, 0, {0, 2, 0, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemType);
        SetFavoriteClient(c.itemType, c.clientType, 1);
        EXPECT_EQ(Slots(1), c.want);
    }
    EXPECT_EQ(Slots(0), std::vector<int>{});
}

#ifdef __linux__

// A stored choice in a file that cannot be opened for writing is still the user's choice: it is
// answered, and the file is left as it is.
TEST_F(Favorites, AReadOnlyFileIsRead)
{
    OutlookRegistration outlook(true);
    seams::PinWindowsVersion(6, 1);
    WriteSlots(1, {2, 2, 3, 3});
    ImmutableFile readOnly(folder.Native("Veltora/Veltora_client.config"));
    if (!readOnly.IsSet())
        GTEST_SKIP() << "the file system cannot make a file read-only for this user";
    EXPECT_EQ(GetFavoriteClient(1, 1), 2);
    EXPECT_EQ(GetFavoriteClient(32, 1), 2);
    EXPECT_EQ(Slots(1), (std::vector<int>{2, 2, 3, 3}));
}
#endif

// A file that is there but cannot be read is no missing file, and no choice of "none": the
// choice cannot be told (a session of that type fails and says so), never the default
// program's store nor an empty one.
TEST_F(Favorites, AnUnreadableFileAnswersThatTheChoiceCannotBeTold)
{
    OutlookRegistration outlook(true);
    seams::PinWindowsVersion(6, 1);
    std::filesystem::create_directories(folder.Native("Veltora/Veltora_client.config"));
    for (uint32_t itemType : {1u, 32u, 2u, 16u}) {
        SCOPED_TRACE(itemType);
        EXPECT_EQ(GetFavoriteClient(itemType, 1), CLIENT_UNKNOWN);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.Native("Veltora/Veltora_client.config")));
}

TEST_F(Favorites, ThreadsCreatingTheFileTogetherAgree)
{
    OutlookRegistration outlook(false);
    seams::PinWindowsVersion(5, 1);
    std::vector<std::thread> threads;
    std::vector<int> results(8, -1);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = GetFavoriteClient(1, 1); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(results, std::vector<int>(8, 1));
    EXPECT_EQ(Slots(1), (std::vector<int>{1, 3, 3, 3}));
}

TEST(FavoriteMutex, ExistsBeforeFirstUse)
{
    // constructed with the library, so locking it here is not what creates it
    std::recursive_mutex& mutex = FavoriteClientMutex();
    ASSERT_TRUE(mutex.try_lock());
    ASSERT_TRUE(mutex.try_lock()); // recursive for its owner
    mutex.unlock();
    mutex.unlock();
}

} // namespace
