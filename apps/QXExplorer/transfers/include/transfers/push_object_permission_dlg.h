#pragma once
// The incoming object-push prompt (template 375): allow this request, the next 5 or 10
// minutes, or always; left alone for 10 s it closes as OK with "this request only". Its
// countdown runs on the clock seam. Results go into the requester's always-allowed flag and
// allowed-until word (AllowedUntilWord; 0 = none).

#include <afxwin.h>

#include <cstdint>
#include <string>

// The allowed-until word of a deadline on the clock seam (seams::NowMs): its low 32 bits,
// which the reader takes against the low 32 bits of the seam's time when it first sees the word.
// Never 0, which means "none".
inline DWORD AllowedUntilWord(uint64_t deadlineMs)
{
    const DWORD word = DWORD(deadlineMs);
    return word ? word : 1;
}

class CDlgPushObjectPermission : public CDialog {
public:
    CDlgPushObjectPermission(DWORD& alwaysAllowed, DWORD& allowedUntil, const std::wstring& deviceName,
                             const std::wstring& filePath, CWnd* owner = nullptr);
    ~CDlgPushObjectPermission() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    // The end code, also for a modeless one (0 while open).
    int m_nEndCode = 0;
    static constexpr UINT_PTR kCountdownTimer = 1;
    static constexpr int kCountdownSeconds = 10;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnRadio(UINT id);
    afx_msg LRESULT OnPowerBroadcast(WPARAM event, LPARAM);
    afx_msg void OnDestroy();

private:
    void Finish(int code);
    DWORD& m_always;
    DWORD& m_until;
    std::wstring m_device;
    std::wstring m_path;
    HICON m_hFileIcon = nullptr;
    uint64_t m_deadlineMs = 0;
};
