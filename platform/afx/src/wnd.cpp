// Binding of windows to CWnd objects, the window procedure, message dispatch and command
// routing of plain windows.
#include "afxwin.h"
#include "seams/prompt.h"
#include "handle_map.h"

#include <mutex>
#include <shellapi.h>
#include <unordered_map>

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd wndTop(HWND_TOP);
// These hold ordering markers for SetWindowPos, not windows. The destructor destroys only a handle
// that is mapped to the object itself, so an unattached marker is left alone.
const CWnd wndBottom(HWND_BOTTOM);
const CWnd wndTopMost(HWND_TOPMOST);
const CWnd wndNoTopMost(HWND_NOTOPMOST);

namespace {

// Never freed: objects with static storage (wndTop and friends, the program's own) consult
// them while the process ends.
std::mutex& MapLock()
{
    // The mutex is not recursive: code that holds it must not call FromHandlePermanent, Attach or
    // Detach.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::unordered_map<HWND, CWnd*>& PermanentMap()
{
    static auto* map = new std::unordered_map<HWND, CWnd*>;
    return *map;
}

// The window being created on this thread; the creation hook binds it.
thread_local CWnd* t_pWndInit = nullptr;
thread_local HHOOK t_hook = nullptr;
// Nested creations share one hook; it is installed at depth 0 and removed when the count returns
// there.
thread_local int t_hookDepth = 0;

// The messages being handled on this thread, innermost last.
thread_local std::vector<MSG> t_messages;

// Scoped, so the entry goes even when a handler throws, and Default always sees the innermost
// message.
struct CurrentMessage {
    CurrentMessage(HWND h, UINT m, WPARAM w, LPARAM l) { t_messages.push_back({h, m, w, l, 0, {0, 0}}); }
    ~CurrentMessage() { t_messages.pop_back(); }
};

// The input-method window that the system makes with a thread's first window is not ours.
bool IsInputMethodWindow(HWND hWnd)
{
    // The class style is tested first, then the name. The short buffer is enough: a longer name is
    // cut to 7 characters and cannot equal "IME".
    if (::GetClassLongPtrW(hWnd, GCL_STYLE) & CS_IME)
        return true;
    wchar_t name[8] = {};
    ::GetClassNameW(hWnd, name, 8);
    return ::lstrcmpiW(name, L"IME") == 0;
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam)
{
    // This hook runs before the window gets its first message, so the object already sees
    // WM_NCCREATE and WM_CREATE.
    if (code == HCBT_CREATEWND && t_pWndInit && !IsInputMethodWindow(HWND(wParam))) {
        CWnd* pWnd = t_pWndInit;
        // Cleared before anything else runs, so windows created from inside this creation are not
        // bound to the same object.
        t_pWndInit = nullptr;
        HWND hWnd = HWND(wParam);
        pWnd->Attach(hWnd);
        // Runs with the handle attached but the procedure not yet replaced, which gives a class
        // the chance to adjust styles first, as CxSkinButton does.
        pWnd->PreSubclassWindow();
        WNDPROC old = WNDPROC(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, LONG_PTR(&AfxWndProc)));
        // A window whose class already uses AfxWndProc has no other procedure to call; storing it
        // would make DefWindowProc call itself without end.
        if (old != &AfxWndProc)
            pWnd->m_pfnSuper = old;
    }
    // A nonzero answer would forbid the creation, so the result of the next hook is passed on.
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

// Dialog templates and views name the common controls by class: have them registered.
void RegisterCommonControls()
{
    // A static initializer runs once per process, even when threads arrive together.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                              ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
        return ::InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)registered;
}

// While alive, the next window created on this thread is bound to pWnd.
struct CreationHook {
    explicit CreationHook(CWnd* pWnd)
    {
        RegisterCommonControls();
        if (t_hookDepth++ == 0)
            t_hook = SetWindowsHookExW(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
        // An outer creation may still wait for its window. If B is created while A waits, A is
        // saved here and waits again when B is done.
        saved = t_pWndInit;
        t_pWndInit = pWnd;
    }
    ~CreationHook()
    {
        // This also drops pWnd when no window appeared, or the next unrelated window on this
        // thread would be bound to it.
        t_pWndInit = saved;
        if (--t_hookDepth == 0) {
            UnhookWindowsHookEx(t_hook);
            t_hook = nullptr;
        }
    }
    CWnd* saved;
};

void AfxTraceHandlerFailure(UINT message)
{
    wchar_t text[96];
    wsprintfW(text, L"afx: the handler of message 0x%04X failed\n", message);
    OutputDebugStringW(text);
}

// The window is gone: unbind the object and let it finish.
void FinishDestroyed(CWnd* pWnd, HWND hWnd)
{
    // The object may have been detached or given another window meanwhile; then nothing here
    // applies to it.
    if (pWnd->m_hWnd != hWnd)
        return;
    // The former procedure goes back only if AfxWndProc is still on top; a subclass installed
    // later is left in place.
    if (WNDPROC(GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == &AfxWndProc && pWnd->m_pfnSuper)
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, LONG_PTR(pWnd->m_pfnSuper));
    pWnd->Detach();
    CWinApp* app = AfxGetApp();
    // The end of the main window ends the program's message loop.
    if (app && app->m_pMainWnd == pWnd) {
        app->m_pMainWnd = nullptr;
        AfxPostQuitMessage(0);
    }
    // Must stay last: an override may delete the object.
    pWnd->PostNcDestroy();
}

// Waits for a command's update handler to say whether the command is still enabled.
class CTestCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override { m_bEnabled = bOn; m_bEnableChanged = TRUE; }
    void SetCheck(int) override {}
    void SetRadio(BOOL) override {}
    void SetText(LPCTSTR) override {}
    // Starts as TRUE, so a command without an update handler counts as enabled.
    BOOL m_bEnabled = TRUE;
};

} // namespace

