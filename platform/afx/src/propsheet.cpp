/*
 * Wraps the system's PropertySheetW in a sheet object and page objects. BuildPropPageArray turns
 * the page list into the system's page descriptions, DoModal or Create passes them on, and
 * SheetCallback starts the sheet's own setup once its window exists. A page window finds its
 * object through the lParam of its description; from then on the PSN_ notifications reach
 * CPropertyPage::OnNotify, which translates the answers of the overridable handlers. Without a
 * window, changes of pages, title and start page only touch stored values; with one, they also go
 * to the sheet as messages.
 */
#include "afxwin.h"
#include "handle_map.h"
#include "seams/prompt.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// The style Create was given, for the template of the sheet it is making on this thread.
thread_local DWORD t_createStyle = DWORD(-1);

// A page's answer to a sheet notification goes back as the dialog's message result.
LRESULT Answer(HWND hWnd, LRESULT result, LRESULT* pResult)
{
    ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
    if (pResult)
        *pResult = result;
    return result;
}

} // namespace

// Only WM_INITDIALOG matters here. SubclassWindow puts AfxWndProc in front of the dialog, so later
// messages reach the page object first and get here only through its default handling.
INT_PTR CALLBACK AfxPropPageDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    // For a property page the system passes the page description in lParam; its own lParam is the
    // object that BuildPropPageArray stored.
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    auto* pPage = reinterpret_cast<CPropertyPage*>(psp->lParam);
    if (!pPage)
        return TRUE;
    pPage->SubclassWindow(hWnd);
    return pPage->OnInitDialog();
}

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) { Construct(nIDTemplate, nIDCaption); }

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption)
{
    m_nIDTemplate = m_nIDHelp = nIDTemplate;
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    if (nIDCaption)
        m_strCaption.LoadString(nIDCaption);
}

BOOL CPropertyPage::OnSetActive()
{
    // the first activation follows OnInitDialog, which already filled the controls
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

// Saving the controls doubles as validation: a failed exchange returns FALSE, and OnNotify then
// keeps the user on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL bChanged)
{
    // A page without a window has no parent to tell, so the call then does nothing.
    if (HWND sheet = ::GetParent(m_hWnd))
        ::SendMessageW(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, WPARAM(m_hWnd), 0);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
    switch (header->code) {
    case PSN_SETACTIVE:
        // For PSN_SETACTIVE, 0 accepts the activation and -1 makes the sheet pass on to another
        // page.
        Answer(m_hWnd, OnSetActive() ? 0 : -1, pResult);
        return TRUE;
    case PSN_KILLACTIVE:
        // The sense turns round here: the handler's TRUE means the page may be left, while TRUE to
        // the system means it must stay. A failed UpdateData gives FALSE from OnKillActive and so
        // TRUE to the sheet.
        Answer(m_hWnd, OnKillActive() ? FALSE : TRUE, pResult);
        return TRUE;
    case PSN_APPLY:
        Answer(m_hWnd, OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE, pResult);
        return TRUE;
    case PSN_RESET:
        OnReset();
        Answer(m_hWnd, 0, pResult);
        return TRUE;
    case PSN_QUERYCANCEL:
        Answer(m_hWnd, OnQueryCancel() ? FALSE : TRUE, pResult);
        return TRUE;
    default:
        return CDialog::OnNotify(wParam, lParam, pResult);
    }
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage)
{
    m_strCaption.LoadString(nIDCaption);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_strCaption(pszCaption), m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage)
{
}

CPropertySheet::~CPropertySheet()
{
    // Destroying the window here, and not in ~CWnd, lets PostNcDestroy of this class still run
    // while m_pages exists; ~CWnd unbinds the object first and never gets there.
    if (m_hWnd)
        DestroyWindow();
}

void CPropertySheet::AddPage(CPropertyPage* pPage)
{
    m_pages.Add(pPage);
    if (m_hWnd) {
        // The new page was appended to m_pages, so after the rebuild its description is the last
        // one.
        BuildPropPageArray();
        HPROPSHEETPAGE page = ::CreatePropertySheetPageW(&m_built.back());
        ::SendMessageW(m_hWnd, PSM_ADDPAGE, 0, LPARAM(page));
    }
}

void CPropertySheet::RemovePage(int nPage)
{
    if (nPage < 0 || nPage >= GetPageCount())
        return;
    // The sheet drops the page before the list shrinks, so nPage means the same page to both.
    if (m_hWnd)
        ::SendMessageW(m_hWnd, PSM_REMOVEPAGE, WPARAM(nPage), 0);
    m_pages.RemoveAt(nPage);
}

// An unknown page gives index -1, which the other overload ignores.
void CPropertySheet::RemovePage(CPropertyPage* pPage) { RemovePage(GetPageIndex(pPage)); }

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[i] == pPage)
            return i;
    return -1;
}

int CPropertySheet::GetActiveIndex() const
{
    if (!m_hWnd)
        return int(m_nStartPage);
    if (m_bClosing)
        return -1;
    HWND current = HWND(::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    return int(::SendMessageW(m_hWnd, PSM_HWNDTOINDEX, WPARAM(current), 0));
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    int index = GetActiveIndex();
    return index >= 0 && index < GetPageCount() ? m_pages[index] : nullptr;
}

BOOL CPropertySheet::SetActivePage(int nPage)
{
    if (nPage < 0 || nPage >= GetPageCount())
        return FALSE;
    if (!m_hWnd) {
        m_nStartPage = UINT(nPage);
        return TRUE;
    }
    if (m_bClosing)
        return FALSE;
    return BOOL(::SendMessageW(m_hWnd, PSM_SETCURSEL, WPARAM(nPage), 0));
}

void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle)
{
    m_strCaption = lpszText;
    if (m_hWnd)
        ::SendMessageW(m_hWnd, PSM_SETTITLEW, nStyle, LPARAM(lpszText));
}

