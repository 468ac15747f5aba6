#include "afxwin.h"
#include "handle_map.h"
#include "seams/prompt.h"

#include <commdlg.h>
#include <cerrno>
#include <cwchar>
#include <limits>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnIdOk)
    ON_COMMAND(IDCANCEL, &CDialog::OnIdCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    CDialog* pDlg = DYNAMIC_DOWNCAST(CDialog, CWnd::FromHandlePermanent(hWnd));
    return pDlg ? pDlg->OnInitDialog() : TRUE;
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDTemplate(nIDTemplate),
      m_pParentWnd(pParentWnd)
{
}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
    if (IS_INTRESOURCE(lpszTemplateName))
        m_nIDHelp = m_nIDTemplate = UINT(UINT_PTR(lpszTemplateName));
}

BOOL CDialog::LoadTemplate(LPCTSTR name, HINSTANCE& module, LPCDLGTEMPLATE& dialogTemplate) const
{
    module = AfxFindResourceHandle(name, RT_DIALOG);
    HRSRC resource = ::FindResourceW(module, name, RT_DIALOG);
    HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    dialogTemplate = loaded ? static_cast<LPCDLGTEMPLATE>(::LockResource(loaded)) : nullptr;
    return dialogTemplate != nullptr;
}

HWND CDialog::ParentForDialog(CWnd* pParentWnd) const
{
    HWND parent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    if (!pParentWnd) {
        CWnd* main = AfxGetMainWnd();
        parent = main && main != this ? main->m_hWnd : nullptr;
    }
    // with no owner the end of the open prompts could not find it
    return static_cast<HWND>(seams::PromptOwner(parent));
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDTemplate = nIDTemplate;
    if (!m_nIDHelp)
        m_nIDHelp = nIDTemplate;
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
{
    HINSTANCE module;
    LPCDLGTEMPLATE dialogTemplate;
    if (!LoadTemplate(lpszTemplateName, module, dialogTemplate))
        return FALSE;
    m_pParentWnd = pParentWnd;
    HWND parent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    afx::BindNextWindow(this, [&] { ::CreateDialogIndirectParamW(module, dialogTemplate, parent, AfxDlgProc, 0); });
    return m_hWnd != nullptr;
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd)
{
    m_pParentWnd = pParentWnd;
    HWND parent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    afx::BindNextWindow(this, [&] {
        ::CreateDialogIndirectParamW(AfxGetInstanceHandle(), lpDialogTemplate, parent, AfxDlgProc, 0);
    });
    return m_hWnd != nullptr;
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd)
{
    m_lpDialogTemplate = lpDialogTemplate;
    m_pParentWnd = pParentWnd;
    return TRUE;
}

INT_PTR CDialog::DoModal()
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::Dialog;
    request.templateId = m_nIDTemplate;
    DescribePrompt(request);
    seams::PromptAnswer answer;
    if (seams::ScriptedPrompt(request, answer)) {
        OnScriptedEnd(answer);
        return answer.result;
    }
    OnShowModal(answer);
    const seams::ModalScope open;
    return ShowModal();
}

INT_PTR CDialog::ShowModal()
{
    HINSTANCE module = AfxGetInstanceHandle();
    LPCDLGTEMPLATE dialogTemplate = m_lpDialogTemplate;
    if (!dialogTemplate && !LoadTemplate(m_lpszTemplateName, module, dialogTemplate))
        return -1;
    HWND parent = ParentForDialog(m_pParentWnd);
    INT_PTR result = -1;
    afx::BindNextWindow(this, [&] {
        result = ::DialogBoxIndirectParamW(module, dialogTemplate, parent, AfxDlgProc, 0);
    });
    return result;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl)
{
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, WPARAM(pWndCtrl->m_hWnd), 1);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if ((nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) || nID >= 0xF000)
        return FALSE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    // a modeless dialog's keyboard interface (tab, enter, escape)
    return pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && ::IsDialogMessageW(m_hWnd, pMsg);
}

// ---- data exchange

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    m_hWndLastControl = control;
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND control = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return control;
}

void CDataExchange::Fail()
{
    if (m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl)
            ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (!rControl.m_hWnd) {
        HWND control = pDX->PrepareCtrl(nIDC);
        if (!control || !rControl.SubclassWindow(control))
            AfxThrowNotSupportedException();
    }
}

