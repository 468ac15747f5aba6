// The shared folders, object push and imaging pages: shares and their names, exchange folders.
#include "settings_fixture.h"

#include "pref_page_ids.h"
#include "testing/temp_folder.h"

#include <filesystem>

namespace settingstest {
namespace {

const wchar_t kPathMessage[] = L"message:Error:  Share already exists with this path.";
const wchar_t kNameMessage[] = L"message:Error:  Share already exists with this folder name.";

class SharedFolders : public SettingsSheet {
protected:
    void SetUp() override
    {
        SettingsSheet::SetUp();
        page_ = Page<CPrefFolders>();
    }
    std::wstring Folder(const wchar_t* name)
    {
        const std::filesystem::path path = std::filesystem::path(temp_.Path()) / name;
        std::filesystem::create_directories(path);
        return path.wstring();
    }
    // The rows as "NAME|PERMISSIONS", top first.
    std::vector<std::wstring> Rows(CWnd* shown)
    {
        auto* list = static_cast<CListCtrl*>(shown->GetDlgItem(IDC_FOLDERS_LIST));
        std::vector<std::wstring> rows;
        for (int i = 0; i < list->GetItemCount(); ++i)
            rows.push_back(std::wstring(list->GetItemText(i, 0).GetString()) + L"|" + list->GetItemText(i, 2).GetString());
        return rows;
    }
    std::vector<std::wstring> Names()
    {
        std::vector<std::wstring> names;
        for (INT_PTR i = 0; i < page_->m_shares.GetSize(); ++i)
            names.push_back(page_->m_shares[i]->strName.GetString());
        return names;
    }
    void Add(CWnd* shown, const std::wstring& folder, std::vector<intptr_t> propertiesAnswers = {IDOK})
    {
        folderAnswers_.push_back(folder);
        dialogAnswers_[IDD_FOLDER_SHARE_PROPERTIES] = std::move(propertiesAnswers);
        Click(shown, IDC_FOLDERS_ADD);
    }

    testing_support::TempFolder temp_;
    CPrefFolders* page_ = nullptr;
};

TEST_F(SharedFolders, FirstStartSharesTheExchangeFolder)
{
    ASSERT_EQ(page_->m_shares.GetSize(), 1);
    const _SHARE* share = page_->m_shares[0];
    EXPECT_EQ(share->strName, L"Bluetooth Exchange Folder");
    EXPECT_EQ(share->strPath, DefaultExchangeFolder());
    EXPECT_TRUE(share->bRead && share->bWrite && share->bDelete && share->bFolderRead && share->bFolderWrite && share->bFolderDelete);
    EXPECT_TRUE(std::filesystem::is_directory(std::wstring(share->strPath.GetString())));
    EXPECT_TRUE(page_->m_bAllowSend);
    CWnd* shown = ShowPage(page_);
    EXPECT_EQ(Rows(shown), (std::vector<std::wstring>{L"Bluetooth Exchange Folder|RWD"}));
    EXPECT_TRUE(Checked(shown, IDC_FOLDERS_ALLOW));
}

TEST_F(SharedFolders, PermissionsTextTakesTheFirstLetters)
{
    _SHARE share{};
    share.bRead = TRUE;
    EXPECT_EQ(CPrefFolders::PermissionsText(share), L"R__");
    share.bDelete = TRUE;
    EXPECT_EQ(CPrefFolders::PermissionsText(share), L"R_D");
    share.bWrite = TRUE;
    EXPECT_EQ(CPrefFolders::PermissionsText(share), L"RWD");
}

// A, B, C are shown C, B, A and kept (archived, published) A, B, C; the same folder twice is
// refused with the path message and changes nothing.
TEST_F(SharedFolders, AddingKeepsTheOrderAndRefusesAPathTwice)
{
    CPrefFolders::ClearShares(page_->m_shares);
    CWnd* shown = ShowPage(page_);
    page_->LoadTheList();
    for (const wchar_t* name : {L"A", L"B", L"C"})
        Add(shown, Folder(name));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    EXPECT_EQ(Rows(shown), (std::vector<std::wstring>{L"C|RWD", L"B|RWD", L"A|RWD"}));
    EXPECT_TRUE(page_->m_bSettingsChanged);
    EXPECT_TRUE(std::count(prompts_.begin(), prompts_.end(), L"dialog:287") == 3);

    prompts_.clear();
    page_->m_bSettingsChanged = FALSE;
    Add(shown, Folder(L"B"));
    EXPECT_EQ(prompts_.back(), kPathMessage);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
    EXPECT_EQ(Rows(shown), (std::vector<std::wstring>{L"C|RWD", L"B|RWD", L"A|RWD"}));
    EXPECT_FALSE(page_->m_bSettingsChanged);

    // the browser cancelled, or an item with no file-system path
    prompts_.clear();
    Click(shown, IDC_FOLDERS_ADD);
    Add(shown, L"");
    EXPECT_EQ(prompts_.back(), L"message:An error occurred adding this share.");
    EXPECT_EQ(Names().size(), 3u);
}

// A new share whose name clashes: the properties dialog comes back until a cancel removes it.
TEST_F(SharedFolders, AClashingNewShareIsRemovedByEscape)
{
    CWnd* shown = ShowPage(page_);
    const std::wstring other = Folder(L"Bluetooth Exchange Folder");
    prompts_.clear();
    Add(shown, other, {IDOK, IDOK, IDCANCEL});
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{L"folder:Please Select The Folder To Share With Other Devices:", L"dialog:287",
                                                    kNameMessage, L"dialog:287", kNameMessage, L"dialog:287"}));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Bluetooth Exchange Folder"}));
    EXPECT_EQ(Rows(shown), (std::vector<std::wstring>{L"Bluetooth Exchange Folder|RWD"}));
}

