#include "taskbar_icon.h"

#include "btcoreapi/app_debug.h"
#include "registered_messages.h"

#include <map>
#include <memory>
#include <mmsystem.h>
#include <mutex>

#ifndef _WIN64
static_assert(taskbar::kNotifyRecordSize == 952, "the 32-bit record without its balloon icon");
#endif

IMPLEMENT_DYNAMIC(CTaskbarIcon, CWnd)

BEGIN_MESSAGE_MAP(CTaskbarIcon, CWnd)
    ON_REGISTERED_MESSAGE(QXWM_TRAY_NOTIFY_TASKBAR_ICON, &CTaskbarIcon::OnNotify)
END_MESSAGE_MAP()

namespace {

std::mutex seamLock;
taskbar::ShellNotify shellNotify;
taskbar::Timers timers;

struct TimerArg {
    taskbar::TimerCallback callback;
    DWORD_PTR arg;
    bool periodic;
};

// The arguments of the running multimedia timers, freed when a timer ends.
std::mutex liveLock;
std::map<UINT, std::unique_ptr<TimerArg>> live;

void CALLBACK MultimediaTimer(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    // the callback may stop its own timer, which frees t
    auto* t = reinterpret_cast<TimerArg*>(user);
    bool periodic = t->periodic;
    t->callback(t->arg);
    if (!periodic) {
        std::lock_guard<std::mutex> guard(liveLock);
        live.erase(id);
    }
}

BOOL Shell(DWORD message, NOTIFYICONDATAW* record)
{
    taskbar::ShellNotify notify;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        notify = shellNotify;
    }
    return notify ? notify(message, record) : ::Shell_NotifyIconW(message, record);
}

UINT StartTimer(UINT periodMs, bool periodic, taskbar::TimerCallback callback, DWORD_PTR arg)
{
    taskbar::Timers t;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        t = timers;
    }
    if (t.start)
        return t.start(periodMs, periodic, callback, arg);
    auto timerArg = std::make_unique<TimerArg>(TimerArg{callback, arg, periodic});
    std::lock_guard<std::mutex> guard(liveLock);
    UINT id = ::timeSetEvent(periodMs, 0, MultimediaTimer, DWORD_PTR(timerArg.get()),
                             periodic ? TIME_PERIODIC : TIME_ONESHOT);
    if (id)
        live[id] = std::move(timerArg);
    return id;
}

void StopTimer(UINT id)
{
    taskbar::Timers t;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        t = timers;
    }
    if (t.stop) {
        t.stop(id);
        return;
    }
    ::timeKillEvent(id);
    std::lock_guard<std::mutex> guard(liveLock);
    live.erase(id);
}

void FillCommon(const CTaskbarIcon* icon, HWND hWnd, UINT id, NOTIFYICONDATAW& record)
{
    record.cbSize = taskbar::kNotifyRecordSize;
    record.hWnd = hWnd;
    record.uID = id;
    record.uCallbackMessage = QXWM_TRAY_NOTIFY_TASKBAR_ICON;
    record.hIcon = icon->GetIcon();
    icon->GetTooltipText(record.szTip, 128);
}

} // namespace

namespace taskbar {

void SetShellNotify(ShellNotify notify)
{
    std::lock_guard<std::mutex> guard(seamLock);
    shellNotify = std::move(notify);
}

void SetTimers(Timers t)
{
    std::lock_guard<std::mutex> guard(seamLock);
    timers = std::move(t);
}

void ResetSeams()
{
    SetShellNotify(nullptr);
    SetTimers(Timers());
}

} // namespace taskbar

CTaskbarIcon::~CTaskbarIcon()
{
    StopRetryTimer();
    StopBalloonTimer();
    if (m_hWnd) {
        if (m_bShown && NotifyIcon(NIM_DELETE))
            m_bShown = FALSE;
        DestroyWindow();
    }
}

BOOL CTaskbarIcon::Create(UINT nIconID)
{
    m_nIconID = nIconID;
    LPCTSTR cls = AfxRegisterWndClass(CS_GLOBALCLASS | CS_CLASSDC);
    return CreateEx(0, cls, L"", 0, 0, 0, 0, 0, nullptr, nullptr);
}

void CTaskbarIcon::SetTooltipText(UINT nStringID, BOOL bRefresh)
{
    CString text;
    text.LoadString(nStringID);
    SetTooltipText(text, bRefresh);
}

void CTaskbarIcon::SetTooltipText(LPCTSTR lpszText, BOOL bRefresh)
{
    SetWindowText(lpszText);
    if (m_bShown && bRefresh)
        Refresh();
}

HICON CTaskbarIcon::SetIcon(LPCTSTR lpszIconName, BOOL bRefresh)
{
    HINSTANCE module = AfxFindResourceHandle(lpszIconName, RT_GROUP_ICON);
    return SetIcon(::LoadIconW(module, lpszIconName), bRefresh);
}

HICON CTaskbarIcon::SetIcon(WORD nIconID, BOOL bRefresh) { return SetIcon(MAKEINTRESOURCEW(nIconID), bRefresh); }

