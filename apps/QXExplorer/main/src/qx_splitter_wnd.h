#pragma once
// The splitter of the right-hand side: a row (the remote folder's) can be hidden while no
// file-transfer connection exists and shown again when one starts.

#include <afxwin.h>

class CQXSplitterWnd : public CSplitterWnd {
    DECLARE_DYNAMIC(CQXSplitterWnd)
public:
    // Takes the row out of the layout; nothing with fewer than two rows or while a row is
    // already hidden.
    void HideRow(int rowHide = 1);
    // Puts the hidden row back; nothing when none is hidden.
    void ShowRow();
    bool IsRowHidden() const { return m_nHiddenRow >= 0; }

    int m_nHiddenRow = -1;
};
