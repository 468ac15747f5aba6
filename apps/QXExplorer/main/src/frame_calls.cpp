#include "frame_calls.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_me.h"
#include "roles/bt_management.h"
#include "seams/clock.h"
#include "stack/stack_threads.h"

#include <shellapi.h>

#include <atomic>
#include <mutex>

namespace {

FrameCalls RealCalls()
{
    FrameCalls calls;
    calls.enableGlobalHandlerUnregister = [] { return BTME_EnableGlobalHandlerUnregister(); };
    calls.isGlobalHandlerUnregisterEnabled = [] { return BTME_IsGlobalHandlerUnregisterEnabled(); };
    calls.sendHciCommand = [](uint16_t opcode, const uint8_t* parms, uint8_t length) {
        return CBtManagement::Instance().SendHciCommand(opcode, parms, length, nullptr);
    };
    calls.cleanup = [] { return BT_Cleanup(); };
    calls.shellExecute = [](HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, int show) {
        return ::ShellExecuteW(owner, verb, file, parameters, nullptr, show);
    };
    return calls;
}

FrameCalls& Installed()
{
    static FrameCalls calls = RealCalls();
    return calls;
}

std::atomic<bool> g_stackStarted{false};

} // namespace

FrameCalls& CurrentFrameCalls() { return Installed(); }

void SetFrameCalls(const FrameCalls& calls)
{
    FrameCalls merged = RealCalls();
    if (calls.enableGlobalHandlerUnregister)
        merged.enableGlobalHandlerUnregister = calls.enableGlobalHandlerUnregister;
    if (calls.isGlobalHandlerUnregisterEnabled)
        merged.isGlobalHandlerUnregisterEnabled = calls.isGlobalHandlerUnregisterEnabled;
    if (calls.sendHciCommand)
        merged.sendHciCommand = calls.sendHciCommand;
    if (calls.cleanup)
        merged.cleanup = calls.cleanup;
    if (calls.shellExecute)
        merged.shellExecute = calls.shellExecute;
    Installed() = merged;
}

void ResetFrameCalls() { Installed() = RealCalls(); }

int WaitForGlobalHandlerUnregister()
{
    return WaitForHandlerUnregister([] { return CurrentFrameCalls().isGlobalHandlerUnregisterEnabled(); });
}

void NoteStackStarted() { g_stackStarted = true; }

bool ReleaseStackStart()
{
    if (!g_stackStarted.exchange(false))
        return false;
    CurrentFrameCalls().cleanup();
    return true;
}
