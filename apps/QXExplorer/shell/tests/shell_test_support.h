#pragma once
// Shared by the helpers' tests: a message pump, and prompts answered in process.

#include "afxwin.h"
#include "seams/prompt.h"
#include "testing/message_pump.h"

using testing_support::PumpPending;

// Records the messages a window receives through its message map's default.
class CRecordingWnd : public CWnd {
public:
    BOOL CreateHidden() { return CreateEx(0, AfxRegisterWndClass(0), L"recorder", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= WM_USER || message == WM_COMMAND || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
            message == WM_LBUTTONDBLCLK)
            seen.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Seen> seen;
};
