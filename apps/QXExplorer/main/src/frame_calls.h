#pragma once
// What the main frame asks of the stack and the shell when it closes and when it shows the
// shell folder. The program uses BtCoreApi, the event registry and ShellExecuteW; tests install
// calls of their own that record each one.

#include "bt_types.h"

#include <windows.h>

#include <cstdint>
#include <functional>

struct FrameCalls {
    std::function<int32_t()> enableGlobalHandlerUnregister;
    std::function<int32_t()> isGlobalHandlerUnregisterEnabled;
    // A vendor or standard HCI command through the stack-event registry.
    std::function<BtStatus(uint16_t opcode, const uint8_t* parms, uint8_t length)> sendHciCommand;
    std::function<BtStatus()> cleanup;
    std::function<HINSTANCE(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, int show)>
        shellExecute;
};

// The calls in use: the installed ones where set, the real ones otherwise.
FrameCalls& CurrentFrameCalls();
// Installs calls for the whole process; an empty member keeps the real call.
void SetFrameCalls(const FrameCalls& calls);
void ResetFrameCalls();

// Waits until the stack lets the global handlers be unregistered: while it says no, sleeps
// 200 ms on the clock seam, at most 21 times. Returns the number of sleeps.
int WaitForGlobalHandlerUnregister();

// The program's one stack start: the bring-up notes it after BT_Startup succeeded; the tear-down,
// the frame's destruction and the application's exit each release it, and only the first of
// them calls BT_Cleanup.
void NoteStackStarted();
// True when this call dropped the start.
bool ReleaseStackStart();
