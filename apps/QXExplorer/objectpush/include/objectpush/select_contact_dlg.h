#pragma once
// "Select Contact" (template 115): lists the contacts of the vCard bridge the object-push
// settings choose and exports the chosen one (or the user's own card) into the inbox. The
// bridge is loaded from the program's folder for the dialog's life; every message box goes
// through the front end's host.

#include <afxwin.h>

#include <string>

class CQXOPSelectContactDlg : public CDialog {
    DECLARE_DYNAMIC(CQXOPSelectContactDlg)
public:
    enum : UINT { IDD = 115 };

    explicit CQXOPSelectContactDlg(CWnd* parent = nullptr);
    ~CQXOPSelectContactDlg() override;

    HMODULE m_hPIMAccessDll = nullptr;
    int32_t m_bListFreed = 0;
    int32_t m_nContacts = 0;
    CListCtrl m_lstContacts;
    CImageList m_imgList;
    std::wstring m_strFolder;
    std::wstring m_strContactId;
    std::wstring m_strContactName;
    std::wstring m_strVCardFile;
    int m_bSendMyCard = 0;
    // A test's driver: once the list is filled, the row of this text is chosen and OK pressed.
    std::wstring m_strDrive;

protected:
    // Through the prompt seam: a scripted end (its path the exported file), else the real
    // dialog, driven when the answer says "drive:ROW".
    void OnScriptedEnd(const seams::PromptAnswer& answer) override;
    void OnShowModal(const seams::PromptAnswer& answer) override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnDestroy();
    afx_msg void OnSendMyCard();
    DECLARE_MESSAGE_MAP()

private:
    bool LoadBridge();
    // Lists the bridge's contacts; false, the user told, when the listing ended before its end.
    bool FillList();
    void FreeListMemory();
    void ReleaseBridge();
    int Message(unsigned textId, const std::wstring& value = L"", unsigned captionId = 61314,
                unsigned style = MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    void EndCancelled();
};
