#pragma once
// Registering and unregistering the folder.

#include <windows.h>

namespace btfolder {

// Both scripts, then "Attributes" 0xA0000000, the shell told of the change and, on Windows XP,
// every open view refreshed.
HRESULT RegisterFolder();
// Closes the Explorer window that shows the folder, removes both scripts' keys and tells the
// shell.
HRESULT UnregisterFolder();

} // namespace btfolder
