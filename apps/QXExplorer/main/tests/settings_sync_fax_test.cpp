// The synchronisation page over the PIM library's favourite clients, and the fax page's modems.
#include "settings_fixture.h"

#include "pref_page_ids.h"

namespace settingstest {
namespace {

std::vector<std::wstring> ListTexts(CWnd* page, int id)
{
    std::vector<std::wstring> texts;
    HWND list = ::GetDlgItem(page->m_hWnd, id);
    const int count = int(::SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        ::SendMessageW(list, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        texts.push_back(text);
    }
    return texts;
}

std::wstring Selected(CWnd* page, int id)
{
    wchar_t text[128] = {};
    ::GetDlgItemTextW(page->m_hWnd, id, text, 128);
    return text;
}

// Only Outlook registered: every list holds "None" and "Outlook Office", the favourite chosen.
TEST_F(SettingsSheet, SyncListsOfferTheStoresThatSupportTheItem)
{
    host_.support[0] = 0x33;
    host_.favourites[{1, 1}] = 0;
    host_.favourites[{16, 0}] = -1;  // no favourite: the list is disabled
    CWnd* shown = ShowPage(Page<CPrefSync>());
    for (int id = IDC_SYNC_CLIENT_CONTACTS; id <= IDC_SYNC_SERVER_NOTES; ++id) {
        if (id == IDC_SYNC_SERVER_NOTES) {
            EXPECT_FALSE(Enabled(shown, id));
            continue;
        }
        EXPECT_EQ(ListTexts(shown, id), (std::vector<std::wstring>{L"None", L"Outlook Office"})) << id;
    }
    EXPECT_EQ(Selected(shown, IDC_SYNC_CLIENT_CONTACTS), L"Outlook Office");
    EXPECT_EQ(Selected(shown, IDC_SYNC_SERVER_CONTACTS), L"None");
    EXPECT_EQ(Selected(shown, IDC_SYNC_LABEL_FIRST), L"Sync Contacts With");
    EXPECT_EQ(Selected(shown, IDC_SYNC_LABEL_FIRST + 7), L"Sync Notes With");
    EXPECT_EQ(Selected(shown, IDC_SYNC_CLEAR), L"Clear Sync History");
    EXPECT_EQ(Selected(shown, IDC_SYNC_SERVER_GROUP), L"Server");
    // a store supporting only contacts adds itself there alone
    Close();
    host_.support[1] = 0x01;
    shown = ShowPage(Page<CPrefSync>());
    EXPECT_EQ(ListTexts(shown, IDC_SYNC_CLIENT_CONTACTS), (std::vector<std::wstring>{L"None", L"Outlook Express", L"Outlook Office"}));
    EXPECT_EQ(ListTexts(shown, IDC_SYNC_CLIENT_NOTES), (std::vector<std::wstring>{L"None", L"Outlook Office"}));
}

// A choice is stored at once with its item type and side; "None" is client type 3.
TEST_F(SettingsSheet, SyncChoicesAreStoredAtOnce)
{
    host_.favourites[{1, 0}] = 0;
    auto* sync = Page<CPrefSync>();
    CWnd* shown = ShowPage(sync);
    const struct {
        int list;
        const wchar_t* text;
        std::array<int, 3> stored;
    } cases[] = {
        {IDC_SYNC_SERVER_CONTACTS, L"None", {1, 3, 0}},
        {IDC_SYNC_CLIENT_MESSAGES, L"Outlook Office", {2, 0, 1}},
        {IDC_SYNC_SERVER_APPOINTMENTS, L"Outlook Office", {32, 0, 0}},
        {IDC_SYNC_CLIENT_NOTES, L"None", {16, 3, 1}},
        {IDC_SYNC_SERVER_MESSAGES, L"None", {2, 3, 0}},
    };
    for (const auto& c : cases) {
        host_.stored.clear();
        HWND list = ::GetDlgItem(shown->m_hWnd, c.list);
        ::SendMessageW(list, CB_SELECTSTRING, WPARAM(-1), LPARAM(c.text));
        ::SendMessageW(shown->m_hWnd, WM_COMMAND, MAKEWPARAM(c.list, CBN_SELCHANGE), LPARAM(list));
        EXPECT_EQ(host_.stored, (std::vector<std::array<int, 3>>{c.stored})) << c.list;
        EXPECT_EQ(Selected(shown, c.list), c.text);
    }
    EXPECT_TRUE(sync->m_bSettingsChanged);
    EXPECT_TRUE(prompts_.empty());
}

// A choice the choice file does not take (read-only, or held by another program) is told once,
// and the list goes back to the store the synchronisation goes on using; once the file takes
// it, nothing is said and the list keeps it.
TEST_F(SettingsSheet, ASyncChoiceThatIsNotStoredIsToldAndTakenBack)
{
    host_.support[2] = 0x01;  // Windows Mail: contacts
    host_.favourites[{1, 1}] = 0;
    CWnd* shown = ShowPage(Page<CPrefSync>());
    HWND list = ::GetDlgItem(shown->m_hWnd, IDC_SYNC_CLIENT_CONTACTS);
    auto choose = [&](const wchar_t* text) {
        ::SendMessageW(list, CB_SELECTSTRING, WPARAM(-1), LPARAM(text));
        ::SendMessageW(shown->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_SYNC_CLIENT_CONTACTS, CBN_SELCHANGE), LPARAM(list));
    };
    host_.choicesWritable = false;
    choose(L"Windows mail");
    EXPECT_EQ(host_.stored, (std::vector<std::array<int, 3>>{{1, 2, 1}}));
    EXPECT_EQ(Selected(shown, IDC_SYNC_CLIENT_CONTACTS), L"Outlook Office");
    const std::wstring told = L"message:The choice could not be saved: the synchronization settings file cannot be "
                              L"written. The store shown is still used.";
    EXPECT_EQ(prompts_, std::vector<std::wstring>{told});

    // a file that can no longer be read: the list is greyed, as when the page opens over it
    prompts_.clear();
    host_.favourites[{1, 1}] = -1;
    choose(L"None");
    EXPECT_EQ(prompts_.size(), 1u);
    EXPECT_FALSE(Enabled(shown, IDC_SYNC_CLIENT_CONTACTS));

    host_.choicesWritable = true;
    host_.favourites[{1, 1}] = 0;
    ::EnableWindow(list, TRUE);
    prompts_.clear();
    choose(L"Windows mail");
    EXPECT_EQ(Selected(shown, IDC_SYNC_CLIENT_CONTACTS), L"Windows mail");
    EXPECT_TRUE(prompts_.empty());
}

// No to clearing deletes nothing and still marks the page; Yes clears and says so, or says that
// it could not clear it all (a file of the history could not be deleted), never "Done".
TEST_F(SettingsSheet, ClearingTheSyncHistoryAsksFirst)
{
    auto* sync = Page<CPrefSync>();
    CWnd* shown = ShowPage(sync);
    Click(shown, IDC_SYNC_CLEAR);  // the fixture answers No
    EXPECT_EQ(host_.historyCleared, 0);
    EXPECT_TRUE(sync->m_bSettingsChanged);
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{L"message:Do you want to clear the sync history ?"}));
    seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        prompts_.push_back(L"message:" + request.text);
        answer.result = (request.style & MB_YESNO) ? IDYES : IDOK;
        return true;
    });
    prompts_.clear();
    Click(shown, IDC_SYNC_CLEAR);
    EXPECT_EQ(host_.historyCleared, 1);
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{L"message:Do you want to clear the sync history ?",
                                                   L"message:Clear sync history Done"}));
    host_.historyClears = false;
    prompts_.clear();
    Click(shown, IDC_SYNC_CLEAR);
    EXPECT_EQ(host_.historyCleared, 2);
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{L"message:Do you want to clear the sync history ?",
                                                   L"message:The sync history could not be cleared completely. Try "
                                                   L"again when no synchronization is running."}));
}

