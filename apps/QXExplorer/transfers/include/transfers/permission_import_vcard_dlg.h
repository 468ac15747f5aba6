#pragma once
// The question before a received business card goes into the PIM store (template 376). It
// opens with "Always allow" checked; left alone for 10 s (clock seam) it accepts this card
// only: the requester's always-import flag is written only by the user's own OK.

#include <afxwin.h>

#include <cstdint>
#include <string>

class CDlgPermissionImportVcard : public CDialog {
public:
    CDlgPermissionImportVcard(DWORD& alwaysImport, const std::wstring& text, CWnd* owner = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    int m_nEndCode = 0;
    static constexpr UINT_PTR kCountdownTimer = 1;
    static constexpr int kCountdownSeconds = 10;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnPowerBroadcast(WPARAM event, LPARAM);

private:
    void Finish(int code);
    DWORD& m_always;
    std::wstring m_text;
    uint64_t m_deadlineMs = 0;
};
