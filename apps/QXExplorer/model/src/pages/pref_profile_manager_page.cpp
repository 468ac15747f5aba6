// The profile manager page: the stack's service instances as a tree, grouped by profile role.
#include "qx_pref_pages.h"

#include "pref_page_ids.h"

BEGIN_MESSAGE_MAP(CPrefProfileManager, CPrefPage)
END_MESSAGE_MAP()

void CPrefProfileManager::DoDataExchange(CDataExchange* pDX) { CPrefPage::DoDataExchange(pDX); }

BOOL CPrefProfileManager::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    return TRUE;
}