TEST_F(SharedFolders, ShareNameRules)
{
    CPrefFolders::ClearShares(page_->m_shares);
    for (const wchar_t* name : {L"Music", L"Music (1)", L"Photos"}) {
        _SHARE* share = CPrefFolders::NewShare(page_->m_shares);
        share->strName = name;
        share->strPath = name;
    }
    CWnd* shown = ShowPage(page_);
    // rows top first: Photos 0, Music (1) 1, Music 2
    const struct {
        const wchar_t* name;
        int skip;
        const wchar_t* message;  // null: valid
    } cases[] = {
        {L"Music (3)", -1, kPathMessage},  // "Music (1)" (row 1) has the same root
        {L"Music (3)", 1, kNameMessage},   // its root is the name "Music" (row 2)
        {L"photos", -1, kNameMessage},
        {L"Photos (2)", 0, nullptr},
        {L"Music", 2, kPathMessage},
        {L"Musical", -1, nullptr},
        {L"Music (1)", 1, kNameMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.clear();
        EXPECT_EQ(page_->IsValidShareName(c.name, c.skip), c.message == nullptr);
        if (c.message)
            EXPECT_EQ(prompts_, (std::vector<std::wstring>{c.message}));
        else
            EXPECT_TRUE(prompts_.empty());
    }
    (void)shown;
}

// Leaving the page with the switch on and no share turns it off and marks the page.
TEST_F(SharedFolders, AllowWithAnEmptyListIsTurnedOffOnLeaving)
{
    CWnd* shown = ShowPage(page_);
    auto* list = static_cast<CListCtrl*>(shown->GetDlgItem(IDC_FOLDERS_LIST));
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    Click(shown, IDC_FOLDERS_REMOVE);
    EXPECT_EQ(page_->m_shares.GetSize(), 0);
    EXPECT_FALSE(Enabled(shown, IDC_FOLDERS_REMOVE));
    page_->m_bSettingsChanged = FALSE;
    ShowPage(Page<CPrefObjectPush>());
    EXPECT_FALSE(page_->m_bAllowSend);
    EXPECT_TRUE(page_->m_bSettingsChanged);
    EXPECT_FALSE(Checked(shown, IDC_FOLDERS_ALLOW));
    EXPECT_FALSE(Enabled(shown, IDC_FOLDERS_ADD));
    // the frame reverting a change it cannot apply brings the share back
    page_->RevertSettings();
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Bluetooth Exchange Folder"}));
    EXPECT_TRUE(page_->m_bAllowSend);
}

// Cancelling the properties of a share with a valid name changes nothing.
TEST_F(SharedFolders, CancelledPropertiesChangeNothing)
{
    CWnd* shown = ShowPage(page_);
    auto* list = static_cast<CListCtrl*>(shown->GetDlgItem(IDC_FOLDERS_LIST));
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    dialogAnswers_[IDD_FOLDER_SHARE_PROPERTIES] = {IDCANCEL};
    Click(shown, IDC_FOLDERS_PROPERTIES);
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{L"dialog:287"}));
    EXPECT_FALSE(page_->m_bSettingsChanged);
    EXPECT_EQ(Rows(shown), (std::vector<std::wstring>{L"Bluetooth Exchange Folder|RWD"}));
}

