/*
 * Lets the user pick a contact, or their own card, and leaves the name of the exported vCard file
 * in m_strVCardFile. OnInitDialog loads the bridge DLL of the configured mail store, opens it on
 * the inbox folder and fills the list; OnOK asks the bridge for the export. Entry points are
 * looked up by name when needed, so the DLL has to stay loaded until OnDestroy. The list rows
 * carry contact ids as heap strings, which are freed before the bridge is shut down.
 */
#include "objectpush/select_contact_dlg.h"

#include "objectpush/op_host.h"
#include "objectpush/op_profile.h"
#include "objectpush/op_types.h"
#include "opvc_entry_points.h"
#include "qx_texts.h"
#include "seams/prompt.h"

#include <commctrl.h>

namespace {

// Gives nullptr both for a module that did not load and for a missing export, so callers need one
// test. F must match the exported function's real signature, since the casts check nothing.
template <typename F>
F BridgeEntry(HMODULE module, const char* name)
{
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

} // namespace

IMPLEMENT_DYNAMIC(CQXOPSelectContactDlg, CDialog)

BEGIN_MESSAGE_MAP(CQXOPSelectContactDlg, CDialog)
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_OP_SEND_MY_CARD, &CQXOPSelectContactDlg::OnSendMyCard)
END_MESSAGE_MAP()

CQXOPSelectContactDlg::CQXOPSelectContactDlg(CWnd* parent) : CDialog(IDD, parent) {}

// Covers a dialog whose OnDestroy never ran; after OnDestroy both calls find nothing left to do.
// The separate try blocks let the bridge be released even if freeing the list throws, and keep
// exceptions inside the destructor.
CQXOPSelectContactDlg::~CQXOPSelectContactDlg()
{
    try {
        FreeListMemory();
    } catch (...) {
    }
    try {
        ReleaseBridge();
    } catch (...) {
    }
}

void CQXOPSelectContactDlg::OnScriptedEnd(const seams::PromptAnswer& answer) { m_strVCardFile = answer.path; }

void CQXOPSelectContactDlg::OnShowModal(const seams::PromptAnswer& answer)
{
    // A value set before the dialog is shown takes precedence over the scripted one.
    if (m_strDrive.empty())
        m_strDrive = answer.drive;
}

void CQXOPSelectContactDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_OP_CONTACT_LIST, m_lstContacts);
    DDX_Check(pDX, IDC_OP_SEND_MY_CARD, m_bSendMyCard);
}

int CQXOPSelectContactDlg::Message(unsigned textId, const std::wstring& value, unsigned captionId, unsigned style)
{
    std::wstring text = QXLoadString(textId).GetString();
    // Plain replacement of the first %s, not printf formatting, so percent signs inside value stay
    // as they are. A text without %s is shown unchanged.
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, value);
    return CurrentOpHost().ShowMessage(m_hWnd, text, QXLoadString(captionId).GetString(), style);
}

// Opens the bridge session and tells the user about a failure itself, so the caller just closes
// the dialog. A module that loaded but failed to initialize stays in m_hPIMAccessDll;
// ReleaseBridge later uninitializes and frees it.
bool CQXOPSelectContactDlg::LoadBridge()
{
    const OpSettings settings = CurrentOpHost().Settings();
    const std::wstring fileName = CQXPushObjectProfile::BridgeFileName(settings.outlook, settings.outlookExpress);
    if (fileName.empty() || m_strFolder.empty()) {
        Message(m_strFolder.empty() ? IDS_OP_INBOX_NOT_SET : IDS_OP_BRIDGE_NO_NAME);
        return false;
    }
    // With a full path, this flag makes Windows look for the bridge's own dependencies in the
    // bridge's folder instead of the program's.
    m_hPIMAccessDll = LoadLibraryExW(CQXPushObjectProfile::BridgePath(fileName).c_str(), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
    const auto initialize = BridgeEntry<opvc::Initialize>(m_hPIMAccessDll, opvc::kInitialize);
    if (!initialize) {
        Message(IDS_OP_BRIDGE_NOT_LOADED, fileName);
        return false;
    }
    if (initialize(m_strFolder.c_str()) != 0) {
        Message(IDS_OP_OUTLOOK_INIT_FAILED);
        return false;
    }
    return true;
}

// Returns true only if the bridge reported the end of its list. On false the user has already been
// told why, and m_nContacts says how many rows can still be used.
bool CQXOPSelectContactDlg::FillList()
{
    const auto first = BridgeEntry<opvc::GetContact>(m_hPIMAccessDll, opvc::kGetFirstContact);
    const auto next = BridgeEntry<opvc::GetContact>(m_hPIMAccessDll, opvc::kGetNextContact);
    m_nContacts = 0;
    if (!first || !next) {
        Message(IDS_OP_BRIDGE_INVALID);
        return false;
    }
    wchar_t* id = nullptr;
    wchar_t* name = nullptr;
    int result = first(&id, &name);
    for (; result == 0; result = next(&id, &name)) {
        const int item = m_lstContacts.InsertItem(m_nContacts, name ? name : L"", 0);
        // The bridge hands over both strings for this side to free; the control has copied the
        // name, so it can go at once.
        delete[] name;
        name = nullptr;
        // Here result is still 0, not kEndOfList, so leaving the loop leads to the warning below.
        if (item < 0) {
            delete[] id;
            break;
        }
        // the list owns the id text until FreeListMemory
        m_lstContacts.SetItemData(item, DWORD_PTR(id));
        // The row owns the string now; clearing the pointer keeps a later failed read from being
        // mistaken for this id.
        id = nullptr;
        ++m_nContacts;
    }
    if (result == opvc::kEndOfList)
        return true;
    // a contact the store could not read (it stays next, so the listing ends here), or one the
    // list could not take: what was listed stays, and the user knows the list is not whole
    Message(IDS_OP_CONTACTS_UNREAD, L"", IDS_OP_WARNING, MB_OK | MB_ICONWARNING | MB_TOPMOST);
    return false;
}

void CQXOPSelectContactDlg::EndCancelled()
{
    GotoDlgCtrl(GetDlgItem(IDCANCEL));
    EndDialog(IDCANCEL);
}

BOOL CQXOPSelectContactDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_lstContacts to its control; the list
    // cannot be used before it.
    CDialog::OnInitDialog();
    m_lstContacts.InsertColumn(0, QXLoadString(IDS_OP_NAME_COLUMN), LVCFMT_LEFT, 120);
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    m_imgList.Create(cx, cy, ILC_COLOR24 | ILC_MASK, 1, 1);
    if (HICON icon = HICON(LoadImageW(AfxFindResourceHandle(MAKEINTRESOURCEW(IDI_OP_CONTACT), RT_GROUP_ICON),
                                      MAKEINTRESOURCEW(IDI_OP_CONTACT), IMAGE_ICON, cx, cy, 0))) {
        // The image list keeps its own copy, so the icon can be destroyed. It becomes image 0, the
        // index FillList gives its rows.
        m_imgList.Add(icon);
        DestroyIcon(icon);
    }
    m_lstContacts.SetImageList(&m_imgList, LVSIL_SMALL);
    m_strFolder = CurrentOpHost().Settings().inbox;
    if (!LoadBridge()) {
        EndCancelled();
        // FALSE tells the dialog manager that the focus has been set already, here to Cancel by
        // EndCancelled.
        return FALSE;
    }
    // a listing that stopped short has told the user so already
    const bool whole = FillList();
    if (m_nContacts == 0) {
        if (whole)
            Message(IDS_OP_NO_CONTACTS, L"", IDS_OP_WARNING, MB_OK | MB_TOPMOST);
        EndCancelled();
        return FALSE;
    }
    UpdateData(FALSE);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_lstContacts.EnableWindow(m_bSendMyCard == 0);
    if (!m_strDrive.empty())
        seams::DriveListDialog(m_hWnd, IDC_OP_CONTACT_LIST, m_strDrive);
    return TRUE;
}

