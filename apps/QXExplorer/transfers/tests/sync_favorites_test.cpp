// The end of a client synchronisation puts the favourite PIM clients back through PimLink.dll's
// own exports and files (in the test's private profile, VLT_PROFILE); the file is left as an
// artifact that Python's struct reads (tests/check_favorites.py).
#include "transfers/sync_frame.h"

#include "testing/artifacts.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using GetFavorite = int(__cdecl*)(uint32_t, int);
using SetFavorite = void(__cdecl*)(uint32_t, int, int);

// Only SetFavoriteClient has an effect outside this object: it goes on to the DLL's export. The
// other overrides do nothing or give fixed answers, except that the running flag and the restore
// mark are handed out by reference, so what the frame writes to them stays here between calls.
class PimLinkFavoritesHost : public SyncFrameHost {
public:
    bool HasDocument() override { return false; }
    CDevice* FindDevice(const _BD_ADDR&) override { return nullptr; }
    void BroadcastDeviceSnapshot() override {}
    void SaveDocument() override {}
    void SetLocalSyncServiceConnected(CDevice*, bool) override {}
    bool HasProgress() override { return false; }
    void ShowProgress() override {}
    void HideProgress() override {}
    void ProgressStatus(int32_t) override {}
    bool HasSession() override { return true; }
    void SetRemoteAddress(const _BD_ADDR&) override {}
    bool StartClientSync() override { return true; }
    void SetCancelFlag() override {}
    void ForceDisconnect() override {}
    void ClickOutlookPrompt() override {}
    void Tell(unsigned) override {}
    CService* SelectedListService() override { return nullptr; }
    void SetFavoriteClient(uint32_t kind, int client) override { set(kind, client, 1); }
    long& RunningFlag() override { return running; }
    bool& RestoreMark() override { return restore; }
    const int* SavedFavorites() override { return saved; }

    // Null until the test fills it from the DLL, which must happen before the frame ends a
    // session.
    SetFavorite set = nullptr;
    long running = 0;
    bool restore = true;
    // None of these is 3, the value reset() writes, so a put-back favourite shows up in the file.
    int saved[4] = {0, 1, 2, 0}; // contacts, calendar, notes, inbox
};

// The file's bytes after reset(): four little-endian 32-bit threes, 16 bytes in all.
std::string NoStoreEverywhere()
{
    std::string bytes;
    // The explicit length keeps the zero bytes; without it each string would stop after the 03.
    for (int i = 0; i < 4; ++i)
        bytes += std::string("\x03\x00\x00\x00", 4);
    return bytes;
}

TEST(QxTransfersSync, FavouritesPutBackInPimLinksFile)
{
    HMODULE pimLink = LoadLibraryW(L"PimLink.dll");
    ASSERT_NE(pimLink, nullptr);
    const auto get = reinterpret_cast<GetFavorite>(GetProcAddress(pimLink, "GetFavoriteClient"));
    PimLinkFavoritesHost host;
    host.set = reinterpret_cast<SetFavorite>(GetProcAddress(pimLink, "SetFavoriteClient"));
    ASSERT_TRUE(get && host.set);
    wchar_t profile[MAX_PATH] = {};
    // An unset variable gives 0 and ends the test here, before a path relative to the working
    // directory is built.
    ASSERT_GT(GetEnvironmentVariableW(L"VLT_PROFILE", profile, MAX_PATH), 0u);
    const std::filesystem::path file = std::filesystem::path(profile) / "Roaming" / "Veltora" / "Veltora_client.config";
    (void)get(1, 1); // makes the file
    auto reset = [&] {
        for (uint32_t kind : {1u, 32u, 16u, 2u})
            host.set(kind, 3, 1);
    };
    reset();
    std::string bytes;
    ASSERT_TRUE(files::ReadWholeFile(file, bytes));
    // Proves the starting state, so a difference found later comes from the frame's call.
    ASSERT_EQ(bytes, NoStoreEverywhere());

    CSyncFrame sync(host);
    sync.OnSyncResponderDisconnected(nullptr);
    ASSERT_TRUE(files::ReadWholeFile(file, bytes));
    // Taken before the second reset() overwrites the restored values in the file.
    EXPECT_TRUE(testing_support::WriteArtifact("qxtransfers_favorites.config", bytes));
    EXPECT_NE(bytes, NoStoreEverywhere());

    // a second end finds the mark cleared
    reset();
    // Were the mark still set, the saved 0, 1, 2, 0 would replace the threes again.
    sync.OnSyncResponderDisconnected(nullptr);
    ASSERT_TRUE(files::ReadWholeFile(file, bytes));
    EXPECT_EQ(bytes, NoStoreEverywhere());
    // Comes last because get and host.set point into the DLL.
    FreeLibrary(pimLink);
}

} // namespace
