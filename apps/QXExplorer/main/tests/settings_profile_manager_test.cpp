// The profile manager page: the tree of the stack's instances by profile role, its context menu
// and the toggle of a service, over the recording host.
#include "settings_fixture.h"

#include "pref_page_ids.h"
#include "qx_service_maps.h"
#include "qx_resource_ids.h"
#include "service_properties_dlg.h"

#include <commctrl.h>

namespace settingstest {
namespace {

const uint8_t kPhone[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};

CProfileTree& Tree(CPrefProfileManager* page) { return *page->m_pTree; }

std::vector<std::wstring> Children(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<std::wstring> texts;
    for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
        texts.push_back(tree.GetItemText(item).GetString());
    return texts;
}

HTREEITEM Find(CTreeCtrl& tree, HTREEITEM parent, const std::wstring& text)
{
    for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
         item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item).GetString() == text)
            return item;
        if (HTREEITEM inner = Find(tree, item, text))
            return inner;
    }
    return nullptr;
}

int Image(CTreeCtrl& tree, HTREEITEM item)
{
    TVITEMW data = {};
    data.mask = TVIF_IMAGE | TVIF_HANDLE;
    data.hItem = item;
    tree.GetItem(&data);
    return data.iImage;
}

void Pump()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

struct MenuEntry {
    UINT id;
    std::wstring text;
    bool grayed;
    bool operator==(const MenuEntry& other) const { return id == other.id && text == other.text && grayed == other.grayed; }
};

class ProfileManagerPage : public SettingsSheet {
protected:
    void SetUp() override
    {
        SettingsSheet::SetUp();
        host_.services.clear();
        g_dwPrinterServerEnabled = 0;
    }
    void TearDown() override
    {
        afx::SetMenuTracker(nullptr);
        SettingsSheet::TearDown();
    }

    CPrefProfileManager* ShowManager()
    {
        CPrefProfileManager* page = Page<CPrefProfileManager>();
        ShowPage(page);
        ::ShowWindow(sheet_->m_hWnd, SW_SHOW);
        return page;
    }

    // Right-clicks the item as a user does (the cursor over it); the tracker plays the system's
    // menu: the popup is prepared by its owner, its entries kept, `choice` sent. False when no
    // menu opened.
    bool RightClick(CPrefProfileManager* page, HTREEITEM item, UINT choice)
    {
        CTreeCtrl& tree = Tree(page);
        RECT rect = {};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        tree.SendMessage(TVM_GETITEMRECT, TRUE, LPARAM(&rect));
        // on the item's icon: a disabled service's label is empty
        POINT point = {rect.left - 6, (rect.top + rect.bottom) / 2};
        ::ClientToScreen(tree.m_hWnd, &point);
        ::SetCursorPos(point.x, point.y);
        bool opened = false;
        menu_.clear();
        afx::SetMenuTracker([&](HMENU menu, UINT, int, int, HWND owner) -> UINT {
            opened = true;
            ::SendMessageW(owner, WM_INITMENUPOPUP, WPARAM(menu), 0);
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                wchar_t text[64] = {};
                ::GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
                const UINT state = ::GetMenuState(menu, UINT(i), MF_BYPOSITION);
                if (!(state & MF_SEPARATOR))
                    menu_.push_back({::GetMenuItemID(menu, i), text, (state & MF_GRAYED) != 0});
            }
            return choice;
        });
        NMHDR header = {tree.m_hWnd, UINT_PTR(IDC_PM_TREE), UINT(NM_RCLICK)};
        ::SendMessageW(page->m_hWnd, WM_NOTIFY, IDC_PM_TREE, LPARAM(&header));
        Pump();
        afx::SetMenuTracker(nullptr);
        return opened;
    }

    // What the page asked of the program apart from listing, and how often it listed.
    std::vector<std::wstring> Calls(int* listings = nullptr)
    {
        std::vector<std::wstring> calls;
        int counted = 0;
        for (const std::wstring& call : host_.calls)
            call == L"count" ? ++counted : (calls.push_back(call), 0);
        if (listings)
            *listings = counted;
        return calls;
    }

    std::vector<MenuEntry> menu_;
};

