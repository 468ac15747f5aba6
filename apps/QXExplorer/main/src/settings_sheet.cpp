#include "settings_sheet.h"

#include "qx_resource_ids.h"
#include "qx_settings.h"

CString SettingsPageCaption(const CPrefPage* page)
{
    static const struct { const CRuntimeClass* cls; const wchar_t* caption; } kCaptions[] = {
        {RUNTIME_CLASS(CPrefQuaxMgrSettings), L"General"},
        {RUNTIME_CLASS(CPrefLocalDevice), L"Local Device"},
        {RUNTIME_CLASS(CPrefSecurity), L"Security"},
        {RUNTIME_CLASS(CPrefProfileManager), L"Local Services"},
        {RUNTIME_CLASS(CPrefFolders), L"File Transfer"},
        {RUNTIME_CLASS(CPrefObjectPush), L"Object Push"},
        {RUNTIME_CLASS(CPrefHandsfree), L"Audio"},
        {RUNTIME_CLASS(CPrefBasicImaging), L"Basic Imaging"},
        {RUNTIME_CLASS(CPrefFaxServer), L"Fax and Networking"},
        {RUNTIME_CLASS(CPrefSync), L"Synchronization"},
        {RUNTIME_CLASS(CPrefPorts), L"Ports"},
        {RUNTIME_CLASS(CPrefAudio), L"Stereo Audio"},
        {RUNTIME_CLASS(CPrefNetworking), L"Networking"},
    };
    for (const auto& c : kCaptions)
        if (page && page->GetRuntimeClass() == c.cls)
            return c.caption;
    return L"Settings";
}

CSettingsPlaceholderPage::CSettingsPlaceholderPage(CPrefPage* page)
    : CResizablePage(IDD_SETTINGS_PLACEHOLDER), m_pPrefPage(page)
{
    m_strCaption = SettingsPageCaption(page);
}

BOOL CSettingsPlaceholderPage::OnInitDialog()
{
    CResizablePage::OnInitDialog();
    SetDlgItemText(IDC_SETTINGS_PLACEHOLDER_TEXT, m_strCaption);
    return TRUE;
}

CSettingsSheet::CSettingsSheet(CPrefPageArray& pages, CWnd* parent) : TreePropSheet::CTreePropSheet(L"Bluetooth Configuration", parent)
{
    SetTreeViewMode(TRUE, TRUE, FALSE);
    SetTreeWidth(200);
    CString empty;
    empty.LoadString(IDS_SELECT_SUB_PAGE);
    SetEmptyPageText(empty);
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    for (INT_PTR i = 0; i < pages.GetSize(); ++i) {
        if (!pages[i])
            continue;
        m_placeholders.push_back(std::make_unique<CSettingsPlaceholderPage>(pages[i]));
        AddPage(m_placeholders.back().get());
    }
}

int CSettingsSheet::FindPage(UINT templateId) const
{
    for (size_t i = 0; i < m_placeholders.size(); ++i)
        if (m_placeholders[i]->m_pPrefPage->m_nTemplateId == templateId)
            return int(i);
    return -1;
}
