#include "model_test_support.h"

#include "qx_folders.h"
#include "seams/prompt.h"
#include "sheet_page_copies.h"

#include "btcoreapi/app_debug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace qxtest;

namespace {

class ModelSettings : public ::testing::Test {
protected:
    void SetUp() override { OfferAllServicesExcept(); }
    void TearDown() override
    {
        QXSettings().SetPages(nullptr);
        OfferAllServicesExcept();
    }
};

void ExpectDefaults(CQXSettings& s, const char* where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(s.IsPeriodicInquiryEnabled(), 0);
    EXPECT_EQ(s.IsDiscoverable(), 0);
    EXPECT_EQ(s.GetPeriodicInquiryMinutes(), 0);
    EXPECT_EQ(s.GetLocalDeviceAddress(), L"");
    EXPECT_EQ(s.GetLocalDeviceName(), L"");
    EXPECT_EQ(s.GetMitmRequired(), -1);
    EXPECT_EQ(s.IsEncryptionEnabled(), 0);
    EXPECT_EQ(s.GetHandsfreeSettingText(), L"");
    EXPECT_EQ(s.GetStereoAsk(), 1);
    EXPECT_EQ(s.GetStereoSwitch(), 0);
    EXPECT_EQ(s.IsObjectPushAllowed(), 0);
    EXPECT_EQ(s.PushObjectPromptB4Accept(), 0);
    EXPECT_EQ(s.IsOutlookVCardEnabled(), 0);
    EXPECT_EQ(s.IsOutlookExpressVCardEnabled(), 0);
    EXPECT_EQ(s.GetObjectPushInbox(), L"");
    EXPECT_EQ(s.IsFolderSharingAllowed(), 0);
    EXPECT_EQ(s.IsImageReceiveAllowed(), 0);
    EXPECT_EQ(s.GetImageFolder(), L"");
    EXPECT_EQ(s.GetDeviceFilter(), 1);
    int position = 0;
    EXPECT_EQ(s.GetNextFolderShare(position), nullptr);
    CService service(0x1108, L"", L"H", Address(1));
    s.SetDefaultHeadset(&service);
    EXPECT_EQ(service.m_bDefaultHeadset, 0);
    s.SetShowConnectionReminder(0);
    s.SetHandsfreeSwitch(0);
    s.SetStereoAsk(0);
}

TEST_F(ModelSettings, WithoutPagesOrWithPositionsOutsideTheArray)
{
    ExpectDefaults(QXSettings(), "no pages");
    // positions 4 to 9 assigned, but an array of four pages only
    CPrefPageArray four;
    four.Add(new CPrefQuaxMgrSettings);
    four.Add(new CPrefLocalDevice);
    four.Add(new CPrefSecurity);
    four.Add(new CPrefProfileManager);
    QXSettings().SetPages(&four);
    EXPECT_EQ(QXSettings().GetFoldersPage(), nullptr);
    EXPECT_EQ(QXSettings().GetStereoAsk(), 1);
    EXPECT_EQ(QXSettings().GetMitmRequired(), 1);
    EXPECT_EQ(QXSettings().GetPeriodicInquiryMinutes(), 1);
    for (INT_PTR i = 0; i < four.GetSize(); ++i)
        delete four[i];
}

TEST_F(ModelSettings, DefaultPagesAndTheirAccessors)
{
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    CQXSettings& s = QXSettings();
    EXPECT_EQ(s.IsDiscoverable(), 1);
    EXPECT_EQ(s.GetMitmRequired(), 1);
    EXPECT_EQ(s.IsEncryptionEnabled(), 1);
    EXPECT_EQ(s.GetHandsfreeSettingText(), L"Skype");
    EXPECT_EQ(s.GetStereoAsk(), 0);
    EXPECT_EQ(s.GetStereoSwitch(), 1);
    EXPECT_EQ(s.IsObjectPushAllowed(), 1);
    EXPECT_EQ(s.IsFolderSharingAllowed(), 1);
    EXPECT_EQ(s.IsImageReceiveAllowed(), 1);
    EXPECT_EQ(s.GetImageFolder(), DefaultExchangeFolder());
    EXPECT_EQ(s.GetObjectPushInbox(), DefaultExchangeFolder());

    s.SetStereoAsk(1);
    EXPECT_EQ(s.GetStereoAsk(), 0);
    s.SetStereoAsk(0);
    EXPECT_EQ(s.GetStereoAsk(), 1);
    s.SetHandsfreeAsk(0);
    EXPECT_EQ(s.GetHandsfreePage()->m_bHandsfreeAsk, 1);
    s.SetShowConnectionReminder(0);
    EXPECT_EQ(s.GetGeneralPage()->m_bConnectionReminder, 0);

    // the audio page absent: getters give their defaults, setters change nothing
    OfferAllServicesExcept({0x110A, 0x110B, 0x111E, 0x111F, 0x1112});
    RecordingModel noAudio;
    noAudio.CreateDefaultSettingsPages();
    EXPECT_EQ(noAudio.GetPages().GetSize(), 9);
    EXPECT_EQ(s.GetStereoAsk(), 1);
    EXPECT_EQ(s.GetHandsfreeSettingText(), L"");
    s.SetStereoSwitch(1);
    EXPECT_EQ(s.GetStereoSwitch(), 0);
}

TEST_F(ModelSettings, DefaultHeadsetIsOneServiceAtMost)
{
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    CService first(0x1108, L"", L"One", Address(1));
    CService second(0x1108, L"", L"Two", Address(1));
    CService firstAgain(0x1108, L"", L"One", Address(1)); // same name and address
    QXSettings().SetDefaultHeadset(&first);
    EXPECT_EQ(first.m_bDefaultHeadset, 1);
    QXSettings().SetDefaultHeadset(&second);
    EXPECT_EQ(first.m_bDefaultHeadset, 0);
    EXPECT_EQ(second.m_bDefaultHeadset, 1);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, &second);
    QXSettings().SetDefaultHeadset(&second);
    EXPECT_EQ(second.m_bDefaultHeadset, 0);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
    QXSettings().SetDefaultHeadset(&first);
    QXSettings().SetDefaultHeadset(&firstAgain);
    EXPECT_EQ(QXSettings().GetHandsfreePage()->m_pDefaultHeadset, nullptr);
    EXPECT_EQ(firstAgain.m_bDefaultHeadset, 0);
    QXSettings().SetDefaultHeadset(nullptr);
}

