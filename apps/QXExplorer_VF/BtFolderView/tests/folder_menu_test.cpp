/*
 * Checks which commands the folder's context menu offers, without opening a menu. A table sets
 * level, clicked item, folder device and view state; the plan built from them is flattened to a
 * short string and compared with the expected one. The rows share one model with a phone and the
 * local device, one remote listing and five services whose connected flag changes from row to row.
 */
#include "btfolder/folder_menu.h"
#include "fake_view_state.h"

#include <gtest/gtest.h>

namespace {

using namespace btfolder;

// A plan as text: offsets, "-" for separators, "V" for the View submenu; "g" grayed, "c" checked.
std::string Describe(const MenuPlan& plan)
{
    // Two more marks are used: "^" follows an entry meant for the front of the menu, and a closing
    // " !" says that the default item is cleared. A plan that has no entries but clears the
    // default therefore reads " !", not "".
    std::string out;
    for (const MenuEntry& e : plan.entries) {
        if (!out.empty())
            out += ' ';
        if (e.type == MenuEntry::Separator)
            out += '-';
        else if (e.type == MenuEntry::ViewSubmenu)
            out += 'V';
        else
            out += std::to_string(e.offset) + (e.grayed ? "g" : "") + (e.checked ? "c" : "") + (e.atFront ? "^" : "");
    }
    return out + (plan.clearDefault ? " !" : "");
}

// Two devices are enough to tell a remote device's folder from the local one. The document takes
// both over, so nothing is deleted here.
struct Model {
    CQXExplorerDoc doc;
    Model()
    {
        auto* phone = new CDevice;
        phone->addressText = L"00:00:00:00:00:01";
        phone->address[0] = 1;
        phone->trusted = 1;
        doc.AddDevice(phone);
        auto* local = new CDevice;
        local->addressText = L"00:00:00:00:00:00";
        doc.AddDevice(local);
    }
};

TEST(FolderMenu, LevelItemAndState)
{
    Model m;
    CService opp, avrcp, other, printing, sync;
    opp.serviceClass = 0x1105;
    avrcp.serviceClass = 0x110E;
    other.serviceClass = 0x1130;
    printing.serviceClass = 0x1118;
    sync.serviceClass = 0x1104;
    // The items hold just a pointer to their service, so a later change of its connected flag
    // shows through them.
    ListItemData oppItem{nullptr, nullptr, &opp, 0, {}, {}}, avrcpItem{nullptr, nullptr, &avrcp, 0, {}, {}},
        otherItem{nullptr, nullptr, &other, 0, {}, {}}, printItem{nullptr, nullptr, &printing, 0, {}, {}},
        syncItem{nullptr, nullptr, &sync, 0, {}, {}};
    // The remote rows look their labels up here: "Docs" is a folder, "a.txt" a file.
    RemoteListing listing = {{0x10, L"Docs", true, 0, 0, 0}, {0, L"a.txt", false, 0, 0, 1}};

    const wchar_t* phone = L"00:00:00:00:00:01";
    const wchar_t* local = L"00:00:00:00:00:00";
    // At the root, a running search grays 1 and frees 2, and the idle state does the reverse. The
    // trusted phone gets a checked 5, and its 23 is grayed during a search. A device key the
    // document does not know yields an empty plan that does not even clear the default.
    const struct {
        // The folder key decides between remote and local menus: the same push service gives 6 7 8
        // under the phone but 32 at the front under the local device, and local printing gives no
        // entry.
        const char* name; FolderLevel level; bool item; const wchar_t* itemName; const wchar_t* folderKey;
        // While a listing is awaited, the file-transfer level shows 15 alone, with or without an
        // item.
        bool deviceSearch; bool serviceSearch; bool waiting; const ListItemData* selected; bool connected;
        // Entry 11 needs labels that name files of the listing: "a.txt" gets it even after a
        // leading line break, while a selection that includes "Docs" or the unlisted "b" does not.
        std::vector<std::wstring> labels; const char* want;
    } kCases[] = {
        {"root background, searching", FolderLevel::Root, false, L"", L"", true, false, false, nullptr, false, {}, "1g 2 - 26 - V !"},
        {"root background, idle", FolderLevel::Root, false, L"", L"", false, false, false, nullptr, false, {}, "1 2g - 26 - V !"},
        {"device item", FolderLevel::Root, true, phone, L"", false, false, false, nullptr, false, {}, "23 - 5c 31 - 0 !"},
        {"device item while searching", FolderLevel::Root, true, phone, L"", true, false, false, nullptr, false, {}, "23g - 5c 31 - 0 !"},
        {"unknown device item", FolderLevel::Root, true, L"AA", L"", false, false, false, nullptr, false, {}, ""},
        {"push, idle", FolderLevel::Device, true, L"x", phone, false, false, false, &oppItem, false, {}, "6 7 8"},
        {"push, connected", FolderLevel::Device, true, L"x", phone, false, false, false, &oppItem, true, {}, "6g 7g 8g"},
        {"remote control, idle", FolderLevel::Device, true, L"x", phone, false, false, false, &avrcpItem, false, {}, ""},
        {"remote control, connected", FolderLevel::Device, true, L"x", phone, false, false, false, &avrcpItem, true, {}, "25"},
        {"sync, connected", FolderLevel::Device, true, L"x", phone, false, false, false, &syncItem, true, {}, "29g 30"},
        {"other class", FolderLevel::Device, true, L"x", phone, false, false, false, &otherItem, false, {}, "24 25g !"},
        {"nothing selected", FolderLevel::Device, true, L"x", phone, false, false, false, nullptr, false, {}, "24 25g !"},
        {"local service", FolderLevel::Device, true, L"x", local, false, false, false, &oppItem, false, {}, "32^ !"},
        {"local printing", FolderLevel::Device, true, L"x", local, false, false, false, &printItem, false, {}, " !"},
        {"device background", FolderLevel::Device, false, L"", phone, false, true, false, nullptr, false, {}, "3g 4 !"},
        {"local background", FolderLevel::Device, false, L"", local, false, false, false, nullptr, false, {}, "V !"},
        {"remote background", FolderLevel::FileTransfer, false, L"", phone, false, false, false, nullptr, false, {}, "9 12 - 13 - V !"},
        {"remote background, waiting", FolderLevel::FileTransfer, false, L"", phone, false, false, true, nullptr, false, {}, "15 !"},
        {"remote file", FolderLevel::FileTransfer, true, L"a.txt", phone, false, false, false, nullptr, false, {L"\na.txt"}, "11 10 - 16 - 13 !"},
        {"remote folder", FolderLevel::FileTransfer, true, L"Docs", phone, false, false, false, nullptr, false, {L"a.txt", L"Docs"}, "10 - 16 - 13 !"},
        {"remote unknown name", FolderLevel::FileTransfer, true, L"b", phone, false, false, false, nullptr, false, {L"b"}, "10 - 16 - 13 !"},
        {"remote item, waiting", FolderLevel::FileTransfer, true, L"a.txt", phone, false, false, true, nullptr, false, {L"a.txt"}, "15 !"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        btfolder_test::FakeViewState view;
        view.deviceSearch = c.deviceSearch;
        view.serviceSearch = c.serviceSearch;
        view.waiting = c.waiting;
        view.selected = c.selected;
        view.labels = c.labels;
        // The flag is written to all five in every row, which also undoes what the previous row
        // set.
        for (CService* s : {&opp, &avrcp, &other, &printing, &sync})
            s->connected = c.connected;
        MenuInputs in;
        in.level = c.level;
        in.hasItem = c.item;
        in.itemName = c.itemName;
        in.folderDeviceKey = c.folderKey;
        in.doc = &m.doc;
        in.view = &view;
        in.listing = &listing;
        EXPECT_EQ(Describe(BuildMenuPlan(in)), c.want);
    }
}

TEST(FolderMenu, NoViewNoItems)
{
    // Inputs left at their defaults must give a plan without entries that leaves the default item
    // alone, hence "" and not " !".
    MenuInputs in;
    EXPECT_EQ(Describe(BuildMenuPlan(in)), "");
}

} // namespace
