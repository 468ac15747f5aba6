#pragma once
// The program's notification-area icon: a click opens the tray menu (after 250 ms, unless it
// was the first half of a double click), a double click asks the main window for the shell
// folder (32807), the right button opens the menu at once.

#include "qx_taskbar_icon_window.h"
#include "taskbar_icon.h"

#include <functional>

class CQXTaskbarIcon : public CTaskbarIcon {
    DECLARE_DYNAMIC(CQXTaskbarIcon)
public:
    enum : UINT_PTR { kClickTimer = 100 };
    enum : UINT { kClickDelayMs = 250 };

    // The window that gets the menu's and the double click's commands.
    CWnd* m_pMainWnd = nullptr;
    // Opens the tray menu (right: tracked with the right button); tests replace it.
    std::function<void(bool right)> openMenu;
    // The hidden window, whose handle the main window then names in its property
    // kTrayIconProperty (another process delivers the shell's callback there).
    BOOL Create(UINT nIconID) override;
    // How the menu is tracked: the button, and mirrored for a right-to-left language library.
    static UINT TrayMenuFlags(bool right);

protected:
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void OpenTrayMenu(bool right);
    bool m_bDoubleClicked = false;
};