// An existing share whose name clashes comes back in the properties dialog; a cancel there puts
// it back as it was instead of removing it.
TEST_F(SharedFolders, ACancelledClashKeepsAnExistingShare)
{
    CPrefFolders::ClearShares(page_->m_shares);
    for (const wchar_t* name : {L"Music", L"music"}) {  // an archive may hold names that clash
        _SHARE* share = CPrefFolders::NewShare(page_->m_shares);
        share->strName = name;
        share->strPath = Folder(name == std::wstring(L"Music") ? L"m1" : L"m2").c_str();
        share->bRead = TRUE;
    }
    CWnd* shown = ShowPage(page_);
    page_->LoadTheList();
    page_->m_bSettingsChanged = FALSE;
    auto* list = static_cast<CListCtrl*>(shown->GetDlgItem(IDC_FOLDERS_LIST));
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);  // "music", on top
    dialogAnswers_[IDD_FOLDER_SHARE_PROPERTIES] = {IDOK, IDCANCEL};
    prompts_.clear();
    Click(shown, IDC_FOLDERS_PROPERTIES);
    EXPECT_EQ(prompts_, (std::vector<std::wstring>{L"dialog:287", kNameMessage, L"dialog:287"}));
    ASSERT_EQ(Names(), (std::vector<std::wstring>{L"Music", L"music"}));
    EXPECT_EQ(Rows(shown), (std::vector<std::wstring>{L"music|R__", L"Music|R__"}));
    EXPECT_FALSE(page_->m_bSettingsChanged);
    EXPECT_TRUE(page_->m_shares[1]->bRead && !page_->m_shares[1]->bWrite);
}

// ---- exchange folders

TEST_F(SettingsSheet, ExchangeFolderValidation)
{
    testing_support::TempFolder temp;
    const std::wstring root = temp.Path().wstring();
    const std::wstring file = root + L"\\file.txt";
    FILE* f = _wfopen(file.c_str(), L"w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const struct {
        std::wstring text;
        bool valid;
        bool created;
    } cases[] = {
        {L"", false, false},
        {L"C:", true, false},
        {L"C:\\", true, false},
        {L"ab", false, false},  // relative: never an exchange folder
        {L"in\\box", false, false},
        {root, true, false},
        {root + L"\\new\\inbox", true, true},
        {file + L"\\sub", false, false},
    };
    CWnd* shown = ShowPage(Page<CPrefObjectPush>());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(CStringA(c.text.c_str())));
        shown->SetDlgItemText(IDC_OPP_INBOX, c.text.c_str());
        EXPECT_EQ(ValidateExchangeFolder(shown, IDC_OPP_INBOX), c.valid);
        if (c.created)
            EXPECT_TRUE(std::filesystem::is_directory(c.text));
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / L"ab"));
}

// Without Outlook 2002 or later the Outlook box is off and disabled whatever the record said; a
// folder that cannot be made disables Allow and marks nothing; the frame's revert restores.
TEST_F(SettingsSheet, ObjectPushPage)
{
    ASSERT_EQ(GetInstalledOutlookVersion(), 0);
    auto* push = Page<CPrefObjectPush>();
    push->m_bOutlookContacts = TRUE;
    push->m_bOutlookExpress = FALSE;
    const CString inbox = push->m_strInbox;
    CWnd* shown = ShowPage(push);
    EXPECT_FALSE(Checked(shown, IDC_OPP_OUTLOOK));
    EXPECT_FALSE(Enabled(shown, IDC_OPP_OUTLOOK));
    EXPECT_TRUE(Checked(shown, IDC_OPP_OUTLOOK_EXPRESS));
    EXPECT_TRUE(push->m_bOutlookExpress && !push->m_bOutlookContacts);

    // typed, then left: a folder that cannot be made
    Type(shown, IDC_OPP_INBOX, L"relative\\inbox");
    ::SetFocus(::GetDlgItem(shown->m_hWnd, IDC_OPP_PROMPT));
    EXPECT_FALSE(Enabled(shown, IDC_OPP_ALLOW));
    EXPECT_FALSE(push->m_bSettingsChanged);
    // the sheet's leaving of the page reads the controls: the refused folder is not taken
    shown->UpdateData(TRUE);
    EXPECT_EQ(push->m_strInbox, inbox);

    // the browser's folder, and the prompt switch
    testing_support::TempFolder temp;
    folderAnswers_.push_back(temp.Path().wstring());
    Click(shown, IDC_OPP_BROWSE);
    EXPECT_EQ(push->m_strInbox, temp.Path().wstring().c_str());
    EXPECT_TRUE(Enabled(shown, IDC_OPP_ALLOW));
    EXPECT_TRUE(push->m_bSettingsChanged);
    Click(shown, IDC_OPP_PROMPT);
    EXPECT_FALSE(push->m_bPromptBeforeAccept);

    // the server was busy: both come back
    push->RevertSettings();
    EXPECT_EQ(push->m_strInbox, inbox);
    EXPECT_TRUE(push->m_bPromptBeforeAccept);
}

