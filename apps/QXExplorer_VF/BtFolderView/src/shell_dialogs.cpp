/*
 * Fills two modal dialogs when they open: an About box and the properties of one remote entry.
 * Each OnInitDialog first runs the base class, whose data exchange attaches the control members to
 * their windows; the code after it relies on those handles. The About box then lays registry texts
 * over those of its template. The property dialog decodes the ShellFileEntry copied in by
 * SetEntry, which therefore has to be called before the dialog is shown.
 */
#include "shell_dialogs.h"

#include "btfolder/pane_resource_ids.h"
#include "btfolder/property_texts.h"
#include "btfolder/resource_ids.h"
#include "folder_module.h"
#include "image_lists.h"
#include "shell_texts.h"

#include <commctrl.h>
#include <shellapi.h>

namespace btfolder {

namespace {

// Texts the dialogs set are cut at 62 characters.
constexpr size_t kLabelUnits = 62;

// Prefers the loaded language library and falls back to the module's own MFC resources when there
// is none.
HINSTANCE LanguageResources()
{
    if (HINSTANCE resources = State().resourceLibrary)
        return resources;
    return AfxGetResourceHandle();
}

} // namespace

// --- About

IMPLEMENT_DYNAMIC(CDlgAbout, CDialog)
BEGIN_MESSAGE_MAP(CDlgAbout, CDialog)
END_MESSAGE_MAP()

CDlgAbout::CDlgAbout(CWnd* pParent, HKEY root, const wchar_t* keyPath)
    : CDialog(IDD_ABOUT, pParent), m_root(root), m_keyPath(keyPath)
{
}

void CDlgAbout::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ABOUT_VERSION, m_version);
    DDX_Control(pDX, IDC_ABOUT_RIGHTS, m_rights);
    DDX_Control(pDX, IDC_ABOUT_VENDOR, m_vendor);
    DDX_Control(pDX, IDC_ABOUT_WEB1, m_web1);
    DDX_Control(pDX, IDC_ABOUT_WEB2, m_web2);
    DDX_Control(pDX, IDC_ABOUT_PHONE, m_phone);
    DDX_Control(pDX, IDC_ABOUT_ICON, m_icon);
}

BOOL CDlgAbout::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowTextW(m_hWnd, LoadText(IDS_ABOUT_CAPTION, kLabelUnits).c_str());
    ::SetDlgItemTextW(m_hWnd, IDOK, LoadText(IDS_ABOUT_OK, kLabelUnits).c_str());
    // LoadIconW returns a shared icon, so this dialog must not destroy it, unlike the one
    // CFilePropertyDlg holds.
    if (HICON icon = LoadIconW(LanguageResources(), MAKEINTRESOURCEW(IDI_ABOUT)))
        m_icon.SetIcon(icon);
    ReadRegistryTexts();
    return TRUE;
}

// Every failure is silent and leaves the template's text in place: a missing key skips all six
// texts, a missing or oversized value only its own. The controls must already be attached, because
// their window handles are used directly.
void CDlgAbout::ReadRegistryTexts()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(m_root, m_keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    // "copyrightInfo" holds the rights notice
    const struct {
        const wchar_t* value;
        CStatic* control;
    } texts[] = {
        {L"versionInfo", &m_version}, {L"copyrightInfo", &m_rights}, {L"vendorInfo", &m_vendor},
        {L"web1", &m_web1},           {L"web2", &m_web2},            {L"phone", &m_phone},
    };
    for (const auto& t : texts) {
        wchar_t buffer[260] = {};
        // Set anew for each value, because RegQueryValueExW overwrites it with the size it found.
        DWORD bytes = sizeof buffer;
        // shown only when its terminator lies inside the buffer: 259 characters at most
        if (RegQueryValueExW(key, t.value, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                ERROR_SUCCESS &&
            buffer[259] == 0)
            ::SetWindowTextW(t.control->m_hWnd, buffer);
    }
    RegCloseKey(key);
}

// --- file properties

IMPLEMENT_DYNAMIC(CFilePropertyDlg, CDialog)
BEGIN_MESSAGE_MAP(CFilePropertyDlg, CDialog)
    ON_NOTIFY(TCN_SELCHANGE, IDC_PROPERTY_TAB, &CFilePropertyDlg::OnTabSelChange)
END_MESSAGE_MAP()

CFilePropertyDlg::CFilePropertyDlg(CWnd* pParent) : CDialog(IDD_FILE_PROPERTY, pParent) {}

// The icon control only displays the icon; the dialog owns it and frees it here, after the modal
// window has gone.
CFilePropertyDlg::~CFilePropertyDlg()
{
    if (m_hIcon)
        DestroyIcon(m_hIcon);
}

void CFilePropertyDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROPERTY_TAB, m_tab);
    DDX_Control(pDX, IDC_PROPERTY_TYPE, m_type);
    DDX_Control(pDX, IDC_PROPERTY_SIZE, m_size);
    DDX_Control(pDX, IDC_PROPERTY_DATE, m_date);
    DDX_Control(pDX, IDC_PROPERTY_TIME, m_time);
    DDX_Control(pDX, IDC_PROPERTY_ICON, m_iconControl);
    DDX_Control(pDX, IDC_PROPERTY_SEPARATOR, m_separator);
    DDX_Control(pDX, IDC_PROPERTY_NAME, m_name);
}

