#pragma once
// The settings pages as the document keeps them: members, defaults and archive records. Their
// dialogs (templates, controls, data exchange) are added by the settings sheet; the archive
// record of each class is fixed here.

#include <afx.h>

#include "qx_service.h"

// What every page adds to its base: the page's registered change message and its changed flag.
class CPrefPage : public CObject {
    DECLARE_DYNAMIC(CPrefPage)
public:
    CPrefPage(UINT templateId, UINT changedMsg) : m_nTemplateId(templateId), m_nSettingsChangedMsg(changedMsg) {}
    virtual void RevertSettings() {}

    UINT m_nTemplateId;
    UINT m_nSettingsChangedMsg;
    BOOL m_bSettingsChanged = FALSE;
};

class CPrefQuaxMgrSettings : public CPrefPage {
    DECLARE_SERIAL(CPrefQuaxMgrSettings)
public:
    CPrefQuaxMgrSettings();
    void Serialize(CArchive& ar) override;

    BOOL m_bAllowDiscovery = TRUE;
    BOOL m_bDiscoveryChanged = FALSE;
    BOOL m_bInquiryChanged = FALSE;
    BOOL m_bNamesAfterInquiry = TRUE;
    BOOL m_bInquiryOnStartup = FALSE;
    BOOL m_bPeriodicInquiry = FALSE;
    UINT m_nInquiryMinutes = 1;
    UINT m_nMessageFlags = 0;
    BOOL m_bAppMessages = TRUE;
    BOOL m_bDiscoveryReminder = TRUE;
    BOOL m_bConnectionReminder = TRUE;
    BOOL m_bPairingReminder = TRUE;
    int m_nDeviceFilter = 1;
};

class CPrefLocalDevice : public CPrefPage {
    DECLARE_SERIAL(CPrefLocalDevice)
public:
    CPrefLocalDevice();
    void Serialize(CArchive& ar) override;

    BOOL m_bInitialised = FALSE;
    CString m_strAddress;
    CString m_strName;
    UINT m_nClassOfDevice;
    int m_nDeviceTypeIndex = 0;
};

// The computer's minor class bits; the local-device wrapper installs the real query.
using MinorClassQuery = UINT (*)();
void SetComputerMinorClassQuery(MinorClassQuery query);

class CPrefSecurity : public CPrefPage {
    DECLARE_SERIAL(CPrefSecurity)
public:
    CPrefSecurity();
    void Serialize(CArchive& ar) override;

    CString m_strMode = L"CPrefSecurity";
    BOOL m_bMitm = TRUE;
    BOOL m_bEncryption = TRUE;
};

class CPrefProfileManager : public CPrefPage {
    DECLARE_SERIAL(CPrefProfileManager)
public:
    CPrefProfileManager();
    void Serialize(CArchive& ar) override;

    CString m_strText = L"CPrefProfileManager";
};

// The program-wide printer-server enabled flag, archived with the profile manager page.
extern DWORD g_dwPrinterServerEnabled;

struct _SHARE {
    BOOL bRead;
    BOOL bWrite;
    BOOL bDelete;
    BOOL bFolderRead;
    BOOL bFolderWrite;
    BOOL bFolderDelete;
    CString strName;
    CString strPath;
};

class CPrefFolders : public CPrefPage {
    DECLARE_SERIAL(CPrefFolders)
public:
    CPrefFolders();
    ~CPrefFolders() override;
    void Serialize(CArchive& ar) override;
    void RevertSettings() override;

    // Creates the default exchange folder when missing and shares it with every permission.
    void AddDefaultShare();

    static _SHARE* NewShare(CTypedPtrArray<CPtrArray, _SHARE*>& list);
    static void RemoveShare(CTypedPtrArray<CPtrArray, _SHARE*>& list, _SHARE* share);
    static void ClearShares(CTypedPtrArray<CPtrArray, _SHARE*>& list);
    static void CopyShares(CTypedPtrArray<CPtrArray, _SHARE*>& target, const CTypedPtrArray<CPtrArray, _SHARE*>& source);