// The categories follow what the computer offers as a server and may use as a client.
TEST_F(ProfileManagerPage, CategoriesFollowOfferedAndUsableClasses)
{
    // 0x110E is offered on every computer
    Offer({0x1101, 0x1111, 0x110B, 0x1112, 0x1126});
    CPrefProfileManager* page = ShowManager();
    CTreeCtrl& tree = Tree(page);
    ASSERT_EQ(tree.GetItemText(tree.GetRootItem()), L"Lumeway Profiles");
    EXPECT_EQ(tree.GetNextSiblingItem(tree.GetRootItem()), nullptr);
    EXPECT_EQ(Children(tree, tree.GetRootItem()),
              (std::vector<std::wstring>{L"Serial Port Servers", L"Serial Port Clients", L"FAX Server Devices",
                                         L"FAX Client Devices", L"Stereo Audio Gateway Devices", L"SCO Audio Devices",
                                         L"Audio/Video Remote Control Devices", L"HCRP Server Devices",
                                         L"HCRP Client Devices"}));
    EXPECT_EQ(Image(tree, Find(tree, nullptr, L"FAX Server Devices")), ServiceIndexMap().GetImageIndex(0x1210));
}

// Labels, parents, the connected serial client's address and icon, the instances left out.
TEST_F(ProfileManagerPage, ServicesAreListedUnderTheirCategories)
{
    host_.services = {
        {1, 2, true, L"COM5", L"", {}, true},                // connected serial client
        {2, 0, false, L"", L"", {}, false},                   // disabled: no label
        {3, 4, true, L"", L"Music", {}, false},               // a source under the sinks' category
        {4, 9, true, L"", L"", {}, false},                    // group network server: not listed
        {5, 12, true, L"", L"", {}, false, false},            // configuration unreadable: skipped
        {6, 1, true, L"COM7", L"", {}, false},
        {7, 2, true, L"COM8", L"", {}, true},                 // "connected" without an address
    };
    std::memcpy(host_.services[0].address, kPhone, 6);
    CPrefProfileManager* page = ShowManager();
    CTreeCtrl& tree = Tree(page);
    EXPECT_EQ(Children(tree, Find(tree, nullptr, L"Serial Port Clients")),
              (std::vector<std::wstring>{L"COM5 [00:11:22:33:44:55]", L"COM8"}));
    EXPECT_EQ(Children(tree, Find(tree, nullptr, L"Human Interface Devices")), std::vector<std::wstring>{L""});
    EXPECT_EQ(Children(tree, Find(tree, nullptr, L"Stereo Audio Gateway Devices")),
              std::vector<std::wstring>{L"Bluetooth A2DP Source Device- Music"});
    EXPECT_EQ(Children(tree, Find(tree, nullptr, L"Serial Port Servers")), std::vector<std::wstring>{L"COM7"});
    EXPECT_TRUE(Children(tree, Find(tree, nullptr, L"SCO Audio Devices")).empty());
    ASSERT_EQ(page->m_services.size(), 5u);
    EXPECT_EQ(page->m_services[0]->state, 10u);
    EXPECT_EQ(page->m_services[4]->state, 0u);
    const int serialClient = ServiceIndexMap().GetImageIndex(0x11FF);
    EXPECT_EQ(Image(tree, Find(tree, nullptr, L"COM5 [00:11:22:33:44:55]")), serialClient + 1);
    EXPECT_EQ(Image(tree, Find(tree, nullptr, L"COM8")), serialClient);
}

// A category opens no menu; a service's menu never offers Uninstall, says "Enable" for a
// disabled service and greys the toggle while the service's role is busy.
TEST_F(ProfileManagerPage, ContextMenu)
{
    host_.services = {{1, 0, false, L"", L"", {}, false}, {2, 12, true, L"", L"", {}, false},
                      {3, 1, true, L"COM7", L"", {}, false}};
    CPrefProfileManager* page = ShowManager();
    CTreeCtrl& tree = Tree(page);
    EXPECT_FALSE(RightClick(page, Find(tree, nullptr, L"Human Interface Devices"), 0));
    EXPECT_FALSE(RightClick(page, tree.GetRootItem(), 0));

    ASSERT_TRUE(RightClick(page, tree.GetChildItem(Find(tree, nullptr, L"Human Interface Devices")), 0));
    EXPECT_EQ(menu_, (std::vector<MenuEntry>{{ID_PROFILEMANAGER_DISABLE_SERVICE, L"Enable", false},
                                              {ID_PROFILEMANAGER_SCANFORCHANGES, L"Scan for changes", false},
                                              {ID_PROFILEMANAGER_PROPERTIES, L"Properties", false}}));
    host_.audioBusy = true;
    ASSERT_TRUE(RightClick(page, Find(tree, nullptr, L"Bluetooth Hands-free Audio"), 0));
    EXPECT_EQ(menu_.front(), (MenuEntry{ID_PROFILEMANAGER_DISABLE_SERVICE, L"Disable", true}));
    host_.connectedTypes = {2};
    ASSERT_TRUE(RightClick(page, Find(tree, nullptr, L"COM7"), ID_PROFILEMANAGER_PROPERTIES));
    EXPECT_TRUE(menu_.front().grayed);
    // the dialog may have switched the service it holds: the tree is made again once it closes
    int listings = 0;
    EXPECT_EQ(Calls(&listings), std::vector<std::wstring>{L"properties 3"});
    EXPECT_EQ(listings, 2);
    host_.calls.clear();
    ASSERT_TRUE(RightClick(page, Find(tree, nullptr, L"COM7"), ID_PROFILEMANAGER_SCANFORCHANGES));
    Calls(&listings);
    EXPECT_EQ(listings, 1);
    EXPECT_NE(Find(tree, nullptr, L"COM7"), nullptr);
}

