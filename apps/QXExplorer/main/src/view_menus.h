#pragma once
// The context menus of the views: the device menu and the service menus by service class,
// each carrying the device or service it was opened for in its menu data.

#include <afxwin.h>

#include "window/command_reader.h"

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

// The device or service a menu is opened for, as a posted command names it.
qxwindow::DeviceCommand MenuTarget(const CDevice& device);
qxwindow::DeviceCommand MenuTarget(const CService& service);
// Shows the popup at the cursor with the right button tracked and destroys it; the command
// chosen is posted to the main window for `target`, which it selects when it runs, whatever
// was selected while the menu was open.
void TrackViewMenu(HMENU popup, const qxwindow::DeviceCommand& target);
// Replaces the tracking (tests record the popup and return the command chosen, 0 for none);
// an empty function restores it.
void SetViewMenuTracker(std::function<UINT(HMENU)> tracker);
