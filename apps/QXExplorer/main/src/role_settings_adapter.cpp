#include "role_settings_adapter.h"

#include "qx_pref_pages.h"
#include "qx_settings.h"

std::wstring RoleSettingsAdapter::LocalName() { return std::wstring(QXSettings().GetLocalDeviceName().GetString()); }

uint32_t RoleSettingsAdapter::ClassOfDevice()
{
    CPrefLocalDevice* page = QXSettings().GetLocalDevicePage();
    return page ? page->m_nClassOfDevice : 0;
}

bool RoleSettingsAdapter::AllowDiscovery()
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    return !general || general->m_bAllowDiscovery;
}

void RoleSettingsAdapter::SetAddressText(const std::wstring& text)
{
    if (CPrefLocalDevice* page = QXSettings().GetLocalDevicePage())
        page->m_strAddress = text.c_str();
}
