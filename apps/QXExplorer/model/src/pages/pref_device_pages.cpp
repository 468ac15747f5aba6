// The general, local device and security pages: what they show and what their controls mark.
#include "qx_pref_pages.h"

#include "btcoreapi/app_debug.h"
#include "pref_page_ids.h"
#include "qx_pref_page_host.h"

namespace {

// The labels of the device type list's rows (50020 "Computers" is the device explorer's own).
const UINT kDeviceTypeTexts[] = {50020, IDS_PREF_DEVICE_DESKTOP, IDS_PREF_DEVICE_WORKSTATION, IDS_PREF_DEVICE_LAPTOP,
                                 IDS_PREF_DEVICE_HANDHELD, IDS_PREF_DEVICE_PALM, IDS_PREF_DEVICE_WEARABLE};
static_assert(sizeof kDeviceTypeTexts / sizeof kDeviceTypeTexts[0] == CPrefLocalDevice::kDeviceTypes);

} // namespace

// ---- general

BEGIN_MESSAGE_MAP(CPrefQuaxMgrSettings, CPrefPage)
    ON_BN_CLICKED(IDC_GEN_PERIODIC_INQUIRY, &CPrefQuaxMgrSettings::OnPeriodicInquiry)
    ON_BN_CLICKED(IDC_GEN_ALLOW_DISCOVERY, &CPrefQuaxMgrSettings::OnAllowDiscovery)
    ON_EN_CHANGE(IDC_GEN_INTERVAL, &CPrefQuaxMgrSettings::OnIntervalChanged)
    ON_BN_CLICKED(IDC_GEN_NAMES_AFTER_INQUIRY, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_GEN_INQUIRY_ON_STARTUP, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_GEN_APP_MESSAGES, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_GEN_DISCOVERY_REMINDER, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_GEN_CONNECTION_REMINDER, &CPrefPage::OnSettingChanged)
    ON_BN_CLICKED(IDC_GEN_PAIRING_REMINDER, &CPrefPage::OnSettingChanged)
END_MESSAGE_MAP()

void CPrefQuaxMgrSettings::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_GEN_ALLOW_DISCOVERY, m_bAllowDiscovery);
    DDX_Check(pDX, IDC_GEN_NAMES_AFTER_INQUIRY, m_bNamesAfterInquiry);
    DDX_Check(pDX, IDC_GEN_INQUIRY_ON_STARTUP, m_bInquiryOnStartup);
    DDX_Check(pDX, IDC_GEN_PERIODIC_INQUIRY, m_bPeriodicInquiry);
    DDX_Text(pDX, IDC_GEN_INTERVAL, m_nInquiryMinutes);
    DDV_MinMaxUInt(pDX, m_nInquiryMinutes, 1, 10);
    DDX_Check(pDX, IDC_GEN_APP_MESSAGES, m_bAppMessages);
    DDX_Check(pDX, IDC_GEN_DISCOVERY_REMINDER, m_bDiscoveryReminder);
    DDX_Check(pDX, IDC_GEN_CONNECTION_REMINDER, m_bConnectionReminder);
    DDX_Check(pDX, IDC_GEN_PAIRING_REMINDER, m_bPairingReminder);
}

BOOL CPrefQuaxMgrSettings::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    GetDlgItem(IDC_GEN_INTERVAL)->EnableWindow(m_bPeriodicInquiry);
    return TRUE;
}

void CPrefQuaxMgrSettings::OnPeriodicInquiry()
{
    UpdateData(TRUE);
    GetDlgItem(IDC_GEN_INTERVAL)->EnableWindow(m_bPeriodicInquiry);
    m_bInquiryChanged = TRUE;
    m_bSettingsChanged = TRUE;
}

void CPrefQuaxMgrSettings::OnAllowDiscovery()
{
    UpdateData(TRUE);
    m_bDiscoveryChanged = TRUE;
    m_bSettingsChanged = TRUE;
}

void CPrefQuaxMgrSettings::OnIntervalChanged()
{
    m_bInquiryChanged = TRUE;
    m_bSettingsChanged = TRUE;
}

// ---- local device

BEGIN_MESSAGE_MAP(CPrefLocalDevice, CPrefPage)
    ON_EN_CHANGE(IDC_LD_NAME, &CPrefPage::OnSettingChanged)
    ON_CBN_SELCHANGE(IDC_LD_TYPE, &CPrefPage::OnSettingChanged)
END_MESSAGE_MAP()

void CPrefLocalDevice::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LD_ADDRESS, m_strAddress);
    DDX_Text(pDX, IDC_LD_NAME, m_strName);
    DDV_MaxChars(pDX, m_strName, 247);
    if (pDX->m_bSaveAndValidate) {
        DDX_CBIndex(pDX, IDC_LD_TYPE, m_nDeviceTypeIndex);
        m_nClassOfDevice = IndexToClassOfDevice(m_nDeviceTypeIndex);
    } else {
        m_nDeviceTypeIndex = ClassOfDeviceToIndex();
        DDX_CBIndex(pDX, IDC_LD_TYPE, m_nDeviceTypeIndex);
    }
}

BOOL CPrefLocalDevice::OnInitDialog()
{
    CWnd* list = GetDlgItem(IDC_LD_TYPE);
    for (UINT text : kDeviceTypeTexts) {
        CString label;
        label.LoadString(text);
        list->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(label)));
    }
    // the members, the row of the class among them
    CPrefPage::OnInitDialog();
    return TRUE;
}

void CPrefLocalDevice::OneTimeInitialization()
{
    m_bInitialised = TRUE;
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size)) {
        m_strName = name;
    } else {
        AppDebugTraceA("GetComputerName failed (%d) \n", int(::GetLastError()));
        m_strName.Empty();
    }
    m_bSettingsChanged = TRUE;
}

// ---- security

BEGIN_MESSAGE_MAP(CPrefSecurity, CPrefPage)
    ON_BN_CLICKED(IDC_SEC_MITM, &CPrefSecurity::OnMitm)
    ON_BN_CLICKED(IDC_SEC_ENCRYPTION, &CPrefPage::OnSettingChanged)
END_MESSAGE_MAP()

void CPrefSecurity::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SEC_MODE, m_strMode);
    DDX_Check(pDX, IDC_SEC_MITM, m_bMitm);
    DDX_Check(pDX, IDC_SEC_ENCRYPTION, m_bEncryption);
}

BOOL CPrefSecurity::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    CWnd* encryption = GetDlgItem(IDC_SEC_ENCRYPTION);
    encryption->EnableWindow(CurrentPrefPageHost().CheckRadioFeature(51) ? FALSE : m_bMitm);
    encryption->ShowWindow(SW_HIDE);
    return TRUE;
}

void CPrefSecurity::OnMitm()
{
    m_bSettingsChanged = TRUE;
    UpdateData(TRUE);
    if (!CurrentPrefPageHost().CheckRadioFeature(51))
        GetDlgItem(IDC_SEC_ENCRYPTION)->EnableWindow(m_bMitm);
}

void CPrefSecurity::OnOK()
{
    UpdateData(TRUE);
    CPrefPage::OnOK();
}