void CPropertySheet::EndDialog(int nEndID)
{
    // A modal sheet is ended by pressing its button, so that the pages get their apply or cancel
    // notifications; an ID other than IDOK counts as cancel.
    if (m_bModeless) {
        DestroyWindow();
        return;
    }
    ::SendMessageW(m_hWnd, PSM_PRESSBUTTON, nEndID == IDOK ? PSBTN_OK : PSBTN_CANCEL, 0);
}

void CPropertySheet::BuildPropPageArray()
{
    m_built.clear();
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* page = m_pages[i];
        page->m_pSheet = this;
        // Arms OnSetActive to skip its first refresh, since OnInitDialog fills the new controls.
        page->m_bFirstSetActive = TRUE;
        PROPSHEETPAGEW psp = {};
        psp.dwSize = sizeof psp;
        psp.hInstance = AfxFindResourceHandle(page->m_lpszTemplateName, RT_DIALOG);
        psp.pszTemplate = page->m_lpszTemplateName;
        psp.pfnDlgProc = AfxPropPageDlgProc;
        psp.lParam = LPARAM(page);
        if (!page->m_strCaption.IsEmpty()) {
            psp.dwFlags |= PSP_USETITLE;
            psp.pszTitle = page->m_strCaption;
        }
        page->m_psp = psp;
        m_built.push_back(psp);
    }
    m_psh.dwSize = sizeof m_psh;
    m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    m_psh.hInstance = AfxGetResourceHandle();
    m_psh.pszCaption = m_strCaption;
    m_psh.nPages = UINT(m_built.size());
    // A start page past the end falls back to the first: with 3 pages, 2 stays 2 and 5 becomes 0.
    m_psh.nStartPage = m_nStartPage < m_psh.nPages ? m_nStartPage : 0;
    // Taken after the last push_back, because growth of m_built would move the array. The array
    // and the strings it points to must stay in place while the system reads them.
    m_psh.ppsp = m_built.data();
    m_psh.pfnCallback = &CPropertySheet::SheetCallback;
}

int CALLBACK CPropertySheet::SheetCallback(HWND hWnd, UINT message, LPARAM lParam)
{
    if (message == PSCB_PRECREATE && lParam && t_createStyle != DWORD(-1) && !(t_createStyle & WS_VISIBLE)) {
        // a sheet asked for without WS_VISIBLE is never shown, not even for a moment; the
        // extended template (version 1, signature 0xFFFF) has its style 12 bytes in
        auto* words = reinterpret_cast<WORD*>(lParam);
        auto* style = words[1] == 0xFFFF ? reinterpret_cast<DWORD*>(words + 6) : reinterpret_cast<DWORD*>(words);
        *style &= ~DWORD(WS_VISIBLE);
    }
    // The creation hook has bound the window by now, so the permanent map already knows the sheet.
    if (message == PSCB_INITIALIZED) {
        if (auto* sheet = DYNAMIC_DOWNCAST(CPropertySheet, CWnd::FromHandlePermanent(hWnd))) {
            sheet->m_bClosing = FALSE;
            sheet->OnInitDialog();
        }
    }
    return 0;
}

void CPropertySheet::OnDestroy()
{
    // Notifications of the children's teardown (a tree's deleted items) still come after this,
    // and a query of the active page then faults inside the system's sheet.
    m_bClosing = TRUE;
    CWnd::OnDestroy();
}

INT_PTR CPropertySheet::DoModal()
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::Dialog;
    request.caption = m_strCaption.GetString();
    seams::PromptAnswer answer;
    // A scripted answer ends the call before pages are built or a window is made.
    if (seams::ScriptedPrompt(request, answer))
        return answer.result;

    m_bModeless = FALSE;
    m_psh.dwFlags &= ~PSH_MODELESS;
    BuildPropPageArray();
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    m_psh.hwndParent = parent ? parent->m_hWnd : nullptr;
    INT_PTR result = -1;
    const seams::ModalScope open;
    // PropertySheetW makes the window itself, so the object is bound through the creation hook.
    // Only a positive result becomes IDOK; 0 and -1 both become IDCANCEL.
    afx::BindNextWindow(this, [&] { result = ::PropertySheetW(&m_psh); });
    if (m_hWnd)
        DestroyWindow();
    return result > 0 ? IDOK : IDCANCEL;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle)
{
    m_bModeless = TRUE;
    m_psh.dwFlags |= PSH_MODELESS;
    BuildPropPageArray();
    m_pParentWnd = pParentWnd;
    m_psh.hwndParent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    t_createStyle = dwStyle;
    afx::BindNextWindow(this, [&] { ::PropertySheetW(&m_psh); });
    // Reset at once, or the next sheet made on this thread would take over this style.
    t_createStyle = DWORD(-1);
    if (!m_hWnd)
        return FALSE;
    // Removing every bit outside dwStyle and adding dwStyle leaves exactly the requested style;
    // DWORD(-1) keeps the system's own.
    if (dwStyle != DWORD(-1))
        ModifyStyle(DWORD(-1) & ~dwStyle, dwStyle);
    if (dwExStyle)
        ModifyStyleEx(0, dwExStyle);
    return TRUE;
}

BOOL CPropertySheet::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    CPropertyPage* page = m_hWnd ? GetActivePage() : nullptr;
    return page && page->m_hWnd && page->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CPropertySheet::PostNcDestroy()
{
    // The page objects can outlive the window, so their back pointers are cleared;
    // BuildPropPageArray sets them again.
    for (int i = 0; i < GetPageCount(); ++i)
        m_pages[i]->m_pSheet = nullptr;
}
