#pragma once
// The configuration sheet: a tree of the document's settings pages, each page its own property
// page (the page objects outlive the sheet).

#include <afxkit/tree_prop_sheet.h>

#include "qx_pref_pages.h"

// The sheet with every settings page of the array, in array order.
class CSettingsSheet : public TreePropSheet::CTreePropSheet {
public:
    CSettingsSheet(CPrefPageArray& pages, CWnd* parent);
    // The index of the first page whose template is `templateId`, or -1.
    int FindPage(UINT templateId) const;
};
