#pragma once
// The view's two modal dialogs: the About box (texts from the maker's key in the 32-bit
// registry view over the template's) and the properties of one remote file or folder.

#include "main_window_records.h"

#include <afxwin.h>

#include <string>

namespace btfolder {

// The maker's key as the 64-bit folder sees the 32-bit view.
constexpr const wchar_t* kMakerKey = L"Software\\Wow6432Node\\veltora";

class CDlgAbout : public CDialog {
    DECLARE_DYNAMIC(CDlgAbout)
public:
    // root and keyPath name the maker's key (tests give a private one)
    explicit CDlgAbout(CWnd* pParent, HKEY root = HKEY_LOCAL_MACHINE, const wchar_t* keyPath = kMakerKey);
    ~CDlgAbout() override = default;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()

private:
    void ReadRegistryTexts();
    CStatic m_version, m_rights, m_vendor, m_web1, m_web2, m_phone;
    CStatic m_icon;
    HKEY m_root;
    std::wstring m_keyPath;
};

class CFilePropertyDlg : public CDialog {
    DECLARE_DYNAMIC(CFilePropertyDlg)
public:
    explicit CFilePropertyDlg(CWnd* pParent = nullptr);
    ~CFilePropertyDlg() override;
    void SetEntry(const ShellFileEntry& entry) { m_entry = entry; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnTabSelChange(NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    ShellFileEntry m_entry{};
    CWnd m_tab; // the tab control, driven by its messages
    HICON m_hIcon = nullptr;
    CStatic m_type, m_size, m_date, m_time, m_iconControl, m_separator;
    CEdit m_name;
};

} // namespace btfolder
