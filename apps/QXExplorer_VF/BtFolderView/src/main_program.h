#pragma once
// Finding, starting and talking to the main program from Explorer's thread. Every wait is
// bounded and counted on the clock seam; the start goes through a launcher that tests replace.

#include "btfolder/main_link.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace btfolder {

// ShellExecuteW "open" of the path in that working directory (empty: none); true when started.
using ProgramLauncher = std::function<bool(const std::wstring& path, const std::wstring& directory)>;
void SetProgramLauncher(ProgramLauncher launcher); // null restores ShellExecuteW

// The first top-level window titled "Quaxon Manager" (case aside, as FindWindowW compares) that
// has a child window, of any process, or null.
HWND LookUpMainWindowByTitle();

// Starts the main program from "qxe_path" unless its window exists. Waits at most 10 s for the
// mutex "QXE_SHELL" to go, then up to 10 s for the program to show (its mutex or its window),
// then 2 s more. Returns the process-watch thread (the caller owns the handle), or null when
// nothing was started.
HANDLE StartMainProgram();
// Ends the process-watch thread: it is asked to stop and ends by itself, never terminated.
void StopProcessWatch();

// A message to the main window, sent with a bound and serving messages sent back meanwhile. A
// main window that is busy for a while still gets it; one that never answers costs the bound.
// A send past its bound is Unanswered, not NotSent: the main window may have begun it already.
constexpr UINT kMainWindowSendBoundMs = 20000;
// `answer`, when given, gets the main window's answer to a message it took.
SendOutcome SendMainWindowMessage(HWND mainWindow, UINT message, WPARAM wParam, LPARAM lParam,
                                  DWORD_PTR* answer = nullptr);
// WM_COPYDATA to the main window from the view window; answered FALSE, it is Refused.
SendOutcome SendToMainWindow(HWND mainWindow, HWND view, uint32_t code, const void* data, size_t size);

} // namespace btfolder