// The two doors of a user's enable or disable: the menu's command, and the Properties dialog's
// button (the tree is made again once the dialog is closed).
enum class Door { Menu, Properties };

const char* DoorName(Door door) { return door == Door::Menu ? "menu" : "properties"; }

// The Properties dialog of the service, its Enable/Disable button pressed.
void PressEnableDisable(BtService& service, CWnd* parent)
{
    CDlgServiceProperties dialog(&service, parent);
    ASSERT_TRUE(dialog.Create(IDD_SERVICE_PROPERTIES, parent));
    HWND button = ::GetDlgItem(dialog.m_hWnd, IDC_SP_ENABLE_BUTTON);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SP_ENABLE_BUTTON, BN_CLICKED), LPARAM(button));
    dialog.DestroyWindow();
}

const wchar_t kToggleFailed[] = L"message:The state of this service could not be changed.";

// The first service item of the tree.
HTREEITEM FirstService(CTreeCtrl& tree)
{
    HTREEITEM item = nullptr;
    for (HTREEITEM category = tree.GetChildItem(tree.GetRootItem()); category && !item;
         category = tree.GetNextSiblingItem(category))
        item = tree.GetChildItem(category);
    return item;
}

// The toggle per type and stack answer, through either door: what is asked of the stack and
// then of the roles, what the frame and the printing are told, the program-wide flags; a failed
// answer tells nothing, switches no role and takes back the mark it set.
TEST_F(ProfileManagerPage, ToggleTellsTheFrameWhatChanged)
{
    const struct Row {
        uint32_t type;
        bool enabled;
        int answer;
        std::vector<std::wstring> calls;
        DWORD printerFlag;
    } rows[] = {
        {1, true, 0, {L"disable 7", L"forget 7", L"post DISABLED 1101"}, 0},
        {1, false, 2, {L"enable 7", L"post ENABLED 1101"}, 0},
        {1, true, 1, {L"disable 7"}, 0},
        {3, true, 61, {L"disable 7"}, 0},
        {14, false, 0, {L"enable 7", L"printing set by user 7", L"post ENABLED 1126"}, 1},
        {14, false, 1, {L"enable 7"}, 0},
        {14, true, 0, {L"disable 7", L"printing set by user 7", L"post DISABLED 1126"}, 0},
        {14, true, 2, {L"disable 7", L"printing set by user 7", L"post DISABLED 1126"}, 0},
        {14, true, 1, {L"disable 7"}, 0},
        {22, true, 0, {L"disable 7", L"avrcp uninitialize", L"post DISABLED 110E"}, 0},
        {22, true, 1, {L"disable 7"}, 0},
        {22, false, 2, {L"enable 7", L"avrcp register", L"post ENABLED 110E"}, 0},
        {6, false, 0, {L"enable 7", L"post ENABLED 110C"}, 0},
        {0, true, 0, {L"hid 7", L"disable 7"}, 0},
        {0, true, 1, {L"hid 7", L"disable 7", L"hid forget 7"}, 0},
        {4, true, 0, {L"disable 7", L"post DISABLED 110A"}, 0},
        {5, false, 0, {L"enable 7", L"post ENABLED 110B"}, 0},
        {5, false, 1, {L"enable 7"}, 0},
        {8, true, 2, {L"disable 7", L"post DISABLED 1116", L"post DISABLED 1115", L"post DISABLED 1117"}, 0},
        {12, true, 0, {L"disable 7", L"sco 12 off Skype", L"forget 7"}, 0},
        {12, true, 1, {L"disable 7"}, 0},
        {12, false, 1, {L"enable 7"}, 0},
        {13, false, 0, {L"enable 7", L"sco 13 on Skype"}, 0},
        {13, false, 1, {L"enable 7"}, 0},
        {13, true, 1, {L"disable 7"}, 0},
        {15, true, 0, {L"disable 7", L"forget 7", L"post DISABLED 1111"}, 0},
    };
    for (Door door : {Door::Menu, Door::Properties}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << DoorName(door) << ": type " << row.type
                                            << (row.enabled ? " disable" : " enable") << " answer " << row.answer);
            host_.services = {{7, row.type, row.enabled, L"COM9", L"", {}, false}};
            host_.calls.clear();
            host_.awaitedHid.clear();
            prompts_.clear();
            host_.pmgrAnswer = row.answer;
            host_.showProperties = PressEnableDisable;
            g_dwPrinterServerEnabled = 0;
            CPrefProfileManager* page = ShowManager();
            ASSERT_EQ(page->m_services.size(), 1u);
            HTREEITEM item = FirstService(Tree(page));
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(RightClick(page, item,
                                   door == Door::Menu ? ID_PROFILEMANAGER_DISABLE_SERVICE : ID_PROFILEMANAGER_PROPERTIES));
            int listings = 0;
            std::vector<std::wstring> calls = Calls(&listings);
            if (door == Door::Properties && !calls.empty() && calls.front() == L"properties 7")
                calls.erase(calls.begin());
            EXPECT_EQ(calls, row.calls);
            EXPECT_EQ(listings, 2);  // rebuilt
            EXPECT_EQ(g_dwPrinterServerEnabled, row.printerFlag);
            const bool failed = row.answer != 0 && row.answer != 2;
            EXPECT_EQ(prompts_, failed ? std::vector<std::wstring>{kToggleFailed} : std::vector<std::wstring>{});
            Close();
        }
    }
    host_.showProperties = nullptr;
}

