// The synchronisation page: the favourite store of each item kind, client and server side.
#include "qx_pref_pages.h"

#include "pref_page_ids.h"

BEGIN_MESSAGE_MAP(CPrefSync, CPrefPage)
END_MESSAGE_MAP()

void CPrefSync::DoDataExchange(CDataExchange* pDX) { CPrefPage::DoDataExchange(pDX); }

BOOL CPrefSync::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    return TRUE;
}
