#include "qx_settings.h"

#include "qx_service_tables.h"

namespace {

int g_pageIndex[SETTINGS_PAGE_KINDS] = {0, 1, 2, 3, -1, -1, -1, -1, -1, -1};

} // namespace

int SettingsPageIndex(SettingsPage page) { return page >= 0 && page < SETTINGS_PAGE_KINDS ? g_pageIndex[page] : -1; }

void AssignSettingsPageIndices()
{
    const bool offered[SETTINGS_PAGE_KINDS] = {
        true,
        true,
        true,
        true,
        IsServerServiceOffered(0x1106) != FALSE,
        IsServerServiceOffered(0x1105) != FALSE,
        IsServerServiceOffered(0x110A) || IsServerServiceOffered(0x110B) || IsServerServiceOffered(0x111E) ||
            IsServerServiceOffered(0x111F) || IsServerServiceOffered(0x1112),
        IsServerServiceOffered(0x111B) != FALSE,
        IsServerServiceOffered(0x1111) != FALSE,
        IsServerServiceOffered(0x1104) != FALSE,
    };
    int next = 0;
    for (int i = 0; i < SETTINGS_PAGE_KINDS; ++i)
        g_pageIndex[i] = offered[i] ? next++ : -1;
}

std::vector<const CRuntimeClass*> ExpectedPageClasses()
{
    static const CRuntimeClass* const kClasses[SETTINGS_PAGE_KINDS] = {
        RUNTIME_CLASS(CPrefQuaxMgrSettings), RUNTIME_CLASS(CPrefLocalDevice), RUNTIME_CLASS(CPrefSecurity),
        RUNTIME_CLASS(CPrefProfileManager),  RUNTIME_CLASS(CPrefFolders),     RUNTIME_CLASS(CPrefObjectPush),
        RUNTIME_CLASS(CPrefHandsfree),       RUNTIME_CLASS(CPrefBasicImaging), RUNTIME_CLASS(CPrefFaxServer),
        RUNTIME_CLASS(CPrefSync)};
    std::vector<const CRuntimeClass*> classes;
    for (int i = 0; i < SETTINGS_PAGE_KINDS; ++i)
        if (g_pageIndex[i] >= 0)
            classes.push_back(kClasses[i]);
    return classes;
}

CQXSettings& QXSettings()
{
    static CQXSettings settings;
    return settings;
}

// A position outside the array, or a page of another class there, reads as no page.
template <class T> T* CQXSettings::Page(int index)
{
    if (!m_pPages || index < 0 || index >= m_pPages->GetSize())
        return nullptr;
    CPrefPage* page = m_pPages->GetAt(index);
    return DYNAMIC_DOWNCAST(T, page);
}

CPrefFolders* CQXSettings::GetFoldersPage() { return Page<CPrefFolders>(SettingsPageIndex(SETTINGS_FOLDERS)); }
CPrefHandsfree* CQXSettings::GetHandsfreePage() { return Page<CPrefHandsfree>(SettingsPageIndex(SETTINGS_AUDIO)); }
CPrefObjectPush* CQXSettings::GetObjectPushPage() { return Page<CPrefObjectPush>(SettingsPageIndex(SETTINGS_OBJECT_PUSH)); }
CPrefBasicImaging* CQXSettings::GetBasicImagingPage() { return Page<CPrefBasicImaging>(SettingsPageIndex(SETTINGS_IMAGING)); }
CPrefQuaxMgrSettings* CQXSettings::GetGeneralPage() { return Page<CPrefQuaxMgrSettings>(0); }
CPrefLocalDevice* CQXSettings::GetLocalDevicePage() { return Page<CPrefLocalDevice>(1); }
CPrefSecurity* CQXSettings::GetSecurityPage() { return Page<CPrefSecurity>(2); }

BOOL CQXSettings::IsPeriodicInquiryEnabled() { auto* p = GetGeneralPage(); return p ? p->m_bPeriodicInquiry : 0; }
BOOL CQXSettings::IsDiscoverable() { auto* p = GetGeneralPage(); return p ? p->m_bAllowDiscovery : 0; }
void CQXSettings::SetShowConnectionReminder(int value) { if (auto* p = GetGeneralPage()) p->m_bConnectionReminder = value; }
int CQXSettings::GetPeriodicInquiryMinutes() { auto* p = GetGeneralPage(); return p ? int(p->m_nInquiryMinutes) : 0; }
CString CQXSettings::GetLocalDeviceAddress() { auto* p = GetLocalDevicePage(); return p ? p->m_strAddress : CString(); }
CString CQXSettings::GetLocalDeviceName() { auto* p = GetLocalDevicePage(); return p ? p->m_strName : CString(); }
int CQXSettings::GetMitmRequired() { auto* p = GetSecurityPage(); return p ? p->m_bMitm : -1; }
BOOL CQXSettings::IsEncryptionEnabled() { auto* p = GetSecurityPage(); return p ? p->m_bEncryption : 0; }

