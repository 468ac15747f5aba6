#pragma once
// The settings pages as the document keeps them: members, defaults and archive records. In the
// Windows builds each page is also the property page the settings sheet shows (its dialog code
// is in src/pages/); the host build keeps the records alone, with the same archive bytes.

#include <afx.h>

#include "qx_bt_service.h"
#include "qx_service.h"

#include <functional>
#include <map>
#include <vector>

#ifdef _WIN32
#include <afxkit/resizable_page.h>
#include <afxkit/tree_prop_sheet.h>

// The page's dialog part: data exchange, showing the page and its control handlers.
#define QX_PREF_PAGE_DIALOG()                                \
protected:                                                   \
    void DoDataExchange(CDataExchange* pDX) override;        \
    BOOL OnInitDialog() override;                            \
    DECLARE_MESSAGE_MAP()                                    \
public:
#else
#define QX_PREF_PAGE_DIALOG()
#endif

// What every page adds to its base: the page's registered change message and its changed flag.
#ifdef _WIN32
class CPrefPage : public CResizablePage, public TreePropSheet::CWhiteBackgroundProvider {
#else
class CPrefPage : public CObject {
#endif
    DECLARE_DYNAMIC(CPrefPage)
public:
#ifdef _WIN32
    CPrefPage(UINT templateId, UINT changedMsg)
        : CResizablePage(templateId), m_nTemplateId(templateId), m_nSettingsChangedMsg(changedMsg) {}
#else
    CPrefPage(UINT templateId, UINT changedMsg) : m_nTemplateId(templateId), m_nSettingsChangedMsg(changedMsg) {}
#endif
    virtual void RevertSettings() {}
    // The page's settings are now the ones in force: a later refused change (RevertSettings)
    // goes back to them, not to what another sheet showed meanwhile.
    virtual void KeepInForce() {}
    // A page whose controls act on the settings in force as they are used: the sheet shows the
    // page itself, never a copy.
    virtual bool ActsAtOnce() const { return false; }
    // The values the sheet's copy of the page shows (the page's archive record unless the page
    // says otherwise).
    virtual void ExchangeSheetValues(CArchive& ar) { Serialize(ar); }
    // Takes from the sheet's copy each value the user changed in it (`edited` differs from
    // `atOpen`), and only those: what another road wrote meanwhile into the others stays.
    virtual void TakeSheetEdits(const CPrefPage& /*atOpen*/, const CPrefPage& /*edited*/) {}

    UINT m_nTemplateId;
    UINT m_nSettingsChangedMsg;
    BOOL m_bSettingsChanged = FALSE;
    // Called once, when the page is first shown: its dialog has set what it sets as it opens,
    // and the user has not touched it yet (or earlier, from NoteValuesAtOpen).
    std::function<void(CPrefPage&)> m_onFirstShown;

#ifdef _WIN32
    // The handler of the controls that only mark the page changed.
    afx_msg void OnSettingChanged() { m_bSettingsChanged = TRUE; }

protected:
    // Move the members into the controls; the edits' change notifications of that are not the
    // user's changes and reach no handler.
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // UpdateData(FALSE) whose edit notifications reach no handler.
    void LoadControls();
    // The values the page opened with are the ones it holds now: what the dialog then changes
    // as it opens is an edit that OK applies, not a value shown only.
    void NoteValuesAtOpen();
    BOOL m_bLoadingControls = FALSE;
#endif
};

class CPrefQuaxMgrSettings : public CPrefPage {
    DECLARE_SERIAL(CPrefQuaxMgrSettings)
public:
    CPrefQuaxMgrSettings();
    void Serialize(CArchive& ar) override;
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()
#ifdef _WIN32
protected:
    afx_msg void OnPeriodicInquiry();
    afx_msg void OnAllowDiscovery();
    afx_msg void OnIntervalChanged();
public:
#endif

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
    // What the page shows; the sheet takes back the name and class only: the address and the
    // first bring-up's mark are the adapter's.
    void ExchangeSheetValues(CArchive& ar) override;
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()
    // The device type list's row of the class of device, and the class of a row.
    enum : int { kDeviceTypes = 7 };
    int ClassOfDeviceToIndex() const;
    UINT IndexToClassOfDevice(int index) const;
#ifdef _WIN32
    // At the first bring-up: the computer name becomes the device name; the page is marked changed.
    void OneTimeInitialization();
#endif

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
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()
#ifdef _WIN32
protected:
    void OnOK() override;
    afx_msg void OnMitm();
public:
#endif

