#include "view_menus.h"

#include "qx_device.h"
#include "qx_resource_ids.h"
#include "qx_service.h"

#include <cwchar>

namespace {

std::function<void(HMENU)>& Tracker()
{
    static std::function<void(HMENU)> tracker;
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

void SetViewMenuTracker(std::function<void(HMENU)> tracker) { Tracker() = std::move(tracker); }

void TrackViewMenu(HMENU popup)
{
    if (!popup)
        return;
    if (Tracker()) {
        Tracker()(popup);
    } else if (CWnd* main = AfxGetMainWnd()) {
        POINT at = {};
        ::GetCursorPos(&at);
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, main->GetSafeHwnd(), nullptr);
    }
    ::DestroyMenu(popup);
}
