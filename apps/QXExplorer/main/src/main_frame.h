#pragma once
// The main window: hidden, it holds the panes and answers the single-instance query; closing it
// saves the document and clears the readiness mark.

#include <afxwin.h>

#include <cstdint>
#include <memory>

class CFrameStack;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CStatusBar m_wndStatusBar;
    CSplitterWnd m_wndSplitter;
    CSplitterWnd m_wndRightSplitter;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    afx_msg LRESULT OnIsAppStarted(WPARAM, LPARAM);
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

    // ---- The stack: bring-up and tear-down, the local-device state, power (frame_stack.cpp,
    // frame_power.cpp). The logic lives in CFrameStack and the stack library it drives.
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnQueryEndSession();
    LRESULT OnLocalDeviceReady(WPARAM wParam, LPARAM lParam);
    LRESULT OnLocalDeviceRemoved(WPARAM wParam, LPARAM lParam);
    // The device-notification listener's operations (its thread).
    void OnDeviceArrival();
    void OnDeviceRemoved();
    int EnterDeviceState(int32_t state);
    UINT GetIconIdFromState();
    CFrameStack* Stack() const { return m_pStack.get(); }

private:
    // Registered messages of the stack; true when `message` was one (result in *result).
    bool DispatchStackMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    std::shared_ptr<CFrameStack> m_pStack;
    // ---- end of the stack's block
};
