#pragma once
// The prompts and the information window of the file-transfer front end. The main window's
// dialogs (templates 369, 377 and 381) install themselves here; before they do, and under tests,
// each is answered through the prompt seam by its template id.

#include <windows.h>

#include <string>

class CDevice;

class FtDialogs {
public:
    virtual ~FtDialogs() = default;
    // The transfer permission prompt (369): IDYES, IDNO, 1121 "Yes to all for this device", or
    // any other value when it closed otherwise.
    virtual INT_PTR AskTransfer(HWND owner, const std::wstring& text, const std::wstring& name, int countdown) = 0;
    // The folder-creation prompt (377): IDOK when allowed. Its always-allow choice sets the
    // device's folder-creation flag; nothing is stored without a device.
    virtual INT_PTR AskCreateFolder(CDevice* device, const std::wstring& name, int countdown, HWND owner) = 0;
    // The modeless information window (381).
    virtual void ShowInfo(const std::wstring& caption, const std::wstring& text) = 0;
    // A message box (warning, topmost) owned by the foreground window.
    virtual int ShowMessage(const std::wstring& text, const std::wstring& caption, unsigned type) = 0;
};

// Null restores the prompt seam's.
void SetFtDialogs(FtDialogs* dialogs);
FtDialogs& CurrentFtDialogs();

// The owner of the prompts: the first registered shell view; the main window installs its
// lookup, without one there is none.
using ClientWindowLookup = HWND (*)();
void SetClientWindowLookup(ClientWindowLookup lookup);
HWND GetRegisteredClientWindow();
