// The folder's context menu against a recording "NSFViewClass" window of this thread, and
// against view windows it must not trust: one of another process gets the refusals and
// nothing else. Also the refresh broadcast past a hung view.
#include "btfolder/resource_ids.h"
#include "btfolder/snapshot_reader.h"
#include "context_menu.h"
#include "fake_view_state.h"
#include "probe_process.h"
#include "view_link_window.h"
#include "virtual_folder.h"

#include "seams/prompt.h"
#include "testing/temp_folder.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace btfolder;
namespace fs = std::filesystem;

struct Recorded {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text; // the name buffer of WM_USER+4 to +6, or the device a command names
};

std::vector<Recorded> recorded;
int mainWindowChanged = 0;

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && wParam == 32795) {
        *reinterpret_cast<int*>(lParam) = mainWindowChanged;
        return 0;
    }
    if (message == WM_COMMAND || (message > WM_USER && message < WM_USER + 100)) {
        Recorded r{message, wParam, lParam, L""};
        if (message >= WM_USER + 4 && message <= WM_USER + 6) {
            r.text = reinterpret_cast<const wchar_t*>(lParam);
        } else if (const std::wstring* device = MenuDeviceSlot::Take(lParam)) {
            // the view reads the named device during the send, as the link does
            r.text = *device;
            r.lParam = 0;
        }
        recorded.push_back(r);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

btfolder_test::FakeViewState viewState;

HRESULT FakeView(CMyVirtualFolder*, const uint8_t*, REFIID, void** view, FolderViewState** state)
{
    *view = nullptr;
    *state = &viewState;
    return S_OK;
}

class ContextMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ModuleState& s = State();
        s.instance = s.resourceLibrary = GetModuleHandleW(nullptr);
        if (!_Module.allocator)
            SHGetMalloc(&_Module.allocator);
        WNDCLASSW view{};
        view.lpfnWndProc = ViewProc;
        view.lpszClassName = L"NSFViewClass";
        RegisterClassW(&view);
    }

    void SetUp() override
    {
        std::string bytes;
        ASSERT_TRUE(files::ReadWholeFile(
            fs::path(std::getenv("VLT_SOURCE_DIR")) / "apps/QXExplorer_VF/BtFolderView/tests/data/default_devices.snapshot",
            bytes));
        State().doc = new CQXExplorerDoc;
        ReadDeviceSnapshot(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), *State().doc);
        State().viewCreator = FakeView;
        State().viewOwner = nullptr;
        State().viewCount = 0;
        view_ = CreateWindowW(L"NSFViewClass", L"view", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(CMyVirtualFolder::Create(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root_)), S_OK);
        IShellView* none = nullptr;
        ASSERT_EQ(root_->CreateViewObject(view_, IID_IShellView, reinterpret_cast<void**>(&none)), S_OK);
        recorded.clear();
        mainWindowChanged = 0;
        viewState = btfolder_test::FakeViewState();
        prompts_.clear();
        seams::SetPromptScript([this](const seams::PromptRequest& r, seams::PromptAnswer& a) {
            prompts_.push_back(r.text + L" / " + r.caption);
            a.result = IDOK;
            return true;
        });
    }

    void TearDown() override
    {
        seams::ClearPromptScript();
        root_->Release();
        DestroyWindow(view_);
        delete State().doc;
        State().doc = nullptr;
        State().viewCreator = nullptr;
    }

    // A menu of the root for one device (or the background), owned by `owner`.
    IContextMenu* Menu(HWND owner, const wchar_t* device)
    {
        CPidlMgr pidls(TheShellAllocator());
        uint8_t* item = device ? pidls.CreateElement(kKindContainer, device) : nullptr;
        PCUITEMID_CHILD one = reinterpret_cast<PCUITEMID_CHILD>(item);
        IContextMenu* menu = nullptr;
        EXPECT_EQ(root_->GetUIObjectOf(owner, 1, &one, IID_IContextMenu, nullptr, reinterpret_cast<void**>(&menu)), S_OK);
        pidls.Free(item);
        return menu;
    }

    static HRESULT Invoke(IContextMenu* menu, const char* verb)
    {
        CMINVOKECOMMANDINFO info{sizeof info, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr};
        info.lpVerb = verb;
        return menu->InvokeCommand(&info);
    }
    static HRESULT Invoke(IContextMenu* menu, int offset) { return Invoke(menu, MAKEINTRESOURCEA(offset)); }

    IShellFolder* root_ = nullptr;
    HWND view_ = nullptr;
    std::vector<std::wstring> prompts_;
};

