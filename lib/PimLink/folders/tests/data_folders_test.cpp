#include "folders/data_folders.h"

#include "folders/replace_string.h"
#include "folders/time_zone.h"
#include "os/os.h"

#include "seams/timezone.h"
#include "tests/summer_2010.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/immutable_file.h"

#include <sys/stat.h>
#endif

namespace {

// A file that cannot be deleted while this lives: on Windows it is held open with no sharing, as
// a store holds its snapshot; elsewhere it is made immutable (even root cannot unlink it).
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path)
    {
#ifdef _WIN32
        file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        held_ = file_ != INVALID_HANDLE_VALUE;
#else
        std::string narrow = pimos::NarrowPath(path);
        std::replace(narrow.begin(), narrow.end(), '\\', '/');
        immutable_ = std::make_unique<ImmutableFile>(narrow);
        held_ = immutable_->IsSet();
#endif
    }
    ~HeldFile()
    {
#ifdef _WIN32
        if (held_)
            CloseHandle(file_);
#endif
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool IsHeld() const { return held_; }

private:
#ifdef _WIN32
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    std::unique_ptr<ImmutableFile> immutable_;
#endif
    bool held_ = false;
};

// A folder that cannot be listed while this lives: on Windows it is held open with no sharing
// (as a backup or an indexer may hold it), elsewhere its permissions are taken away (which a
// process of root's is not stopped by: it is then not unlistable).
class UnlistableFolder {
public:
    explicit UnlistableFolder(const std::wstring& path)
    {
#ifdef _WIN32
        folder_ = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
#else
        native_ = pimos::NarrowPath(path);
        std::replace(native_.begin(), native_.end(), '\\', '/');
        chmod(native_.c_str(), 0);
#endif
        std::vector<pimos::FolderEntry> entries;
        isUnlistable_ = pimos::ListFolder(path, entries) != files::Listing::Listed;
    }
    ~UnlistableFolder()
    {
#ifdef _WIN32
        if (folder_ != INVALID_HANDLE_VALUE)
            CloseHandle(folder_);
#else
        chmod(native_.c_str(), 0755);
#endif
    }
    UnlistableFolder(const UnlistableFolder&) = delete;
    UnlistableFolder& operator=(const UnlistableFolder&) = delete;
    bool IsUnlistable() const { return isUnlistable_; }

private:
#ifdef _WIN32
    HANDLE folder_ = INVALID_HANDLE_VALUE;
#else
    std::string native_;
#endif
    bool isUnlistable_ = false;
};

// A private application-data folder below the working folder, emptied before each test.
class DataFolders : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = L"pimlink_folders_test";
        Remove(root_);
        pimos::CreateFolder(root_);
        PinAppDataFolder(root_);
        SetIsClient(1);
        SetDeviceSubFolder(L"");
    }

    void TearDown() override
    {
        UnpinAppDataFolder();
        SetIsClient(1);
        SetDeviceSubFolder(L"");
        Remove(root_);
    }

    static void Remove(const std::wstring& path)
    {
        std::vector<pimos::FolderEntry> entries;
        pimos::ListFolder(path, entries);
        for (const auto& entry : entries) {
            if (entry.isFolder)
                Remove(path + L"\\" + entry.name);
            else
                pimos::DeleteFileAt(path + L"\\" + entry.name);
        }
        pimos::RemoveFolder(path);
    }

    std::wstring root_;
};

TEST_F(DataFolders, TemplatePathsWithoutTrailingBackslash)
{
    char buffer[kNarrowPathBuffer];
    EXPECT_EQ(GetTemplatePath(1, buffer), 1);
    EXPECT_EQ(std::string(buffer), pimos::NarrowPath(root_ + L"\\Veltora\\client"));
    EXPECT_EQ(GetTemplatePath(0, buffer), 1);
    EXPECT_EQ(std::string(buffer), pimos::NarrowPath(root_ + L"\\Veltora\\server"));
    // only the last level is created: the data folder must exist first
    EXPECT_FALSE(pimos::PathExists(root_ + L"\\Veltora\\server"));
    EXPECT_EQ(GetDataFolder(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), pimos::NarrowPath(root_ + L"\\Veltora"));
    EXPECT_EQ(GetTemplatePath(0, buffer), 1);
    EXPECT_TRUE(pimos::PathExists(root_ + L"\\Veltora\\server"));
}

