#pragma once
// The view-style commands (59408 Small Icons, 59409 Large Icons, 59410 List, 59411 Details)
// that the device and service lists answer for themselves while active, and the frame for the
// list in the first row.

#include <afxwin.h>

// The list style of a view-style command.
DWORD ListStyleOfCommand(UINT id);
// Sets the list's style from the command.
void ApplyListStyle(CListCtrl& list, UINT id);
// The radio mark of the current style's command; "Arrange Icons" (59412) enabled in the two
// icon styles.
void UpdateListStyle(CListCtrl& list, CCmdUI* pCmdUI);
// In the list and details styles, widens the column to 3/2 of the text's width when it is
// narrower; the icon styles are left alone.
void WidenColumnForText(CListCtrl& list, int column, const CString& text);
// Draws "There are no items to display." and the line of `hintText` on an empty list (below
// its header when that shows); false when the list has items.
bool DrawEmptyList(CListCtrl& list, CDC* pDC, UINT hintText);
