#pragma once
// The properties of one remote device: name, address, type, status and its services.

#include <afxwin.h>

class CDevice;

class CDlgRemoteDeviceProperties : public CDialog {
public:
    CDlgRemoteDeviceProperties(CDevice* device, CWnd* parent);
    BOOL OnInitDialog() override;

    CString m_strName;
    CString m_strAddress;
    CString m_strType;
    CString m_strStatus;
    CString m_strServices;  // one name a line, each but the last followed by ","
};
