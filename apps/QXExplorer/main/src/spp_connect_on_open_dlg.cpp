#include "spp_connect_on_open_dlg.h"

#include "qx_resource_ids.h"

CDlgSPPConnectOnOpen::CDlgSPPConnectOnOpen(CWnd* parent) : CDialog(IDD_SPP_CONNECT_ON_OPEN, parent) {}

BOOL CDlgSPPConnectOnOpen::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}
