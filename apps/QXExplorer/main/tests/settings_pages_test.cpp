// The settings pages in the configuration sheet: templates, captions, data exchange, the shared
// "changed" handler, the validation limits, and one picture of the sheet per page.
#include "settings_fixture.h"

#include "pref_page_ids.h"
#include "testing/artifacts.h"
#include "testing/screen_capture.h"

#include <set>

namespace settingstest {
namespace {

const struct PageRow {
    const char* cls;
    UINT templateId;
    const wchar_t* caption;
} kPages[] = {
    {"CPrefQuaxMgrSettings", 107, L"Lumeway Settings"},
    {"CPrefLocalDevice", 108, L"Local Device"},
    {"CPrefSecurity", 109, L"Bluetooth Security"},
    {"CPrefProfileManager", 284, L"Profile Manager"},
    {"CPrefFolders", 111, L"Shared Folders"},
    {"CPrefObjectPush", 112, L"Object Push"},
    {"CPrefHandsfree", 113, L"Audio"},
    {"CPrefBasicImaging", 356, L"Basic Imaging"},
    {"CPrefFaxServer", 364, L"Fax Server Configuration"},
    {"CPrefSync", 367, L"Sync"},
    {"CPrefAudio", 114, L"Audio"},
    {"CPrefPorts", 110, L"Bluetooth Ports"},
    {"CPrefNetworking", 357, L"Personal Area Networking"},
};

CString WindowText(HWND window)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(window, text, 512);
    return text;
}

// Every page class in the sheet, in the document's order, each shown once and photographed:
// build/win64/artifacts/settings_<class>.png.
TEST_F(SettingsSheet, EveryPageShowsItsTemplateUnderItsCaption)
{
    ASSERT_EQ(document_.GetPages().GetSize(), INT_PTR(std::size(kPages)));
    Open();
    CTreeCtrl& tree = sheet_->GetPageTreeControl();
    std::vector<CString> treeTexts;
    for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item))
        treeTexts.push_back(tree.GetItemText(item));
    ASSERT_EQ(treeTexts.size(), std::size(kPages));
    ::ShowWindow(sheet_->m_hWnd, SW_SHOW);
    for (int i = 0; i < int(std::size(kPages)); ++i) {
        SCOPED_TRACE(kPages[i].cls);
        CPrefPage* page = document_.GetPages()[i];
        EXPECT_STREQ(page->GetRuntimeClass()->m_lpszClassName, kPages[i].cls);
        EXPECT_TRUE(page->IsKindOf(RUNTIME_CLASS(CResizablePage)));
        EXPECT_NE(dynamic_cast<TreePropSheet::CWhiteBackgroundProvider*>(page), nullptr);
        EXPECT_EQ(page->m_nTemplateId, kPages[i].templateId);
        CWnd* shown = Show(i);
        ASSERT_NE(shown->m_hWnd, nullptr);
        EXPECT_EQ(WindowText(shown->m_hWnd), kPages[i].caption);
        EXPECT_EQ(treeTexts[i], kPages[i].caption);

        const testing_support::ScreenPixels shot = testing_support::CapturePaintedClientArea(sheet_->m_hWnd, 20000);
        RECT client = {};
        ::GetClientRect(sheet_->m_hWnd, &client);
        EXPECT_EQ(shot.width, client.right);
        EXPECT_EQ(shot.height, client.bottom);
        const std::set<uint32_t> colours(shot.rgb.begin(), shot.rgb.end());
        EXPECT_GE(colours.size(), 8u);
        EXPECT_LT(shot.Count(0x000000) * 4, shot.rgb.size());
        EXPECT_TRUE(testing_support::WriteArtifact(std::string("settings_") + kPages[i].cls + ".png",
                                                   testing_support::EncodePng(shot)));
    }
}

// Showing every page and closing the sheet changes nothing and marks nothing.
TEST_F(SettingsSheet, OnlyLookingChangesNothing)
{
    Open();
    for (int i = 0; i < int(std::size(kPages)); ++i)
        Show(i);
    Close();
    for (INT_PTR i = 0; i < document_.GetPages().GetSize(); ++i)
        EXPECT_FALSE(document_.GetPages()[i]->m_bSettingsChanged) << kPages[i].cls;
    EXPECT_FALSE(Page<CPrefQuaxMgrSettings>()->m_bInquiryChanged);
    EXPECT_FALSE(Page<CPrefQuaxMgrSettings>()->m_bDiscoveryChanged);
    EXPECT_TRUE(prompts_.empty());
}

