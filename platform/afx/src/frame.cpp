/*
 * Runs a top-level window that holds control bars around one central pane and links the active
 * view, its document and the application. Creation goes from LoadFrame or Create through OnCreate,
 * which makes the view from the creation context and then lays out the children. RecalcLayout
 * gives the bars their places and the pane what is left, so it runs again after a resize, a
 * docking or a change of a bar's visibility. Commands are offered to the active view, then the
 * frame, then the application. m_pViewActive is the shared link: title, focus, command routing and
 * closing all start from it.
 */
#include "afxwin.h"

#include <algorithm>

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_INITMENUPOPUP()
    ON_WM_ERASEBKGND()
    ON_WM_SETFOCUS()
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &CFrameWnd::OnIdleUpdateCmdUI)
    ON_COMMAND_EX(ID_VIEW_TOOLBAR, &CFrameWnd::OnBarCheck)
    ON_COMMAND_EX(ID_VIEW_STATUS_BAR, &CFrameWnd::OnBarCheck)
    ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, &CFrameWnd::OnUpdateControlBarMenu)
    ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateControlBarMenu)
END_MESSAGE_MAP()

namespace {

// The first string field of id: the frame's title.
CString TitleOf(UINT id)
{
    CString all;
    all.LoadString(id);
    int nl = all.Find(L'\n');
    return nl < 0 ? all : all.Left(nl);
}

} // namespace

// Registers a window class only when the caller named none. The icon comes from m_nIDResource, so
// that member has to be set before the window is created, as LoadFrame does.
BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    if (!cs.lpszClass) {
        HICON icon = ::LoadIconW(AfxFindResourceHandle(MAKEINTRESOURCEW(m_nIDResource), RT_GROUP_ICON),
                                 MAKEINTRESOURCEW(m_nIDResource));
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                           HBRUSH(COLOR_WINDOW + 1), icon);
    }
    cs.style &= ~LONG(FWS_ADDTOTITLE | FWS_PREFIXTITLE);
    return TRUE;
}

// Loads everything that shares one resource id: title, menu, accelerators and, through
// PreCreateWindow, the icon. Menu and accelerators are optional, so each is looked up with
// FindResourceW before it is loaded; a missing one leaves its handle as it was.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext)
{
    m_nIDResource = nIDResource;
    m_nIDHelp = nIDResource;
    m_strTitle = TitleOf(nIDResource);
    LPCTSTR name = MAKEINTRESOURCEW(nIDResource);
    HMENU menu = nullptr;
    if (HINSTANCE module = AfxFindResourceHandle(name, RT_MENU); ::FindResourceW(module, name, RT_MENU))
        menu = ::LoadMenuW(module, name);
    if (HINSTANCE module = AfxFindResourceHandle(name, RT_ACCELERATOR); ::FindResourceW(module, name, RT_ACCELERATOR))
        m_hAccelTable = ::LoadAcceleratorsW(module, name);
    if (!CreateEx(0, nullptr, m_strTitle, dwDefaultStyle, rectDefault.left, rectDefault.top, CW_USEDEFAULT, CW_USEDEFAULT,
                  pParentWnd ? pParentWnd->m_hWnd : nullptr, menu, pContext)) {
        if (menu)
            ::DestroyMenu(menu);
        return FALSE;
    }
    return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCTSTR lpszMenuName, DWORD dwExStyle, CCreateContext* pContext)
{
    m_strTitle = lpszWindowName;
    HMENU menu = nullptr;
    if (lpszMenuName)
        menu = ::LoadMenuW(AfxFindResourceHandle(lpszMenuName, RT_MENU), lpszMenuName);
    // With CW_USEDEFAULT as the left edge, as in rectDefault, the rectangle holds no real size and
    // right - left would be meaningless, so the default is passed on for width and height too.
    bool useDefault = rect.left == CW_USEDEFAULT;
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    useDefault ? CW_USEDEFAULT : rect.right - rect.left, useDefault ? CW_USEDEFAULT : rect.bottom - rect.top,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr, menu, pContext);
}

// Returning -1 makes Windows destroy the new window and fail its creation. The layout has to
// follow OnCreateClient, because CreateView makes the view with an empty rectangle and
// RecalcLayout gives it its size.
int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs)
{
    if (CWnd::OnCreate(lpcs) == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(lpcs->lpCreateParams);
    if (!OnCreateClient(lpcs, context))
        return -1;
    RecalcLayout();
    return 0;
}

// A missing context or view class counts as success and leaves the frame without a view; only a
// view that was asked for and could not be made is a failure.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext)
{
    if (pContext && pContext->m_pNewViewClass)
        return CreateView(pContext, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID)
{
    auto* view = DYNAMIC_DOWNCAST(CWnd, pContext->m_pNewViewClass->CreateObject());
    if (!view)
        return nullptr;
    // a view frees itself when its window goes, also when creating it fails
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this, nID, pContext))
        return nullptr;
    return view;
}

