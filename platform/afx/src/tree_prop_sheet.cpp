/*
 * Replaces the tabs of a property sheet with a tree at its left. OnInitDialog hides the tab
 * control but keeps it as the source of labels and measurements, then builds one root node per
 * page, whose item data is the page index. Selection runs both ways: a tree click asks the sheet
 * to change page, and SelectTreeItemOfActivePage sets the tree and caption to whatever page is
 * really active.
 */
#include "afxkit/tree_prop_sheet.h"

namespace TreePropSheet {

const UINT WMU_TPS_ENABLEPAGE = ::RegisterWindowMessageW(L"WMU_TPS_ENABLEPAGE");
const UINT WMU_TPS_ENABLETREEITEM = ::RegisterWindowMessageW(L"WMU_TPS_ENABLETREEITEM");

IMPLEMENT_DYNAMIC(CTreePropSheet, CPropertySheet)

namespace {
constexpr UINT kTreeId = 0x7EEE;
constexpr UINT kCaptionId = 0x7EEF;
constexpr int kGap = 6;
} // namespace

CTreePropSheet::CTreePropSheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(nIDCaption, pParentWnd, iSelectPage)
{
}

CTreePropSheet::CTreePropSheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage)
{
}

void CTreePropSheet::SetTreeViewMode(BOOL bTreeViewMode, BOOL bPageCaption, BOOL bTreeImages)
{
    // OnInitDialog reads the mode, so it must be set before the sheet's window is made.
    m_bTreeViewMode = bTreeViewMode;
    m_bPageCaption = bPageCaption;
    m_bTreeImages = bTreeImages;
}

BOOL CTreePropSheet::OnInitDialog()
{
    CPropertySheet::OnInitDialog();
    if (!m_bTreeViewMode)
        return TRUE;
    CWnd* tab = GetTabControl();
    if (!tab)
        return TRUE;
    // Taken before the children are moved: the tree goes where the tabs stood.
    CRect tabRect;
    tab->GetWindowRect(&tabRect);
    ScreenToClient(&tabRect);
    tab->ShowWindow(SW_HIDE);

    // everything moves right to make room for the tree; the sheet grows by as much
    int shift = m_nTreeWidth + kGap;
    // The tree does not exist yet, so it is not shifted. With a tree width of 150 the others move
    // by 156, the gap included.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CRect r;
        ::GetWindowRect(child, &r);
        ScreenToClient(&r);
        ::SetWindowPos(child, nullptr, r.left + shift, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width() + shift, window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_HASLINES | TVS_LINESATROOT;
    m_tree.CreateEx(WS_EX_CLIENTEDGE, WC_TREEVIEWW, nullptr, style,
                    CRect(tabRect.left, tabRect.top, tabRect.left + m_nTreeWidth, tabRect.bottom), this, kTreeId);
    m_tree.SetFont(GetFont());
    for (int i = 0; i < GetPageCount(); ++i) {
        wchar_t text[256] = {};
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        // One less than the zeroed buffer, so a long label is cut but still ends in a null.
        item.cchTextMax = 255;
        tab->SendMessage(TCM_GETITEMW, WPARAM(i), LPARAM(&item));
        HTREEITEM node = m_tree.InsertItem(text);
        m_tree.SetItemData(node, DWORD_PTR(i));
    }
    if (m_bPageCaption) {
        // the caption takes the row the tabs had
        CRect display = tabRect;
        // Turns the tab control's rectangle into its page area, whose top marks the lower end of
        // the tab row.
        tab->SendMessage(TCM_ADJUSTRECT, FALSE, LPARAM(&display));
        CRect caption(tabRect.left + shift, tabRect.top, tabRect.right + shift, display.top - 2);
        m_caption.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_CENTERIMAGE, caption, this, kCaptionId);
        m_caption.SetFont(GetFont());
    }
    SelectTreeItemOfActivePage();
    return TRUE;
}

void CTreePropSheet::UpdateCaption()
{
    if (!m_caption.m_hWnd)
        return;
    CPropertyPage* page = GetActivePage();
    CString text;
    // The page's window text comes first, then its stored caption; the empty-page text is used
    // only without an active page.
    if (page)
        page->GetWindowText(text);
    if (text.IsEmpty() && page)
        text = page->m_strCaption;
    m_caption.SetWindowText(page ? text.GetString() : m_strEmptyPageText.GetString());
}

void CTreePropSheet::SelectTreeItemOfActivePage()
{
    if (!m_tree.m_hWnd)
        return;
    int active = GetActiveIndex();
    // SelectItem sends TVN_SELCHANGED before it returns; the flag keeps OnNotify from taking that
    // for a user's click.
    m_bSyncingTree = TRUE;
    for (HTREEITEM item = m_tree.GetRootItem(); item; item = m_tree.GetNextSiblingItem(item)) {
        if (int(m_tree.GetItemData(item)) == active) {
            m_tree.SelectItem(item);
            break;
        }
    }
    m_bSyncingTree = FALSE;
    UpdateCaption();
}

BOOL CTreePropSheet::SetActivePage(int nPage)
{
    BOOL changed = CPropertySheet::SetActivePage(nPage);
    SelectTreeItemOfActivePage();
    return changed;
}

BOOL CTreePropSheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
    if (m_tree.m_hWnd && header->hwndFrom == m_tree.m_hWnd && header->code == TVN_SELCHANGEDW) {
        if (!m_bSyncingTree) {
            auto* change = reinterpret_cast<NMTREEVIEWW*>(lParam);
            // a page that refuses to be left keeps the tree on it
            CPropertySheet::SetActivePage(int(change->itemNew.lParam));
            // After a refusal the active index is still the old one, and this moves the selection
            // back.
            SelectTreeItemOfActivePage();
        }
        *pResult = 0;
        return TRUE;
    }
    return CPropertySheet::OnNotify(wParam, lParam, pResult);
}

} // namespace TreePropSheet
