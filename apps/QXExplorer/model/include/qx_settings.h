#pragma once
// The settings pages' positions in the document's page array and the accessors every part of
// the program reads the settings through.

#include <afx.h>

#include <vector>

#include "qx_pref_pages.h"

enum SettingsPage {
    SETTINGS_GENERAL,
    SETTINGS_LOCAL_DEVICE,
    SETTINGS_SECURITY,
    SETTINGS_PROFILE_MANAGER,
    SETTINGS_FOLDERS,
    SETTINGS_OBJECT_PUSH,
    SETTINGS_AUDIO,
    SETTINGS_IMAGING,
    SETTINGS_FAX,
    SETTINGS_SYNC,
    SETTINGS_PAGE_KINDS
};

// Position of a page in the array, -1 when its service is not offered.
int SettingsPageIndex(SettingsPage page);
// Gives the fixed pages 0 to 3 and the offered optional pages the next positions; reads the
// server table, so it runs after LoadServerServiceTable.
void AssignSettingsPageIndices();
// The page classes the offered services give, in array order.
std::vector<const CRuntimeClass*> ExpectedPageClasses();

using CPrefPageArray = CTypedPtrArray<CObArray, CPrefPage*>;

class CQXSettings {
public:
    // The document's page array; null until it has created or loaded its pages.
    void SetPages(CPrefPageArray* pages) { m_pPages = pages; }
    CPrefPageArray* GetPages() const { return m_pPages; }

    CPrefFolders* GetFoldersPage();
    CPrefHandsfree* GetHandsfreePage();
    CPrefObjectPush* GetObjectPushPage();
    CPrefBasicImaging* GetBasicImagingPage();
    CPrefQuaxMgrSettings* GetGeneralPage();
    CPrefLocalDevice* GetLocalDevicePage();
    CPrefSecurity* GetSecurityPage();

    BOOL IsPeriodicInquiryEnabled();
    BOOL IsDiscoverable();
    void SetShowConnectionReminder(int value);
    int GetPeriodicInquiryMinutes();
    CString GetLocalDeviceAddress();
    CString GetLocalDeviceName();
    int GetMitmRequired();
    BOOL IsEncryptionEnabled();
    void SetDefaultHeadset(CService* service);
    const CString& GetHandsfreeSettingText();
    void SetHandsfreeSwitch(int value);
    void SetHandsfreeAsk(int dontAsk);
    int GetStereoAsk();
    int GetStereoSwitch();
    void SetStereoSwitch(int value);
    void SetStereoAsk(int dontAsk);
    BOOL IsObjectPushAllowed();
    BOOL PushObjectPromptB4Accept();
    BOOL IsOutlookVCardEnabled();
    BOOL IsOutlookExpressVCardEnabled();
    CString GetObjectPushInbox();
    BOOL IsFolderSharingAllowed();
    _SHARE* GetNextFolderShare(int& position);
    BOOL IsImageReceiveAllowed();
    const CString& GetImageFolder();

    // The device filter of the general page (0 in range, 1 my devices, 2 all); 1 without pages.
    int GetDeviceFilter();
    // Stores the mode; true when it changed. Without pages nothing is stored.
    bool SetDeviceFilter(int mode);

private:
    template <class T> T* Page(int index);

    CPrefPageArray* m_pPages = nullptr;
    int m_nShareCounter = -1;
    CString m_strEmpty;
};

CQXSettings& QXSettings();
