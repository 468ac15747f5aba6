#include "device_view_dlg.h"

#include "qx_explorer_doc.h"
#include "qx_image_lists.h"
#include "qx_resource_ids.h"
#include "qx_service_maps.h"
#include "seams/prompt.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CDeviceViewDlg, CDialog)
    ON_BN_CLICKED(IDC_DEVICE_VIEW_REFRESH, &CDeviceViewDlg::OnRefresh)
    ON_BN_CLICKED(IDC_DEVICE_VIEW_STOP, &CDeviceViewDlg::OnStop)
    ON_BN_CLICKED(IDC_DEVICE_VIEW_OK, &CDeviceViewDlg::OnChoose)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_DEVICE_VIEW_LIST, &CDeviceViewDlg::OnItemChanged)
END_MESSAGE_MAP()

CDeviceViewDlg::CDeviceViewDlg(CMainFrame* frame, CWnd* parent) : CDialog(IDD_DEVICE_VIEW, parent), m_pFrame(frame) {}

void CDeviceViewDlg::OnShowModal(const seams::PromptAnswer& answer) { m_drive = answer.drive; }

BOOL CDeviceViewDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    m_list.SubclassDlgItem(IDC_DEVICE_VIEW_LIST, this);
    m_list.SetImageList(&CQXImageLists::m_smallDevices, LVSIL_SMALL);
    m_list.SetImageList(&CQXImageLists::m_largeDevices, LVSIL_NORMAL);
    m_list.InsertColumn(0, L"Name", LVCFMT_LEFT, 250);
    m_list.InsertColumn(1, L"Address", LVCFMT_LEFT, 250);
    GetDlgItem(IDC_DEVICE_VIEW_REFRESH)->EnableWindow(TRUE);
    GetDlgItem(IDC_DEVICE_VIEW_STOP)->EnableWindow(FALSE);
    Fill();
    if (!m_drive.empty())
        seams::DriveListDialog(m_hWnd, IDC_DEVICE_VIEW_LIST, m_drive);
    return TRUE;
}

void CDeviceViewDlg::Fill()
{
    if (!m_list.GetSafeHwnd())
        return;
    m_list.SendMessage(WM_SETREDRAW, FALSE);
    m_list.DeleteAllItems();
    if (CQXExplorerDoc* doc = GetActiveDoc()) {
        POSITION position = nullptr;
        CString key;
        for (bool first = true; first || position; first = false) {
            CDevice* device = nullptr;
            doc->GetNextDevice(position, device, key);
            if (!device || !device->PassesViewFilter())
                continue;
            DWORD cls = device->m_dwClassOfDevice & 0x1FFC;
            if (!cls)
                cls = 0x1F00;
            const CString& name = device->m_strRemoteName.IsEmpty() ? device->m_strAddress : device->m_strRemoteName;
            const int item = m_list.InsertItem(m_list.GetItemCount(), name, GetDeviceImageIndex(cls));
            m_list.SetItemText(item, 1, device->m_strAddress);
        }
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE);
}

void CDeviceViewDlg::OnStateChanged(void* state)
{
    if (!state)
        return;
    const int value = *static_cast<const int*>(state);
    if (value != 0 && value != 3)
        return;
    const bool discovering = value == 0;
    GetDlgItem(IDC_DEVICE_VIEW_REFRESH)->EnableWindow(!discovering);
    m_list.EnableWindow(!discovering);
    GetDlgItem(IDC_DEVICE_VIEW_STOP)->EnableWindow(discovering);
}

void CDeviceViewDlg::OnRefresh()
{
    if (m_pFrame)
        m_pFrame->PostMessage(WM_COMMAND, ID_DEVICE_INQUIRY, LPARAM(GetSafeHwnd()));
}

void CDeviceViewDlg::OnStop()
{
    if (m_pFrame)
        m_pFrame->PostMessage(WM_COMMAND, ID_DEVICE_INQUIRY_CANCEL, LPARAM(GetSafeHwnd()));
}

void CDeviceViewDlg::OnItemChanged(NMHDR*, LRESULT* result)
{
    // the row names its device by its address text: a device may leave the document while the
    // dialog is open
    const int item = m_list.GetNextItem(-1, LVNI_SELECTED);
    CQXExplorerDoc* doc = item >= 0 ? GetActiveDoc() : nullptr;
    if (doc)
        if (CDevice* device = doc->FindDeviceByText(m_list.GetItemText(item, 1)))
            m_address = device->m_address;
    *result = 0;
}

bool ChooseDeviceForAddin(CMainFrame* frame, HWND owner, _BD_ADDR& address)
{
    CDeviceViewDlg dialog(frame, owner ? CWnd::FromHandle(owner) : frame);
    if (frame)
        frame->AddListener(&dialog);
    const INT_PTR result = dialog.DoModal();
    if (frame)
        frame->RemoveListener(&dialog);
    if (result != IDOK)
        return false;
    address = dialog.m_address;
    return true;
}