TEST_F(SettingsSheet, EmptyInboxClearsAndDisablesAllow)
{
    auto* push = Page<CPrefObjectPush>();
    push->m_strInbox.Empty();
    CWnd* shown = ShowPage(push);
    EXPECT_FALSE(Checked(shown, IDC_OPP_ALLOW));
    EXPECT_FALSE(Enabled(shown, IDC_OPP_ALLOW));
    EXPECT_FALSE(push->m_bAllowObjects);
}

// What the page corrects as it opens (the Outlook boxes without Outlook 2002 or later, Allow off
// without an inbox) is what it shows, and OK applies what it shows: the correction reaches the
// settings in force and marks the page changed, so the change is applied and told. A page that
// corrects nothing is no edit.
TEST_F(SettingsSheet, OkAppliesWhatThePushPageShows)
{
    ASSERT_EQ(GetInstalledOutlookVersion(), 0);
    const struct {
        const char* name;
        bool outlookStored;
        bool emptyInbox;
        bool clickPrompt;
        bool changed;
    } cases[] = {
        {"Outlook contacts stored, no Outlook", true, false, false, true},
        {"Allow stored, no inbox", false, true, false, true},
        {"both, and a click after opening", true, true, true, true},
        {"nothing to correct", false, false, false, false},
    };
    auto* push = Page<CPrefObjectPush>();
    const CString inbox = push->m_strInbox;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        push->m_bOutlookContacts = c.outlookStored;
        push->m_bOutlookExpress = !c.outlookStored;
        push->m_bAllowObjects = TRUE;
        push->m_bPromptBeforeAccept = TRUE;
        push->m_bSettingsChanged = FALSE;
        push->m_strInbox = c.emptyInbox ? CString() : inbox;
        OpenOverCopies();
        CWnd* shown = ShowPage(push);
        EXPECT_FALSE(Checked(shown, IDC_OPP_OUTLOOK));
        EXPECT_TRUE(Checked(shown, IDC_OPP_OUTLOOK_EXPRESS));
        EXPECT_EQ(Checked(shown, IDC_OPP_ALLOW), !c.emptyInbox);
        if (c.clickPrompt)
            Click(shown, IDC_OPP_PROMPT);
        CloseAndCommit();
        EXPECT_EQ(bool(push->m_bSettingsChanged), c.changed);
        EXPECT_EQ(bool(push->m_bPromptBeforeAccept), !c.clickPrompt);
        EXPECT_FALSE(push->m_bOutlookContacts);
        EXPECT_TRUE(push->m_bOutlookExpress);
        EXPECT_EQ(bool(push->m_bAllowObjects), !c.emptyInbox);
    }
}

// While an imaging connection is up the page's three controls are frozen and refuse changes.
TEST_F(SettingsSheet, ImagingPageFreezesWhileConnected)
{
    auto* imaging = Page<CPrefBasicImaging>();
    host_.imagingConnected = true;
    CWnd* shown = ShowPage(imaging);
    for (int id : {IDC_BIP_ALLOW, IDC_BIP_FOLDER, IDC_BIP_BROWSE})
        EXPECT_FALSE(Enabled(shown, id)) << id;
    ::SendMessageW(shown->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BIP_ALLOW, BN_CLICKED), LPARAM(::GetDlgItem(shown->m_hWnd, IDC_BIP_ALLOW)));
    ::SendMessageW(shown->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_BIP_BROWSE, BN_CLICKED), LPARAM(::GetDlgItem(shown->m_hWnd, IDC_BIP_BROWSE)));
    EXPECT_FALSE(imaging->m_bSettingsChanged);
    EXPECT_TRUE(imaging->m_bAllowImages);
    EXPECT_TRUE(prompts_.empty());

    // connection gone: the next activation thaws it; Allow off disables the folder controls
    host_.imagingConnected = false;
    ShowPage(Page<CPrefObjectPush>());
    shown = ShowPage(imaging);
    EXPECT_TRUE(Enabled(shown, IDC_BIP_ALLOW));
    EXPECT_TRUE(Enabled(shown, IDC_BIP_FOLDER));
    Click(shown, IDC_BIP_ALLOW);
    EXPECT_TRUE(imaging->m_bSettingsChanged);
    EXPECT_FALSE(imaging->m_bAllowImages);
    EXPECT_FALSE(Enabled(shown, IDC_BIP_FOLDER));
    EXPECT_FALSE(Enabled(shown, IDC_BIP_BROWSE));
}

} // namespace
} // namespace settingstest
