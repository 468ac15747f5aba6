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

// A started timer: what it calls, and whether a thread is in that call. A stop waits for a
// callback that runs on another thread, so the icon it is handed outlives it; a callback that
// stops its own timer does not wait for itself.
struct TimerEntry {
    taskbar::TimerCallback callback;
    DWORD_PTR arg;
    bool periodic;
    UINT id = 0;                // the timer's, once started
    bool stopped = false;
    DWORD runningThread = 0;    // in the callback; 0 when none
    int waiters = 0;            // stops waiting for the callback to end
    HANDLE ended = nullptr;     // set when it ends, while stops wait
};

std::mutex liveLock;
std::map<DWORD_PTR, std::unique_ptr<TimerEntry>> live; // by key
DWORD_PTR lastKey = 0;
int stopsWaiting = 0;

void RunTimer(DWORD_PTR key)
{
    taskbar::TimerCallback callback;
    DWORD_PTR arg;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        auto it = live.find(key);
        if (it == live.end() || it->second->stopped)
            return;
        it->second->runningThread = ::GetCurrentThreadId();
        callback = it->second->callback;
        arg = it->second->arg;
    }
    callback(arg);
    std::lock_guard<std::mutex> guard(liveLock);
    auto it = live.find(key);
    if (it == live.end())
        return;
    TimerEntry& entry = *it->second;
    entry.runningThread = 0;
    // the stops that wait let it go; else it goes when it is done
    if (entry.waiters)
        ::SetEvent(entry.ended);
    else if (entry.stopped || !entry.periodic)
        live.erase(it);
}

void CALLBACK MultimediaTimer(UINT, UINT, DWORD_PTR key, DWORD_PTR, DWORD_PTR) { RunTimer(key); }

taskbar::Timers CurrentTimers()
{
    std::lock_guard<std::mutex> guard(seamLock);
    return timers;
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
    DWORD_PTR key;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        key = ++lastKey;
        live[key] = std::make_unique<TimerEntry>(TimerEntry{callback, arg, periodic});
    }
    const taskbar::Timers t = CurrentTimers();
    const UINT id = t.start ? t.start(periodMs, periodic, &RunTimer, key)
                            : ::timeSetEvent(periodMs, 0, MultimediaTimer, key, periodic ? TIME_PERIODIC : TIME_ONESHOT);
    std::lock_guard<std::mutex> guard(liveLock);
    auto it = live.find(key);
    if (it != live.end()) {
        if (id)
            it->second->id = id;
        else
            live.erase(it);
    }
    return id;
}

void StopTimer(UINT id)
{
    DWORD_PTR key = 0;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        for (auto& entry : live)
            if (entry.second->id == id)
                key = entry.first;
        if (key)
            live[key]->stopped = true;
    }
    const taskbar::Timers t = CurrentTimers();
    if (t.stop)
        t.stop(id);
    else
        ::timeKillEvent(id);
    if (!key)
        return;
    // the callback may send to this thread (the icon's window lives here): its sent messages
    // are served while the stop waits
    HANDLE ended = nullptr;
    {
        std::lock_guard<std::mutex> guard(liveLock);
        auto it = live.find(key);
        if (it == live.end())
            return;
        TimerEntry& entry = *it->second;
        if (entry.runningThread == ::GetCurrentThreadId())
            return; // the callback stops its own timer: it goes when the callback ends
        if (entry.runningThread == 0) {
            if (!entry.waiters)
                live.erase(it);
            return;
        }
        if (!entry.ended)
            entry.ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!entry.ended)
            return; // left to the callback's end
        ended = entry.ended;
        ++entry.waiters;
        ++stopsWaiting;
    }
    // a message the callback sent before the wait began is served first: the wait wakes only
    // for one that comes later, or for one already there that no one has looked at yet
    do {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    } while (::MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1);
    std::lock_guard<std::mutex> guard(liveLock);
    --stopsWaiting;
    auto it = live.find(key);
    if (it != live.end() && --it->second->waiters == 0) {
        ::CloseHandle(it->second->ended);
        live.erase(it);
    }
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

int StopsWaitingForACallback()
{
    std::lock_guard<std::mutex> guard(liveLock);
    return stopsWaiting;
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
    if (const UINT id = m_nRetryTimer.load())
        StopTimer(id);
    m_nRetryTimer = 0;
}

void CTaskbarIcon::StopBalloonTimer()
{
    if (const UINT id = m_nBalloonTimer.load())
        StopTimer(id);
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
    // a pending retry would add the entry back after its removal
    StopRetryTimer();
    m_nRetryCount = 0;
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
    icon->ClearBalloon();
    // a one-shot timer: nothing to stop, only to forget, once its clearing is done: until then
    // a new balloon's show (and the destructor) sees the timer and waits for this call
    icon->m_nBalloonTimer = 0;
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
