// The fax server page: which built-in modem the fax relay uses.
#include "qx_pref_pages.h"

#include <afxkit/enum_serial.h>

#include "pref_page_ids.h"
#include "qx_pref_page_host.h"

BEGIN_MESSAGE_MAP(CPrefFaxServer, CPrefPage)
    ON_CBN_SELCHANGE(IDC_FAX_MODEMS, &CPrefFaxServer::OnModemChanged)
END_MESSAGE_MAP()

void CPrefFaxServer::FillModemPortTable()
{
    int next = 0;
    for (int modem = 0; modem < kFaxRelayModemSlots; ++modem) {
        CString model;
        int port = -1;
        if (CurrentPrefPageHost().BuiltInModem(modem, model, port))
            g_nFaxRelayModemPorts[next++] = port;
    }
    g_nFaxRelayModemCount = next;
}

void CPrefFaxServer::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    // a list with no row selected (no built-in modem, or the stored one gone) is no choice:
    // the stored modem stays, as the page is the document's own and no Cancel puts it back
    if (pDX->m_bSaveAndValidate && SendDlgItemMessage(IDC_FAX_MODEMS, CB_GETCURSEL, 0, 0) == CB_ERR)
        return;
    DDX_CBIndex(pDX, IDC_FAX_MODEMS, m_nModemIndex);
}

BOOL CPrefFaxServer::OnInitDialog()
{
    CArray<SSerInfo, SSerInfo&> ports;
    EnumSerialPorts(ports);
    for (INT_PTR i = 0; i < ports.GetSize(); ++i)
        SendDlgItemMessage(IDC_FAX_PORTS, CB_ADDSTRING, 0, LPARAM(ports[i].strFriendlyName.GetString()));
    int row = 0;
    for (int modem = 0; modem < kFaxRelayModemSlots; ++modem) {
        CString model;
        int port = -1;
        if (!CurrentPrefPageHost().BuiltInModem(modem, model, port))
            continue;
        SendDlgItemMessage(IDC_FAX_MODEMS, CB_ADDSTRING, 0, LPARAM(model.Left(99).GetString()));
        g_nFaxRelayModemPorts[row++] = port;
    }
    g_nFaxRelayModemCount = row;
    // the members, the row of the modem index among them
    CPrefPage::OnInitDialog();
    return TRUE;
}

void CPrefFaxServer::OnModemChanged()
{
    const int row = int(SendDlgItemMessage(IDC_FAX_MODEMS, CB_GETCURSEL, 0, 0));
    if (row < 0)
        return;
    g_nFaxRelayModemIndex = row;
    m_nModemIndex = row;
    CurrentPrefPageHost().CloseFaxRelays();
}