void CQXOPSelectContactDlg::OnOK()
{
    UpdateData(TRUE);
    wchar_t* file = nullptr;
    if (m_bSendMyCard) {
        if (const auto own = BridgeEntry<opvc::ExportMyVCard>(m_hPIMAccessDll, opvc::kExportMyVCard))
            if (own(0, &file) == 0 && file)
                m_strVCardFile = file;
        delete[] file;
    } else {
        POSITION position = m_lstContacts.GetFirstSelectedItemPosition();
        if (!position) {
            Message(IDS_OP_SELECT_A_CONTACT);
            // The dialog stays open so that the user can still choose a row.
            return;
        }
        const int item = m_lstContacts.GetNextSelectedItem(position);
        m_strContactName = m_lstContacts.GetItemText(item, 0).GetString();
        const auto* id = reinterpret_cast<const wchar_t*>(m_lstContacts.GetItemData(item));
        m_strContactId = id ? id : L"";
        if (const auto exportCard = BridgeEntry<opvc::ExportVCard>(m_hPIMAccessDll, opvc::kExportVCard))
            if (exportCard(m_strContactId.c_str(), &file) == 0 && file)
                m_strVCardFile = file;
        // The name is the bridge's allocation, already copied above; it is still null if the entry
        // point is missing, which delete[] accepts.
        delete[] file;
    }
    if (!m_strVCardFile.empty()) {
        EndDialog(IDOK);
        return;
    }
    Message(IDS_OP_OPERATION_FAILED);
    EndDialog(IDCANCEL);
}

void CQXOPSelectContactDlg::OnSendMyCard()
{
    UpdateData(TRUE);
    m_lstContacts.EnableWindow(m_bSendMyCard == 0);
}

void CQXOPSelectContactDlg::OnDestroy()
{
    // The ids are stored in the list control, whose window still exists while the parent handles
    // WM_DESTROY. Later they could no longer be read back and freed.
    FreeListMemory();
    ReleaseBridge();
    CDialog::OnDestroy();
}

void CQXOPSelectContactDlg::FreeListMemory()
{
    if (m_bListFreed || !m_lstContacts.GetSafeHwnd())
        return;
    m_bListFreed = 1;
    for (int i = 0, n = m_lstContacts.GetItemCount(); i < n; ++i) {
        delete[] reinterpret_cast<wchar_t*>(m_lstContacts.GetItemData(i));
        m_lstContacts.SetItemData(i, 0);
    }
}

void CQXOPSelectContactDlg::ReleaseBridge()
{
    if (!m_hPIMAccessDll)
        return;
    // Has to come before FreeLibrary, which may unmap the code being called. Clearing the handle
    // afterwards makes a second call return early.
    if (const auto uninitialize = BridgeEntry<opvc::Uninitialize>(m_hPIMAccessDll, opvc::kUninitialize))
        uninitialize();
    FreeLibrary(m_hPIMAccessDll);
    m_hPIMAccessDll = nullptr;
}
