#pragma once
// The context menus of the views: the device menu and the service menus by service class,
// each carrying the device or service it was opened for in its menu data.

#include <afxwin.h>

#include <functional>

class CDevice;
class CService;

// A new popup from the first popup of a menu resource (the caller destroys it); null when
// the resource has none.
HMENU LoadPopupMenu(UINT menuId);
// The device menu (129) for the device.
HMENU BuildDeviceMenu(CDevice* device);
// The service's menu by its class, with the second menu of file transfer or hands-free after
// a separator (entries beginning with "PTS:" are left out); null for classes without a menu.
HMENU BuildServiceMenu(CService* service);

void SetMenuObject(HMENU menu, CObject* object);
CObject* GetMenuObject(HMENU menu);

// Shows the popup at the cursor with the right button tracked, its commands going to the
// main window, and destroys it.
void TrackViewMenu(HMENU popup);
// Replaces the tracking (tests record the popup instead); an empty function restores it.
void SetViewMenuTracker(std::function<void(HMENU)> tracker);
