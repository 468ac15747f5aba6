// The object push and basic imaging pages: where received objects land and whether other
// devices may send them.
#include "qx_pref_pages.h"

#include "pref_page_ids.h"
#include "pref_page_support.h"
#include "qx_folders.h"
#include "qx_pref_page_host.h"

#include <shlobj.h>

int GetInstalledOutlookVersion()
{
    CLSID clsid;
    if (FAILED(::CLSIDFromProgID(L"Outlook.Application", &clsid)))
        return 0;
    for (int version = 12; version >= 9; --version) {
        CString key;
        key.Format(L"SOFTWARE\\Microsoft\\Office\\%d.0\\Outlook", version);
        HKEY opened = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) == ERROR_SUCCESS) {
            ::RegCloseKey(opened);
            return version;
        }
    }
    return 0;
}

namespace {

// "C:" or "C:\": a drive root, taken as it stands.
bool IsDriveRoot(const CString& text)
{
    const int n = text.GetLength();
    if (n < 2 || n > 3 || text[1] != L':')
        return false;
    const wchar_t drive = text[0];
    return ((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z')) && (n == 2 || text[2] == L'\\');
}

// "C:\..." or "\\server\share\...": the only paths an exchange folder may have.
bool IsAbsolutePath(const CString& text)
{
    const int n = text.GetLength();
    if (n >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/'))
        return true;
    return n >= 3 && text[0] == L'\\' && text[1] == L'\\';
}

} // namespace

bool ValidateExchangeFolder(CWnd* page, int editId)
{
    CString text;
    page->GetDlgItemText(editId, text);
    if (text.IsEmpty())
        return false;
    if (IsDriveRoot(text))
        return true;
    // a relative name would follow the program's current folder
    if (!IsAbsolutePath(text))
        return false;
    if (::GetFileAttributesW(text) != INVALID_FILE_ATTRIBUTES)
        return true;
    if (::SHCreateDirectoryExW(page->GetSafeHwnd(), text, nullptr) != ERROR_SUCCESS)
        return false;
    return ::GetFileAttributesW(text) != INVALID_FILE_ATTRIBUTES;
}

// ---- object push

BEGIN_MESSAGE_MAP(CPrefObjectPush, CPrefPage)
    ON_BN_CLICKED(IDC_OPP_BROWSE, &CPrefObjectPush::OnBrowse)
    ON_EN_CHANGE(IDC_OPP_INBOX, &CPrefObjectPush::OnInboxChanged)
    ON_EN_KILLFOCUS(IDC_OPP_INBOX, &CPrefObjectPush::OnInboxKillFocus)
    ON_BN_CLICKED(IDC_OPP_ALLOW, &CPrefObjectPush::OnAllowOrPrompt)
    ON_BN_CLICKED(IDC_OPP_PROMPT, &CPrefObjectPush::OnAllowOrPrompt)
    ON_BN_CLICKED(IDC_OPP_OUTLOOK_EXPRESS, &CPrefObjectPush::OnOutlookExpress)
    ON_BN_CLICKED(IDC_OPP_OUTLOOK, &CPrefObjectPush::OnOutlook)
END_MESSAGE_MAP()

void CPrefObjectPush::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_OPP_ALLOW, m_bAllowObjects);
    DDX_Check(pDX, IDC_OPP_PROMPT, m_bPromptBeforeAccept);
    DDX_Check(pDX, IDC_OPP_OUTLOOK_EXPRESS, m_bOutlookExpress);
    DDX_Check(pDX, IDC_OPP_OUTLOOK, m_bOutlookContacts);
    if (!pDX->m_bSaveAndValidate) {
        DDX_Text(pDX, IDC_OPP_INBOX, m_strInbox);
        return;
    }
    // a folder the page refuses is never taken, whichever road reads the controls
    CString text;
    GetDlgItemText(IDC_OPP_INBOX, text);
    if (text == m_strInbox || ValidateExchangeFolder(this, IDC_OPP_INBOX))
        m_strInbox = text;
}

BOOL CPrefObjectPush::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    // the first sheet shows the settings the program started with; a later one may show a
    // change that still waits to be applied, which is not what a refusal goes back to
    if (!m_bInForceKept)
        KeepInForce();
    // what follows corrects what the program cannot do (Allow without an inbox, Outlook
    // contacts without Outlook 2002 or later): shown, so OK applies it
    NoteValuesAtOpen();
    if (m_strInbox.IsEmpty()) {
        CheckDlgButton(IDC_OPP_ALLOW, BST_UNCHECKED);
        GetDlgItem(IDC_OPP_ALLOW)->EnableWindow(FALSE);
        m_bAllowObjects = FALSE;
    }
    m_bInitialized = TRUE;
    if (GetInstalledOutlookVersion() <= 9) {
        m_bOutlookExpress = TRUE;
        m_bOutlookContacts = FALSE;
        CheckDlgButton(IDC_OPP_OUTLOOK, BST_UNCHECKED);
        GetDlgItem(IDC_OPP_OUTLOOK)->EnableWindow(FALSE);
        CheckDlgButton(IDC_OPP_OUTLOOK_EXPRESS, BST_CHECKED);
        GetDlgItem(IDC_OPP_OUTLOOK_EXPRESS)->EnableWindow(TRUE);
    }
    return TRUE;
}

void CPrefObjectPush::KeepInForce()
{
    m_bSavedAllowObjects = m_bAllowObjects;
    m_bSavedPrompt = m_bPromptBeforeAccept;
    m_bSavedOutlookExpress = m_bOutlookExpress;
    m_bSavedOutlookContacts = m_bOutlookContacts;
    m_strSavedInbox = m_strInbox;
    m_bInForceKept = TRUE;
}