TEST_F(ModelSettings, FolderSharesInListOrder)
{
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    CPrefFolders* folders = QXSettings().GetFoldersPage();
    ASSERT_NE(folders, nullptr);
    ASSERT_EQ(folders->m_shares.GetSize(), 1);
    const _SHARE* exchange = folders->m_shares[0];
    EXPECT_EQ(exchange->strName, L"Bluetooth Exchange Folder");
    EXPECT_TRUE(exchange->bRead && exchange->bWrite && exchange->bDelete && exchange->bFolderRead &&
                exchange->bFolderWrite && exchange->bFolderDelete);
    EXPECT_EQ(exchange->strPath, DefaultExchangeFolder());
    EXPECT_TRUE(QXEnsureFolder(exchange->strPath));
    CPrefFolders::NewShare(folders->m_shares)->strName = L"B";

    int position = 0;
    EXPECT_EQ(QXSettings().GetNextFolderShare(position), exchange);
    EXPECT_EQ(position, 1);
    position = 0;
    EXPECT_EQ(QXSettings().GetNextFolderShare(position), exchange);
    EXPECT_EQ(QXSettings().GetNextFolderShare(position)->strName, L"B");
    EXPECT_EQ(position, 2);
    EXPECT_EQ(QXSettings().GetNextFolderShare(position), nullptr);

    // revert returns to the saved list
    folders->m_bSavedAllowSend = FALSE;
    folders->RevertSettings();
    EXPECT_EQ(folders->m_shares.GetSize(), 0);
    EXPECT_FALSE(folders->m_bAllowSend);
    position = 0;
    EXPECT_EQ(QXSettings().GetNextFolderShare(position), nullptr);
}

