/*
 * Runs a small topmost animation window over a parent while an operation is pending.
 * CreateProgress makes the window, ShowProgress shows it and starts the time-out, and
 * ScheduleClose or the time-out starts a short close timer. OnTimer's close branch is where the
 * window hides, enables the parent again and tells the notify window. That notify handle is taken
 * from the parent object at construction, so the parent needs its window by then; ParentWindow
 * instead asks the system at each call.
 */
#include "shell_progress.h"

#include "registered_messages.h"
#include "seams/clock.h"

#include <cwchar>

namespace btfolder {

UINT ShellProgressDispairedMessage()
{
    // Registered once per process on first use; the system gives the same number to everyone who
    // registers the same string.
    static const UINT number = RegisterWindowMessageW(
        regmsg::RegistrationString(regmsg::kShellProgressDispaired, regmsg::Row(regmsg::Id::WM_FTP_DISCONNECT).group)
            .c_str());
    return number;
}

BEGIN_MESSAGE_MAP(CShellProgress, CDialog)
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CShellProgress::CShellProgress(CWnd* pParent)
    : CDialog(IDD_SHELL_PROGRESS, pParent), m_notify(pParent ? pParent->m_hWnd : nullptr), m_parentObject(pParent)
{
}

CShellProgress::~CShellProgress()
{
    // Destroyed here, while the object is still a CShellProgress: in a base destructor OnDestroy
    // would no longer be reached and m_picture would be gone.
    if (m_hWnd)
        DestroyWindow();
    if (m_brush)
        DeleteObject(m_brush);
}

BOOL CShellProgress::CreateProgress() { return Create(IDD_SHELL_PROGRESS, m_parentObject); }

void CShellProgress::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS_PICTURE, m_picture);
}

BOOL CShellProgress::OnInitDialog()
{
    CDialog::OnInitDialog();
    const LONG_PTR ex = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex ^ WS_EX_LAYERED);
    // The layered style has to be set before this call takes effect. Alpha 255 is fully opaque,
    // and FreeLibrary balances the load.
    if (HMODULE user = LoadLibraryW(L"User32.DLL")) {
        using SetLayered = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
        if (auto set = reinterpret_cast<SetLayered>(GetProcAddress(user, "SetLayeredWindowAttributes")))
            set(m_hWnd, 0, 255, LWA_ALPHA);
        FreeLibrary(user);
    }
    m_picture.SetBkColor(RGB(255, 255, 255));
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // A tool window without the app-window style gets no taskbar button.
    const LONG_PTR ex2 = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, (ex2 & ~LONG_PTR(WS_EX_APPWINDOW)) | WS_EX_TOOLWINDOW);

    // Finds the module that contains this code, not the host process, by the address of one of its
    // functions. The reference count is unchanged, so the handle must not be freed.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ShellProgressDispairedMessage), &self);
    wchar_t path[MAX_PATH + 16] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    if (wchar_t* slash = wcsrchr(path, L'\\'))
        *slash = 0;
    else
        path[0] = 0;
    // Repeats every 100 ms for the life of the window, so that it follows a parent that is moved
    // or resized.
    SetTimer(kProgressRepositionTimer, kProgressRepositionMs);
    wcscat(path, L"\\FINDFILE16.gif");
    if (m_picture.Load(path))
        m_picture.Draw();
    return TRUE;
}

void CShellProgress::ShowProgress(BOOL disableParent)
{
    // every show, also of a window still visible (which gets no WM_SHOWWINDOW): a close
    // scheduled for the last operation would hide this one, and its time-out starts anew
    KillTimer(kProgressCloseTimer);
    if (ParentWindow()) {
        Reposition();
        SetTimer(kProgressTimeoutTimer, seams::ScaledPeriodMs(kProgressTimeoutMs));
    }
    ShowWindow(SW_SHOWNORMAL);
    // Showing the window may take the focus, so it is handed back. Passing FALSE also enables a
    // parent that an earlier show disabled.
    if (HWND parent = ParentWindow()) {
        ::EnableWindow(parent, disableParent ? FALSE : TRUE);
        ::SetFocus(parent);
    }
}

void CShellProgress::Reposition()
{
    int x, y;
    if (HWND parent = ParentWindow()) {
        RECT r{};
        ::GetWindowRect(parent, &r);
        // The middle of the parent becomes the window's top left corner: edges at 200 and 1000
        // give x = 600.
        x = (r.left + r.right) / 2;
        y = (r.top + r.bottom) / 2;
    } else {
        x = GetSystemMetrics(SM_CXSCREEN) / 2;
        y = GetSystemMetrics(SM_CYSCREEN) / 2;
    }
    ::MoveWindow(m_hWnd, x, y, 80, 50, TRUE);
}

// The hide comes 500 ms later in OnTimer; a ShowProgress within that time cancels it.
void CShellProgress::ScheduleClose() { SetTimer(kProgressCloseTimer, kProgressCloseMs); }

void CShellProgress::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialog::OnShowWindow(bShow, nStatus);
    // only an explicit hide ends the time-out: the parent's minimising hides the window too
    if (!ParentWindow() || bShow || nStatus != 0)
        return;
    ::SendMessageW(m_notify, WM_SETFOCUS, 0, 0);
    KillTimer(kProgressTimeoutTimer);
}

void CShellProgress::OnTimer(UINT_PTR nIDEvent)
{
    CDialog::OnTimer(nIDEvent);
    switch (nIDEvent) {
    case kProgressTimeoutTimer:
        if (ParentWindow())
            ::PostMessageW(m_notify, WM_SHELL_PROGRESS_TIMEOUT, 0, 0);
        // The time-out only starts the close; hiding the window then stops the time-out timer
        // through OnShowWindow.
        SetTimer(kProgressCloseTimer, kProgressCloseMs);
        break;
    case kProgressRepositionTimer:
        Reposition();
        break;
    case kProgressCloseTimer:
        ShowWindow(SW_HIDE);
        // Windows timers repeat, so this one is stopped to make the close happen once.
        KillTimer(kProgressCloseTimer);
        if (HWND parent = ParentWindow()) {
            ::EnableWindow(parent, TRUE);
            ::SetFocus(parent);
        }
        ::SendMessageW(m_notify, WM_SETFOCUS, 0, 0);
        ::SendMessageW(m_notify, ShellProgressDispairedMessage(), 0, 0);
        break;
    default:
        break;
    }
}

HBRUSH CShellProgress::OnCtlColor(CDC* pDC, CWnd*, UINT)
{
    ::SetBkMode(*pDC, TRANSPARENT);
    ::SetBkColor(*pDC, RGB(0, 0, 0));
    m_picture.SetBkColor(RGB(255, 255, 255));
    // Created on first use and returned for every control, so it has to live until the destructor.
    if (!m_brush)
        m_brush = CreateSolidBrush(RGB(255, 255, 128));
    return m_brush;
}

void CShellProgress::OnDestroy()
{
    if (HWND parent = ParentWindow()) {
        ::SetFocus(parent);
        ::SetWindowPos(parent, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    m_picture.UnLoad();
    CDialog::OnDestroy();
}

} // namespace btfolder