// OnInitDialog inserts a single tab, so there is no page to switch and the notification is just
// answered with zero.
void CFilePropertyDlg::OnTabSelChange(NMHDR*, LRESULT* pResult) { *pResult = 0; }

BOOL CFilePropertyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowTextW(m_hWnd, LoadText(IDS_PROPERTY_CAPTION, kLabelUnits).c_str());
    const struct {
        int control;
        unsigned text;
    } labels[] = {
        {IDC_PROPERTY_TYPE_LABEL, IDS_PROPERTY_FILE_TYPE},   {IDC_PROPERTY_SIZE_LABEL, IDS_PROPERTY_FILE_SIZE},
        {IDC_PROPERTY_TIME_LABEL, IDS_PROPERTY_CREATE_TIME}, {IDC_PROPERTY_DATE_LABEL, IDS_PROPERTY_CREATE_DATE},
        {IDCANCEL, IDS_MENU_CANCEL},
    };
    for (const auto& l : labels)
        ::SetDlgItemTextW(m_hWnd, l.control, LoadText(l.text, kLabelUnits).c_str());

    // Kept in a named, writable string because pszText is a non-const pointer that must stay valid
    // until the insert message returns.
    std::wstring tabText = LoadText(IDS_PROPERTY_TAB, 258);
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = tabText.data();
    ::SendMessageW(m_tab.m_hWnd, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));

    ::SetWindowPos(m_separator.m_hWnd, nullptr, 0, 0, 250, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_separator.ShowWindow(SW_SHOW);

    // the name is read within its field: a full field has no terminator
    wchar_t name[ShellFileEntry::kNameUnits + 1] = {};
    for (size_t i = 0; i < ShellFileEntry::kNameUnits; ++i)
        name[i] = wchar_t(bytes::ReadLE16(m_entry.at(ShellFileEntry::kName + 2 * i)));
    ::SetWindowTextW(m_name.m_hWnd, DoubledAmpersands(name, ShellFileEntry::kNameUnits).c_str());

    // Only the exact value 1 means a folder; any other number is shown as a file.
    const bool isFolder = m_entry.u32(ShellFileEntry::kIsFolder) == 1;
    const std::wstring plainName(name);
    // Icon and type text are both chosen from the name and the folder flag, since the entry is
    // remote and has no local file to ask about.
    m_hIcon = GetRemoteEntryIcon(plainName, isFolder);
    if (m_hIcon)
        m_iconControl.SetIcon(m_hIcon);
    ::SetWindowTextW(m_type.m_hWnd, GetRemoteTypeText(plainName, isFolder).c_str());
    ::SetWindowTextW(m_size.m_hWnd,
                     PropertySizeText(m_entry.u32(ShellFileEntry::kSize), LoadText(IDS_PROPERTY_SIZE_FORMAT)).c_str());
    // Date and time are converted together, because a shift between time zones can also move the
    // date.
    const PropertyMomentTexts moment =
        PropertyMoment(m_entry.u32(ShellFileEntry::kDate), m_entry.u32(ShellFileEntry::kTime));
    ::SetWindowTextW(m_date.m_hWnd, moment.date.c_str());
    ::SetWindowTextW(m_time.m_hWnd, moment.time.c_str());
    UpdateWindow();
    return TRUE;
}

} // namespace btfolder