void CPrefObjectPush::RevertSettings()
{
    m_strInbox = m_strSavedInbox;
    m_bAllowObjects = m_bSavedAllowObjects;
    m_bPromptBeforeAccept = m_bSavedPrompt;
    m_bOutlookContacts = m_bSavedOutlookContacts;
    m_bOutlookExpress = m_bSavedOutlookExpress;
}

void CPrefObjectPush::OnBrowse()
{
    BringHostWindowToTop();
    CString title, path;
    title.LoadString(IDS_FOLDERS_BROWSE_TITLE);
    if (!QXBrowseForFolder(m_hWnd, title, path) || path.IsEmpty())
        return;
    m_strInbox = path;
    LoadControls();
    const bool valid = ValidateExchangeFolder(this, IDC_OPP_INBOX);
    GetDlgItem(IDC_OPP_ALLOW)->EnableWindow(valid);
    m_bInboxEdited = FALSE;
    if (valid)
        m_bSettingsChanged = TRUE;
}

void CPrefObjectPush::OnInboxChanged()
{
    if (!m_bInitialized || m_bInboxEdited)
        return;
    CString text;
    GetDlgItemText(IDC_OPP_INBOX, text);
    if (text != m_strInbox)
        m_bInboxEdited = TRUE;
}

void CPrefObjectPush::OnInboxKillFocus()
{
    if (m_bInboxEdited) {
        const bool valid = ValidateExchangeFolder(this, IDC_OPP_INBOX);
        GetDlgItem(IDC_OPP_ALLOW)->EnableWindow(valid);
        if (valid)
            m_bSettingsChanged = TRUE;
    }
    m_bInboxEdited = FALSE;
}

void CPrefObjectPush::OnAllowOrPrompt()
{
    UpdateData(TRUE);
    m_bSettingsChanged = TRUE;
}

void CPrefObjectPush::OnOutlookExpress()
{
    m_bOutlookExpress = TRUE;
    m_bOutlookContacts = FALSE;
    CheckDlgButton(IDC_OPP_OUTLOOK_EXPRESS, BST_CHECKED);
    CheckDlgButton(IDC_OPP_OUTLOOK, BST_UNCHECKED);
    m_bSettingsChanged = TRUE;
}

void CPrefObjectPush::OnOutlook()
{
    m_bOutlookExpress = FALSE;
    m_bOutlookContacts = TRUE;
    CheckDlgButton(IDC_OPP_OUTLOOK_EXPRESS, BST_UNCHECKED);
    CheckDlgButton(IDC_OPP_OUTLOOK, BST_CHECKED);
    m_bSettingsChanged = TRUE;
}

// ---- basic imaging

BEGIN_MESSAGE_MAP(CPrefBasicImaging, CPrefPage)
    ON_BN_CLICKED(IDC_BIP_ALLOW, &CPrefBasicImaging::OnAllow)
    ON_EN_CHANGE(IDC_BIP_FOLDER, &CPrefBasicImaging::OnFolderChanged)
    ON_BN_CLICKED(IDC_BIP_BROWSE, &CPrefBasicImaging::OnBrowse)
END_MESSAGE_MAP()

void CPrefBasicImaging::DoDataExchange(CDataExchange* pDX)
{
    CPrefPage::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_BIP_ALLOW, m_bAllowImages);
    DDX_Text(pDX, IDC_BIP_FOLDER, m_strImageFolder);
}

void CPrefBasicImaging::FollowAllowSwitch()
{
    GetDlgItem(IDC_BIP_FOLDER)->EnableWindow(m_bAllowImages);
    GetDlgItem(IDC_BIP_BROWSE)->EnableWindow(m_bAllowImages);
}

BOOL CPrefBasicImaging::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    FollowAllowSwitch();
    m_bSavedAllowImages = m_bAllowImages;
    m_strSavedImageFolder = m_strImageFolder;
    return TRUE;
}

void CPrefBasicImaging::RevertSettings()
{
    m_bAllowImages = m_bSavedAllowImages;
    m_strImageFolder = m_strSavedImageFolder;
}

BOOL CPrefBasicImaging::CheckImagingConnection()
{
    const BOOL connected = CurrentPrefPageHost().ImagingConnected();
    if (connected) {
        for (int id : {IDC_BIP_ALLOW, IDC_BIP_FOLDER, IDC_BIP_BROWSE})
            GetDlgItem(id)->EnableWindow(FALSE);
    } else {
        GetDlgItem(IDC_BIP_ALLOW)->EnableWindow(TRUE);
        FollowAllowSwitch();
    }
    return connected;
}

BOOL CPrefBasicImaging::OnSetActive()
{
    CheckImagingConnection();
    return CPrefPage::OnSetActive();
}

void CPrefBasicImaging::OnAllow()
{
    if (CheckImagingConnection())
        return;
    m_bSettingsChanged = TRUE;
    UpdateData(TRUE);
    FollowAllowSwitch();
}

void CPrefBasicImaging::OnFolderChanged()
{
    if (CheckImagingConnection())
        return;
    m_bSettingsChanged = TRUE;
    UpdateData(TRUE);
}

void CPrefBasicImaging::OnBrowse()
{
    if (CheckImagingConnection())
        return;
    BringHostWindowToTop();
    CString title, path;
    title.LoadString(IDS_FOLDERS_BROWSE_TITLE);
    if (!QXBrowseForFolder(m_hWnd, title, path) || path.IsEmpty())
        return;
    m_strImageFolder = path;
    LoadControls();
    const bool valid = ValidateExchangeFolder(this, IDC_BIP_FOLDER);
    GetDlgItem(IDC_BIP_ALLOW)->EnableWindow(valid);
    if (valid)
        m_bSettingsChanged = TRUE;
}
