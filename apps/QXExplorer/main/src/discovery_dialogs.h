#pragma once
// The remote devices' dialogs: the operation reminder, the pairing dialog and the two
// secure-simple-pairing prompts. The modal ones go through the prompt seam.

#include <afxwin.h>

#include "bt_types.h"

#include <functional>

// "Reminder: " and the mode (0 connectable, 1 discovery, 2 pairing); its check box is read
// after it closes.
class CDlgOperationReminder : public CDialog {
public:
    CDlgOperationReminder(int kind, CWnd* owner);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    int m_nKind;
    BOOL m_bShowAgain = TRUE;

protected:
    // the script is told the caption the window shows
    void DescribePrompt(seams::PromptRequest& request) const override;

private:
    CString Caption() const;
    CString Text() const;
};

// "Bluetooth Pairing": the passkey for the stack's PIN request. For a keyboard the passkey was
// sent already and is only shown.
class CDlgBond : public CDialog {
public:
    explicit CDlgBond(CWnd* owner);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CString m_strAddress;
    CString m_strName;
    CString m_strType;
    CString m_strPasskey;
    bool m_bKeyboard = false;
    BOOL m_bSaveTrusted = TRUE;

protected:
    void DescribePrompt(seams::PromptRequest& request) const override;
    void OnScriptedEnd(const seams::PromptAnswer& answer) override;
};

// The modeless prompts of secure simple pairing; each answers the stack itself, and tells its
// owner through `onGone` when its window is gone (then it deletes itself).
class CNumericPrompt : public CDialog {
public:
    CNumericPrompt(UINT templateId, const _BD_ADDR& address, uint32_t value);
    bool Open(CWnd* parent);
    void PostNcDestroy() override;

    std::function<void(CNumericPrompt*)> onGone;
    _BD_ADDR m_address{};
    uint32_t m_nValue = 0;
};

class CDlgNumericConfirmation : public CNumericPrompt {
public:
    CDlgNumericConfirmation(const _BD_ADDR& address, uint32_t value, const CString& type, const CString& name,
                            bool bond);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CString m_strType;
    CString m_strName;
    bool m_bBond;
};

class CDlgNumericDisplay : public CNumericPrompt {
public:
    CDlgNumericDisplay(const _BD_ADDR& address, uint32_t value, const CString& displayName);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CString m_strDisplayName;
};