    CString m_strMode = L"CPrefSecurity";
    BOOL m_bMitm = TRUE;
    BOOL m_bEncryption = TRUE;
};

#ifdef _WIN32
class CPrefProfileManager;

// The profile manager page's tree: a right click on a service's item opens menu 284 for it.
class CProfileTree : public CTreeCtrl {
public:
    explicit CProfileTree(CPrefProfileManager& page) : m_page(page) {}

protected:
    afx_msg void OnRightClick(NMHDR* header, LRESULT* result);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
    CPrefProfileManager& m_page;
};
#endif

class CPrefProfileManager : public CPrefPage {
    DECLARE_SERIAL(CPrefProfileManager)
public:
    CPrefProfileManager();
    ~CPrefProfileManager() override;
    void Serialize(CArchive& ar) override;
    // Its switches act on the stack at once, the printer server's flag with them.
    bool ActsAtOnce() const override { return true; }
    QX_PREF_PAGE_DIALOG()

    CString m_strText = L"CPrefProfileManager";
    // The profile type whose category is selected when the page is shown (23: the root); the
    // frame sets it before it opens the sheet for a service's properties.
    int m_nPreselectedType = 23;

#ifdef _WIN32
    void CreateImageList();
    void CreateLabelMap();
    void BuildServiceTree();
    HTREEITEM AddCategory(HTREEITEM parent, uint32_t type);
    void EnumerateServices();
    void AddDevice(uint32_t serviceId, const _BtServiceConfig& config, const CString& label);
    // The label of a class key (empty for none).
    CString Label(WORD key) const;
    void DestroyServices();

    CProfileTree* m_pTree;
    HTREEITEM m_hRoot = nullptr;
    std::map<uint32_t, HTREEITEM> m_categories;  // by profile type
    std::map<WORD, CString> m_labels;           // by class key
    std::vector<BtService*> m_services;         // owned, in the stack's order
    BtService* m_pMenuService = nullptr;

    afx_msg void OnCmdProfilemanagerScanforchanges();
    afx_msg void OnCmdProfilemanagerDisableService();
    afx_msg void OnCmdProfilemanagerProperties();
    afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL systemMenu);

private:
    // The context menu's service S is blocked from being switched.
    bool Blocked(const BtService& service);
#endif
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
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()
    void RevertSettings() override;
    void KeepInForce() override;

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
    // whether m_savedShares and m_bSavedAllowSend hold the settings in force yet
    BOOL m_bInForceKept = FALSE;

#ifdef _WIN32
    // Enables or disables the list and its buttons (Remove and Set Properties follow the selection).
    virtual void EnableListControls(BOOL enable);
    // The report list from the share list: the last share on top.
    void LoadTheList();
    // The properties dialog for a row until its name is valid; a cancel then removes a share
    // just added and puts an existing one back as it was.
    void EditShareProperties(int row, _SHARE* share, bool added);
    // False (after saying why) when the name clashes with another row's name or its root.
    BOOL IsValidShareName(CString name, int skipRow);
    // "RWD", "R__", ...: the first letters of the read, write and delete permissions.
    static CString PermissionsText(const _SHARE& share);

protected:
    BOOL OnKillActive() override;
    afx_msg void OnAddShare();
    afx_msg void OnAllowSend();
    afx_msg void OnListClick(NMHDR* header, LRESULT* result);
    afx_msg void OnRemove();
    afx_msg void OnProperties();
    afx_msg void OnDestroy();
    CListCtrl& List();
    int FirstSelectedRow();
    CImageList m_smallIcons;

public:
#endif
};

class CPrefObjectPush : public CPrefPage {
    DECLARE_SERIAL(CPrefObjectPush)
public:
    CPrefObjectPush();
    void Serialize(CArchive& ar) override;
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()

    BOOL m_bAllowObjects = TRUE;
    BOOL m_bPromptBeforeAccept = TRUE;
    BOOL m_bOutlookExpress;
    BOOL m_bOutlookContacts;
    CString m_strInbox;

#ifdef _WIN32
    void RevertSettings() override;
    void KeepInForce() override;

    BOOL m_bSavedAllowObjects = FALSE;
    BOOL m_bSavedPrompt = FALSE;
    BOOL m_bSavedOutlookExpress = FALSE;
    BOOL m_bSavedOutlookContacts = FALSE;
    CString m_strSavedInbox;
    // whether the m_bSaved... values and m_strSavedInbox hold the settings in force yet
    BOOL m_bInForceKept = FALSE;
    BOOL m_bInboxEdited = FALSE;
    BOOL m_bInitialized = FALSE;

protected:
    afx_msg void OnBrowse();
    afx_msg void OnInboxChanged();
    afx_msg void OnInboxKillFocus();
    afx_msg void OnAllowOrPrompt();
    afx_msg void OnOutlookExpress();
    afx_msg void OnOutlook();

public:
#endif
};