// Each check box: its member shown, a click moving into the member (at once or when the page is
// read) and marking the page changed.
TEST_F(SettingsSheet, CheckBoxesFollowTheirMembersAndMarkThePage)
{
    struct Row {
        int id;
        std::function<BOOL&(SettingsSheet&)> member;
        std::function<CPrefPage*(SettingsSheet&)> page;
    };
    auto general = [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefQuaxMgrSettings>(); };
    auto push = [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefObjectPush>(); };
    auto hf = [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefHandsfree>(); };
    auto pan = [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefNetworking>(); };
    const Row rows[] = {
        {IDC_GEN_ALLOW_DISCOVERY, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bAllowDiscovery; }, general},
        {IDC_GEN_NAMES_AFTER_INQUIRY, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bNamesAfterInquiry; }, general},
        {IDC_GEN_INQUIRY_ON_STARTUP, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bInquiryOnStartup; }, general},
        {IDC_GEN_PERIODIC_INQUIRY, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bPeriodicInquiry; }, general},
        {IDC_GEN_APP_MESSAGES, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bAppMessages; }, general},
        {IDC_GEN_DISCOVERY_REMINDER, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bDiscoveryReminder; }, general},
        {IDC_GEN_CONNECTION_REMINDER, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bConnectionReminder; }, general},
        {IDC_GEN_PAIRING_REMINDER, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefQuaxMgrSettings>()->m_bPairingReminder; }, general},
        {IDC_SEC_MITM, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefSecurity>()->m_bMitm; },
         [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefSecurity>(); }},
        {IDC_FOLDERS_ALLOW, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefFolders>()->m_bAllowSend; },
         [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefFolders>(); }},
        {IDC_OPP_ALLOW, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefObjectPush>()->m_bAllowObjects; }, push},
        {IDC_OPP_PROMPT, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefObjectPush>()->m_bPromptBeforeAccept; }, push},
        {IDC_HF_SWITCH, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefHandsfree>()->m_bHandsfreeSwitch; }, hf},
        {IDC_HF_ASK, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefHandsfree>()->m_bHandsfreeAsk; }, hf},
        {IDC_HF_STEREO_SWITCH, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefHandsfree>()->m_bStereoSwitch; }, hf},
        {IDC_HF_STEREO_ASK, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefHandsfree>()->m_bStereoAsk; }, hf},
        {IDC_BIP_ALLOW, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefBasicImaging>()->m_bAllowImages; },
         [](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefBasicImaging>(); }},
        {IDC_PAN_GROUP_NETWORK, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefNetworking>()->m_bAllowGroupNetwork; }, pan},
        {IDC_PAN_ACCESS_POINT, [](SettingsSheet& t) -> BOOL& { return t.Page<CPrefNetworking>()->m_bAllowAccessPoint; }, pan},
    };
    // members set before the sheet opens are what the controls show
    for (const Row& row : rows)
        row.member(*this) = FALSE;
    // the folders page keeps its switch only with a share
    Page<CPrefFolders>()->m_bAllowSend = FALSE;
    Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        CPrefPage* page = row.page(*this);
        CWnd* shown = ShowPage(page);
        EXPECT_FALSE(Checked(shown, row.id));
        page->m_bSettingsChanged = FALSE;
        Click(shown, row.id);
        EXPECT_TRUE(Checked(shown, row.id));
        EXPECT_TRUE(page->m_bSettingsChanged);
        page->UpdateData(TRUE);
        EXPECT_TRUE(row.member(*this));
    }
    // the general page's switches tell the frame what changed
    EXPECT_TRUE(Page<CPrefQuaxMgrSettings>()->m_bDiscoveryChanged);
    EXPECT_TRUE(Page<CPrefQuaxMgrSettings>()->m_bInquiryChanged);
}

