#pragma once
// The notification-area ("tray") icon base of the main program's icons. A hidden window
// keeps the tip text (its window text) and the icon (its small icon), receives the shell's
// callback message and adds, changes and removes the shell's entry. A failed add is retried
// every 500 ms, at most 21 times; a balloon is cleared again after 2 s.

#include "afxwin.h"

#include <atomic>
#include <functional>
#include <shellapi.h>

namespace taskbar {

// Shell_NotifyIconW and the multimedia timers, replaceable by tests.
using ShellNotify = std::function<BOOL(DWORD message, NOTIFYICONDATAW* record)>;
using TimerCallback = void (*)(DWORD_PTR arg);
struct Timers {
    // A started timer's id (0 when it could not start) and how to stop it. The timer calls
    // callback(arg) each time it fires.
    std::function<UINT(UINT periodMs, bool periodic, TimerCallback callback, DWORD_PTR arg)> start;
    std::function<void(UINT id)> stop;
};
void SetShellNotify(ShellNotify notify);
void SetTimers(Timers timers);
void ResetSeams();
// How many stops wait for their timer's running callback to end.
int StopsWaitingForACallback();

// The record size handed to the shell: the record without its last field (the balloon
// icon); 952 bytes in the 32-bit build.
constexpr DWORD kNotifyRecordSize = DWORD(offsetof(NOTIFYICONDATAW, hBalloonIcon));

} // namespace taskbar

class CTaskbarIcon : public CWnd {
    DECLARE_DYNAMIC(CTaskbarIcon)
public:
    CTaskbarIcon() = default;
    ~CTaskbarIcon() override;

    // The hidden window; nonzero when it was created.
    virtual BOOL Create(UINT nIconID);
    virtual void SetTooltipText(UINT nStringID, BOOL bRefresh);
    virtual void SetTooltipText(LPCTSTR lpszText, BOOL bRefresh);
    // The previous icon.
    virtual HICON SetIcon(LPCTSTR lpszIconName, BOOL bRefresh);
    virtual HICON SetIcon(WORD nIconID, BOOL bRefresh);
    virtual HICON SetIcon(HICON hIcon, BOOL bRefresh);
    // Nonzero when the add succeeded at once; the icon counts as shown either way.
    virtual BOOL Show();
    virtual BOOL Hide();
    virtual BOOL Refresh();
    virtual void GetTooltipText(CString& rText) const;
    virtual int GetTooltipText(LPTSTR lpszBuffer, int nCapacity) const;
    virtual HICON GetIcon() const;
    // record holds the balloon's text and title; the base fills the rest.
    virtual BOOL ShowBalloon(DWORD dwUnused1, DWORD dwUnused2, NOTIFYICONDATAW* pRecord);
    // After the shell recreated the taskbar: add the entry again.
    virtual BOOL OnTaskbarCreated();
    virtual BOOL NotifyIcon(DWORD dwMessage);

    BOOL IsShown() const { return m_bShown; }
    int GetRetryCount() const { return m_nRetryCount; }
    UINT GetRetryTimer() const { return m_nRetryTimer; }
    UINT GetBalloonTimer() const { return m_nBalloonTimer; }

protected:
    afx_msg LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    BOOL m_bShown = FALSE;
    UINT m_nIconID = 0;
    // the timers' ids: their callbacks, on the timer's thread, forget them too
    std::atomic<UINT> m_nRetryTimer{0};
    int m_nRetryCount = 0;
    std::atomic<UINT> m_nBalloonTimer{0};

private:
    BOOL AddWithRetry();
    void StopRetryTimer();
    void StopBalloonTimer();
    void ClearBalloon();
    static void RetryAdd(DWORD_PTR arg);
    static void BalloonDone(DWORD_PTR arg);
};
