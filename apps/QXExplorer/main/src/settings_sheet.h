#pragma once
// The configuration sheet: a tree of the document's settings pages. Each page is shown by a
// placeholder with its caption until the pages' own dialogs are added.

#include <afxkit/resizable_page.h>
#include <afxkit/tree_prop_sheet.h>

#include "qx_pref_pages.h"

#include <memory>
#include <vector>

class CSettingsPlaceholderPage : public CResizablePage {
public:
    explicit CSettingsPlaceholderPage(CPrefPage* page);
    BOOL OnInitDialog() override;

    CPrefPage* m_pPrefPage;
};

// The caption of a settings page by its class.
CString SettingsPageCaption(const CPrefPage* page);

// The sheet with a page for every settings page of the array, in array order.
class CSettingsSheet : public TreePropSheet::CTreePropSheet {
public:
    CSettingsSheet(CPrefPageArray& pages, CWnd* parent);
    // The index of the first page whose template is `templateId`, or -1.
    int FindPage(UINT templateId) const;

    std::vector<std::unique_ptr<CSettingsPlaceholderPage>> m_placeholders;
};
