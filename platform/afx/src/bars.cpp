#include "afxwin.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &CControlBar::OnIdleUpdateCmdUI)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
    ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {

class CToolCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override
    {
        m_bEnableChanged = TRUE;
        m_pOther->SendMessage(TB_ENABLEBUTTON, m_nID, MAKELPARAM(bOn, 0));
    }
    void SetCheck(int nCheck) override { m_pOther->SendMessage(TB_CHECKBUTTON, m_nID, MAKELPARAM(nCheck != 0, 0)); }
    void SetText(LPCTSTR) override {}
};

class CStatusCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override
    {
        m_bEnableChanged = TRUE;
        auto* bar = static_cast<CStatusBar*>(m_pOther);
        UINT id, style;
        int width;
        bar->GetPaneInfo(int(m_nIndex), id, style, width);
        bar->SetPaneInfo(int(m_nIndex), id, bOn ? style & ~SBPS_DISABLED : style | SBPS_DISABLED, width);
    }
    void SetCheck(int) override {}
    void SetText(LPCTSTR lpszText) override { static_cast<CStatusBar*>(m_pOther)->SetPaneText(int(m_nIndex), lpszText); }
};

} // namespace

BOOL CControlBar::OnEraseBkgnd(CDC* pDC)
{
    // flat tool bars draw on whatever is behind them: give them the bar colour
    CRect r;
    GetClientRect(&r);
    ::FillRect(pDC->m_hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

CSize CControlBar::CalcFixedLayout(BOOL, BOOL)
{
    CRect r;
    GetWindowRect(&r);
    return r.Size();
}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    if (!IsVisible())
        return 0;
    CFrameWnd* frame = GetParentFrame();
    if (frame)
        OnUpdateCmdUI(frame, BOOL(wParam));
    return 0;
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID)
{
    return CreateEx(pParentWnd, 0, dwStyle, CRect(0, 0, 0, 0), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect, UINT nID)
{
    m_dwStyle = dwStyle & (CBRS_ALIGN_ANY | 0x0FFF | CBRS_GRIPPER);
    DWORD style = WS_CHILD | (dwStyle & WS_VISIBLE) | dwCtrlStyle | TBSTYLE_TOOLTIPS | CCS_NOPARENTALIGN | CCS_NORESIZE |
                  CCS_NODIVIDER;
    if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEW, nullptr, style, CRect(0, 0, 100, 30), pParentWnd, nID))
        return FALSE;
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource)
{
    LPCTSTR name = MAKEINTRESOURCEW(nIDResource);
    HINSTANCE module = AfxFindResourceHandle(name, RT_TOOLBAR_DATA);
    HRSRC resource = ::FindResourceW(module, name, RT_TOOLBAR_DATA);
    HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    const WORD* data = loaded ? static_cast<const WORD*>(::LockResource(loaded)) : nullptr;
    DWORD size = resource ? ::SizeofResource(module, resource) : 0;
    // version 1, image width, image height, button count, then the ids
    if (!data || size < 8 || data[0] != 1 || size < DWORD(8 + 2 * data[3]))
        return FALSE;
    std::vector<UINT> ids(data + 4, data + 4 + data[3]);
    SetSizes(CSize(data[1] + 7, data[2] + 7), CSize(data[1], data[2]));
    if (!LoadBitmap(nIDResource))
        return FALSE;
    return SetButtons(ids.data(), int(ids.size()));
}

BOOL CToolBar::LoadBitmap(UINT nIDResource)
{
    LPCTSTR name = MAKEINTRESOURCEW(nIDResource);
    HINSTANCE module = AfxFindResourceHandle(name, RT_BITMAP);
    HBITMAP bitmap = HBITMAP(::LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    if (!bitmap)
        return FALSE;
    BITMAP bm = {};
    ::GetObjectW(bitmap, sizeof bm, &bm);
    TBADDBITMAP add = {nullptr, UINT_PTR(bitmap)};
    int count = m_sizeImage.cx > 0 ? bm.bmWidth / m_sizeImage.cx : 0;
    return SendMessage(TB_ADDBITMAP, WPARAM(count), LPARAM(&add)) != -1;
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage)
{
    m_sizeButton = sizeButton;
    m_sizeImage = sizeImage;
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(sizeImage.cx, sizeImage.cy));
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(sizeButton.cx, sizeButton.cy));
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount)
{
    while (GetCount() > 0)
        SendMessage(TB_DELETEBUTTON, 0);
    std::vector<TBBUTTON> buttons;
    int image = 0;
    for (int i = 0; i < nIDCount; ++i) {
        TBBUTTON b = {};
        b.idCommand = lpIDArray ? int(lpIDArray[i]) : 0;
        if (b.idCommand == ID_SEPARATOR) {
            b.fsStyle = BTNS_SEP;
        } else {
            b.iBitmap = image++;
            b.fsStyle = BTNS_BUTTON;
            b.fsState = TBSTATE_ENABLED;
        }
        b.iString = -1;
        buttons.push_back(b);
    }
    return buttons.empty() || SendMessage(TB_ADDBUTTONSW, WPARAM(buttons.size()), LPARAM(buttons.data()));
}

