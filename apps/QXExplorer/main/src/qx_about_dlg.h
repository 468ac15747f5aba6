#pragma once
// The About box: product name, version and special build (in bold), and the copyright notice
// from the program's own version block.

#include <afxwin.h>

#include "version_info.h"

class CQXAboutDlg : public CDialog {
public:
    CQXAboutDlg();
    BOOL OnInitDialog() override;

    CFont m_boldFont;
    CVersionInfo m_versionInfo;
};
