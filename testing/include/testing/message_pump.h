#pragma once
// The test's thread running its window messages, as a GUI thread does (Windows).

#include <windows.h>

#include <functional>

namespace testing_support {

// Runs the messages waiting now.
inline void PumpPending()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Runs messages until `done` says so; false at the deadline, which only a fault reaches.
inline bool PumpUntil(const std::function<bool()>& done, DWORD deadlineMs = 30000)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < deadlineMs; Sleep(5)) {
        PumpPending();
        if (done())
            return true;
    }
    return false;
}

} // namespace testing_support