int CToolBar::CommandToIndex(UINT nIDFind) const { return int(SendMessage(TB_COMMANDTOINDEX, nIDFind)); }

UINT CToolBar::GetItemID(int nIndex) const
{
    TBBUTTON b = {};
    SendMessage(TB_GETBUTTON, WPARAM(nIndex), LPARAM(&b));
    return (b.fsStyle & BTNS_SEP) ? ID_SEPARATOR : UINT(b.idCommand);
}

void CToolBar::GetItemRect(int nIndex, LPRECT lpRect) const
{
    SendMessage(TB_GETITEMRECT, WPARAM(nIndex), LPARAM(lpRect));
}

UINT CToolBar::GetButtonStyle(int nIndex) const
{
    TBBUTTON b = {};
    SendMessage(TB_GETBUTTON, WPARAM(nIndex), LPARAM(&b));
    return UINT(b.fsStyle) | UINT(b.fsState) << 16;
}

void CToolBar::SetButtonStyle(int nIndex, UINT nStyle)
{
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_STYLE;
    info.fsStyle = BYTE(nStyle);
    if (HIWORD(nStyle)) {
        info.dwMask |= TBIF_STATE;
        info.fsState = BYTE(HIWORD(nStyle));
    }
    SendMessage(TB_SETBUTTONINFOW, WPARAM(nIndex), LPARAM(&info));
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const
{
    TBBUTTON b = {};
    SendMessage(TB_GETBUTTON, WPARAM(nIndex), LPARAM(&b));
    nID = UINT(b.idCommand);
    nStyle = UINT(b.fsStyle) | UINT(b.fsState) << 16;
    iImage = b.iBitmap;
}

void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage)
{
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_STYLE | TBIF_IMAGE;
    info.idCommand = int(nID);
    info.fsStyle = BYTE(nStyle);
    info.iImage = iImage;
    SendMessage(TB_SETBUTTONINFOW, WPARAM(nIndex), LPARAM(&info));
}

BOOL CToolBar::SetButtonText(int nIndex, LPCTSTR lpszText)
{
    TBBUTTONINFOW info = {};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
    info.pszText = const_cast<LPWSTR>(lpszText);
    return BOOL(SendMessage(TB_SETBUTTONINFOW, WPARAM(nIndex), LPARAM(&info)));
}