TEST_F(DataFolders, InitCreatesTheLayout)
{
    EXPECT_EQ(InitPimLink(), 1);
    EXPECT_EQ(InitPimLink(), 1);
    EXPECT_EQ(UninitPimLink(), 1);
    EXPECT_TRUE(pimos::PathExists(root_ + L"\\Veltora"));
    EXPECT_TRUE(pimos::PathExists(root_ + L"\\Veltora\\client"));
    EXPECT_TRUE(pimos::PathExists(root_ + L"\\Veltora\\server"));
}

TEST_F(DataFolders, SaveFilePrefixBySideAndDevice)
{
    InitPimLink();
    EXPECT_EQ(GetSaveFilePrefix(), root_ + L"\\Veltora\\client\\\\");

    EXPECT_EQ(SetIsClient(0), 0);
    SetDeviceSubFolder(L"0011223344AA");
    EXPECT_EQ(GetSaveFilePrefix(), root_ + L"\\Veltora\\server\\0011223344AA\\");
    EXPECT_TRUE(pimos::PathExists(root_ + L"\\Veltora\\server\\0011223344AA"));

    EXPECT_EQ(SetIsClient(7), 7);
    EXPECT_EQ(GetSaveFilePrefix(), root_ + L"\\Veltora\\client\\0011223344AA\\");
}

TEST_F(DataFolders, ClearSyncHistroyKeepsConfigFiles)
{
    InitPimLink();
    const std::wstring data = root_ + L"\\Veltora";
    SetDeviceSubFolder(L"0011223344AA");
    GetSaveFilePrefix();
    const std::wstring kept[] = {data + L"\\Veltora_client.config", data + L"\\Veltora_server.config",
                                 data + L"\\client\\0011223344AA\\old.config.bak"};
    const std::wstring removed[] = {data + L"\\client\\0011223344AA\\contacts.snap",
                                    data + L"\\client\\0011223344AA\\contacts.snaptmp",
                                    data + L"\\client\\0011223344AA\\savedTimeStamp",
                                    data + L"\\server\\sync.log", data + L"\\x.CONFIG"};
    for (const auto& path : kept)
        ASSERT_TRUE(pimos::CreateEmptyFile(path));
    for (const auto& path : removed)
        ASSERT_TRUE(pimos::CreateEmptyFile(path));

    EXPECT_EQ(ClearSyncHistroy(), 1);
    for (const auto& path : kept)
        EXPECT_TRUE(pimos::PathExists(path)) << pimos::NarrowPath(path);
    for (const auto& path : removed)
        EXPECT_FALSE(pimos::PathExists(path)) << pimos::NarrowPath(path);
    // a folder goes only when it became empty
    EXPECT_TRUE(pimos::PathExists(data + L"\\client\\0011223344AA"));
    EXPECT_FALSE(pimos::PathExists(data + L"\\server"));
    EXPECT_TRUE(pimos::PathExists(data));
}

