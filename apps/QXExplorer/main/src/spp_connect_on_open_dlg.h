#pragma once
// "Connect On Open": whether opening a serial port without a service instance connects it.

#include <afxwin.h>

class CDlgSPPConnectOnOpen : public CDialog {
public:
    explicit CDlgSPPConnectOnOpen(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    // "Yes" ends with IDOK, "No" with IDCANCEL.
};