void CQXSettings::SetDefaultHeadset(CService* service)
{
    CPrefHandsfree* page = GetHandsfreePage();
    if (!page || !service)
        return;
    CService* current = page->m_pDefaultHeadset;
    if (current && current->m_strName == service->m_strName && current->m_strAddress == service->m_strAddress) {
        service->m_bDefaultHeadset = 0;
        current->m_bDefaultHeadset = 0;
        page->m_pDefaultHeadset = nullptr;
        return;
    }
    if (current)
        current->m_bDefaultHeadset = 0;
    service->m_bDefaultHeadset = 1;
    page->m_pDefaultHeadset = service;
}

const CString& CQXSettings::GetHandsfreeSettingText() { auto* p = GetHandsfreePage(); return p ? p->m_strVoipApp : m_strEmpty; }
void CQXSettings::SetHandsfreeSwitch(int value) { if (auto* p = GetHandsfreePage()) p->m_bHandsfreeSwitch = value; }
void CQXSettings::SetHandsfreeAsk(int dontAsk) { if (auto* p = GetHandsfreePage()) p->m_bHandsfreeAsk = !dontAsk; }
int CQXSettings::GetStereoAsk() { auto* p = GetHandsfreePage(); return p ? p->m_bStereoAsk : 1; }
int CQXSettings::GetStereoSwitch() { auto* p = GetHandsfreePage(); return p ? p->m_bStereoSwitch : 0; }
void CQXSettings::SetStereoSwitch(int value) { if (auto* p = GetHandsfreePage()) p->m_bStereoSwitch = value; }
void CQXSettings::SetStereoAsk(int dontAsk) { if (auto* p = GetHandsfreePage()) p->m_bStereoAsk = !dontAsk; }
BOOL CQXSettings::IsObjectPushAllowed() { auto* p = GetObjectPushPage(); return p ? p->m_bAllowObjects : 0; }
BOOL CQXSettings::PushObjectPromptB4Accept() { auto* p = GetObjectPushPage(); return p ? p->m_bPromptBeforeAccept : 0; }
BOOL CQXSettings::IsOutlookVCardEnabled() { auto* p = GetObjectPushPage(); return p ? p->m_bOutlookContacts : 0; }
BOOL CQXSettings::IsOutlookExpressVCardEnabled() { auto* p = GetObjectPushPage(); return p ? p->m_bOutlookExpress : 0; }
CString CQXSettings::GetObjectPushInbox() { auto* p = GetObjectPushPage(); return p ? p->m_strInbox : CString(); }
BOOL CQXSettings::IsFolderSharingAllowed() { auto* p = GetFoldersPage(); return p ? p->m_bAllowSend : 0; }

_SHARE* CQXSettings::GetNextFolderShare(int& position)
{
    CPrefFolders* page = GetFoldersPage();
    if (!page || page->m_shares.GetSize() == 0)
        return nullptr;
    if (position == 0)
        m_nShareCounter = 0;
    else if (m_nShareCounter < 0)
        return nullptr;
    if (m_nShareCounter >= page->m_shares.GetSize())
        return nullptr;
    _SHARE* share = page->m_shares.GetAt(m_nShareCounter++);
    position = share ? m_nShareCounter : -1;
    return share;
}

BOOL CQXSettings::IsImageReceiveAllowed() { auto* p = GetBasicImagingPage(); return p ? p->m_bAllowImages : 0; }
const CString& CQXSettings::GetImageFolder() { auto* p = GetBasicImagingPage(); return p ? p->m_strImageFolder : m_strEmpty; }

int CQXSettings::GetDeviceFilter() { auto* p = GetGeneralPage(); return p ? p->m_nDeviceFilter : 1; }

bool CQXSettings::SetDeviceFilter(int mode)
{
    CPrefQuaxMgrSettings* page = GetGeneralPage();
    if (!page || page->m_nDeviceFilter == mode)
        return false;
    page->m_nDeviceFilter = mode;
    return true;
}