const wchar_t kPhone[] = L"00:1A:7D:DA:71:13";

TEST_F(ContextMenu, QueryNeedsThirtyFourIdsAndShowsTheViewsState)
{
    IContextMenu* menu = Menu(view_, nullptr);
    HMENU popup = CreatePopupMenu();
    EXPECT_EQ(menu->QueryContextMenu(popup, 0, 100, 133, 0), E_FAIL);
    viewState.deviceSearch = true;
    viewState.listStyle = 1;
    EXPECT_EQ(menu->QueryContextMenu(popup, 0, 100, 134, 0), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 33));
    EXPECT_EQ(GetMenuItemCount(popup), 6);
    EXPECT_EQ(GetMenuState(popup, 101, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(popup, 102, MF_BYCOMMAND) & MF_GRAYED, 0u);
    HMENU views = GetSubMenu(popup, 5);
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(GetMenuState(views, 122, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED)); // details
    EXPECT_EQ(GetMenuState(views, 119, MF_BYCOMMAND) & MF_CHECKED, 0u);
    wchar_t text[64] = {};
    GetMenuStringW(popup, 5, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"View");
    DestroyMenu(popup);
    menu->Release();
}

TEST_F(ContextMenu, CommandsReachTheViewWindow)
{
    // the view shows the menu's device selected
    CDevice* phone = State().doc->GetDevice(kPhone);
    ListItemData phoneRow;
    phoneRow.itemType = 1;
    phoneRow.device = phone;
    viewState.selected = &phoneRow;
    IContextMenu* menu = Menu(view_, kPhone);
    // a device command names the menu's device
    const struct { int offset; UINT message; WPARAM wParam; LPARAM lParam; const wchar_t* device; } kCases[] = {
        {0, WM_COMMAND, 32788, 0, kPhone}, {1, WM_COMMAND, 32778, 0, L""},  {23, WM_COMMAND, 32784, 0, kPhone},
        {19, WM_COMMAND, 32783, 0, L""},   {22, WM_COMMAND, 32783, 3, L""}, {13, WM_USER + 16, 0, 0, L""},
        {9, WM_USER + 8, 0, 0, L""},       {32, WM_COMMAND, 33005, 0, L""}, {31, WM_COMMAND, 32794, 0, kPhone},
    };
    for (const auto& c : kCases) {
        recorded.clear();
        EXPECT_EQ(Invoke(menu, c.offset), S_OK) << c.offset;
        ASSERT_EQ(recorded.size(), 1u) << c.offset;
        EXPECT_EQ(recorded[0].message, c.message) << c.offset;
        EXPECT_EQ(recorded[0].wParam, c.wParam) << c.offset;
        EXPECT_EQ(recorded[0].lParam, c.lParam) << c.offset;
        EXPECT_EQ(recorded[0].text, c.device) << c.offset;
    }
    // the item's name travels in a buffer; pairing clears the flag and names the device
    recorded.clear();
    EXPECT_EQ(Invoke(menu, 6), S_OK);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].message, UINT(WM_USER + 4));
    EXPECT_EQ(recorded[0].text, kPhone);
    ASSERT_EQ(phone->trusted, 1);
    recorded.clear();
    EXPECT_EQ(Invoke(menu, 5), S_OK);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].message, UINT(WM_USER + 1));
    EXPECT_EQ(recorded[0].text, kPhone);
    EXPECT_EQ(phone->trusted, 0);
    // verbs, and offsets without a command
    recorded.clear();
    EXPECT_EQ(Invoke(menu, "Delete"), S_OK);
    EXPECT_EQ(Invoke(menu, "New NSEFolder"), S_OK);
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].wParam, 32789u);
    EXPECT_EQ(recorded[1].wParam, 32778u);
    EXPECT_EQ(prompts_.size(), 1u); // the confirmation
    EXPECT_EQ(Invoke(menu, "Create NSEFolder"), E_INVALIDARG);
    EXPECT_EQ(Invoke(menu, 18), E_INVALIDARG);
    EXPECT_EQ(Invoke(menu, 33), E_INVALIDARG);
    EXPECT_EQ(Invoke(menu, 34), E_INVALIDARG);
    menu->Release();
}

