/*
 * Switches a list control between its views, marks the matching command, and handles empty lists
 * and narrow columns. ListStyleOfCommand maps commands to style bits both for setting a view and
 * for marking it, so the two agree. No view is stored here: the window's own style bits are read
 * on each call.
 */
#include "view_styles.h"

#include "qx_resource_ids.h"

DWORD ListStyleOfCommand(UINT id)
{
    switch (id) {
    case ID_VIEW_SMALLICON: return LVS_SMALLICON;
    case ID_VIEW_LARGEICON:
    case ID_VIEW_ARRANGE: return LVS_ICON;
    case ID_VIEW_LIST: return LVS_LIST;
    default: return LVS_REPORT;
    }
}

void ApplyListStyle(CListCtrl& list, UINT id)
{
    // The old type bits must be cleared first: List (3) OR Details (1) would stay 3.
    const DWORD style = DWORD(::GetWindowLongW(list.m_hWnd, GWL_STYLE));
    ::SetWindowLongW(list.m_hWnd, GWL_STYLE, LONG((style & ~DWORD(LVS_TYPEMASK)) | ListStyleOfCommand(id)));
    if (id == ID_VIEW_ARRANGE)
        list.SendMessage(LVM_ARRANGE, LVA_SNAPTOGRID);
    list.Invalidate();
}

void UpdateListStyle(CListCtrl& list, CCmdUI* pCmdUI)
{
    const DWORD style = DWORD(::GetWindowLongW(list.m_hWnd, GWL_STYLE)) & LVS_TYPEMASK;
    // Handled apart because it maps to LVS_ICON too and would otherwise share the radio mark with
    // Large Icons.
    if (pCmdUI->m_nID == ID_VIEW_ARRANGE) {
        pCmdUI->Enable(style == LVS_ICON || style == LVS_SMALLICON);
        return;
    }
    pCmdUI->Enable(TRUE);
    pCmdUI->SetRadio(style == ListStyleOfCommand(pCmdUI->m_nID));
}

bool DrawEmptyList(CListCtrl& list, CDC* pDC, UINT hintText)
{
    if (list.GetItemCount() > 0)
        return false;
    CRect area;
    list.GetClientRect(&area);
    HWND header = HWND(list.SendMessage(LVM_GETHEADER));
    if (header && ::IsWindowVisible(header)) {
        RECT headerRect = {};
        ::GetWindowRect(header, &headerRect);
        // Only the height is used, so the screen coordinates need no conversion.
        area.top += headerRect.bottom - headerRect.top;
    }
    HDC dc = pDC->GetSafeHdc();
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_WINDOW));
    CString first, second;
    first.LoadString(IDS_NO_ITEMS);
    second.LoadString(hintText);
    const CString text = first + L"\n" + second;
    // Puts the caller's font, colours and background mode back after drawing.
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    RECT textRect = area;
    textRect.top += 12;
    ::DrawTextW(dc, text.GetString(), text.GetLength(), &textRect, DT_CENTER | DT_WORDBREAK);
    ::RestoreDC(dc, saved);
    return true;
}

void WidenColumnForText(CListCtrl& list, int column, const CString& text)
{
    const DWORD style = list.GetStyle() & LVS_TYPEMASK;
    if (style != LVS_LIST && style != LVS_REPORT)
        return;
    // Multiplies before the integer division: a width of 101 gives 303 / 2 = 151.
    const int wanted = int(list.SendMessage(LVM_GETSTRINGWIDTHW, 0, LPARAM(text.GetString()))) * 3 / 2;
    // Only ever grows the column, so a shorter text later keeps the width.
    if (list.GetColumnWidth(column) < wanted)
        list.SetColumnWidth(column, wanted);
}