// A toggle the stack takes and answers later leaves the Properties button disabled: the stack
// still reports the old state, and a second press would run the same toggle again.
TEST_F(ProfileManagerPage, PendingToggleKeepsThePropertiesButtonDisabled)
{
    for (const int answer : {2, 0}) {
        SCOPED_TRACE(answer);
        host_.services = {{7, 3, true, L"", L"", {}, false}};
        host_.pmgrAnswer = answer;
        bool buttonEnabled = true;
        std::wstring shownState;
        host_.showProperties = [&](BtService& service, CWnd* parent) {
            CDlgServiceProperties dialog(&service, parent);
            ASSERT_TRUE(dialog.Create(IDD_SERVICE_PROPERTIES, parent));
            HWND button = ::GetDlgItem(dialog.m_hWnd, IDC_SP_ENABLE_BUTTON);
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SP_ENABLE_BUTTON, BN_CLICKED), LPARAM(button));
            buttonEnabled = ::IsWindowEnabled(button) != FALSE;
            shownState = dialog.m_strEnabled.GetString();
            dialog.DestroyWindow();
        };
        CPrefProfileManager* page = ShowManager();
        HTREEITEM item = FirstService(Tree(page));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(RightClick(page, item, ID_PROFILEMANAGER_PROPERTIES));
        EXPECT_EQ(buttonEnabled, answer == 0);
        if (answer == 2)
            EXPECT_EQ(shownState, L"Disabled");
        Close();
    }
    host_.showProperties = nullptr;
}

// A failed disable of a HID instance whose disable the program itself awaits leaves that mark:
// the program's own disable event is still taken for what it is.
TEST_F(ProfileManagerPage, FailedDisableKeepsAnAwaitedHidMarkItDidNotSet)
{
    for (Door door : {Door::Menu, Door::Properties}) {
        SCOPED_TRACE(DoorName(door));
        host_.services = {{7, 0, true, L"", L"", {}, false}};
        host_.calls.clear();
        host_.awaitedHid = {7};
        host_.pmgrAnswer = 1;
        host_.showProperties = PressEnableDisable;
        CPrefProfileManager* page = ShowManager();
        HTREEITEM item = FirstService(Tree(page));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(RightClick(page, item, door == Door::Menu ? ID_PROFILEMANAGER_DISABLE_SERVICE : ID_PROFILEMANAGER_PROPERTIES));
        EXPECT_EQ(host_.awaitedHid, std::set<uint32_t>{7});
        Close();
    }
    host_.showProperties = nullptr;
}

// The roles refuse after the stack said yes (a call came between the two busy checks): the stack
// call is undone and the frame hears of nothing.
TEST_F(ProfileManagerPage, RolesRefusingAfterTheStackUndoTheStackCall)
{
    host_.scoRefuses = true;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "disable" : "enable");
        host_.services = {{7, 12, enabled, L"", L"", {}, false}};
        host_.calls.clear();
        host_.pmgrAnswer = 0;
        CPrefProfileManager* page = ShowManager();
        HTREEITEM item = FirstService(Tree(page));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(RightClick(page, item, ID_PROFILEMANAGER_DISABLE_SERVICE));
        EXPECT_EQ(Calls(), enabled ? (std::vector<std::wstring>{L"disable 7", L"sco 12 off Skype", L"enable 7"})
                                   : (std::vector<std::wstring>{L"enable 7", L"sco 12 on Skype", L"disable 7"}));
        EXPECT_TRUE(prompts_.empty()) << "the roles told the user already";
        Close();
    }
}

