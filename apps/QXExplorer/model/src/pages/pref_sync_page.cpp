// The synchronisation page: the favourite store of each item kind, client and server side. The
// choices live in the PIM library's files and are stored at once.
#include "qx_pref_pages.h"

#include "pref_page_ids.h"
#include "pref_page_support.h"
#include "qx_pref_page_host.h"

namespace {

// The store names by client type: Outlook, Outlook Express, Windows Mail, none.
const UINT kStoreNames[] = {IDS_SYNC_OUTLOOK, IDS_SYNC_OUTLOOK_EXPRESS, IDS_SYNC_WINDOWS_MAIL, IDS_SYNC_NONE};

const struct SyncRow {
    uint32_t itemType;
    UINT text;
    int clientList, serverList;
} kSyncRows[] = {
    {1, IDS_SYNC_CONTACTS, IDC_SYNC_CLIENT_CONTACTS, IDC_SYNC_SERVER_CONTACTS},
    {32, IDS_SYNC_APPOINTMENTS, IDC_SYNC_CLIENT_APPOINTMENTS, IDC_SYNC_SERVER_APPOINTMENTS},
    {2, IDS_SYNC_MESSAGES, IDC_SYNC_CLIENT_MESSAGES, IDC_SYNC_SERVER_MESSAGES},
    {16, IDS_SYNC_NOTES, IDC_SYNC_CLIENT_NOTES, IDC_SYNC_SERVER_NOTES},
};

CString Text(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Shows the favourite the PIM library answers in `list`: its store selected, or for a choice
// that cannot be told (its file cannot be read) the list greyed.
void ShowFavorite(CWnd& page, int list, int favourite)
{
    if (favourite < 0) {
        page.SendDlgItemMessage(list, CB_SETCURSEL, WPARAM(-1), 0);
        page.GetDlgItem(list)->EnableWindow(FALSE);
        return;
    }
    const CString name = Text(kStoreNames[favourite < 4 ? favourite : 3]);
    page.SendDlgItemMessage(list, CB_SELECTSTRING, WPARAM(-1), LPARAM(name.GetString()));
}

} // namespace

BEGIN_MESSAGE_MAP(CPrefSync, CPrefPage)
    ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_SYNC_CLIENT_CONTACTS, IDC_SYNC_SERVER_NOTES, &CPrefSync::OnSelChangeFavorite)
    ON_BN_CLICKED(IDC_SYNC_CLEAR, &CPrefSync::OnClearSyncHistory)
END_MESSAGE_MAP()

void CPrefSync::DoDataExchange(CDataExchange* pDX) { CPrefPage::DoDataExchange(pDX); }

BOOL CPrefSync::OnInitDialog()
{
    CPrefPage::OnInitDialog();
    for (int i = 0; i < 4; ++i) {
        SetDlgItemText(IDC_SYNC_LABEL_FIRST + i, Text(kSyncRows[i].text));
        SetDlgItemText(IDC_SYNC_LABEL_FIRST + 4 + i, Text(kSyncRows[i].text));
    }
    SetDlgItemText(IDC_SYNC_CLIENT_GROUP, Text(IDS_SYNC_CLIENT));
    SetDlgItemText(IDC_SYNC_SERVER_GROUP, Text(IDS_SYNC_SERVER));
    SetDlgItemText(IDC_SYNC_CLEAR, Text(IDS_SYNC_CLEAR_BUTTON));
    FillClientColumn(1);
    FillClientColumn(0);
    return TRUE;
}

void CPrefSync::FillClientColumn(int isClient)
{
    PrefPageHost& host = CurrentPrefPageHost();
    int masks[3];
    for (int type = 0; type < 3; ++type)
        masks[type] = host.CheckClientSupport(type) & 0xFF;
    for (const SyncRow& row : kSyncRows) {
        const int list = isClient ? row.clientList : row.serverList;
        const int favourite = host.GetFavoriteClient(row.itemType, isClient);
        if (favourite >= 0) {
            for (int type = 0; type < 3; ++type)
                if (masks[type] & row.itemType)
                    SendDlgItemMessage(list, CB_ADDSTRING, 0, LPARAM(Text(kStoreNames[type]).GetString()));
            SendDlgItemMessage(list, CB_ADDSTRING, 0, LPARAM(Text(IDS_SYNC_NONE).GetString()));
        }
        ShowFavorite(*this, list, favourite);
    }
}

void CPrefSync::OnSelChangeFavorite(UINT listId)
{
    int isClient = 1;
    uint32_t itemType = 2;  // 1155, client messages, and any other list
    for (const SyncRow& row : kSyncRows) {
        if (int(listId) == row.clientList) {
            itemType = row.itemType;
        } else if (int(listId) == row.serverList) {
            itemType = row.itemType;
            isClient = 0;
        }
    }
    CString chosen;
    GetDlgItemText(listId, chosen);
    int clientType = 3;
    for (int type = 0; type < 3; ++type)
        if (chosen == Text(kStoreNames[type]))
            clientType = type;
    PrefPageHost& host = CurrentPrefPageHost();
    host.SetFavoriteClient(itemType, clientType, isClient);
    // every synchronisation reads the choice from its file: one the file did not take (read-only,
    // held by another program) is said once, and the list shows the store that stays in use
    const int stored = host.GetFavoriteClient(itemType, isClient);
    if (stored != clientType) {
        ShowFavorite(*this, int(listId), stored);
        PrefHintMessage(nullptr, IDS_SYNC_FAVORITE_NOT_STORED);
    }
    m_bSettingsChanged = TRUE;
}

void CPrefSync::OnClearSyncHistory()
{
    if (PrefHintMessage(nullptr, IDS_SYNC_CLEAR_QUESTION, MB_YESNO) == IDYES) {
        // "Done" only when the history is gone: a file a running session holds stays
        if (CurrentPrefPageHost().ClearSyncHistory())
            PrefHintMessage(nullptr, IDS_SYNC_CLEAR_DONE, MB_OK);
        else
            PrefHintMessage(nullptr, IDS_SYNC_CLEAR_FAILED);
    }
    m_bSettingsChanged = TRUE;
}
