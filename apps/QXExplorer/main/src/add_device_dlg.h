#pragma once
// "Add Device": the address of a device to add by hand, as "XX:XX:XX:XX:XX:XX".

#include <afxwin.h>

#include "bt_types.h"

class CDlgAddDevice : public CDialog {
public:
    explicit CDlgAddDevice(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

    CString m_strAddress;

protected:
    void OnOK() override;
    // A scripted answer's path is taken as the text typed.
    void OnScriptedEnd(const seams::PromptAnswer& answer) override;
};

// Only six groups of two hex digits separated by ':' make an address (byte 0 is the last
// group); any other text gives false and leaves `address` alone.
bool ParseDeviceAddressText(const CString& text, _BD_ADDR& address);