CSize CToolBar::CalcFixedLayout(BOOL, BOOL)
{
    int width = 0;
    int height = m_sizeButton.cy;
    for (int i = 0; i < GetCount(); ++i) {
        CRect r;
        GetItemRect(i, &r);
        width = std::max(width, int(r.right));
        height = std::max(height, r.Height());
    }
    return CSize(width + 4, height + 4);
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler)
{
    CToolCmdUI state;
    state.m_pOther = this;
    state.m_nIndexMax = UINT(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        UINT id = GetItemID(i);
        if (id == ID_SEPARATOR)
            continue;
        state.m_nIndex = UINT(i);
        state.m_nID = id;
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID)
{
    m_dwStyle = dwStyle & (CBRS_ALIGN_ANY | 0x0FFF);
    DWORD style = WS_CHILD | (dwStyle & WS_VISIBLE) | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER | CCS_BOTTOM;
    return CWnd::CreateEx(0, STATUSCLASSNAMEW, nullptr, style, CRect(0, 0, 100, 20), pParentWnd, nID);
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount)
{
    m_panes.clear();
    CClientDC dc(this);
    HGDIOBJ oldFont = ::SelectObject(dc.m_hDC, HGDIOBJ(SendMessage(WM_GETFONT)));
    for (int i = 0; i < nIDCount; ++i) {
        Pane pane = {lpIDArray[i], SBPS_NORMAL, 0, CString()};
        if (pane.id != ID_SEPARATOR) {
            pane.text.LoadString(pane.id);
            pane.width = dc.GetTextExtent(pane.text).cx;
        }
        // an unnamed first pane takes the room the others leave
        if (i == 0 && pane.id == ID_SEPARATOR)
            pane.style = SBPS_STRETCH | SBPS_NOBORDERS;
        m_panes.push_back(pane);
    }
    ::SelectObject(dc.m_hDC, oldFont);
    UpdateParts();
    return TRUE;
}

void CStatusBar::UpdateParts()
{
    if (!m_hWnd || m_panes.empty())
        return;
    CRect client;
    GetClientRect(&client);
    int fixed = 0;
    for (const Pane& p : m_panes)
        if (!(p.style & SBPS_STRETCH))
            fixed += p.width + 8;
    std::vector<int> edges;
    int x = 0;
    for (const Pane& p : m_panes) {
        x += (p.style & SBPS_STRETCH) ? std::max(0, int(client.Width()) - fixed) : p.width + 8;
        edges.push_back(x);
    }
    SendMessage(SB_SETPARTS, WPARAM(edges.size()), LPARAM(edges.data()));
    for (size_t i = 0; i < m_panes.size(); ++i) {
        UINT type = (m_panes[i].style & SBPS_NOBORDERS) ? SBT_NOBORDERS : (m_panes[i].style & SBPS_POPOUT) ? SBT_POPOUT : 0;
        LPCTSTR text = (m_panes[i].style & SBPS_DISABLED) ? L"" : m_panes[i].text.GetString();
        SendMessage(SB_SETTEXTW, WPARAM(i) | type, LPARAM(text));
    }
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL bUpdate)
{
    if (nIndex < 0 || nIndex >= GetCount())
        return FALSE;
    m_panes[size_t(nIndex)].text = lpszNewText;
    if (bUpdate && m_hWnd) {
        const Pane& p = m_panes[size_t(nIndex)];
        UINT type = (p.style & SBPS_NOBORDERS) ? SBT_NOBORDERS : (p.style & SBPS_POPOUT) ? SBT_POPOUT : 0;
        SendMessage(SB_SETTEXTW, WPARAM(nIndex) | type, LPARAM((p.style & SBPS_DISABLED) ? L"" : p.text.GetString()));
    }
    return TRUE;
}

CString CStatusBar::GetPaneText(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetCount() ? m_panes[size_t(nIndex)].text : CString();
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const
{
    const Pane& p = m_panes.at(size_t(nIndex));
    nID = p.id;
    nStyle = p.style;
    cxWidth = p.width;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth)
{
    Pane& p = m_panes.at(size_t(nIndex));
    bool changed = p.id != nID || p.style != nStyle || p.width != cxWidth;
    p.id = nID;
    p.style = nStyle;
    p.width = cxWidth;
    if (changed)
        UpdateParts();
}

UINT CStatusBar::GetItemID(int nIndex) const { return m_panes.at(size_t(nIndex)).id; }

int CStatusBar::CommandToIndex(UINT nIDFind) const
{
    for (size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == nIDFind)
            return int(i);
    return -1;
}

void CStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const { SendMessage(SB_GETRECT, WPARAM(nIndex), LPARAM(lpRect)); }

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL)
{
    CClientDC dc(this);
    HGDIOBJ oldFont = ::SelectObject(dc.m_hDC, HGDIOBJ(SendMessage(WM_GETFONT)));
    TEXTMETRICW tm = {};
    ::GetTextMetricsW(dc.m_hDC, &tm);
    ::SelectObject(dc.m_hDC, oldFont);
    return CSize(32767, tm.tmHeight + 8);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler)
{
    CStatusCmdUI state;
    state.m_pOther = this;
    state.m_nIndexMax = UINT(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        state.m_nID = GetItemID(i);
        if (state.m_nID == ID_SEPARATOR)
            continue;
        state.m_nIndex = UINT(i);
        // a pane without a handler keeps its text
        state.DoUpdate(pTarget, FALSE);
    }
}

void CStatusBar::OnSize(UINT, int, int)
{
    Default();
    UpdateParts();
}
