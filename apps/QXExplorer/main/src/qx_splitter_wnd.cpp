#include "qx_splitter_wnd.h"

IMPLEMENT_DYNAMIC(CQXSplitterWnd, CSplitterWnd)

void CQXSplitterWnd::HideRow(int rowHide)
{
    if (m_nRows < 2 || m_nHiddenRow >= 0 || rowHide < 0 || rowHide >= m_nRows)
        return;
    m_nHiddenRow = rowHide;
    int activeRow = -1, activeCol = -1;
    if (GetActivePane(&activeRow, &activeCol) && activeRow == rowHide)
        SetActivePane(m_nRows > rowHide + 1 ? rowHide + 1 : 0, activeCol);
    for (int col = 0; col < m_nCols; ++col) {
        // the hidden pane leaves the numbering of the panes shown
        if (CWnd* pane = GetPane(rowHide, col)) {
            pane->ShowWindow(SW_HIDE);
            pane->SetDlgCtrlID(IdFromRowCol(m_nRows, col));
        }
        for (int row = rowHide + 1; row < m_nRows; ++row)
            if (CWnd* pane = GetPane(row, col))
                pane->SetDlgCtrlID(IdFromRowCol(row - 1, col));
    }
    --m_nRows;
    m_pRowInfo[m_nRows - 1].nIdealSize = m_pRowInfo[rowHide].nIdealSize;
    RecalcLayout();
}

void CQXSplitterWnd::ShowRow()
{
    if (m_nRows >= m_nMaxRows || m_nHiddenRow < 0)
        return;
    const int rowShow = m_nHiddenRow;
    m_nHiddenRow = -1;
    ++m_nRows;
    for (int col = 0; col < m_nCols; ++col) {
        CWnd* hidden = GetPane(m_nRows, col);
        for (int row = m_nRows - 1; row > rowShow; --row)
            if (CWnd* pane = GetPane(row - 1, col))
                pane->SetDlgCtrlID(IdFromRowCol(row, col));
        if (hidden) {
            hidden->SetDlgCtrlID(IdFromRowCol(rowShow, col));
            hidden->ShowWindow(SW_SHOWNA);
        }
    }
    const int half = m_pRowInfo[0].nCurSize / 2;
    for (int row = 0; row < m_nRows; ++row)
        m_pRowInfo[row].nIdealSize = half;
    RecalcLayout();
}