// The sheet's pages are copies: what the user changes in them reaches the settings in force
// only on a commit, and then value by value, so what another road wrote meanwhile (a bring-up's
// address and name, a question's "remember", a reminder's "show this again") stays; the default
// headset stays the document's service, and a page that acts at once is shown itself.
TEST_F(ModelSettings, SheetCopiesCommitOnlyWhatTheSheetChanged)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "drop");
        RecordingModel model;
        model.CreateDefaultSettingsPages();
        CQXSettings& s = QXSettings();
        CService headset(0x1108, L"", L"H", Address(1));
        headset.m_strConnectionText[1] = L"Headset";
        s.GetHandsfreePage()->m_pDefaultHeadset = &headset;
        const DWORD printerServer = g_dwPrinterServerEnabled;
        const BOOL mitm = s.GetSecurityPage()->m_bMitm;
        const CString inbox = s.GetObjectPushPage()->m_strInbox;
        const int general = SettingsPageIndex(SETTINGS_GENERAL),
                  security = SettingsPageIndex(SETTINGS_SECURITY), folders = SettingsPageIndex(SETTINGS_FOLDERS),
                  push = SettingsPageIndex(SETTINGS_OBJECT_PUSH), audio = SettingsPageIndex(SETTINGS_AUDIO),
                  manager = SettingsPageIndex(SETTINGS_PROFILE_MANAGER);
        {
            CSheetPageCopies copies(model.GetPages());
            CPrefPageArray& shown = copies.Shown();
            ASSERT_EQ(shown.GetSize(), model.GetPages().GetSize());
            EXPECT_EQ(shown[manager], model.GetPages()[manager]);
            EXPECT_NE(shown[security], model.GetPages()[security]);
            auto* shownAudio = static_cast<CPrefHandsfree*>(shown[audio]);
            EXPECT_EQ(shownAudio->m_pDefaultHeadset, nullptr);
            EXPECT_EQ(shownAudio->m_strHeadsetText, L"Headset");

            // the user's changes in the sheet
            auto* shownFolders = static_cast<CPrefFolders*>(shown[folders]);
            shownFolders->m_shares[0]->bWrite = FALSE;
            CPrefFolders::NewShare(shownFolders->m_shares)->strName = L"New";
            shownFolders->m_bSettingsChanged = TRUE;
            auto* shownGeneral = static_cast<CPrefQuaxMgrSettings*>(shown[general]);
            shownGeneral->m_bAllowDiscovery = !shownGeneral->m_bAllowDiscovery;
            shownGeneral->m_bDiscoveryChanged = TRUE;
            static_cast<CPrefSecurity*>(shown[security])->m_bMitm = !mitm;
            static_cast<CPrefObjectPush*>(shown[push])->m_strInbox = L"C:\\elsewhere";
            shownAudio->m_bStereoSwitch = !shownAudio->m_bStereoSwitch;
            shown[audio]->m_bSettingsChanged = TRUE;
            g_dwPrinterServerEnabled = !printerServer;

            // meanwhile the program: a first bring-up, a stereo question's "remember" and a
            // reminder's "show this again"
            s.GetLocalDevicePage()->m_strAddress = L"00:11:22:33:44:55";
            s.GetLocalDevicePage()->m_strName = L"PC";
            s.GetLocalDevicePage()->m_bInitialised = TRUE;
            s.SetStereoAsk(0);
            s.SetShowConnectionReminder(0);
            // what the program reads is still the settings in force
            EXPECT_EQ(s.GetMitmRequired(), mitm ? 1 : 0);
            EXPECT_EQ(s.GetFoldersPage()->m_shares.GetSize(), 1);
            if (commit)
                copies.Commit();
        }
        ASSERT_EQ(s.GetFoldersPage()->m_shares.GetSize(), commit ? 2 : 1);
        EXPECT_EQ(s.GetFoldersPage()->m_shares[0]->bWrite, !commit);
        EXPECT_EQ(s.GetFoldersPage()->m_bSettingsChanged, commit);
        EXPECT_EQ(s.GetGeneralPage()->m_bDiscoveryChanged, commit);
        EXPECT_EQ(s.GetMitmRequired(), (commit ? !mitm : mitm) ? 1 : 0);
        EXPECT_EQ(s.GetObjectPushInbox(), commit ? CString(L"C:\\elsewhere") : inbox);
        // a value taken marks its page changed though the copy never marked it
        EXPECT_EQ(s.GetObjectPushPage()->m_bSettingsChanged, commit);
        EXPECT_EQ(s.GetStereoSwitch() != 0, !commit);
        EXPECT_FALSE(s.GetLocalDevicePage()->m_bSettingsChanged);
        // kept whatever the sheet did
        EXPECT_EQ(s.GetStereoAsk(), 1);
        EXPECT_FALSE(s.GetGeneralPage()->m_bConnectionReminder);
        EXPECT_EQ(s.GetLocalDeviceAddress(), L"00:11:22:33:44:55");
        EXPECT_EQ(s.GetLocalDeviceName(), L"PC");
        EXPECT_TRUE(s.GetLocalDevicePage()->m_bInitialised);
        EXPECT_EQ(s.GetHandsfreePage()->m_pDefaultHeadset, &headset);
        EXPECT_EQ(g_dwPrinterServerEnabled, DWORD(!printerServer));
        s.GetHandsfreePage()->m_pDefaultHeadset = nullptr;
        g_dwPrinterServerEnabled = printerServer;
    }
}

TEST_F(ModelSettings, DeviceFilterCommands)
{
    RecordingModel model;
    model.SetDeviceFilter(2);
    EXPECT_TRUE(model.hints.empty());
    EXPECT_EQ(QXSettings().GetDeviceFilter(), 1);
    model.CreateDefaultSettingsPages();
    model.SetDeviceFilter(1);
    EXPECT_TRUE(model.hints.empty());
    model.SetDeviceFilter(0);
    ASSERT_EQ(model.hints.size(), 1u);
    EXPECT_EQ(model.hints[0].first, LPARAM(HINT_FILTER_CHANGED));
    EXPECT_EQ(QXSettings().GetDeviceFilter(), 0);
}

