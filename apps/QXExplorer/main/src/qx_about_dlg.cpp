#include "qx_about_dlg.h"

#include "btcoreapi/app_debug.h"
#include "qx_resource_ids.h"

CQXAboutDlg::CQXAboutDlg() : CDialog(IDD_ABOUTBOX)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        metrics.lfMenuFont.lfWeight = FW_BOLD;
        m_boldFont.CreateFontIndirect(&metrics.lfMenuFont);
    }
}

BOOL CQXAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    wchar_t path[MAX_PATH + 1] = {};
    if (!::GetModuleFileNameW(nullptr, path, MAX_PATH)) {
        AppDebugTrace(L"%ls FAILED TO GET MODULE FILENAME \n", L"CQXAboutDlg::OnInitDialog");
        return FALSE;
    }
    if (!m_versionInfo.ReadInfo(path)) {
        AppDebugTrace(L"%ls MODULE CONTAINS NO VALID VERSION INFO \n", L"CQXAboutDlg::OnInitDialog");
        return FALSE;
    }
    CString text;
    text.Format(L"About %ls", m_versionInfo.m_strProductName.GetString());
    SetWindowText(text);
    text.Format(L"%ls Application", m_versionInfo.m_strProductName.GetString());
    SetDlgItemText(IDC_ABOUT_APPLICATION, text);
    text.Format(L"%ls - %ls", m_versionInfo.m_strProductVersion.GetString(), m_versionInfo.m_strSpecialBuild.GetString());
    SetDlgItemText(IDC_ABOUT_VERSION, text);
    if (CWnd* version = GetDlgItem(IDC_ABOUT_VERSION); version && m_boldFont.m_hObject)
        version->SetFont(&m_boldFont);
    text.Format(L"%ls", m_versionInfo.m_strLegalCopyright.GetString());
    SetDlgItemText(IDC_ABOUT_COPYRIGHT, text);
    return TRUE;
}