// A file the clearing could not delete (a store's snapshot open in a running session) is told:
// the history is not cleared, though all else is; once it is let go, the next clearing is.
TEST_F(DataFolders, ClearSyncHistroyTellsAFileItCouldNotDelete)
{
    InitPimLink();
    const std::wstring data = root_ + L"\\Veltora";
    SetDeviceSubFolder(L"0011223344AA");
    GetSaveFilePrefix();
    const std::wstring config = data + L"\\Veltora_server.config";
    const std::wstring snapshot = data + L"\\client\\0011223344AA\\contacts.snap";
    const std::wstring record = data + L"\\server\\irmc_server";
    for (const auto& path : {config, snapshot, record})
        ASSERT_TRUE(pimos::CreateEmptyFile(path));
    {
        HeldFile held(snapshot);
        if (!held.IsHeld())
            GTEST_SKIP() << "the file system cannot hold a file against deletion";
        EXPECT_EQ(ClearSyncHistroy(), 0);
        EXPECT_TRUE(pimos::PathExists(snapshot));
        EXPECT_FALSE(pimos::PathExists(record));
        EXPECT_TRUE(pimos::PathExists(config));
    }
    EXPECT_EQ(ClearSyncHistroy(), 1);
    EXPECT_FALSE(pimos::PathExists(snapshot));
    EXPECT_FALSE(pimos::PathExists(data + L"\\client\\0011223344AA"));
    EXPECT_TRUE(pimos::PathExists(config));
}

// A history folder that cannot be listed may hold history still: the clearing is not done,
// though all else is cleared; once it lists again, the next clearing is done. A folder gone
// already holds none.
TEST_F(DataFolders, ClearSyncHistroyTellsAFolderItCouldNotList)
{
    InitPimLink();
    const std::wstring data = root_ + L"\\Veltora";
    SetDeviceSubFolder(L"0011223344AA");
    GetSaveFilePrefix();
    const std::wstring device = data + L"\\client\\0011223344AA";
    const std::wstring snapshot = device + L"\\contacts.snap";
    const std::wstring record = data + L"\\server\\irmc_server";
    for (const auto& path : {snapshot, record})
        ASSERT_TRUE(pimos::CreateEmptyFile(path));
    {
        UnlistableFolder held(device);
        if (!held.IsUnlistable())
            GTEST_SKIP() << "the folder cannot be made unlistable here";
        EXPECT_EQ(ClearSyncHistroy(), 0);
        EXPECT_FALSE(pimos::PathExists(record));
    }
    EXPECT_TRUE(pimos::PathExists(snapshot));
    EXPECT_EQ(ClearSyncHistroy(), 1);
    EXPECT_FALSE(pimos::PathExists(snapshot));
    EXPECT_FALSE(pimos::PathExists(device));

    pimos::RemoveFolder(data + L"\\client");
    pimos::RemoveFolder(data);
    EXPECT_FALSE(pimos::PathExists(data));
    EXPECT_EQ(ClearFolderExceptConfig(data), 1);
}

