#include "service_properties_dlg.h"

#include "qx_resource_ids.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_texts.h"
#include "roles/profile_manager.h"
#include "service_toggle.h"

#include <cstring>

namespace {

// The class whose label names an instance's type: the serial-port and fax types share one.
WORD TypeLabelClass(_BtProfileType type)
{
    if (type == 1 || type == 2)
        return 0x1101;
    if (type == 15 || type == 16)
        return 0x1111;
    return WORD(ProfileTypeToServiceClass(type, false));
}

CString Loaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgServiceProperties, CDialog)
    ON_BN_CLICKED(IDC_SP_ENABLE_BUTTON, &CDlgServiceProperties::OnEnableDisable)
END_MESSAGE_MAP()

CDlgServiceProperties::CDlgServiceProperties(BtServiceInstance* instance, CWnd* parent)
    : CDialog(IDD_SERVICE_PROPERTIES, parent), m_pInstance(instance)
{
}

BOOL CDlgServiceProperties::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    Refresh();
    ShowTexts();
    return TRUE;
}

void CDlgServiceProperties::Refresh()
{
    if (!m_pInstance)
        return;
    BtServiceInstance& instance = *m_pInstance;
    m_strType = ServiceIndexMap().GetLabel(TypeLabelClass(instance.Type()));
    m_strName = instance.Name().c_str();

    _BtServiceConfig config;
    config.clear();
    if (PMGR_GetConfiguration(instance.serviceId, &config) == BT_STATUS_SUCCESS) {
        instance.config.setU32(_BtServiceConfig::kEnabled, config.u32(_BtServiceConfig::kEnabled));
        std::memcpy(instance.config.at(_BtServiceConfig::kConnectParms), config.at(_BtServiceConfig::kConnectParms),
                    _BtServiceConfig::kConnectParmsSize);
        BtServiceStatus status;
        status.clear();
        if (PMGR_ServiceGetStatus(instance.serviceId, &status) == BT_STATUS_SUCCESS) {
            const _BD_ADDR bound = instance.Address();
            static const uint8_t kZero[6] = {};
            const uint8_t* peer = status.at(BtServiceStatus::kConnectionList + BtServiceStatus::kConnectionAddress);
            if (status.u8(BtServiceStatus::kConnections) == 0) {
                instance.state = instance.config.u32(_BtServiceConfig::kEnabled) ? PROFILESTATE_ENABLED
                                                                                 : PROFILESTATE_DISABLED;
            } else if (std::memcmp(peer, bound.addr, 6) == 0 && std::memcmp(bound.addr, kZero, 6) != 0) {
                // only the bound device counts: a connection of another leaves the state
                instance.state = PROFILESTATE_CONNECTED;
            }
        }
    }

    const bool connected = instance.state == PROFILESTATE_CONNECTED;
    m_strAddress = connected ? AddressText(instance.Address()) : CString(L"00:00:00:00:00:00");
    const bool enabled = instance.config.u32(_BtServiceConfig::kEnabled) != 0;
    m_strEnabled = Loaded(enabled ? IDS_SP_ENABLED : IDS_SP_DISABLED);
    m_strButton = Loaded(enabled ? IDS_SP_DISABLE : IDS_SP_ENABLE);
    m_strStatus = Loaded(connected ? IDS_CONNECTED : IDS_DISCONNECTED);
}

void CDlgServiceProperties::ShowTexts()
{
    SetDlgItemText(IDC_SP_TYPE, m_strType);
    SetDlgItemText(IDC_SP_NAME, m_strName);
    SetDlgItemText(IDC_SP_ADDRESS, m_strAddress);
    SetDlgItemText(IDC_SP_ENABLED, m_strEnabled);
    SetDlgItemText(IDC_SP_ENABLE_BUTTON, m_strButton);
    SetDlgItemText(IDC_SP_STATUS, m_strStatus);
}

void CDlgServiceProperties::OnEnableDisable()
{
    if (!m_pInstance)
        return;
    // the same door as the profile manager's menu: its refusals, roles, marks and messages
    const ServiceToggle toggled = ToggleUserService(*m_pInstance, this);
    const int state = m_pInstance->state;
    Refresh();
    const bool nowEnabled = state == PROFILESTATE_ENABLING;
    if (toggled == ServiceToggle::Done && (state == PROFILESTATE_DISABLING || nowEnabled) &&
        (m_pInstance->config.u32(_BtServiceConfig::kEnabled) != 0) != nowEnabled) {
        // the stack answers later and still reports the old state: the button would run the
        // same toggle again
        m_bTogglePending = true;
        m_pInstance->state = state;
        m_strEnabled = Loaded(nowEnabled ? IDS_SP_ENABLED : IDS_SP_DISABLED);
        m_strButton = Loaded(nowEnabled ? IDS_SP_DISABLE : IDS_SP_ENABLE);
    }
    if (!GetSafeHwnd())
        return;
    ShowTexts();
    GetDlgItem(IDC_SP_ENABLE_BUTTON)->EnableWindow(!m_bTogglePending);
}
