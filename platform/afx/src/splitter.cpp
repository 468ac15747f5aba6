/*
 * Divides a window into a fixed grid of panes with draggable bars between them. Row and column
 * records hold an ideal, a minimum and a current size; RecalcLayout derives the current sizes from
 * the ideal ones and moves the panes. Dragging a bar changes only an ideal size and lays out
 * again, so one path sets every pane's place. Commands and notifications that the splitter does
 * not handle go on to the parent frame.
 */
#include "afxwin.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CSplitterWnd::~CSplitterWnd()
{
    delete[] m_pRowInfo;
    delete[] m_pColInfo;
}

BOOL CSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID)
{
    // A pane's control ID packs row and column in base 16, as IsChildPane unpacks it, so neither
    // count may pass 16.
    if (nRows < 1 || nCols < 1 || nRows > 16 || nCols > 16)
        return FALSE;
    m_nMaxRows = m_nRows = nRows;
    m_nMaxCols = m_nCols = nCols;
    delete[] m_pRowInfo;
    delete[] m_pColInfo;
    // The trailing () zeroes the records, so all sizes start at 0.
    m_pRowInfo = new CRowColInfo[size_t(nRows)]();
    m_pColInfo = new CRowColInfo[size_t(nCols)]();
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), HBRUSH(COLOR_BTNFACE + 1));
    return CreateEx(0, cls, nullptr, dwStyle | WS_CHILD | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), pParentWnd, nID);
}

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext)
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols)
        return FALSE;
    auto* view = DYNAMIC_DOWNCAST(CWnd, pViewClass->CreateObject());
    if (!view)
        return FALSE;
    // The sizes belong to the whole row and column, so the view created last in a row sets its
    // height.
    m_pRowInfo[row].nIdealSize = sizeInit.cy;
    m_pColInfo[col].nIdealSize = sizeInit.cx;
    return view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this,
                        UINT(IdFromRowCol(row, col)), pContext);
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    return CWnd::FromHandle(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

BOOL CSplitterWnd::IsChildPane(CWnd* pWnd, int* pRow, int* pCol)
{
    // Only direct children count; a control nested inside a pane is not a pane itself.
    if (!pWnd || ::GetParent(pWnd->m_hWnd) != m_hWnd)
        return FALSE;
    int id = pWnd->GetDlgCtrlID() - int(AFX_IDW_PANE_FIRST);
    // An ID 18 above the first pane ID is row 1, column 2. The outputs are written only on
    // success.
    int row = id / 16, col = id % 16;
    if (id < 0 || row >= m_nRows || col >= m_nCols)
        return FALSE;
    if (pRow)
        *pRow = row;
    if (pCol)
        *pCol = col;
    return TRUE;
}

void CSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const
{
    cyCur = m_pRowInfo[row].nCurSize;
    cyMin = m_pRowInfo[row].nMinSize;
}

void CSplitterWnd::SetRowInfo(int row, int cyIdeal, int cyMin)
{
    // Only stored here; the pane moves at the next RecalcLayout. The row must lie inside the grid,
    // as there is no range check.
    m_pRowInfo[row].nIdealSize = cyIdeal;
    m_pRowInfo[row].nMinSize = cyMin;
}

void CSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const
{
    cxCur = m_pColInfo[col].nCurSize;
    cxMin = m_pColInfo[col].nMinSize;
}

void CSplitterWnd::SetColumnInfo(int col, int cxIdeal, int cxMin)
{
    m_pColInfo[col].nIdealSize = cxIdeal;
    m_pColInfo[col].nMinSize = cxMin;
}

namespace {

// Gives each slot its ideal size in order; the last takes what remains.
void Distribute(CSplitterWnd::CRowColInfo* info, int count, int total, int bar)
{
    int left = total;
    for (int i = 0; i < count; ++i) {
        int size;
        if (i == count - 1) {
            size = left;
        } else {
            // With a total of 300 and a bar of 5, an ideal size of 100 leaves 195 for the last of
            // two slots. An ideal of 400 is cut to 295, which leaves 0.
            size = std::min(std::max(info[i].nIdealSize, info[i].nMinSize), std::max(0, left - bar));
            left -= size + bar;
        }
        // The remainder can fall below 0 when the bars alone no longer fit, so it is clamped.
        info[i].nCurSize = std::max(0, size);
    }
}

} // namespace

void CSplitterWnd::RecalcLayout()
{
    if (!m_hWnd || !m_pRowInfo)
        return;
    CRect client;
    GetClientRect(&client);
    Distribute(m_pRowInfo, m_nRows, client.Height(), m_cySplitter);
    Distribute(m_pColInfo, m_nCols, client.Width(), m_cxSplitter);
    int y = 0;
    for (int r = 0; r < m_nRows; ++r) {
        int x = 0;
        for (int c = 0; c < m_nCols; ++c) {
            if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c)))
                ::MoveWindow(pane, x, y, m_pColInfo[c].nCurSize, m_pRowInfo[r].nCurSize, TRUE);
            x += m_pColInfo[c].nCurSize + m_cxSplitter;
        }
        y += m_pRowInfo[r].nCurSize + m_cySplitter;
    }
}

