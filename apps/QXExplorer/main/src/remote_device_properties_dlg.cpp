#include "remote_device_properties_dlg.h"

#include "qx_device.h"
#include "qx_resource_ids.h"

CDlgRemoteDeviceProperties::CDlgRemoteDeviceProperties(CDevice* device, CWnd* parent)
    : CDialog(IDD_REMOTE_DEVICE_PROPERTIES, parent)
{
    if (!device)
        return;
    m_strName = device->m_strRemoteName;
    m_strAddress = device->m_strAddress;
    m_strType = device->GetDeviceTypeText();
    m_strStatus = device->GetStatusText();
    for (POSITION p = device->m_services.GetHeadPosition(); p;) {
        const CService* service = device->m_services.GetNext(p);
        if (service && !service->m_strName.IsEmpty())
            m_strServices += service->m_strName + L", \r\n";
    }
    if (m_strServices.Right(4) == L", \r\n")
        m_strServices = m_strServices.Left(m_strServices.GetLength() - 4);
}

BOOL CDlgRemoteDeviceProperties::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    SetDlgItemText(IDC_RDP_NAME, m_strName);
    SetDlgItemText(IDC_RDP_ADDRESS, m_strAddress);
    SetDlgItemText(IDC_RDP_TYPE, m_strType);
    SetDlgItemText(IDC_RDP_STATUS, m_strStatus);
    SetDlgItemText(IDC_RDP_SERVICES, m_strServices);
    return TRUE;
}
