// The server side with the real BtFxServer: what InitService registers and starts for the
// shared-folders settings.

#include "ft_fixture.h"

#include "atl/com_helpers.h"
#include "qx_document_model.h"
#include "qx_service_tables.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// While set, every allocation that may fail fails: the share model's objects cannot be made.
static bool g_nothrowNewFails = false;

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return g_nothrowNewFails ? nullptr : std::malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return g_nothrowNewFails ? nullptr : std::malloc(size ? size : 1);
}

namespace fttest {
namespace {

bool OfferEverything(bool, const wchar_t*, DWORD& value)
{
    value = 1;
    return true;
}

// A document whose folders page the settings accessors read, for the life of the object.
struct SharingSettings {
    SharingSettings()
    {
        SetServiceValueReader(&OfferEverything);
        LoadServerServiceTable();
        AssignSettingsPageIndices();
        document.CreateDefaultSettingsPages();
        QXSettings().SetPages(&document.GetPages());
        page = QXSettings().GetFoldersPage();
        CPrefFolders::ClearShares(page->m_shares);
    }
    ~SharingSettings() { QXSettings().SetPages(nullptr); }
    void Share(const std::wstring& name, const std::wstring& path, bool read, bool write, bool del)
    {
        _SHARE* share = CPrefFolders::NewShare(page->m_shares);
        share->strName = name.c_str();
        share->strPath = path.c_str();
        share->bRead = read;
        share->bWrite = write;
        share->bDelete = del;
        share->bFolderRead = share->bFolderWrite = share->bFolderDelete = FALSE;
    }
    Document document;
    CPrefFolders* page = nullptr;
};

// The shares the server holds, as "NAME:FLAGS".
std::vector<std::wstring> Registered(CQXFTManager& manager)
{
    std::vector<std::wstring> shares;
    IBtFxServer* server = nullptr;
    if (FAILED(manager.GetFTServer(&server)))
        return shares;
    long handle = 0;
    for (HRESULT hr = server->GetFirstSharedFolder(&handle); SUCCEEDED(hr) && handle > 0;
         hr = server->GetNextSharedFolder(&handle)) {
        FTShareFolderInfo info{};
        if (SUCCEEDED(server->GetSharedFolderInfo(handle, &info))) {
            shares.push_back(atl::TextOf(info.displayName) + L":" + std::to_wstring(info.propertyFlags));
            SysFreeString(info.directoryPath);
            SysFreeString(info.displayName);
        }
    }
    server->Release();
    return shares;
}

// The provider the profile set up with the settings in place.
CQXFTProvider* ProviderOf(CQXFTProfile& profile)
{
    EXPECT_TRUE(profile.Manager()->IsInitialized());
    CQXFTProvider* provider = nullptr;
    EXPECT_EQ(profile.Manager()->GetActiveProvider(&provider), S_OK);
    return provider;
}

TEST(FtProvider, SharesFromTheSettingsWithTheRealServer)
{
    ASSERT_TRUE(RegisterFtpObject());
    // the objects are free-threaded: made in this apartment they are not proxies
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    testing_support::TempFolder kept("kept");
    const struct {
        const char* name;
        bool allow;
        bool shares;
        int running;
        std::vector<std::wstring> registered;
    } kCases[] = {
        {"sharing off", false, true, 0, {}},
        {"sharing on without shares", true, false, 0, {}},
        {"two shares, the first folder gone", true, true, 1, {L"Kept:23"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SharingSettings settings;
        settings.page->m_bAllowSend = c.allow;
        if (c.shares) {
            settings.Share(L"Gone", kept.Path().wstring() + L"\\gone", true, true, true);
            settings.Share(L"Kept", kept.Path().wstring(), true, true, true);
        }
        testing_support::RecorderWindow frame;
        CQXFTProfile profile(HWND(frame.Handle()), nullptr);
        CQXFTProvider* provider = ProviderOf(profile);
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->m_bServerRunning, c.running);
        EXPECT_EQ(Registered(*profile.Manager()), c.registered);
        // set up again in place: a running server is stopped first, its shares replaced
        EXPECT_EQ(provider->InitService(profile.Manager()), S_OK);
        EXPECT_EQ(provider->m_bServerRunning, c.running);
        EXPECT_EQ(Registered(*profile.Manager()), c.registered);
    }
    CoUninitialize();
}

// A set-up again whose new share root cannot be made leaves the server stopped, without the
// shares of the model before.
TEST(FtProvider, NoShareRootKeepsTheServerStopped)
{
    ASSERT_TRUE(RegisterFtpObject());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    testing_support::TempFolder kept("kept");
    {
        SharingSettings settings;
        settings.page->m_bAllowSend = TRUE;
        settings.Share(L"Kept", kept.Path().wstring(), true, true, true);
        testing_support::RecorderWindow frame;
        CQXFTProfile profile(HWND(frame.Handle()), nullptr);
        CQXFTProvider* provider = ProviderOf(profile);
        ASSERT_NE(provider, nullptr);
        ASSERT_EQ(provider->m_bServerRunning, 1);
        g_nothrowNewFails = true;
        const HRESULT hr = provider->InitService(profile.Manager());
        g_nothrowNewFails = false;
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(provider->m_bServerRunning, 0);
        EXPECT_EQ(provider->m_pShareRoot, nullptr);
        EXPECT_EQ(Registered(*profile.Manager()), std::vector<std::wstring>());
        // the next set-up builds the model again and serves it
        EXPECT_EQ(provider->InitService(profile.Manager()), S_OK);
        EXPECT_EQ(provider->m_bServerRunning, 1);
        EXPECT_EQ(Registered(*profile.Manager()), std::vector<std::wstring>({L"Kept:23"}));
    }
    CoUninitialize();
}

TEST(FtProvider, PermissionBitsOfAShare)
{
    const struct {
        BOOL flags[6];
        uint32_t bits;
    } kCases[] = {
        {{0, 0, 0, 0, 0, 0}, 0x10},
        {{1, 1, 1, 0, 0, 0}, 0x17},
        {{1, 1, 1, 1, 1, 1}, 0x77},
        {{0, 2, 0, 0, 5, 0}, 0x32}, // any nonzero flag counts
    };
    for (const auto& c : kCases) {
        _SHARE share{c.flags[0], c.flags[1], c.flags[2], c.flags[3], c.flags[4], c.flags[5], CString(), CString()};
        EXPECT_EQ(SharePermissionBits(share), c.bits);
    }
}

} // namespace
} // namespace fttest