// n copies of U+1F600 written as its two UTF-16 units
CString Emoji(int n)
{
    CString text;
    for (int i = 0; i < n; ++i) {
        text += wchar_t(0xD83D);
        text += wchar_t(0xDE00);
    }
    return text;
}

TEST_F(ModelSettings, LongLocalNamesAreShortenedWhenStored)
{
    const struct {
        const char* name;
        CString in;
        int wantLength;
    } kCases[] = {
        {"3-byte characters", CString(L'\u20ac', 200), 81},
        {"fits as it is", CString(L'a', 247), 247},
        // the longest fitting prefix ends on a whole pair (62 pairs, 248 bytes): one pair less
        {"pairs, cut after a pair", Emoji(100), 122},
        {"pairs after one letter", CString(L'a', 1) + Emoji(100), 121},
    };
    RecordingModel model;
    model.CreateDefaultSettingsPages();
    CPrefLocalDevice* local = QXSettings().GetLocalDevicePage();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        local->m_strName = c.in;
        Store(model);
        ASSERT_EQ(local->m_strName.GetLength(), c.wantLength);
        const unsigned last = unsigned(local->m_strName[c.wantLength - 1]) & 0xFFFF;
        EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "a lone high surrogate ends the name";
    }
}

// A page's record as it is stored.
std::vector<BYTE> PageRecord(CObject& page)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        page.Serialize(ar);
        ar.Close();
    }
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(bytes.size()));
    return bytes;
}

void ReadPageRecord(CObject& page, const std::vector<BYTE>& bytes)
{
    CMemFile file(const_cast<BYTE*>(bytes.data()), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    page.Serialize(ar);
}

#ifndef _WIN32
std::string g_traced;
void KeepTrace(const char* text) { g_traced += text; }
#endif

// A security record that fails to read says so and turns both switches on; a whole one keeps
// what it holds.
TEST_F(ModelSettings, SecurityRecordThatFailsToReadTurnsBothSwitchesOn)
{
    CPrefSecurity stored;
    stored.m_strMode = L"mode";
    stored.m_bMitm = FALSE;
    stored.m_bEncryption = FALSE;
    const std::vector<BYTE> whole = PageRecord(stored);
    const struct {
        const char* name;
        size_t cut; // bytes left out at the end
        BOOL mitm, encryption;
        bool traced;
    } kCases[] = {
        {"whole", 0, FALSE, FALSE, false},
        {"encryption missing", 4, TRUE, TRUE, true},
        {"only the mode's first byte", whole.size() - 1, TRUE, TRUE, true},
    };
#ifndef _WIN32
    setenv("EnableAppDebug", "4", 1);
    AppDebugReadSetting();
    AppDebugSetHostSink(KeepTrace);
#endif
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPrefSecurity page;
        page.m_bMitm = FALSE;
        page.m_bEncryption = FALSE;
#ifndef _WIN32
        g_traced.clear();
#endif
        ReadPageRecord(page, std::vector<BYTE>(whole.begin(), whole.end() - long(c.cut)));
        EXPECT_EQ(page.m_bMitm, c.mitm);
        EXPECT_EQ(page.m_bEncryption, c.encryption);
#ifndef _WIN32
        EXPECT_EQ(g_traced, c.traced ? "CPrefSecurity::Serialize ArchiveException Loading default security settings \n"
                                     : "");
#endif
    }
#ifndef _WIN32
    AppDebugSetHostSink(nullptr);
    unsetenv("EnableAppDebug");
    AppDebugReadSetting();
#endif
}

// A hands-free record that fails to read shows the framework's error report once; the fields
// it reached keep what it read.
TEST_F(ModelSettings, HandsfreeRecordThatFailsToReadIsReported)
{
    CPrefHandsfree stored;
    stored.m_strText = L"Skype";
    stored.m_bStereoSwitch = FALSE;
    stored.m_bHandsfreeAsk = TRUE; // FALSE in a new page
    const std::vector<BYTE> whole = PageRecord(stored);
    int shown = 0;
    seams::SetPromptScript([&](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        if (request.kind != seams::PromptKind::Message)
            return false;
        ++shown;
        answer.result = IDOK;
        return true;
    });
    const struct {
        const char* name;
        size_t cut;
        int reports;
        BOOL handsfreeAsk;
    } kCases[] = {
        {"whole", 0, 0, TRUE},
        {"last switch missing", 4, 1, FALSE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        shown = 0;
        CPrefHandsfree page;
        ReadPageRecord(page, std::vector<BYTE>(whole.begin(), whole.end() - long(c.cut)));
        EXPECT_EQ(shown, c.reports);
        EXPECT_EQ(page.m_strText, CString(L"Skype"));
        EXPECT_EQ(page.m_bStereoSwitch, FALSE);
        EXPECT_EQ(page.m_bHandsfreeAsk, c.handsfreeAsk);
    }
    seams::ClearPromptScript();
}

} // namespace