CWnd* CSplitterWnd::GetActivePane(int* pRow, int* pCol)
{
    CWnd* pane = nullptr;
    // The frame's active view is preferred; the focus window serves when there is none.
    if (CFrameWnd* frame = GetParentFrame())
        pane = frame->GetActiveView();
    if (!pane)
        pane = CWnd::GetFocus();
    if (!IsChildPane(pane, pRow, pCol))
        return nullptr;
    return pane;
}

void CSplitterWnd::SetActivePane(int row, int col, CWnd* pWnd)
{
    CWnd* pane = pWnd ? pWnd : GetPane(row, col);
    if (!pane)
        return;
    // A view is also made the frame's active view, which is what GetActivePane asks for first.
    if (auto* view = DYNAMIC_DOWNCAST(CView, pane))
        if (CFrameWnd* frame = GetParentFrame())
            frame->SetActiveView(view);
    pane->SetFocus();
}

// Returns r for the bar below row r, -2 - c for the bar right of column c, and -1 for no bar.
// Column bar 1 is thus -3, and -2 - (-3) gives 1 back. Where bars cross, the row bar wins.
int CSplitterWnd::HitBar(CPoint point) const
{
    int y = 0;
    for (int r = 0; r + 1 < m_nRows; ++r) {
        y += m_pRowInfo[r].nCurSize;
        if (point.y >= y && point.y < y + m_cySplitter)
            return r;
        y += m_cySplitter;
    }
    int x = 0;
    for (int c = 0; c + 1 < m_nCols; ++c) {
        x += m_pColInfo[c].nCurSize;
        if (point.x >= x && point.x < x + m_cxSplitter)
            return -2 - c;
        x += m_cxSplitter;
    }
    return -1;
}

void CSplitterWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CSplitterWnd::OnLButtonDown(UINT, CPoint point)
{
    m_tracking = HitBar(point);
    if (m_tracking == -1)
        return;
    m_trackStart = point;
    m_trackSize = m_tracking >= 0 ? m_pRowInfo[m_tracking].nCurSize : m_pColInfo[-2 - m_tracking].nCurSize;
    ::SetCapture(m_hWnd);
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point)
{
    if (m_tracking == -1 || ::GetCapture() != m_hWnd)
        return;
    // The size is reckoned from the start of the drag, not from the last move: a row of 100
    // grabbed at y 102 and dragged to 130 becomes 128. Distribute applies the minimum.
    if (m_tracking >= 0)
        m_pRowInfo[m_tracking].nIdealSize = std::max(0, m_trackSize + int(point.y - m_trackStart.y));
    else
        m_pColInfo[-2 - m_tracking].nIdealSize = std::max(0, m_trackSize + int(point.x - m_trackStart.x));
    RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint)
{
    if (m_tracking != -1)
        ::ReleaseCapture();
    m_tracking = -1;
}

BOOL CSplitterWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    // WM_SETCURSOR also arrives for child windows, so the bar cursors are limited to the
    // splitter's own client area.
    if (nHitTest == HTCLIENT && pWnd == this) {
        POINT p;
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        int bar = HitBar(p);
        if (bar != -1) {
            ::SetCursor(::LoadCursorW(nullptr, bar >= 0 ? IDC_SIZENS : IDC_SIZEWE));
            return TRUE;
        }
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

BOOL CSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    // what the panes send goes on to the frame
    CFrameWnd* frame = GetParentFrame();
    return frame && frame->SendMessage(WM_COMMAND, wParam, lParam) == 0 ? TRUE : FALSE;
}

BOOL CSplitterWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (CWnd::OnNotify(wParam, lParam, pResult))
        return TRUE;
    CFrameWnd* frame = GetParentFrame();
    if (!frame)
        return FALSE;
    *pResult = frame->SendMessage(WM_NOTIFY, wParam, lParam);
    return TRUE;
}
