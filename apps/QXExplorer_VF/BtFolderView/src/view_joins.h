#pragma once
// Where the view meets the task pane, the progress window and its two dialogs, which come from
// libraries of their own. Until they are joined the stand-ins below serve: the pane's area
// (the left quarter) shows the window colour, the progress window only reports its close, the
// dialogs show nothing. Tests install a recording factory.

#include "btfolder/remote_listing.h"

#include <windows.h>

#include <memory>

namespace btfolder {

class ViewPane {
public:
    virtual ~ViewPane() = default;
    virtual void Create(HWND view) = 0;
    // The list beside the pane: from a quarter of the width (all of it for right-to-left
    // languages, where the list starts at 0).
    virtual void LayOut(HWND view, HWND list, int width, int height) = 0;
    virtual void Destroy() = 0;
};

class ViewProgress {
public:
    virtual ~ViewProgress() = default;
    virtual void Show(HWND view) = 0;
    // The scheduled close; the view hears of it through WM_FTP_SHELLPROGRESS_DISPAIRED.
    virtual void LetClose(HWND view) = 0;
};

class ViewDialogs {
public:
    virtual ~ViewDialogs() = default;
    virtual void About(HWND parent) = 0;
    virtual void FileProperties(HWND parent, const RemoteEntry& entry) = 0;
};

class ViewJoins {
public:
    virtual ~ViewJoins() = default;
    virtual std::unique_ptr<ViewPane> MakePane() = 0;
    virtual std::unique_ptr<ViewProgress> MakeProgress() = 0;
    virtual ViewDialogs& Dialogs() = 0;
};

// The joins views use from now on; null restores the stand-ins.
void SetViewJoins(ViewJoins* joins);
ViewJoins& CurrentViewJoins();

// The list's left edge in a view `width` wide.
int ListLeft(int width, bool rightToLeft);

} // namespace btfolder