namespace {

CString ControlText(HWND control)
{
    CString text;
    int n = ::GetWindowTextLengthW(control);
    ::GetWindowTextW(control, text.GetBufferSetLength(n + 1), n + 1);
    text.ReleaseBuffer();
    return text;
}

// Reads a whole number from the control; a bad one tells the user and fails the exchange.
long long ReadNumber(CDataExchange* pDX, HWND control, bool isSigned)
{
    CString text = ControlText(control);
    text.Trim();
    wchar_t* end = nullptr;
    errno = 0;
    long long value = isSigned ? std::wcstoll(text, &end, 10) : (long long)std::wcstoull(text, &end, 10);
    if (text.IsEmpty() || *end != 0 || errno != 0 || (!isSigned && text[0] == L'-')) {
        AfxMessageBox(isSigned ? L"Please enter a whole number." : L"Please enter a positive whole number.",
                      MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    return value;
}

template <class T>
void ExchangeNumber(CDataExchange* pDX, int nIDC, T& value, bool isSigned)
{
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        long long v = ReadNumber(pDX, control, isSigned);
        if (v < (long long)std::numeric_limits<T>::min() || v > (long long)std::numeric_limits<T>::max()) {
            AfxMessageBox(L"The number is out of range.", MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        value = T(v);
    } else {
        CString text;
        if (isSigned)
            text.Format(L"%lld", (long long)value);
        else
            text.Format(L"%llu", (unsigned long long)value);
        ::SetWindowTextW(control, text);
    }
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND control = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = ControlText(control);
    else
        ::SetWindowTextW(control, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { ExchangeNumber(pDX, nIDC, value, true); }
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { ExchangeNumber(pDX, nIDC, value, false); }
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) { ExchangeNumber(pDX, nIDC, value, true); }
void DDX_Text(CDataExchange* pDX, int nIDC, DWORD& value) { ExchangeNumber(pDX, nIDC, value, false); }

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = int(::SendMessageW(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(control, BM_SETCHECK, WPARAM(value), 0);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    // the group runs from nIDC to the next control with WS_GROUP
    for (HWND h = control; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (h != control && (::GetWindowLongPtrW(h, GWL_STYLE) & WS_GROUP))
            break;
        if (::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (pDX->m_bSaveAndValidate) {
                if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED)
                    value = index;
            } else {
                ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++index;
        }
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = int(::SendMessageW(control, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(control, CB_SETCURSEL, WPARAM(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = ControlText(control);
    } else if (::SendMessageW(control, CB_SELECTSTRING, WPARAM(-1), LPARAM(value.GetString())) == CB_ERR) {
        ::SetWindowTextW(control, value);
    }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND control = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = int(::SendMessageW(control, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(control, LB_SETCURSEL, WPARAM(index), 0);
}

namespace {

template <class T>
void CheckRange(CDataExchange* pDX, T value, T minVal, T maxVal, const wchar_t* format)
{
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    CString text;
    text.Format(format, minVal, maxVal);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}

} // namespace

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    CheckRange(pDX, value, minVal, maxVal, L"Please enter a number from %d to %d.");
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal)
{
    CheckRange(pDX, value, minVal, maxVal, L"Please enter a number from %u to %u.");
}

void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal)
{
    CheckRange(pDX, value, minVal, maxVal, L"Please enter a number from %lu to %lu.");
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (!pDX->m_bSaveAndValidate) {
        if (pDX->m_hWndLastControl)
            ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, WPARAM(nChars), 0);
        return;
    }
    if (pDX->m_bSaveAndValidate && value.GetLength() > nChars) {
        CString text;
        text.Format(L"Please enter no more than %d characters.", nChars);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}

// ---- file dialogs

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(UINT(0), pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_path(lpszFileName), m_filter(lpszFilter),
      m_defExt(lpszDefExt), m_buffer(4096, L'\0')
{
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = dwFlags | OFN_EXPLORER;
}

INT_PTR CFileDialog::DoModal()
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::FileDialog;
    request.text = m_path.GetString();
    seams::PromptAnswer answer;
    if (seams::ScriptedPrompt(request, answer)) {
        if (answer.result == IDOK)
            m_path = answer.path.c_str();
        return answer.result;
    }
    // the filter's '|' separators become the zeros the dialog wants
    std::wstring filter = m_filter.GetString();
    for (auto& c : filter)
        if (c == L'|')
            c = L'\0';
    filter.push_back(L'\0');
    std::wcsncpy(m_buffer.data(), m_path, m_buffer.size() - 1);
    m_ofn.hwndOwner = ParentForDialog(m_pParentWnd);
    m_ofn.lpstrFile = m_buffer.data();
    m_ofn.nMaxFile = DWORD(m_buffer.size());
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : filter.c_str();
    m_ofn.lpstrDefExt = m_defExt.IsEmpty() ? nullptr : m_defExt.GetString();
    const seams::ModalScope open;
    BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    if (!ok || open.Ended())
        return IDCANCEL;
    m_path = m_buffer.data();
    return IDOK;
}

CString CFileDialog::GetFileName() const
{
    int slash = m_path.ReverseFind(L'\\');
    return m_path.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}
