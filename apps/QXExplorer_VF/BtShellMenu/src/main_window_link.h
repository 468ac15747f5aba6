#pragma once
// The menu's two roads to the main window "Quaxon Manager": WM_EXP_QXE_QUERYDEVICE and the
// WM_COPYDATA push request. Every send is bounded, so a hung main program never hangs
// Explorer's menu.

#include <windows.h>

namespace btshellmenu {

constexpr UINT kMainWindowTimeoutMs = 5000;

HWND FindMainWindow();
// The number this process registered for WM_EXP_QXE_QUERYDEVICE (at load).
UINT QueryDeviceMessage();
// False when the window did not answer in time (or is gone); `result` is then untouched.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

} // namespace btshellmenu