TEST_F(DataFolders, ProfileFolderBeyondSevenBits)
{
    // the narrow path handed out names the folder that was created
    const std::wstring profile = root_ + L"\\M\u00FCller";
    pimos::CreateFolder(profile);
    PinAppDataFolder(profile);
    InitPimLink();
    char buffer[kNarrowPathBuffer];
    ASSERT_EQ(GetTemplatePath(1, buffer), 1);
    EXPECT_EQ(std::string(buffer), pimos::NarrowPath(profile + L"\\Veltora\\client"));
    EXPECT_TRUE(pimos::PathExists(profile + L"\\Veltora\\client"));
    // nothing was created beside it under another spelling
    std::vector<pimos::FolderEntry> entries;
    ASSERT_EQ(pimos::ListFolder(root_, entries), files::Listing::Listed);
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(DataFolders, PathTooLongForTheBufferIsNotWritten)
{
    PinAppDataFolder(root_ + L"\\" + std::wstring(240, L'a'));
    std::vector<char> buffer(kNarrowPathBuffer + 16, 'x');
    EXPECT_EQ(GetTemplatePath(1, buffer.data()), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[kNarrowPathBuffer], 'x');
    char small[8];
    EXPECT_EQ(GetDataFolder(small, sizeof small), 0);
    EXPECT_EQ(small[0], '\0');
}

// The wide template path holds what no code page does, and a path past the narrow buffer.
TEST_F(DataFolders, WideTemplatePathOfAnyProfile)
{
    const std::wstring profiles[] = {root_ + L"\\\u03a9\u65e5\u672c", root_ + L"\\" + std::wstring(240, L'a')};
    for (const std::wstring& profile : profiles) {
        pimos::CreateFolder(profile);
        PinAppDataFolder(profile);
        std::vector<wchar_t> buffer(1024, L'x');
        ASSERT_EQ(GetTemplatePathWide(0, buffer.data(), buffer.size()), 1);
        EXPECT_EQ(std::wstring(buffer.data()), profile + L"\\Veltora\\server");
        EXPECT_TRUE(pimos::PathExists(profile + L"\\Veltora\\server"));
        wchar_t small[8];
        EXPECT_EQ(GetTemplatePathWide(0, small, 8), 0);
        EXPECT_EQ(small[0], L'\0');
    }
}

TEST(ReplaceString, Vectors)
{
    const struct {
        const char* text;
        const char* from;
        const char* to;
        const char* want;
    } kCases[] = {
        {"aXbX", "X", "XX", "aXXbXX"},
        {"aaa", "a", "", ""},
        {"abcabc", "bc", "-", "a-a-"},
        {"abc", "", "x", "abc"},
        {"abc", nullptr, "x", "abc"},
        {"abc", "b", nullptr, "ac"},
        {"", "a", "b", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(ReplaceString(text, c.from, c.to), c.want);
        EXPECT_EQ(text, c.want);
    }
}

// Each date converts with the offset in force at that date, not with today's: a summer
// appointment read in winter keeps its hour, and the reverse.
TEST(TimeZone, ConversionsUseTheOffsetAtTheDate)
{
    Summer2010 summer;
    seams::SetTimeZone(&summer);
    const struct {
        CivilTime utc, local;
    } kCases[] = {
        {{2010, 1, 15, 10, 0, 0}, {2010, 1, 15, 11, 0, 0}},
        {{2010, 7, 5, 10, 0, 0}, {2010, 7, 5, 12, 0, 0}},
        {{2010, 3, 28, 0, 59, 59}, {2010, 3, 28, 1, 59, 59}}, // the last winter second
        {{2010, 3, 28, 1, 0, 0}, {2010, 3, 28, 3, 0, 0}},     // the first summer second
        {{2010, 10, 30, 23, 30, 0}, {2010, 10, 31, 1, 30, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.utc.month << "-" << c.utc.day << " " << c.utc.hour << ":" << c.utc.minute);
        DATE utc, local;
        ASSERT_TRUE(CivilToDate(c.utc, utc));
        ASSERT_TRUE(CivilToDate(c.local, local));
        EXPECT_EQ(GetLocalTimeFromUTCTime(utc), local);
        EXPECT_EQ(GetUTCTimeFromLocalTime(local), utc);
        EXPECT_EQ(GetLocalTimeFromUTCTime(GetUTCTimeFromLocalTime(local)), local);
    }
    seams::SetTimeZone(nullptr);
}

TEST(TimeZone, ConversionsDropMillisecondsAndKeepWhatTheyCannotConvert)
{
    DATE utc;
    ASSERT_TRUE(CivilToDate({2010, 3, 1, 23, 30, 0}, utc));
    seams::FixedTimeZone plusTwo(120);
    seams::SetTimeZone(&plusTwo);
    DATE local = GetLocalTimeFromUTCTime(utc + 0.9 / 86400);
    CivilTime t;
    ASSERT_TRUE(DateToCivil(local, t));
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int>({2010, 3, 2, 1, 30, 0}));
    EXPECT_EQ(GetUTCTimeFromLocalTime(local), utc);
    seams::FixedTimeZone minusFive(-300);
    seams::SetTimeZone(&minusFive);
    ASSERT_TRUE(DateToCivil(GetLocalTimeFromUTCTime(utc), t));
    EXPECT_EQ(t.hour, 18);
    seams::SetTimeZone(nullptr);

    // with the system's own rules the two directions still undo each other
    EXPECT_EQ(GetUTCTimeFromLocalTime(GetLocalTimeFromUTCTime(utc)), utc);
    EXPECT_EQ(GetLocalTimeFromUTCTime(1e9), 1e9);
}

} // namespace