// Places the visible bars first and gives the remaining rectangle to the child with id
// AFX_IDW_PANE_FIRST. It can be called at any time, as it does nothing before the window exists.
void CFrameWnd::RecalcLayout(BOOL)
{
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    std::vector<CControlBar*> top, bottom;
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        auto* bar = DYNAMIC_DOWNCAST(CControlBar, CWnd::FromHandlePermanent(h));
        // The style bit is tested because IsWindowVisible would also report FALSE while the frame
        // itself is still hidden, and the first layout happens then.
        if (!bar || !(::GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE))
            continue;
        (bar->GetBarStyle() & CBRS_ALIGN_BOTTOM ? bottom : top).push_back(bar);
    }
    std::stable_sort(top.begin(), top.end(), [](CControlBar* a, CControlBar* b) { return a->m_nDockOrder < b->m_nDockOrder; });
    // tool bars side by side in rows along the top
    int x = 0, y = 0, rowHeight = 0;
    for (CControlBar* bar : top) {
        CSize size = bar->CalcFixedLayout(FALSE, TRUE);
        // Starts a new row when the bar does not fit: in a client width of 500, a bar of 250 after
        // one of 300 would end at 550 and moves down. The test x > 0 keeps a bar wider than the
        // frame from leaving an empty row above it.
        if (x > 0 && x + size.cx > client.Width()) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        bar->MoveWindow(x, y, std::min(int(size.cx), int(client.Width())), size.cy);
        x += size.cx;
        rowHeight = std::max(rowHeight, int(size.cy));
    }
    y += rowHeight;
    int bottomEdge = client.bottom;
    // Bottom bars stack upwards, so the first one found lies lowest. With a height of 400, top
    // rows of 30 and one bottom bar of 20, bottomEdge becomes 380 and the pane gets 350.
    for (CControlBar* bar : bottom) {
        CSize size = bar->CalcFixedLayout(TRUE, TRUE);
        bottomEdge -= size.cy;
        bar->MoveWindow(0, bottomEdge, client.Width(), size.cy);
    }
    if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::MoveWindow(pane, 0, y, client.Width(), std::max(0, bottomEdge - y), TRUE);
}

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify)
{
    CView* old = m_pViewActive;
    if (old == pViewNew)
        return;
    // The member changes before the notifications, so a handler that asks the frame for its active
    // view already gets the new one. The old view is told first, then the new one.
    m_pViewActive = pViewNew;
    if (bNotify) {
        if (old)
            old->OnActivateView(FALSE, pViewNew, old);
        if (pViewNew)
            pViewNew->OnActivateView(TRUE, pViewNew, old);
    }
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

namespace {

// Searches depth first, but only through children whose id is AFX_IDW_PANE_FIRST. A pane that is
// not itself a view, such as a splitter, is searched for a first pane of its own.
CView* FindFirstPaneView(HWND parent)
{
    for (HWND h = ::GetWindow(parent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (::GetDlgCtrlID(h) != int(AFX_IDW_PANE_FIRST))
            continue;
        CWnd* p = CWnd::FromHandlePermanent(h);
        if (auto* view = DYNAMIC_DOWNCAST(CView, p))
            return view;
        if (CView* inner = FindFirstPaneView(h))
            return inner;
    }
    return nullptr;
}

} // namespace

// Picks an active view silently if there is none, lets the descendants do their initial update,
// and only then shows the frame and notifies the view. In this order the views are filled before
// they appear. With bMakeVisible FALSE only the choice of view and the title are handled.
void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible)
{
    if (!m_pViewActive)
        if (CView* view = FindFirstPaneView(m_hWnd))
            SetActiveView(view, FALSE);
    if (bMakeVisible) {
        SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
        CWinApp* app = AfxGetApp();
        // The application's main window follows the show command in m_nCmdShow; for other frames
        // -1 lets ActivateFrame choose between restoring and showing.
        ActivateFrame(app && app->m_pMainWnd == this ? app->m_nCmdShow : -1);
        if (m_pViewActive)
            m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
    }
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int nCmdShow)
{
    if (nCmdShow == -1)
        nCmdShow = IsIconic() ? SW_RESTORE : SW_SHOW;
    ShowWindow(nCmdShow);
    if (IsWindowVisible())
        BringWindowToTop();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL)
{
    CDocument* doc = GetActiveDocument();
    // The string and its use stay in one expression: if GetTitle returns a temporary, it lives
    // until the call ends, so the pointer remains valid.
    UpdateFrameTitleForDocument(doc ? doc->GetTitle().GetString() : nullptr);
}

void CFrameWnd::UpdateFrameTitleForDocument(LPCTSTR lpszDocName)
{
    CString title = m_strTitle;
    if (lpszDocName && *lpszDocName)
        title = CString(lpszDocName) + L" - " + m_strTitle;
    CString current;
    GetWindowText(current);
    // Idle updates come through here again and again, so the window text is set only when it
    // differs, which spares needless repainting of the caption.
    if (current != title)
        SetWindowText(title);
}

// Gives the bar the next order number, so docking it again moves it behind the other top bars.
// Every dock id except AFX_IDW_DOCKBAR_BOTTOM puts it at the top.
void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, LPCRECT)
{
    pBar->m_nDockOrder = m_nNextDockOrder++;
    DWORD style = pBar->GetBarStyle() & ~DWORD(CBRS_ALIGN_ANY);
    pBar->SetBarStyle(style | (nDockBarID == AFX_IDW_DOCKBAR_BOTTOM ? CBRS_ALIGN_BOTTOM : CBRS_ALIGN_TOP));
    RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL)
{
    pBar->ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
    RecalcLayout();
}

