#pragma once
// The profile area's dialogs: the hands-free and headset connection request (345), the switch
// question (348) and the A2DP connection request (385). Each goes through the prompt seam by
// its template id (caption and text in the request), and while its window runs the other
// handlers can tell it to give up focus and mode through `RequestDialog`.

#include <afxwin.h>

#include "profiles/profile_host.h"

#include <memory>

// "Dialog" (template 345): the requesting device's service or device name in a read-only edit,
// Accept (IDOK) and Reject (IDCANCEL).
class CDlgHfConnectRequest : public CDialog {
public:
    CDlgHfConnectRequest(const CString& text, CWnd* owner);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CEdit m_editName;
    CString m_strText;

protected:
    void DescribePrompt(seams::PromptRequest& request) const override;
};

// "Switch System Audio Request" (template 348): Yes (IDOK) and No (IDCANCEL) both read the
// check box back; the A2DP flag hides the hands-free line.
class CDlgSwitchAudioRequest : public CDialog {
public:
    explicit CDlgSwitchAudioRequest(CWnd* owner);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    bool m_bA2dp = false;
    BOOL m_bRemember = FALSE;

protected:
    void DescribePrompt(seams::PromptRequest& request) const override;
    void OnScriptedEnd(const seams::PromptAnswer& answer) override;
};

// The A2DP connection request (template 385): Accept (IDOK) and Refuse (IDCANCEL).
class CDlgA2dpConnectRequest : public CDialog {
public:
    explicit CDlgA2dpConnectRequest(CWnd* owner);
    BOOL OnInitDialog() override;

protected:
    void DescribePrompt(seams::PromptRequest& request) const override;
};

// A request dialog as the profile flow drives it: made before its modal loop, told the
// window messages only while its window exists.
std::unique_ptr<qxprofiles::RequestDialog> MakeRequestDialog(std::unique_ptr<CDialog> dialog);
