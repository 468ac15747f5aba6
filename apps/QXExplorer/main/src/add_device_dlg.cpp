#include "add_device_dlg.h"

#include "btcoreapi/bt_util.h"
#include "qx_resource_ids.h"
#include "seams/prompt.h"

#include <cwctype>

CDlgAddDevice::CDlgAddDevice(CWnd* parent) : CDialog(IDD_ADD_DEVICE, parent) {}

void CDlgAddDevice::OnScriptedEnd(const seams::PromptAnswer& answer) { m_strAddress = answer.path.c_str(); }

BOOL CDlgAddDevice::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CDlgAddDevice::OnOK()
{
    GetDlgItemText(IDC_ADD_DEVICE_ADDRESS, m_strAddress);
    CDialog::OnOK();
}

bool ParseDeviceAddressText(const CString& text, _BD_ADDR& address)
{
    if (text.GetLength() != 17)
        return false;
    for (int i = 0; i < 17; ++i) {
        const wchar_t c = text[i];
        if (i % 3 == 2 ? c != L':' : !std::iswxdigit(c))
            return false;
    }
    std::wstring wide(text.GetString());
    std::basic_string<bt_wchar> units(wide.begin(), wide.end());
    _BD_ADDR parsed{};
    bdaddr_wton(&parsed, units.c_str());
    address = parsed;
    return true;
}