// A disable of an enabled printer server: the flag goes; a failed one leaves it.
TEST_F(ProfileManagerPage, PrinterServerFlagFollowsOnlyADoneDisable)
{
    for (int answer : {1, 0}) {
        host_.services = {{7, 14, true, L"", L"", {}, false}};
        host_.pmgrAnswer = answer;
        g_dwPrinterServerEnabled = 1;
        CPrefProfileManager* page = ShowManager();
        ASSERT_TRUE(RightClick(page, Find(Tree(page), nullptr, L"Bluetooth HCRP Device"), ID_PROFILEMANAGER_DISABLE_SERVICE));
        EXPECT_EQ(g_dwPrinterServerEnabled, answer == 0 ? 0u : 1u) << answer;
        Close();
    }
}

// Roles in use, a busy server or no printer, through either door: the message, nothing asked of
// the stack or the roles, no post.
TEST_F(ProfileManagerPage, RefusalsChangeNothing)
{
    const std::wstring avrcp = L"message:The Audio/Video Remote Control service is being used. The state of Bluetooth "
                               L"Audio/Video Remote Control device can't be changed.";
    const std::wstring busy = L"message:Can not change configuration while server is busy.";
    const std::wstring handsfree = L"message:The Handsfree Audio service is being used. The state of Handsfree Audio "
                                   L"Gateway and Handsfree Audio device can't be changed.";
    const struct Row {
        uint32_t type;
        bool enabled;
        std::function<void(FakeHost&)> arrange;
        std::wstring prompt;
    } rows[] = {
        {12, true, [](FakeHost& h) { h.audioBusy = true; }, handsfree},
        {13, false, [](FakeHost& h) { h.audioBusy = true; }, handsfree},
        {1, true, [](FakeHost& h) { h.connectedTypes = {2}; }, busy},
        {2, false, [](FakeHost& h) { h.connectedTypes = {1}; }, busy},
        {6, true, [](FakeHost& h) { h.targetInUse = true; }, avrcp},
        {22, false, [](FakeHost& h) { h.controllerBusy = true; }, avrcp},
        {4, true, [](FakeHost& h) { h.stereoInUse = true; },
         L"message:The Stereo Audio service is being used. The state of Bluetooth Stereo Audio Gateway and Bluetooth "
         L"Stereo Audio device can't be changed."},
        {8, true, [](FakeHost& h) { h.connectedServers = {9}; }, busy},
        {3, true, [](FakeHost& h) { h.connectedTypes = {3}; }, busy},
        {14, false, [](FakeHost& h) { h.printerAvailable = false; }, L"message:Permission Deny"},
    };
    for (Door door : {Door::Menu, Door::Properties}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << DoorName(door) << ": type " << row.type);
            host_ = FakeHost();
            SetPrefPageHost(&host_);
            row.arrange(host_);
            host_.services = {{7, row.type, row.enabled, L"COM9", L"", {}, false}};
            host_.showProperties = PressEnableDisable;
            prompts_.clear();
            CPrefProfileManager* page = ShowManager();
            ASSERT_TRUE(RightClick(page, FirstService(Tree(page)),
                                   door == Door::Menu ? ID_PROFILEMANAGER_DISABLE_SERVICE : ID_PROFILEMANAGER_PROPERTIES));
            int listings = 0;
            std::vector<std::wstring> calls = Calls(&listings);
            if (door == Door::Properties && !calls.empty() && calls.front() == L"properties 7")
                calls.erase(calls.begin());
            // the dialog's tree is made again when it closes; the menu's refusal leaves it
            EXPECT_EQ(listings, door == Door::Menu ? 1 : 2);
            EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
            EXPECT_EQ(prompts_, std::vector<std::wstring>{row.prompt});
            Close();
        }
    }
    host_.showProperties = nullptr;
}

// The frame's preselected type chooses the category selected when the page is shown.
TEST_F(ProfileManagerPage, PreselectedCategoryIsSelected)
{
    Page<CPrefProfileManager>()->m_nPreselectedType = 15;
    CPrefProfileManager* page = ShowManager();
    EXPECT_EQ(Tree(page).GetItemText(Tree(page).GetSelectedItem()), L"FAX Server Devices");
}

} // namespace
} // namespace settingstest