// A click, or a device search that refills the rows, can select another device (or none) while
// the menu or the deletion's confirmation is up: each device command still goes, naming the
// menu's device, never the one selected when it arrives.
TEST_F(ContextMenu, DeviceCommandsNameTheMenusDevice)
{
    CDevice* phone = State().doc->GetDevice(kPhone);
    CDevice* other = nullptr;
    CString key;
    CDevice* device = nullptr;
    for (POSITION at = State().doc->GetNextDevice(nullptr, key, device); device && !other;) {
        if (device != phone)
            other = device;
        else if (!at)
            break;
        else
            at = State().doc->GetNextDevice(at, key, device);
    }
    ASSERT_NE(phone, nullptr);
    ASSERT_NE(other, nullptr);
    ListItemData phoneRow, otherRow;
    phoneRow.itemType = otherRow.itemType = 1;
    phoneRow.device = phone;
    otherRow.device = other;
    IContextMenu* menu = Menu(view_, kPhone);
    const ListItemData* kDuring[] = {&phoneRow, &otherRow, nullptr};
    // properties, pair, name discovery, open
    for (int offset : {0, 5, 23, 31})
        for (const ListItemData* during : kDuring) {
            SCOPED_TRACE(offset);
            phone->trusted = 1;
            other->trusted = 1;
            viewState.selected = during;
            recorded.clear();
            EXPECT_EQ(Invoke(menu, offset), S_OK);
            ASSERT_EQ(recorded.size(), 1u);
            EXPECT_EQ(recorded[0].text, kPhone);
            // pairing clears the flag of the menu's device only
            EXPECT_EQ(phone->trusted, offset == 5 ? 0 : 1);
            EXPECT_EQ(other->trusted, 1);
        }
    // the deletion, the selection changed (or not) during the confirmation
    for (const ListItemData* during : kDuring) {
        viewState.selected = &phoneRow;
        seams::SetPromptScript([during](const seams::PromptRequest&, seams::PromptAnswer& a) {
            viewState.selected = during;
            a.result = IDOK;
            return true;
        });
        recorded.clear();
        EXPECT_EQ(Invoke(menu, "Delete"), S_OK);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].wParam, 32789u);
        EXPECT_EQ(recorded[0].text, kPhone);
    }
    // declined: nothing goes
    seams::SetPromptScript([](const seams::PromptRequest&, seams::PromptAnswer& a) {
        a.result = IDCANCEL;
        return true;
    });
    recorded.clear();
    EXPECT_EQ(Invoke(menu, "Delete"), S_OK);
    EXPECT_TRUE(recorded.empty());
    menu->Release();
}

TEST_F(ContextMenu, AChangedMainWindowLetsOnlyDeviceDiscoveryByNumberThrough)
{
    IContextMenu* menu = Menu(view_, kPhone);
    mainWindowChanged = 1;
    EXPECT_EQ(Invoke(menu, 1), S_OK);
    EXPECT_EQ(Invoke(menu, 23), S_OK);
    EXPECT_EQ(Invoke(menu, "New NSEFolder"), S_OK);
    EXPECT_EQ(Invoke(menu, "Delete"), S_OK);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].wParam, 32778u);
    EXPECT_TRUE(prompts_.empty());
    menu->Release();
}

TEST_F(ContextMenu, ABackgroundMenuHasNoItemToSend)
{
    IContextMenu* menu = Menu(view_, nullptr);
    for (int offset : {5, 6, 7, 8})
        EXPECT_EQ(Invoke(menu, offset), S_OK);
    EXPECT_TRUE(recorded.empty());
    menu->Release();
}

