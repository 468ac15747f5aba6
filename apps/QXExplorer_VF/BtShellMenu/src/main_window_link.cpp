/*
 * Finds the main window by its title alone and sends it messages with a limited wait. The number
 * of the query message is registered once while the library loads, so QueryDeviceMessage only
 * returns a stored value.
 */
#include "main_window_link.h"

#include "main_window_records.h"
#include "registered_messages.h"

namespace btshellmenu {

namespace {

UINT RegisterQueryDevice()
{
    const regmsg::Message& row = regmsg::Row(regmsg::Id::WM_EXP_QXE_QUERYDEVICE);
    return RegisterWindowMessageW(regmsg::RegistrationString(row.name, row.group).c_str());
}

// the menu registers this one message of the table, when the library loads
const UINT queryDeviceMessage = RegisterQueryDevice();

} // namespace

HWND FindMainWindow() { return FindWindowW(nullptr, kMainWindowTitle); }

UINT QueryDeviceMessage() { return queryDeviceMessage; }

bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    DWORD_PTR answer = 0;
    // Zero means a timeout or a failed send. The window's own reply arrives in `answer`, so a
    // reply of 0 still counts as success.
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMainWindowTimeoutMs, &answer))
        return false;
    if (result)
        *result = LRESULT(answer);
    return true;
}

} // namespace btshellmenu