    BOOL m_bAllowSend = FALSE;
    CTypedPtrArray<CPtrArray, _SHARE*> m_shares;
    CTypedPtrArray<CPtrArray, _SHARE*> m_savedShares;
    BOOL m_bSavedAllowSend = FALSE;
};

class CPrefObjectPush : public CPrefPage {
    DECLARE_SERIAL(CPrefObjectPush)
public:
    CPrefObjectPush();
    void Serialize(CArchive& ar) override;

    BOOL m_bAllowObjects = TRUE;
    BOOL m_bPromptBeforeAccept = TRUE;
    BOOL m_bOutlookExpress;
    BOOL m_bOutlookContacts;
    CString m_strInbox;
};

// Whether Outlook 2002 or later is installed (object-push defaults); the program installs the
// real test. Without one: not installed.
using OutlookQuery = bool (*)();
void SetOutlookInstalledQuery(OutlookQuery query);

class CPrefHandsfree : public CPrefPage {
    DECLARE_SERIAL(CPrefHandsfree)
public:
    CPrefHandsfree();
    void Serialize(CArchive& ar) override;

    CString m_strText = L"CPrefHandsfree";
    CString m_strHeadsetText;
    // The default headset: a service the document's device map owns.
    CService* m_pDefaultHeadset = nullptr;
    CString m_strVoipApp = L"Skype";
    BOOL m_bHandsfreeSwitch = TRUE;
    BOOL m_bHandsfreeAsk = FALSE;
    BOOL m_bStereoSwitch = TRUE;
    BOOL m_bStereoAsk = FALSE;
};

class CPrefBasicImaging : public CPrefPage {
    DECLARE_SERIAL(CPrefBasicImaging)
public:
    CPrefBasicImaging();
    void Serialize(CArchive& ar) override;

    BOOL m_bAllowImages = TRUE;
    CString m_strImageFolder;
};

class CPrefFaxServer : public CPrefPage {
    DECLARE_SERIAL(CPrefFaxServer)
public:
    CPrefFaxServer();
    void Serialize(CArchive& ar) override;

    DWORD m_dwGroupNetwork = 0;
    DWORD m_dwAccessPoint = 0;
    int m_nModemIndex = 0;
    CString m_strText;
};

// The fax relay's modem index (-1 until chosen), copied from the fax page when it is read, and
// the COM port numbers of the built-in modems in the fax page's order (a negative entry is
// stale).
enum : int { kFaxRelayModemSlots = 10 };
extern int g_nFaxRelayModemIndex;
extern int g_nFaxRelayModemPorts[kFaxRelayModemSlots];

class CPrefSync : public CPrefPage {
    DECLARE_SERIAL(CPrefSync)
public:
    CPrefSync();
    void Serialize(CArchive& ar) override;

    DWORD m_dwReserved[4] = {};
};

class CPrefAudio : public CPrefPage {
    DECLARE_SERIAL(CPrefAudio)
public:
    CPrefAudio();
    void Serialize(CArchive& ar) override;

    CString m_strText = L"Audio";
};

class CPrefPorts : public CPrefPage {
    DECLARE_SERIAL(CPrefPorts)
public:
    CPrefPorts();
    void Serialize(CArchive& ar) override;

    CString m_strText = L"CPrefPorts";
};

class CPrefNetworking : public CPrefPage {
    DECLARE_SERIAL(CPrefNetworking)
public:
    CPrefNetworking();
    void Serialize(CArchive& ar) override;

    BOOL m_bAllowGroupNetwork = TRUE;
    BOOL m_bAllowAccessPoint = TRUE;
};

// The default exchange folder: the documents folder and "Bluetooth Exchange Folder"; empty
// when there is no documents folder.
CString DefaultExchangeFolder();
