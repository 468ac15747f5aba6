/*
 * Decides what the folder's context menu holds, as a plan of entries with command offsets, text
 * numbers and grayed or checked marks; no menu is created here. BuildMenuPlan first asks whether
 * an item was hit, then goes by folder level: a device at the root, a service inside a device, a
 * remote file or folder inside a file transfer. The builders read the device model, the view's
 * selection and its running searches, and append to the plan in display order. An action keeps its
 * offset across menus, as Refresh does with 13, but Properties has one for each kind of item: 0,
 * 32 and 16.
 */
#include "btfolder/folder_menu.h"

#include "btfolder/resource_ids.h"

namespace btfolder {

namespace {

MenuEntry Entry(int offset, unsigned text, bool grayed = false)
{
    MenuEntry e;
    e.offset = offset;
    e.text = text;
    e.grayed = grayed;
    return e;
}

MenuEntry Separator()
{
    MenuEntry e;
    e.type = MenuEntry::Separator;
    return e;
}

MenuEntry ViewSubmenu()
{
    MenuEntry e;
    e.type = MenuEntry::ViewSubmenu;
    e.text = IDS_MENU_VIEW;
    return e;
}

void DeviceItemMenu(const MenuInputs& in, MenuPlan& plan)
{
    // At the root the item's name is the device key. Without a model or a matching device the plan
    // stays empty.
    const CDevice* device = in.doc ? in.doc->GetDevice(in.itemName.c_str()) : nullptr;
    if (!device)
        return;
    plan.entries.push_back(Entry(23, IDS_MENU_NAME_DISCOVERY, in.view->IsDeviceSearchRunning()));
    plan.entries.push_back(Separator());
    MenuEntry pair = Entry(5, IDS_MENU_PAIR);
    pair.checked = device->trusted != 0;
    plan.entries.push_back(pair);
    plan.entries.push_back(Entry(31, IDS_MENU_SERVICE_DISCOVERY));
    plan.entries.push_back(Separator());
    plan.entries.push_back(Entry(0, IDS_MENU_PROPERTIES));
    plan.clearDefault = true;
}

void ServiceItemMenu(const MenuInputs& in, MenuPlan& plan)
{
    const CDevice* device = in.doc ? in.doc->GetDevice(in.folderDeviceKey.c_str()) : nullptr;
    // The device comes from the folder's key but the service from the view's selection, and only
    // from an item of type 0 is the service pointer taken.
    const ListItemData* selected = in.view->FirstSelectedItem();
    const CService* service = selected && selected->itemType == 0 ? selected->service : nullptr;
    // No service gives -1, which matches no case below and so ends in the default branch, with
    // Connect enabled and Disconnect grayed.
    const int cls = service ? service->serviceClass : -1;
    if (device && device->IsLocalAdapter()) {
        // Services of the local adapter get Properties alone, marked for the front; class 0x1118
        // gets no entry, yet the default is still cleared.
        if (cls != 0x1118) {
            MenuEntry e = Entry(32, IDS_MENU_PROPERTIES);
            e.atFront = true;
            plan.entries.push_back(e);
        }
        plan.clearDefault = true;
        return;
    }
    const bool connected = service && service->connected;
    // The connection state grays opposite entries: a connected 0x1104 service has Synchronization
    // grayed and Cancel enabled, while a connected 0x1105 service has its three entries grayed.
    switch (cls) {
    case 0x1104:
        plan.entries.push_back(Entry(29, IDS_MENU_SYNCHRONIZATION, connected));
        plan.entries.push_back(Entry(30, IDS_MENU_CANCEL, !connected));
        break;
    case 0x1105:
        plan.entries.push_back(Entry(6, IDS_MENU_PUT_FILE, connected));
        plan.entries.push_back(Entry(7, IDS_MENU_PUT_BUSINESS_CARD, connected));
        plan.entries.push_back(Entry(8, IDS_MENU_GET_BUSINESS_CARD, connected));
        break;
    case 0x1106:
        plan.entries.push_back(Entry(14, IDS_MENU_BROWSE));
        break;
    case 0x110A:
    case 0x110C:
    case 0x110E:
        // These classes offer no way to connect from here, so an unconnected one adds nothing to
        // the plan.
        if (connected)
            plan.entries.push_back(Entry(25, IDS_MENU_DISCONNECT));
        break;
    case 0x1118:
        plan.entries.push_back(Entry(28, IDS_MENU_PRINT_FILES));
        break;
    case 0x111A:
    case 0x111B:
        plan.entries.push_back(Entry(27, IDS_MENU_SEND_IMAGE, connected));
        break;
    default:
        plan.entries.push_back(Entry(24, IDS_MENU_CONNECT, connected));
        plan.entries.push_back(Entry(25, IDS_MENU_DISCONNECT, !connected));
        plan.clearDefault = true;
        break;
    }
}

void RemoteItemMenu(const MenuInputs& in, MenuPlan& plan)
{
    plan.clearDefault = true;
    // While a listing is awaited, Cancel replaces the whole menu, as it does for the background at
    // this level.
    if (in.view->IsWaitingForListing()) {
        plan.entries.push_back(Entry(15, IDS_MENU_CANCEL));
        return;
    }
    bool anyFolder = false;
    for (const std::wstring& label : in.view->SelectedLabels()) {
        const RemoteEntry* entry = in.listing ? FindListingEntry(*in.listing, MenuLabelName(label)) : nullptr;
        // a name not in the listing counts as a folder
        if (!entry || entry->isFolder)
            anyFolder = true;
    }
    // One folder in the selection is enough to drop Get File: two files and a folder leave Delete
    // File, Properties and Refresh. Without a listing, any selected label counts as a folder.
    if (!anyFolder)
        plan.entries.push_back(Entry(11, IDS_MENU_GET_FILE));
    plan.entries.push_back(Entry(10, IDS_MENU_DELETE_FILE));
    plan.entries.push_back(Separator());
    plan.entries.push_back(Entry(16, IDS_MENU_PROPERTIES));
    plan.entries.push_back(Separator());
    plan.entries.push_back(Entry(13, IDS_MENU_REFRESH));
}

void BackgroundMenu(const MenuInputs& in, MenuPlan& plan)
{
    plan.clearDefault = true;
    switch (in.level) {
    case FolderLevel::Root: {
        const bool searching = in.view->IsDeviceSearchRunning();
        plan.entries.push_back(Entry(1, IDS_MENU_DEVICE_DISCOVERY, searching));
        plan.entries.push_back(Entry(2, IDS_MENU_CANCEL_DEVICE_DISCOVERY, !searching));
        plan.entries.push_back(Separator());
        plan.entries.push_back(Entry(26, IDS_MENU_CONFIGURATION));
        plan.entries.push_back(Separator());
        plan.entries.push_back(ViewSubmenu());
        break;
    }
    case FolderLevel::Device: {
        const CDevice* device = in.doc ? in.doc->GetDevice(in.folderDeviceKey.c_str()) : nullptr;
        // The local adapter has no service search, so only the view submenu remains. A device not
        // found in the model still gets the search entries.
        if (device && device->IsLocalAdapter()) {
            plan.entries.push_back(ViewSubmenu());
            break;
        }
        const bool searching = in.view->IsServiceSearchRunning();
        plan.entries.push_back(Entry(3, IDS_MENU_SERVICE_DISCOVERY, searching));
        plan.entries.push_back(Entry(4, IDS_MENU_CANCEL_SERVICE_DISCOVERY, !searching));
        break;
    }
    case FolderLevel::FileTransfer:
        if (in.view->IsWaitingForListing()) {
            plan.entries.push_back(Entry(15, IDS_MENU_CANCEL));
            break;
        }
        plan.entries.push_back(Entry(9, IDS_MENU_NEW_FOLDER));
        plan.entries.push_back(Entry(12, IDS_MENU_PUT_FILE));
        plan.entries.push_back(Separator());
        plan.entries.push_back(Entry(13, IDS_MENU_REFRESH));
        plan.entries.push_back(Separator());
        plan.entries.push_back(ViewSubmenu());
        break;
    }
}

} // namespace

// The cut to 259 units comes before the leading line feeds are dropped, so a line feed followed by
// 259 letters yields 258 letters. A label of line feeds alone yields an empty name.
std::wstring MenuLabelName(const std::wstring& label)
{
    std::wstring name = label.substr(0, 259);
    const size_t start = name.find_first_not_of(L'\n');
    return start == std::wstring::npos ? std::wstring() : name.substr(start);
}

MenuPlan BuildMenuPlan(const MenuInputs& in)
{
    MenuPlan plan;
    // The item builders and the background builder use the view unchecked, so this test has to
    // come first.
    if (!in.view)
        return plan;
    if (!in.hasItem) {
        BackgroundMenu(in, plan);
        return plan;
    }
    switch (in.level) {
    case FolderLevel::Root: DeviceItemMenu(in, plan); break;
    case FolderLevel::Device: ServiceItemMenu(in, plan); break;
    case FolderLevel::FileTransfer: RemoteItemMenu(in, plan); break;
    }
    return plan;
}

} // namespace btfolder
