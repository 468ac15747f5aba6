// The audio (hands-free), networking, ports and one-text audio pages.
#include "qx_pref_pages.h"

#include "pref_page_ids.h"
#include "qx_service_tables.h"

// ---- audio (hands-free)

BEGIN_MESSAGE_MAP(CPrefHandsfree, CPrefPage)
    ON_BN_CLICKED(IDC_HF_SWITCH, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_HF_ASK, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_HF_STEREO_SWITCH, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_HF_STEREO_ASK, &CPrefPage::OnSettingChanged)
END_MESSAGE_MAP()

void CPrefHandsfree::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_HF_TEXT, m_strText);
    DDX_Text(pDX, IDC_HF_HEADSET, m_strHeadsetText);
    DDX_Check(pDX, IDC_HF_SWITCH, m_bHandsfreeSwitch);
    DDX_Check(pDX, IDC_HF_ASK, m_bHandsfreeAsk);
    DDX_Check(pDX, IDC_HF_STEREO_SWITCH, m_bStereoSwitch);
    DDX_Check(pDX, IDC_HF_STEREO_ASK, m_bStereoAsk);
}

BOOL CPrefHandsfree::OnInitDialog()
{
    if (m_pDefaultHeadset)
        m_strHeadsetText = m_pDefaultHeadset->m_strConnectionText[1];
    HideAbsentGroups();
    CPrefPage::OnInitDialog();
    GetDlgItem(IDC_HF_HEADSET)->EnableWindow(FALSE);
    return TRUE;
}

void CPrefHandsfree::HideAbsentGroups()
{
    auto hide = [this](std::initializer_list<int> ids) {
        for (int id : ids)
            GetDlgItem(id)->ShowWindow(SW_HIDE);
    };
    if (!IsServerServiceOffered(0x110A) && !IsServerServiceOffered(0x110B))
        hide({IDC_HF_STEREO_GROUP, IDC_HF_STEREO_SWITCH, IDC_HF_STEREO_ASK});
    if (!IsServerServiceOffered(0x111E) && !IsServerServiceOffered(0x111F) && !IsServerServiceOffered(0x1112))
        hide({IDC_HF_GROUP, IDC_HF_SWITCH, IDC_HF_ASK, IDC_HF_HEADSET_LABEL});
}

// ---- networking

BEGIN_MESSAGE_MAP(CPrefNetworking, CPrefPage)
    ON_BN_CLICKED(IDC_PAN_GROUP_NETWORK, &CPrefNetworking::OnSwitch)
    ON_BN_CLICKED(IDC_PAN_ACCESS_POINT, &CPrefNetworking::OnSwitch)
END_MESSAGE_MAP()

void CPrefNetworking::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_PAN_GROUP_NETWORK, m_bAllowGroupNetwork);
    DDX_Check(pDX, IDC_PAN_ACCESS_POINT, m_bAllowAccessPoint);
}

BOOL CPrefNetworking::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    if (!IsServerServiceOffered(0x1116))
        GetDlgItem(IDC_PAN_ACCESS_POINT)->ShowWindow(SW_HIDE);
    if (!IsServerServiceOffered(0x1117))
        GetDlgItem(IDC_PAN_GROUP_NETWORK)->ShowWindow(SW_HIDE);
    return TRUE;
}

void CPrefNetworking::OnSwitch()
{
    m_bSettingsChanged = TRUE;
    UpdateData(TRUE);
}

// ---- ports

BEGIN_MESSAGE_MAP(CPrefPorts, CPrefPage)
END_MESSAGE_MAP()

void CPrefPorts::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_PORTS_TEXT, m_strText);
}

BOOL CPrefPorts::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    auto* list = static_cast<CListCtrl*>(GetDlgItem(IDC_PORTS_LIST));
    if (!m_images.GetSafeHandle()) {
        m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
        for (UINT icon : {IDI_PREF_PORT, IDI_PREF_PORT_CONNECTED})
            m_images.Add(static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(icon), IMAGE_ICON, 16, 16, 0)));
    }
    list->SetImageList(&m_images, LVSIL_SMALL);
    const UINT columns[] = {IDS_PORTS_COLUMN_NAME, IDS_PORTS_COLUMN_NUMBER, IDS_PORTS_COLUMN_SERVICE};
    for (int i = 0; i < 3; ++i) {
        CString heading;
        heading.LoadString(columns[i]);
        list->InsertColumn(i, heading, LVCFMT_LEFT, 100);
    }
    list->SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER);
    return TRUE;
}

// ---- audio (one text)

BEGIN_MESSAGE_MAP(CPrefAudio, CPrefPage)
END_MESSAGE_MAP()

void CPrefAudio::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_AUDIO_TEXT, m_strText);
}

BOOL CPrefAudio::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    return TRUE;
}
