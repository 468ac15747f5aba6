#include "view_menus.h"

#include "main_frame.h"
#include "qx_device.h"
#include "qx_resource_ids.h"
#include "qx_service.h"

#include <cwchar>

namespace {

std::function<UINT(HMENU)>& Tracker()
{
    static std::function<UINT(HMENU)> tracker;
    return tracker;
}

// Appends the items of `from` after a separator, leaving out the test entries.
void AppendSecondMenu(HMENU to, HMENU from)
{
    const int count = ::GetMenuItemCount(from);
    if (count <= 0)
        return;
    ::AppendMenuW(to, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        ::GetMenuStringW(from, UINT(i), text, int(std::size(text)), MF_BYPOSITION);
        if (std::wcsncmp(text, L"PTS:", 4) == 0)
            continue;
        const UINT id = ::GetMenuItemID(from, i);
        if (id == UINT(-1))
            continue;
        if (id == 0 && !text[0])
            ::AppendMenuW(to, MF_SEPARATOR, 0, nullptr);
        else
            ::AppendMenuW(to, MF_STRING, id, text);
    }
}

} // namespace

HMENU LoadPopupMenu(UINT menuId)
{
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(menuId));
    if (!menu)
        return nullptr;
    HMENU popup = ::GetSubMenu(menu, 0);
    // the popup outlives the menu bar it came in
    if (popup)
        ::RemoveMenu(menu, 0, MF_BYPOSITION);
    ::DestroyMenu(menu);
    return popup;
}

HMENU BuildDeviceMenu(CDevice* device)
{
    HMENU popup = LoadPopupMenu(IDR_MENU_DEVICE);
    if (popup)
        SetMenuObject(popup, device);
    return popup;
}

HMENU BuildServiceMenu(CService* service)
{
    if (!service)
        return nullptr;
    UINT first = IDR_MENU_SERVICE;
    UINT second = 0;
    switch (service->m_wServiceClass) {
    case 0x110A:
    case 0x110C: return nullptr;
    case 0x1105: first = IDR_MENU_OBJECT_PUSH; break;
    case 0x1104: first = IDR_MENU_SYNC; break;
    case 0x1118: first = IDR_MENU_PRINT_IMAGE; break;
    case 0x111B: first = IDR_MENU_SEND_IMAGING; break;
    case 0x1106: second = IDR_MENU_FILE_TRANSFER; break;
    case 0x111E:
    case 0x111F: second = IDR_MENU_HANDSFREE; break;
    default: break;
    }
    HMENU popup = LoadPopupMenu(first);
    if (!popup)
        return nullptr;
    if (first == IDR_MENU_OBJECT_PUSH)
        ::DeleteMenu(popup, ID_SET_BUSINESS_CARD, MF_BYCOMMAND);
    if (second)
        if (HMENU more = LoadPopupMenu(second)) {
            AppendSecondMenu(popup, more);
            ::DestroyMenu(more);
        }
    SetMenuObject(popup, service);
    return popup;
}

void SetMenuObject(HMENU menu, CObject* object)
{
    MENUINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = MIM_MENUDATA;
    info.dwMenuData = ULONG_PTR(object);
    ::SetMenuInfo(menu, &info);
}

CObject* GetMenuObject(HMENU menu)
{
    MENUINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = MIM_MENUDATA;
    if (!menu || !::GetMenuInfo(menu, &info))
        return nullptr;
    return reinterpret_cast<CObject*>(info.dwMenuData);
}

void SetViewMenuTracker(std::function<UINT(HMENU)> tracker) { Tracker() = std::move(tracker); }

qxwindow::DeviceCommand MenuTarget(const CDevice& device)
{
    qxwindow::DeviceCommand target;
    target.address = device.m_address;
    return target;
}

qxwindow::DeviceCommand MenuTarget(const CService& service)
{
    qxwindow::DeviceCommand target;
    target.address = service.m_address;
    target.text = service.m_strName.GetString();
    // a posted command names the two AV remote control roles crosswise, as the snapshot does
    switch (service.m_wServiceClass) {
    case 0x110C: target.serviceClass = 0x110E; break;
    case 0x110E: target.serviceClass = 0x110C; break;
    default: target.serviceClass = service.m_wServiceClass; break;
    }
    return target;
}

void TrackViewMenu(HMENU popup, const qxwindow::DeviceCommand& target)
{
    if (!popup)
        return;
    // the menu's loop serves other commands (the voice agent's, another window's), which may
    // move the selection: the command chosen runs for the menu's own device or service
    UINT command = 0;
    if (Tracker()) {
        command = Tracker()(popup);
    } else if (CWnd* main = AfxGetMainWnd()) {
        POINT at = {};
        ::GetCursorPos(&at);
        command = UINT(::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0,
                                        main->GetSafeHwnd(), nullptr));
    }
    ::DestroyMenu(popup);
    if (command == 0)
        return;
    if (auto* frame = DYNAMIC_DOWNCAST(CMainFrame, AfxGetMainWnd()))
        frame->PostTargetedCommand(command, 0, target);
}
