// The fax server page: which built-in modem the fax relay uses.
#include "qx_pref_pages.h"

#include "pref_page_ids.h"

BEGIN_MESSAGE_MAP(CPrefFaxServer, CPrefPage)
END_MESSAGE_MAP()

void CPrefFaxServer::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_FAX_MODEMS, m_nModemIndex);
}

BOOL CPrefFaxServer::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    return TRUE;
}