// The built-in modems by model name, their ports in the relay's table; choosing another modem
// closes the relay and becomes the relay's modem without marking the page.
TEST_F(SettingsSheet, FaxPageListsTheBuiltInModems)
{
    host_.modems[1] = {std::wstring(120, L'M'), 6};
    host_.modems[4] = {L"Fax Modem", 9};
    CPrefFaxServer::FillModemPortTable();
    EXPECT_EQ(g_nFaxRelayModemPorts[0], 6);
    EXPECT_EQ(g_nFaxRelayModemPorts[1], 9);
    auto* fax = Page<CPrefFaxServer>();
    fax->m_nModemIndex = 1;
    CWnd* shown = ShowPage(fax);
    EXPECT_EQ(ListTexts(shown, IDC_FAX_MODEMS), (std::vector<std::wstring>{std::wstring(99, L'M'), L"Fax Modem"}));
    EXPECT_EQ(Selected(shown, IDC_FAX_MODEMS), L"Fax Modem");
    EXPECT_FALSE(Visible(shown, IDC_FAX_PORTS));
    EXPECT_FALSE(Enabled(shown, IDC_FAX_PORTS));
    EXPECT_FALSE(Visible(shown, IDC_FAX_PORTS_LABEL));

    HWND list = ::GetDlgItem(shown->m_hWnd, IDC_FAX_MODEMS);
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
    ::SendMessageW(shown->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_FAX_MODEMS, CBN_SELCHANGE), LPARAM(list));
    EXPECT_EQ(host_.relaysClosed, 1);
    EXPECT_EQ(g_nFaxRelayModemIndex, 0);
    EXPECT_EQ(fax->m_nModemIndex, 0);
    EXPECT_FALSE(fax->m_bSettingsChanged);
    g_nFaxRelayModemIndex = -1;
}

// A modem list with no row selected (no built-in modem, or the stored one gone) is no choice:
// leaving the page or OK keeps the stored modem, which the sheet shows itself and a Cancel
// therefore cannot put back.
TEST_F(SettingsSheet, FaxPageWithoutASelectedModemKeepsTheStoredOne)
{
    const struct {
        const char* name;
        bool oneModem;
        int stored;
        bool ok;
    } kCases[] = {
        {"no modem, left for another page, Cancel", false, 0, false},
        {"no modem, OK on the page", false, 0, true},
        {"the stored modem gone, left for another page, Cancel", true, 3, false},
    };
    auto* fax = Page<CPrefFaxServer>();
    ASSERT_NE(fax, nullptr);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.modems.clear();
        if (c.oneModem)
            host_.modems[0] = {L"Fax Modem", 4};
        fax->m_nModemIndex = c.stored;
        OpenOverCopies();
        CWnd* shown = ShowPage(fax);
        EXPECT_EQ(::SendDlgItemMessageW(shown->m_hWnd, IDC_FAX_MODEMS, CB_GETCURSEL, 0, 0), CB_ERR);
        if (c.ok) {
            CloseAndCommit();
        } else {
            Show(0);
            Close();
        }
        EXPECT_EQ(fax->m_nModemIndex, c.stored);
    }
    host_.modems.clear();
    fax->m_nModemIndex = 0;
}

} // namespace
} // namespace settingstest
