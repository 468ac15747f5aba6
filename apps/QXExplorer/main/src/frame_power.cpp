// The main window's procedure: power broadcasts, the end of the logon and the stack's
// registered messages before the message map.
#include "frame_stack.h"
#include "main_frame.h"
#include "seams/prompt.h"

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        const LRESULT created = CFrameWnd::WindowProc(message, wParam, lParam);
        if (created != -1) {
            // a box whose caller has no window of its own is the frame's, so a tear-down ends it
            seams::SetFallbackPromptOwner(m_hWnd);
            m_pStack = std::make_shared<CFrameStack>(*this);
            m_pStack->StartListening();
        }
        return created;
    }
    case WM_DESTROY:
        seams::ClearFallbackPromptOwner(m_hWnd);
        if (m_pStack)
            m_pStack->Shutdown();
        break;
    case WM_ENDSESSION:
        if (m_pStack)
            m_pStack->Power().EndSession();
        break;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession();
    case WM_POWERBROADCAST:
        if (!m_pStack)
            break;
        switch (wParam) {
        case PBT_APMQUERYSUSPEND:
            return m_pStack->Power().QuerySuspend();
        case PBT_APMSUSPEND:
            return m_pStack->Power().Suspend();
        case PBT_APMRESUMESUSPEND:
        case PBT_APMRESUMESTANDBY:
            return m_pStack->Power().Resume();
        default:
            break;
        }
        break;
    default:
        break;
    }
    LRESULT result = 0;
    if (DispatchStackMessage(message, wParam, lParam, &result) ||
        DispatchSuiteMessage(message, wParam, lParam, &result))
        return result;
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

BOOL CMainFrame::OnQueryEndSession()
{
    if (!CFrameWnd::WindowProc(WM_QUERYENDSESSION, 0, 0))
        return FALSE;
    PostMessageW(WM_CLOSE);
    return TRUE;
}