TEST_F(ContextMenu, CommandStrings)
{
    IContextMenu* menu = Menu(view_, kPhone);
    wchar_t wide[64] = {};
    char narrow[8] = {};
    EXPECT_EQ(menu->GetCommandString(1, GCS_VERBW, nullptr, reinterpret_cast<char*>(wide), 64), S_OK);
    EXPECT_STREQ(wide, L"Create NSEFolder");
    EXPECT_EQ(menu->GetCommandString(17, GCS_VERBA, nullptr, narrow, 4), S_OK);
    EXPECT_STREQ(narrow, "Del"); // cut to the caller's buffer
    EXPECT_EQ(menu->GetCommandString(17, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 64), S_OK);
    EXPECT_STREQ(wide, L"Delete current object in BtFolderView NSE");
    EXPECT_EQ(menu->GetCommandString(5, GCS_VERBW, nullptr, reinterpret_cast<char*>(wide), 64), E_INVALIDARG);
    EXPECT_EQ(menu->GetCommandString(5, GCS_VALIDATEW, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(menu->GetCommandString(1, GCS_VALIDATEA, nullptr, nullptr, 0), E_INVALIDARG);
    menu->Release();
}

// Refusals for an owner that is not this thread's view window; nothing is sent to it.
TEST_F(ContextMenu, AViewWindowOfAnotherProcessGetsOnlyRefusals)
{
    testing_support::TempFolder folder("btfolder_view");
    fs::copy_file(btfolder_test::BinFolder() / L"btfolder_probe.exe", folder / L"probe.exe");
    const std::wstring event = L"btfolder_view_" + std::to_wstring(GetCurrentProcessId());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (event + L"_ready").c_str());
    btfolder_test::Probe probe(folder / L"probe.exe", L"-", L"view " + event, {});
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
    unsigned long long handle = 0;
    ASSERT_EQ(sscanf(probe.Output().c_str(), "window %llu", &handle), 1);
    HWND foreign = reinterpret_cast<HWND>(UINT_PTR(handle));

    IContextMenu* menu = Menu(foreign, kPhone);
    for (int offset : {1, 5, 6, 7, 8, 14, 31, 23, 17})
        EXPECT_EQ(Invoke(menu, offset), S_OK) << offset;
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{
                            L"Don't support create new folder except in Shell View window / Error",
                            L"Don't support device pair / Error", L"Don't support putfile / Error",
                            L"Don't support putbusinesscard / Error", L"Don't support getbusinesscard / Error",
                            L"Don't support folder browse / Error", L"Don't support service browse / Error"}));
    EXPECT_EQ(State().doc->GetDevice(kPhone)->trusted, 1);
    menu->Release();
    SetEvent(done);
    const std::string out = probe.Finish();
    EXPECT_EQ(out.find("message"), std::string::npos) << out;
    CloseHandle(done);
    CloseHandle(ready);
}

struct LocalExplorer {
    HWND top = nullptr, view = nullptr;
    LocalExplorer()
    {
        WNDCLASSW frame{};
        frame.lpfnWndProc = DefWindowProcW;
        frame.lpszClassName = L"ExploreWClass";
        RegisterClassW(&frame);
        top = CreateWindowW(L"ExploreWClass", L"local", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        view = CreateWindowW(L"NSFViewClass", L"view", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
    }
    ~LocalExplorer() { DestroyWindow(top); }
};

TEST_F(ContextMenu, RefreshReachesTheViewsPastAHungOne)
{
    testing_support::TempFolder folder("btfolder_hung");
    fs::copy_file(btfolder_test::BinFolder() / L"btfolder_probe.exe", folder / L"probe.exe");
    const std::wstring event = L"btfolder_hung_" + std::to_wstring(GetCurrentProcessId());
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (event + L"_ready").c_str());
    btfolder_test::Probe probe(folder / L"probe.exe", L"-", L"hung " + event, {});
    ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);

    LocalExplorer one, two;
    const auto start = std::chrono::steady_clock::now();
    RefreshExplorerViews(two.view);
    const auto took = std::chrono::steady_clock::now() - start;
    // a hung view costs one bounded wait, not the broadcast
    EXPECT_LT(took, std::chrono::seconds(20));
    int refreshed = 0;
    for (const Recorded& r : recorded)
        refreshed += r.message == WM_COMMAND && r.wParam == 710;
    EXPECT_EQ(refreshed, 1); // the one left out is not asked
    SetEvent(done);
    probe.Finish();
    CloseHandle(done);
    CloseHandle(ready);
}

} // namespace