HICON CTaskbarIcon::SetIcon(HICON hIcon, BOOL bRefresh)
{
    HICON previous = HICON(SendMessage(WM_SETICON, ICON_SMALL, LPARAM(hIcon)));
    if (m_bShown && bRefresh)
        Refresh();
    return previous;
}

void CTaskbarIcon::GetTooltipText(CString& rText) const { GetWindowText(rText); }

int CTaskbarIcon::GetTooltipText(LPTSTR lpszBuffer, int nCapacity) const
{
    return ::GetWindowTextW(m_hWnd, lpszBuffer, nCapacity);
}

HICON CTaskbarIcon::GetIcon() const { return HICON(SendMessage(WM_GETICON, ICON_SMALL)); }

BOOL CTaskbarIcon::NotifyIcon(DWORD dwMessage)
{
    NOTIFYICONDATAW record = {};
    record.cbSize = taskbar::kNotifyRecordSize;
    record.hWnd = m_hWnd;
    record.uID = m_nIconID;
    if (dwMessage != NIM_DELETE) {
        record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        FillCommon(this, m_hWnd, m_nIconID, record);
    }
    return Shell(dwMessage, &record);
}

void CTaskbarIcon::StopRetryTimer()
{
    if (m_nRetryTimer)
        StopTimer(m_nRetryTimer);
    m_nRetryTimer = 0;
}

void CTaskbarIcon::StopBalloonTimer()
{
    if (m_nBalloonTimer)
        StopTimer(m_nBalloonTimer);
    m_nBalloonTimer = 0;
}

BOOL CTaskbarIcon::AddWithRetry()
{
    BOOL added = NotifyIcon(NIM_ADD);
    StopRetryTimer();
    m_nRetryCount = 0;
    if (!added)
        m_nRetryTimer = StartTimer(500, true, &CTaskbarIcon::RetryAdd, DWORD_PTR(this));
    // shown even while a retry is pending
    m_bShown = TRUE;
    return added;
}

void CTaskbarIcon::RetryAdd(DWORD_PTR arg)
{
    auto* icon = reinterpret_cast<CTaskbarIcon*>(arg);
    if (icon->m_nRetryCount++ > 20) {
        icon->StopRetryTimer();
        icon->m_nRetryCount = 0;
        return;
    }
    if (icon->NotifyIcon(NIM_ADD)) {
        icon->StopRetryTimer();
        icon->m_nRetryCount = 0;
    }
}

BOOL CTaskbarIcon::Show()
{
    if (m_bShown) {
        AppDebugTrace(L"CTaskbarIcon::Show : Warning: Called after icon is showed.\n");
        return FALSE;
    }
    return AddWithRetry();
}

BOOL CTaskbarIcon::OnTaskbarCreated() { return AddWithRetry(); }

BOOL CTaskbarIcon::Hide()
{
    if (!m_bShown) {
        AppDebugTrace(L"CTaskbarIcon::Hide : Warning: Called before icon is showed.\n");
        return FALSE;
    }
    BOOL removed = NotifyIcon(NIM_DELETE);
    if (removed)
        m_bShown = FALSE;
    return removed;
}

BOOL CTaskbarIcon::Refresh()
{
    if (!m_bShown) {
        AppDebugTrace(L"CTaskbarIcon::Refresh : Warning: Called before icon is showed.\n");
        return FALSE;
    }
    return NotifyIcon(NIM_MODIFY);
}

BOOL CTaskbarIcon::ShowBalloon(DWORD, DWORD, NOTIFYICONDATAW* pRecord)
{
    pRecord->uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    FillCommon(this, m_hWnd, m_nIconID, *pRecord);
    pRecord->uTimeout = 2000;
    pRecord->dwInfoFlags = NIIF_INFO;
    StopBalloonTimer();
    m_nBalloonTimer = StartTimer(2000, false, &CTaskbarIcon::BalloonDone, DWORD_PTR(this));
    return Shell(NIM_MODIFY, pRecord);
}

void CTaskbarIcon::BalloonDone(DWORD_PTR arg)
{
    auto* icon = reinterpret_cast<CTaskbarIcon*>(arg);
    // a one-shot timer: nothing to stop, only to forget
    icon->m_nBalloonTimer = 0;
    icon->ClearBalloon();
}

void CTaskbarIcon::ClearBalloon()
{
    NOTIFYICONDATAW record = {};
    record.cbSize = taskbar::kNotifyRecordSize;
    record.hWnd = m_hWnd;
    record.uID = m_nIconID;
    record.uFlags = NIF_ICON | NIF_INFO;
    record.hIcon = GetIcon();
    Shell(NIM_MODIFY, &record);
}

LRESULT CTaskbarIcon::OnNotify(WPARAM wParam, LPARAM lParam)
{
    HWND target = m_hWndOwner ? m_hWndOwner : ::GetParent(m_hWnd);
    if (target)
        ::PostMessageW(target, QXWM_TRAY_NOTIFY_TASKBAR_ICON, wParam, lParam);
    else
        PostMessage(UINT(lParam), 0, 0);
    return -1;
}
