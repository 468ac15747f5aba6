#pragma once
// The main window: hidden, it holds the tool bars, the panes, the status bar and the tray
// icon, answers the single-instance query and runs the close sequence.

#include <afxwin.h>

#include "sync_progress_dlg.h"
#include "taskbar_icon.h"
#include "true_color_toolbar.h"

#include <cstdint>
#include <list>
#include <memory>

class CQXExplorerDoc;
class CFrameStack;

// Told of the frame's state changes and of changes of its device list.
class IEventListener {
public:
    virtual void OnListChanged() = 0;
    virtual void OnStateChanged(void* state) = 0;

protected:
    ~IEventListener() = default;
};

class IEventProvider {
public:
    // A null listener is ignored; a listener may be added twice.
    virtual void AddListener(IEventListener* pListener) = 0;
    // Removes every entry equal to the listener.
    virtual void RemoveListener(IEventListener* pListener) = 0;
    // State changes with a state, list changes without one; in the order of adding.
    virtual void NotifyListeners(void* state) = 0;

protected:
    ~IEventProvider() = default;
};

// The running PIM synchronisation as the close sequence stops it.
class IQXSyncSession {
public:
    virtual ~IQXSyncSession() = default;
    virtual void SetCancelFlag() = 0;
    virtual void ForceDisconnect() = 0;
};

class CMainFrame : public CFrameWnd, public IEventProvider {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    void AddListener(IEventListener* pListener) override;
    void RemoveListener(IEventListener* pListener) override;
    void NotifyListeners(void* state) override;

    // 1 when the length is 4 or 16 and the bytes are not all zero.
    static int IsUuidSet(int nLength, const BYTE* pBytes);
    // Docks the bar at the top, one pixel right of and below the neighbour.
    void DockControlBarLeftOf(CControlBar* pBar, CControlBar* pLeftOf);
    // Replaces the view of pane (0, 0) by a new view of the class, same size and document.
    void SwitchPaneView(CSplitterWnd* pSplitter, CRuntimeClass* pViewClass);
    // The shell folder: Explorer on it, or the registered shell view brought forward.
    void ShowShellFolder();
    int GetPrebootSwitch() const { return m_prebootSwitch; }
    // Always hidden: the framework never shows the frame.
    void ActivateFrame(int nCmdShow = -1) override;

    // -- members of the frame's own lifecycle --
    std::list<IEventListener*> m_listeners;
    int m_prebootSwitch = 0;
    CString m_strTrayText;
    CString m_strTrayText2;
    CString m_strNotifyTitle;
    CString m_strOppInProgress;
    CString m_strOppServerInProgress;
    CTaskbarIcon m_trayIcon;
    CWnd* m_pBipProgress = nullptr;          // imaging progress window, owned
    CSyncProgressDlg* m_pSyncProgress = nullptr;
    IQXSyncSession* m_pSync = nullptr;        // owned; set by the bring-up
    LONG m_bSyncRunning = 0;
    int m_nDeviceState = 0;
    CQXExplorerDoc* m_pActiveDoc = nullptr;
    CWnd* m_pFtpListView = nullptr;
    CStatusBar m_wndStatusBar;
    CSplitterWnd m_wndSplitter;
    CSplitterWnd m_wndRightSplitter;
    CTrueColorToolBar m_wndToolBar;
    CTrueColorToolBar m_wndFilterBar;
    CTrueColorToolBar m_wndDeviceBar;
    CTrueColorToolBar m_wndFtpBar;
    HANDLE m_hViewListMutex = nullptr;
    HANDLE m_hClientSetMutex = nullptr;
    HANDLE m_hCaptureMutex = nullptr;
    HANDLE m_hCaptureStart = nullptr;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    afx_msg void OnClose();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg LRESULT OnIsAppStarted(WPARAM, LPARAM);
    afx_msg LRESULT OnTaskbarCreated(WPARAM, LPARAM);
    afx_msg LRESULT OnNotifyTaskbarIcon(WPARAM wParam, LPARAM);
    afx_msg void OnCmdTrayExit();
    afx_msg void OnCmdShowFolder();
    afx_msg void OnCmdTrayConfiguration();
    afx_msg void OnDropDownButton() {}
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateToolBar(CTrueColorToolBar& bar, UINT resource, UINT normal, UINT hot, UINT disabled);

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
    // Any other registered message of the suite: the message map's, else the default
    // procedure's after the message's posted payload is freed. True when `message` was one.
    bool DispatchSuiteMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    std::shared_ptr<CFrameStack> m_pStack;
    // ---- end of the stack's block
};

// The shell language library of the frame (its device-type texts); null when none loaded.
HMODULE ShellLanguageLibrary();