namespace afx {

// For system calls that create the window themselves, such as PropertySheetW. The first suitable
// window made on this thread while create runs becomes pWnd's; if none is made, pWnd stays
// unbound.
void BindNextWindow(CWnd* pWnd, const std::function<void()>& create)
{
    CreationHook hook(pWnd);
    create();
}
} // namespace afx

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    // Reached when the object let go of the window while this procedure was still installed.
    if (!pWnd)
        return DefWindowProcW(hWnd, message, wParam, lParam);
    LRESULT result = 0;
    {
        CurrentMessage current(hWnd, message, wParam, lParam);
        // nothing a handler raises crosses the system's dispatch: the message ends as failed
        // (a window whose creation failed is not made)
        try {
            result = pWnd->WindowProc(message, wParam, lParam);
        } catch (...) {
            AfxTraceHandlerFailure(message);
            // -1 makes the system give up the creation; for other messages a failed handler
            // answers 0.
            result = message == WM_CREATE ? -1 : 0;
        }
    }
    // WM_NCDESTROY is the last message a window gets, so this is where the object is unbound.
    if (message == WM_NCDESTROY) {
        // the handler may have freed the object already
        if (CWnd* still = CWnd::FromHandlePermanent(hWnd))
            FinishDestroyed(still, hWnd);
    }
    return result;
}

CWnd::~CWnd()
{
    // The map check spares handles that are only borrowed, such as those in the temporary objects
    // used below.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        HWND hWnd = m_hWnd;
        // the window outlives its object: unbind it first so nothing reaches a freed object
        if (WNDPROC(GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == &AfxWndProc && m_pfnSuper)
            SetWindowLongPtrW(hWnd, GWLP_WNDPROC, LONG_PTR(m_pfnSuper));
        // With the map entry gone, the messages of the destruction no longer find this object, so
        // PostNcDestroy does not run on this path. A class that needs it must destroy the window
        // in its own destructor.
        Detach();
        ::DestroyWindow(hWnd);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(MapLock());
    auto it = PermanentMap().find(hWnd);
    return it == PermanentMap().end() ? nullptr : it->second;
}

// Unlike FromHandlePermanent, this also gives an object for a window the program never bound,
// taken from the temporary map; only a null handle returns null.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd))
        return p;
    return afx::TempMap<CWnd, HWND>::Get(hWnd);
}

