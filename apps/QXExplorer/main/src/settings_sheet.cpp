#include "settings_sheet.h"

#include "qx_resource_ids.h"

CSettingsSheet::CSettingsSheet(CPrefPageArray& pages, CWnd* parent) : TreePropSheet::CTreePropSheet(L"Bluetooth Configuration", parent)
{
    SetTreeViewMode(TRUE, TRUE, FALSE);
    SetTreeWidth(200);
    CString empty;
    empty.LoadString(IDS_SELECT_SUB_PAGE);
    SetEmptyPageText(empty);
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
    for (INT_PTR i = 0; i < pages.GetSize(); ++i)
        if (pages[i])
            AddPage(pages[i]);
}

int CSettingsSheet::FindPage(UINT templateId) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (static_cast<const CPrefPage*>(GetPage(i))->m_nTemplateId == templateId)
            return i;
    return -1;
}
