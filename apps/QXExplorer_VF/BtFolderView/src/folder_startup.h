#pragma once
// The pieces of start-up that live beside the module.

#include "btfolder/device_model.h"

#include <windows.h>

namespace btfolder {

extern const CLSID CLSID_MyVirtualFolder;
extern const CLSID CLSID_NSFShellView;

// The object map (the folder and its view) with the registration texts of the resource
// library.
void RegisterObjectMap(HINSTANCE instance);
// The main program's window at start-up: a window of a process whose executable name holds
// "qxexplorer", titled with "quaxon manager" and with at least one child.
HWND FindMainProgramWindow();
// The first running process (past the idle process) whose lower-cased executable name holds
// `part`, or 0.
DWORD ProcessWhoseNameHolds(const wchar_t* part);
// Tests only (VLT_TESTING=1): the device snapshot in the file VLT_SHELL_SNAPSHOT names, read
// into the model as the main window's snapshots are.
void LoadTestSnapshot(CQXExplorerDoc& doc);

} // namespace btfolder