BOOL CWnd::Attach(HWND hWndNew)
{
    if (!hWndNew)
        return FALSE;
    std::lock_guard<std::mutex> guard(MapLock());
    m_hWnd = hWndNew;
    // Replaces an earlier entry for the same handle, so a window has one permanent object at a
    // time.
    PermanentMap()[hWndNew] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (hWnd) {
        std::lock_guard<std::mutex> guard(MapLock());
        auto it = PermanentMap().find(hWnd);
        // Another object may have taken over the handle since; its entry must stay.
        if (it != PermanentMap().end() && it->second == this)
            PermanentMap().erase(it);
    }
    m_hWnd = nullptr;
    return hWnd;
}

// Binds an existing window in the same order as the creation hook: attach, PreSubclassWindow, then
// the new procedure. Messages reach the object only after the last step.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd))
        return FALSE;
    PreSubclassWindow();
    WNDPROC old = WNDPROC(SetWindowLongPtrW(hWnd, GWLP_WNDPROC, LONG_PTR(&AfxWndProc)));
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, int(nID));
    return hWndControl && SubclassWindow(hWndControl);
}

// The window lives on with its former procedure; the caller gets the handle, or null if there was
// none.
HWND CWnd::UnsubclassWindow()
{
    if (m_pfnSuper)
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, LONG_PTR(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

LPCTSTR CWnd::RegisterClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    return AfxRegisterWndClass(nClassStyle, hCursor, hbrBackground, hIcon);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    // Without a class name the window gets a default class with an arrow cursor and double clicks.
    // An override may change cs here or return FALSE to stop the creation.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    CREATESTRUCTW cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = LONG(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) {
        // A refused creation ends like a destroyed window, so an object that frees itself in
        // PostNcDestroy does so here too; it must not be used afterwards.
        PostNcDestroy();
        return FALSE;
    }
    HWND hWnd;
    {
        // The inner block ends the binding as soon as the window is made.
        CreationHook hook(this);
        hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, DWORD(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                 cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    }
    // Answers from the local handle and not from m_hWnd, because a failed creation may already
    // have run PostNcDestroy and freed the object.
    return hWnd != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    // Turns edges into a size: (10, 20, 110, 70) becomes 100 by 50 at (10, 20). For a child window
    // the menu argument carries the control ID.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(UINT_PTR(nID)), lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void* pContext)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, pContext);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // The object is detached during this call, and PostNcDestroy may free it, so a caller should
    // not count on it afterwards.
    return ::DestroyWindow(m_hWnd);
}

// The pointer leads into the thread's message stack and holds only until the next nested message,
// which may move the storage. Outside any message it points to an all-zero one.
const MSG* CWnd::GetCurrentMessage()
{
    static const MSG none = {};
    return t_messages.empty() ? &none : &t_messages.back();
}

LRESULT CWnd::Default()
{
    const MSG* m = GetCurrentMessage();
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed window, such as a system control, gets its original behaviour from here.
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // FALSE from OnWndMsg means that nobody handled the message, and only then does the default
    // handling run.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    LRESULT result = 0;
    // Commands and notifications are routed by ID and code, so they skip the plain message lookup
    // below.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header || !OnNotify(wParam, lParam, &result))
            return FALSE;
        *pResult = result;
        return TRUE;
    }
    // messages about a child control go to the control first
    HWND child = nullptr;
    // For a menu item hwndItem is a menu handle, not a window, so it is not looked up as a child.
    if (message == WM_DRAWITEM && lParam)
        child = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->CtlType == ODT_MENU ? nullptr
                                                                                 : reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem;
    else if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_HSCROLL || message == WM_VSCROLL)
        child = HWND(lParam);
    if (child && child != m_hWnd) {
        // Only a control bound to an object can answer for itself; if it declines, the parent's
        // own message map is tried.
        if (CWnd* pChild = FromHandlePermanent(child)) {
            if (pChild->OnChildNotify(message, wParam, lParam, &result)) {
                *pResult = result;
                return TRUE;
            }
        }
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), message);
    if (!entry)
        return FALSE;
    afx::MsgCall call = {message, wParam, lParam, 0, nullptr, nullptr};
    *pResult = entry->pfn(this, call);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT nID = LOWORD(wParam);
    HWND hWndCtrl = HWND(lParam);
    // The high word is 1 for an accelerator and 0 for a menu, so it is no notification code there.
    // An accelerator's 0x0001E100 yields ID 0xE100, and the 1 is replaced by CN_COMMAND below.
    int nCode = HIWORD(wParam);
    if (hWndCtrl) {
        if (CWnd* pChild = FromHandlePermanent(hWndCtrl))
            if (pChild != this && pChild->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
                return TRUE;
    } else {
        // a menu or accelerator command: only when its update handler still enables it
        nCode = CN_COMMAND;
        CTestCmdUI state;
        state.m_nID = nID;
        // Asks along the same route the command would take. A disabled command is reported as
        // handled, so it goes no further.
        OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
        if (!state.m_bEnabled)
            return TRUE;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
    // The control gets the first chance to handle its own notification; the parent's map comes
    // second.
    if (CWnd* pChild = FromHandlePermanent(header->hwndFrom))
        if (pChild != this && pChild->OnChildNotify(WM_NOTIFY, 0, lParam, pResult))
            return TRUE;
    AFX_NOTIFY notify = {pResult, header};
    // The high word sets notifications apart from command codes: NM_CLICK, which is -2, becomes
    // 0x004EFFFE.
    return OnCmdMsg(UINT(header->idFrom), int(MAKELONG(header->code, WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Offers a control the message it sent to its parent. The code is raised by WM_REFLECT_BASE so
// that the control's map can tell it from messages of its own children, and the ID is 0 because
// the control itself is meant.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_COMMAND:
        return OnCmdMsg(0, int(MAKELONG(HIWORD(wParam), WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr);
    case WM_NOTIFY: {
        NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
        AFX_NOTIFY notify = {pResult, header};
        return OnCmdMsg(0, int(MAKELONG(header->code, WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
    }
    default: {
        const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + message);
        if (!entry)
            return FALSE;
        // The entry is found under the raised number, but the handler is given the original
        // message.
        afx::MsgCall call = {message, wParam, lParam, 0, nullptr, nullptr};
        LRESULT result = entry->pfn(this, call);
        // OnCommand passes no result pointer, so callers may leave it null.
        if (pResult)
            *pResult = result;
        return TRUE;
    }
    }
}

// Looks only at this object's own maps. CPropertySheet shows how a class extends the route: it
// tries this first and then its active page.
BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    // FALSE lets the message go on to normal translation and dispatch.
    return FALSE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::SendMessageW(child, message, wParam, lParam);
        if (bDeep && ::GetWindow(child, GW_CHILD)) {
            // The temporary object only borrows the handle and never enters the map; the handle is
            // cleared before the object ends, so its destructor has nothing to do.
            CWnd temp;
            temp.m_hWnd = child;
            temp.SendMessageToDescendants(message, wParam, lParam, TRUE);
            temp.m_hWnd = nullptr;
        }
    }
}

void CWnd::GetWindowText(CString& rString) const
{
    // The length leaves out the terminator: "OK" gives 2 and needs a buffer of 3. ReleaseBuffer
    // then sets the string's length from the text really copied.
    int n = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, rString.GetBufferSetLength(n + 1), n + 1);
    rString.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    HWND item = ::GetDlgItem(m_hWnd, nID);
    // Emptied first, so a missing control leaves an empty string and not the caller's old text.
    rString.Empty();
    if (!item)
        return 0;
    int n = ::GetWindowTextLengthW(item);
    ::GetWindowTextW(item, rString.GetBufferSetLength(n + 1), n + 1);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

HWND CWnd::GetInsertAfter() const { return m_hWnd; }

CWnd* CWnd::GetOwner() const
{
    // An owner set explicitly comes first, then the system's owner, then the parent.
    if (m_hWndOwner)
        return FromHandle(m_hWndOwner);
    if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER))
        return FromHandle(owner);
    return GetParent();
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND h = m_hWnd;
    while (HWND parent = ::GetParent(h)) {
        // GetParent returns the owner of a popup, so the climb stops at the first window that is
        // not a child.
        if (!(::GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD))
            break;
        h = parent;
    }
    return FromHandle(h);
}

CFrameWnd* CWnd::GetParentFrame() const
{
    // Starts at the parent, so a frame never finds itself, and it skips windows that have no
    // permanent object.
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
        CWnd* p = FromHandlePermanent(h);
        if (p && p->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return static_cast<CFrameWnd*>(p);
    }
    return nullptr;
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const
{
    // Direct children come first, then each child's subtree in turn. With bOnlyPerm, a match
    // without a permanent object does not end the search.
    if (HWND direct = ::GetDlgItem(m_hWnd, nID)) {
        CWnd* p = bOnlyPerm ? FromHandlePermanent(direct) : FromHandle(direct);
        if (p)
            return p;
    }
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CWnd temp;
        temp.m_hWnd = child;
        CWnd* found = temp.GetDescendantWindow(nID, bOnlyPerm);
        temp.m_hWnd = nullptr;
        if (found)
            return found;
    }
    return nullptr;
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    DWORD style = GetStyle();
    // Removal comes first, so a bit named in both masks ends up set. FALSE means that nothing had
    // to change, not that the call failed.
    DWORD next = (style & ~dwRemove) | dwAdd;
    if (style == next)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, LONG_PTR(next));
    // The flags, such as SWP_FRAMECHANGED, make the system take notice of the new style; size,
    // position and order stay as they are.
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    DWORD style = GetExStyle();
    DWORD next = (style & ~dwRemove) | dwAdd;
    if (style == next)
        return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, LONG_PTR(next));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    CRect area;
    HWND center = pAlternateOwner ? pAlternateOwner->m_hWnd : nullptr;
    if (!center)
        center = (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    // A hidden or minimized window is no use as a centre, so the work area takes its place.
    if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
        ::GetWindowRect(center, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    CRect mine;
    GetWindowRect(&mine);
    // Between 100 and 900, a window 300 wide starts at 100 + (800 - 300) / 2 = 350.
    int x = area.left + (area.Width() - mine.Width()) / 2;
    int y = area.top + (area.Height() - mine.Height()) / 2;
    if (GetStyle() & WS_CHILD) {
        // A child is positioned in its parent's client coordinates, while the sums above are in
        // screen coordinates.
        CPoint p(x, y);
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    } else {
        // as MFC does: a window centred on one that reaches past the screen stays wholly inside
        // the work area of its monitor
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        CRect work;
        if (::GetMonitorInfoW(::MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &monitor))
            work = monitor.rcWork;
        else
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Right and bottom are corrected before left and top, so a window larger than the work
        // area keeps its upper left corner in view.
        if (x + mine.Width() > work.right)
            x = work.right - mine.Width();
        if (x < work.left)
            x = work.left;
        if (y + mine.Height() > work.bottom)
            y = work.bottom - mine.Height();
        if (y < work.top)
            y = work.top;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::DragAcceptFiles(BOOL bAccept) { ::DragAcceptFiles(m_hWnd, bAccept); }

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    // Without a caption the box shows the program's name.
    return seams::PromptMessageBox(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        // A CUserException stands for failed validation and becomes FALSE; other exceptions pass
        // through, and within a message AfxWndProc stops them.
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

// The default handlers: the window's own default handling of the message in hand.
int CWnd::OnCreate(LPCREATESTRUCT) { return int(Default()); }
// Default takes the raw parameters of the current message, so an override that passes changed
// arguments to its base does not change what the default handling sees.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return BOOL(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnQueryEndSession() { return BOOL(Default()); }
void CWnd::OnEndSession(BOOL) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return HBRUSH(Default()); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return BOOL(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return BOOL(Default()); }
UINT CWnd::OnPowerBroadcast(UINT, LPARAM) { return UINT(Default()); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return BOOL(Default()); }
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnSettingChange(UINT, LPCTSTR) { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }

// The map is empty, so the handlers above run only when a derived class's map names them or an
// override calls them; an unmapped message goes straight to DefWindowProc.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()
