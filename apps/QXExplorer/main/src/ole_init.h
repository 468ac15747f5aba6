#pragma once
// OLE start-up of the program: when it fails the user is told (string 100, caption 61314,
// top-most warning box owned by the foreground window) and the program ends.

#include <windows.h>

#include <functional>

// Runs init; FALSE after the warning when it failed.
BOOL InitOleOrWarn(const std::function<bool()>& init);
