#pragma once
// The device chooser of the Outlook add-in's requests: the devices the filter shows, kept up to
// date while it is open (it listens to the frame), with the discovery's Refresh and Stop.

#include <afxwin.h>

#include "bt_types.h"
#include "main_frame.h"

#include <string>

class CDeviceViewDlg : public CDialog, public IEventListener {
public:
    CDeviceViewDlg(CMainFrame* frame, CWnd* parent);
    BOOL OnInitDialog() override;

    void OnListChanged() override { Fill(); }
    // `state` points to the discovery's state: 0 it runs (Refresh and the list off, Stop on),
    // 3 it ended.
    void OnStateChanged(void* state) override;

    _BD_ADDR m_address{};  // zero until a device is clicked

protected:
    // A script's "drive:NAME" answer chooses that row once the list is filled.
    void OnShowModal(const seams::PromptAnswer& answer) override;
    afx_msg void OnRefresh();
    afx_msg void OnStop();
    afx_msg void OnChoose() { EndDialog(IDOK); }
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void Fill();
    CMainFrame* m_pFrame;
    CListCtrl m_list;
    std::wstring m_drive;
};

// The chooser run modally for the add-in; true with the address when a device was chosen.
bool ChooseDeviceForAddin(CMainFrame* frame, HWND owner, _BD_ADDR& address);