CControlBar* CFrameWnd::GetControlBar(UINT nID)
{
    return DYNAMIC_DOWNCAST(CControlBar, CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, int(nID))));
}

CWnd* CFrameWnd::GetMessageBar() { return GetControlBar(AFX_IDW_STATUS_BAR); }

void CFrameWnd::SetMessageText(LPCTSTR lpszText)
{
    if (auto* bar = DYNAMIC_DOWNCAST(CStatusBar, GetMessageBar()))
        bar->SetPaneText(0, lpszText);
}

void CFrameWnd::SetMessageText(UINT nID)
{
    CString text;
    text.LoadString(nID);
    SetMessageText(text);
}

// The command id is also the child window id of the bar it toggles. FALSE for an unknown bar lets
// the command go on to other handlers.
BOOL CFrameWnd::OnBarCheck(UINT nID)
{
    CControlBar* bar = GetControlBar(nID);
    if (!bar)
        return FALSE;
    ShowControlBar(bar, !bar->IsVisible(), FALSE);
    return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI)
{
    CControlBar* bar = GetControlBar(pCmdUI->m_nID);
    if (!bar) {
        pCmdUI->ContinueRouting();
        return;
    }
    pCmdUI->SetCheck(bar->IsVisible());
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg)
{
    // Only keyboard messages are offered to the table; a match is sent to this frame as a command,
    // and TRUE then stops further handling of the key.
    return m_hAccelTable && pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST &&
           ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, pMsg);
}

// The document can refuse the close. If it deletes itself automatically, closing it takes the
// frame along; otherwise it is only told that this frame is going, and the frame destroys itself.
void CFrameWnd::OnClose()
{
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this))
        return;
    if (doc && doc->m_bAutoDelete) {
        // closing the document destroys its frames, this one too
        doc->OnCloseDocument();
        // The frame may no longer exist at this point, so no member can be used after
        // OnCloseDocument.
        return;
    }
    if (doc)
        doc->PreCloseFrame(this);
    DestroyWindow();
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* pDC)
{
    // the children paint themselves: only what they leave free is filled
    const int saved = ::SaveDC(pDC->m_hDC);
    // Each visible child is cut out of the clip region, which avoids flicker from filling it
    // twice. The DC state is restored at the end, because the caller goes on using this DC.
    for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(h))
            continue;
        CRect child;
        ::GetWindowRect(h, &child);
        ScreenToClient(&child);
        ::ExcludeClipRect(pDC->m_hDC, child.left, child.top, child.right, child.bottom);
    }
    CRect r;
    GetClientRect(&r);
    ::FillRect(pDC->m_hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    ::RestoreDC(pDC->m_hDC, saved);
    return TRUE;
}

void CFrameWnd::OnDestroy()
{
    if (m_hAccelTable) {
        ::DestroyAcceleratorTable(m_hAccelTable);
        m_hAccelTable = nullptr;
    }
    // Windows destroys the children after the parent's WM_DESTROY, so the pointer is cleared now,
    // before the view it names goes away.
    m_pViewActive = nullptr;
    Default();
}

void CFrameWnd::OnSize(UINT nType, int, int)
{
    Default();
    // A minimized frame has no useful client area, so the layout is kept until the window is
    // restored.
    if (nType != SIZE_MINIMIZED)
        RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd*)
{
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    else
        Default();
}

void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu)
{
    if (bSysMenu)
        return;
    CCmdUI state;
    state.m_pMenu = pPopupMenu;
    state.m_nIndexMax = pPopupMenu->GetMenuItemCount();
    for (UINT i = 0; i < state.m_nIndexMax; ++i) {
        UINT id = pPopupMenu->GetMenuItemID(int(i));
        if (id == 0 || id == UINT(-1))
            continue;  // separators and submenus
        state.m_nIndex = i;
        state.m_nID = id;
        // Items without a handler are disabled only if m_bAutoMenuEnable is set and the id is
        // below 0xF000; higher ids keep their state.
        state.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000);
    }
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM)
{
    OnUpdateFrameTitle(TRUE);
    return 0;
}