// The edits: what they show, and typed text read back into the members.
TEST_F(SettingsSheet, EditsExchangeTheirTexts)
{
    auto* local = Page<CPrefLocalDevice>();
    local->m_strAddress = L"00:11:22:33:44:55";
    local->m_strName = L"Desk";
    Page<CPrefAudio>()->m_strText = L"Audio";
    auto* general = Page<CPrefQuaxMgrSettings>();
    general->m_bPeriodicInquiry = TRUE;
    general->m_nInquiryMinutes = 4;
    Open();
    CWnd* shown = ShowPage(local);
    EXPECT_EQ(WindowText(::GetDlgItem(shown->m_hWnd, IDC_LD_ADDRESS)), L"00:11:22:33:44:55");
    EXPECT_TRUE(::GetWindowLongW(::GetDlgItem(shown->m_hWnd, IDC_LD_ADDRESS), GWL_STYLE) & ES_READONLY);
    Type(shown, IDC_LD_NAME, L"Studio");
    EXPECT_TRUE(local->m_bSettingsChanged);
    local->UpdateData(TRUE);
    EXPECT_EQ(local->m_strName, L"Studio");

    shown = ShowPage(general);
    EXPECT_EQ(WindowText(::GetDlgItem(shown->m_hWnd, IDC_GEN_INTERVAL)), L"4");
    EXPECT_TRUE(Enabled(shown, IDC_GEN_INTERVAL));
    Type(shown, IDC_GEN_INTERVAL, L"7");
    EXPECT_TRUE(general->m_bInquiryChanged);
    EXPECT_TRUE(general->m_bSettingsChanged);
    general->UpdateData(TRUE);
    EXPECT_EQ(general->m_nInquiryMinutes, 7u);
    // turning periodic inquiry off disables the interval
    Click(shown, IDC_GEN_PERIODIC_INQUIRY);
    EXPECT_FALSE(Enabled(shown, IDC_GEN_INTERVAL));

    shown = ShowPage(Page<CPrefAudio>());
    EXPECT_EQ(WindowText(::GetDlgItem(shown->m_hWnd, IDC_AUDIO_TEXT)), L"Audio");
    // the hidden texts carry their records' values
    shown = ShowPage(Page<CPrefPorts>());
    EXPECT_EQ(WindowText(::GetDlgItem(shown->m_hWnd, IDC_PORTS_TEXT)), L"CPrefPorts");
    EXPECT_FALSE(Visible(shown, IDC_PORTS_TEXT));
}

// An interval outside 1 to 10 or a name longer than 247 characters keeps the sheet on the page.
TEST_F(SettingsSheet, LimitsKeepTheSheetOnThePage)
{
    Page<CPrefQuaxMgrSettings>()->m_bPeriodicInquiry = TRUE;
    const struct {
        std::function<CPrefPage*(SettingsSheet&)> page;
        int id;
        std::wstring text;
        bool stays;
    } cases[] = {
        {[](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefQuaxMgrSettings>(); }, IDC_GEN_INTERVAL, L"11", true},
        {[](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefQuaxMgrSettings>(); }, IDC_GEN_INTERVAL, L"0", true},
        {[](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefQuaxMgrSettings>(); }, IDC_GEN_INTERVAL, L"10", false},
        {[](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefLocalDevice>(); }, IDC_LD_NAME, std::wstring(248, L'n'), true},
        {[](SettingsSheet& t) -> CPrefPage* { return t.Page<CPrefLocalDevice>(); }, IDC_LD_NAME, std::wstring(247, L'n'), false},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        CPrefPage* page = c.page(*this);
        const int index = IndexOf(page);
        CWnd* shown = Show(index);
        ::SetWindowTextW(::GetDlgItem(shown->m_hWnd, c.id), c.text.c_str());
        prompts_.clear();
        sheet_->SetActivePage(index == 0 ? 1 : 0);
        EXPECT_EQ(sheet_->GetActiveIndex() == index, c.stays);
        EXPECT_EQ(prompts_.size(), c.stays ? 1u : 0u);
        if (c.stays)
            ::SetWindowTextW(::GetDlgItem(shown->m_hWnd, c.id), c.id == IDC_LD_NAME ? L"n" : L"1");
    }
}

// ---- general, local device and security

TEST_F(SettingsSheet, DeviceTypeRowsFollowTheClassOfDevice)
{
    const struct {
        UINT cod;
        int row;
        const wchar_t* label;
        UINT stored;  // after the list has been used
    } cases[] = {
        {0x10C, 3, L"Laptop", 0x10C}, {0x104, 1, L"Desktop", 0x104}, {0x118, 6, L"Wearable", 0x118},
        {0x124, 0, L"Computers", 0x100}, {0x5A010C, 3, L"Laptop", 0x10C}, {0x100, 0, L"Computers", 0x100},
    };
    auto* local = Page<CPrefLocalDevice>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cod);
        local->m_nClassOfDevice = c.cod;
        EXPECT_EQ(local->ClassOfDeviceToIndex(), c.row);
        Open();
        CWnd* shown = ShowPage(local);
        HWND list = ::GetDlgItem(shown->m_hWnd, IDC_LD_TYPE);
        EXPECT_EQ(::SendMessageW(list, CB_GETCOUNT, 0, 0), 7);
        EXPECT_EQ(WindowText(list), c.label);
        local->UpdateData(TRUE);
        EXPECT_EQ(local->m_nClassOfDevice, c.stored);
        Close();
    }
    EXPECT_EQ(local->IndexToClassOfDevice(-1), 0x100u);
    EXPECT_EQ(local->IndexToClassOfDevice(5), 0x114u);
}