// Whether Outlook 2002 or later is installed (object-push defaults); the program installs the
// real test. Without one: not installed.
using OutlookQuery = bool (*)();
void SetOutlookInstalledQuery(OutlookQuery query);

#ifdef _WIN32
// 0 when "Outlook.Application" is not registered; otherwise the highest of 9 to 12 whose Office
// key has an "Outlook" subkey, or 0.
int GetInstalledOutlookVersion();
// Whether the folder that edit `editId` of `page` names exists or could be created. Only a
// drive root passes unchecked; a relative path never names an exchange folder.
bool ValidateExchangeFolder(CWnd* page, int editId);
#endif

class CPrefHandsfree : public CPrefPage {
    DECLARE_SERIAL(CPrefHandsfree)
public:
    CPrefHandsfree();
    void Serialize(CArchive& ar) override;
    // What the page shows: the default headset as its name only (it is the document's service,
    // which the sheet never holds).
    void ExchangeSheetValues(CArchive& ar) override;
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()
#ifdef _WIN32
    // Hides the groups of audio roles the computer does not offer.
    void HideAbsentGroups();
#endif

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
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()

    BOOL m_bAllowImages = TRUE;
    CString m_strImageFolder;

#ifdef _WIN32
    // Whether an imaging connection is up; while it is, the page's controls are frozen.
    BOOL CheckImagingConnection();
    void RevertSettings() override;

    BOOL m_bSavedAllowImages = TRUE;
    CString m_strSavedImageFolder;

protected:
    BOOL OnSetActive() override;
    afx_msg void OnAllow();
    afx_msg void OnFolderChanged();
    afx_msg void OnBrowse();
    void FollowAllowSwitch();

public:
#endif
};

class CPrefFaxServer : public CPrefPage {
    DECLARE_SERIAL(CPrefFaxServer)
public:
    CPrefFaxServer();
    void Serialize(CArchive& ar) override;
    // The modem chosen takes over the relay at once.
    bool ActsAtOnce() const override { return true; }
    QX_PREF_PAGE_DIALOG()

    DWORD m_dwGroupNetwork = 0;
    DWORD m_dwAccessPoint = 0;
    int m_nModemIndex = 0;
    CString m_strText;

#ifdef _WIN32
    // The built-in modems' COM ports into the relay's table, in modem order.
    static void FillModemPortTable();

protected:
    afx_msg void OnModemChanged();

public:
#endif
};

// The fax relay's modem index (-1 until chosen), copied from the fax page when it is read, and
// the COM port numbers of the built-in modems in the fax page's order: the first
// g_nFaxRelayModemCount entries are filled, the others are stale (as a negative entry is).
enum : int { kFaxRelayModemSlots = 10 };
extern int g_nFaxRelayModemIndex;
extern int g_nFaxRelayModemPorts[kFaxRelayModemSlots];
extern int g_nFaxRelayModemCount;

class CPrefSync : public CPrefPage {
    DECLARE_SERIAL(CPrefSync)
public:
    CPrefSync();
    void Serialize(CArchive& ar) override;
    // Its choices are saved as they are made.
    bool ActsAtOnce() const override { return true; }
    QX_PREF_PAGE_DIALOG()

    DWORD m_dwReserved[4] = {};

#ifdef _WIN32
    // Fills the four lists of one side (client 1, server 0).
    void FillClientColumn(int isClient);

protected:
    afx_msg void OnSelChangeFavorite(UINT listId);
    afx_msg void OnClearSyncHistory();

public:
#endif
};

class CPrefAudio : public CPrefPage {
    DECLARE_SERIAL(CPrefAudio)
public:
    CPrefAudio();
    void Serialize(CArchive& ar) override;
    QX_PREF_PAGE_DIALOG()

    CString m_strText = L"Audio";
};

class CPrefPorts : public CPrefPage {
    DECLARE_SERIAL(CPrefPorts)
public:
    CPrefPorts();
    void Serialize(CArchive& ar) override;
    QX_PREF_PAGE_DIALOG()

    CString m_strText = L"CPrefPorts";
#ifdef _WIN32
    CImageList m_images;
#endif
};

class CPrefNetworking : public CPrefPage {
    DECLARE_SERIAL(CPrefNetworking)
public:
    CPrefNetworking();
    void Serialize(CArchive& ar) override;
    void TakeSheetEdits(const CPrefPage& atOpen, const CPrefPage& edited) override;
    QX_PREF_PAGE_DIALOG()
#ifdef _WIN32
protected:
    afx_msg void OnSwitch();
public:
#endif

    BOOL m_bAllowGroupNetwork = TRUE;
    BOOL m_bAllowAccessPoint = TRUE;
};

// The default exchange folder: the documents folder and "Bluetooth Exchange Folder"; empty
// when there is no documents folder.
CString DefaultExchangeFolder();