TEST_F(SettingsSheet, OneTimeInitializationNamesTheDeviceAndMarksThePage)
{
    auto* local = Page<CPrefLocalDevice>();
    local->OneTimeInitialization();
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(local->m_strName, name);
    EXPECT_TRUE(local->m_bInitialised);
    EXPECT_TRUE(local->m_bSettingsChanged);
}

// The encryption box is never visible; without simple pairing it follows MITM.
TEST_F(SettingsSheet, EncryptionFollowsMitmOnlyWithoutSimplePairing)
{
    auto* security = Page<CPrefSecurity>();
    for (bool pairing : {false, true}) {
        SCOPED_TRACE(pairing);
        host_.simplePairing = pairing;
        security->m_bMitm = TRUE;
        Open();
        CWnd* shown = ShowPage(security);
        EXPECT_FALSE(Visible(shown, IDC_SEC_ENCRYPTION));
        EXPECT_FALSE(Visible(shown, IDC_SEC_MODE));
        EXPECT_EQ(Enabled(shown, IDC_SEC_ENCRYPTION), !pairing);
        Click(shown, IDC_SEC_MITM);
        EXPECT_FALSE(security->m_bMitm);
        EXPECT_FALSE(Enabled(shown, IDC_SEC_ENCRYPTION));
        Click(shown, IDC_SEC_MITM);
        EXPECT_EQ(Enabled(shown, IDC_SEC_ENCRYPTION), !pairing);
        EXPECT_FALSE(Visible(shown, IDC_SEC_ENCRYPTION));
        Close();
    }
}

// ---- audio and networking

TEST_F(SettingsSheet, AbsentAudioRolesAndServersAreHidden)
{
    const struct {
        std::vector<WORD> offered;
        bool handsfree, stereo, groupNetwork, accessPoint;
    } cases[] = {
        {{0x110A}, false, true, false, false},
        {{0x111E}, true, false, false, false},
        {{0x1112, 0x1117}, true, false, true, false},
        {{0x110B, 0x1116}, false, true, false, true},
    };
    for (const auto& c : cases) {
        Offer(c.offered);
        Open();
        CWnd* shown = ShowPage(Page<CPrefHandsfree>());
        for (int id : {IDC_HF_GROUP, IDC_HF_SWITCH, IDC_HF_ASK, IDC_HF_HEADSET_LABEL})
            EXPECT_EQ(Visible(shown, id), c.handsfree) << id;
        for (int id : {IDC_HF_STEREO_GROUP, IDC_HF_STEREO_SWITCH, IDC_HF_STEREO_ASK})
            EXPECT_EQ(Visible(shown, id), c.stereo) << id;
        for (int id : {IDC_HF_VOIP_LABEL, IDC_HF_VOIP_LIST, IDC_HF_HEADSET})
            EXPECT_FALSE(Visible(shown, id)) << id;
        shown = ShowPage(Page<CPrefNetworking>());
        EXPECT_EQ(Visible(shown, IDC_PAN_GROUP_NETWORK), c.groupNetwork);
        EXPECT_EQ(Visible(shown, IDC_PAN_ACCESS_POINT), c.accessPoint);
        Close();
    }
}

// The default headset's second text is shown; a record stored without one reads back without one.
TEST_F(SettingsSheet, DefaultHeadsetText)
{
    auto* hf = Page<CPrefHandsfree>();
    CService headset;
    headset.m_strConnectionText[1] = L"Headset 1";
    hf->m_pDefaultHeadset = &headset;
    Open();
    CWnd* shown = ShowPage(hf);
    EXPECT_EQ(WindowText(::GetDlgItem(shown->m_hWnd, IDC_HF_HEADSET)), L"Headset 1");
    EXPECT_FALSE(Enabled(shown, IDC_HF_HEADSET));
    Close();
    hf->m_pDefaultHeadset = nullptr;
    hf->m_strHeadsetText.Empty();
    Open();
    shown = ShowPage(hf);
    EXPECT_EQ(WindowText(::GetDlgItem(shown->m_hWnd, IDC_HF_HEADSET)), L"");
}

} // namespace
} // namespace settingstest
