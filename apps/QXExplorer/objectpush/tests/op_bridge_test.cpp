// The vCard bridge's binding (which library, from where, what each failure shows) and the
// contact dialog, against VCardBridgeOE.dll over the sample cards.

#include "objectpush/select_contact_dlg.h"
#include "op_fixture.h"
#include "testing/com_registration.h"
#include "testing/held_open.h"
#include "seams/prompt.h"
#include "transfers/opp_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace optest {

namespace {

std::wstring SampleCards()
{
    const char* source = getenv("VLT_SOURCE_DIR");
    std::wstring path = L"Z:";
    for (const char* c = source ? source : "."; *c; ++c)
        path += wchar_t(*c == '/' ? '\\' : *c);
    return path + L"\\platform\\vcardbridgeoe\\samples\\cards";
}

TEST(VCardBridgeBinding, Loading)
{
    testing_support::TempFolder empty("opp-nobridge");
    const struct {
        const char* name;
        bool inbox, outlook, outlookExpress, bridgePresent;
        HRESULT want;
        const char* shown;
    } kCases[] = {
        {"no inbox", false, true, true, true, E_ACCESSDENIED, "box:Bluetooth Inbox must be configured."},
        {"no store chosen", true, false, false, true, S_FALSE, ""},
        {"Outlook Express without its bridge", true, false, true, false, E_HANDLE,
         "box:Unable to load PIM Access library: VCardBridgeOE.dll"},
        {"Outlook Express", true, true, true, true, S_OK, ""},
    };
    SetEnvironmentVariableW(L"VLT_OE_CARDS", SampleCards().c_str());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        f.host.settings.outlook = c.outlook;
        f.host.settings.outlookExpress = c.outlookExpress;
        if (!c.inbox)
            f.host.settings.inbox.clear();
        if (!c.bridgePresent)
            f.host.programFolder = empty.Path().wstring() + L"\\";
        HMODULE module = reinterpret_cast<HMODULE>(1);
        std::wstring folder;
        EXPECT_EQ(f.profile->LoadPIMAccessDll(module, folder), c.want);
        EXPECT_EQ(f.host.shown.empty() ? std::string() : Narrow(f.host.shown[0]), c.shown);
        EXPECT_EQ(module != nullptr, c.want == S_OK);
        CQXPushObjectProfile::UnloadPIMAccessDll(module);
        EXPECT_EQ(module, nullptr);
    }
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

TEST(VCardBridgeBinding, ContactDialogExportsTheChosenContact)
{
    SetEnvironmentVariableW(L"VLT_OE_CARDS", SampleCards().c_str());
    FrontEnd f;
    f.host.settings.outlookExpress = true;
    f.host.realContactDialog = true;
    f.host.contactDrive = L"Anna Berg";
    f.host.knownDevice = &f.phone;
    World().Calls();
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), S_OK);
    EXPECT_EQ(Narrow(World().Calls()),
              "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506,Anna Berg.vcf,1)");
    EXPECT_NE(ReadBytes(f.Inbox() + L"\\Anna Berg.vcf").find("FN:Anna Berg"), std::string::npos);
    f.profile->Wait(OP_SIDE_CLIENT, OP_CODE_FAILED);
    // a row that is not there: the dialog ends cancelled and nothing is pushed
    f.host.contactDrive = L"Nobody";
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), E_ABORT);
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

// Outlook's bridge over the Outlook stand-in: the dialog lists its contacts and exports one.
TEST(VCardBridgeBinding, ContactDialogOnOutlook)
{
    ASSERT_EQ(testing_support::Regsvr32(L"\"" + BesideTests(L"OutlookStandIn.dll") + L"\""), 0u);
    testing_support::TempFolder storeFolder("opp-outlook");
    const std::filesystem::path store = storeFolder / "test.store";
    std::filesystem::copy_file(std::filesystem::path(std::string("Z:") + getenv("VLT_SOURCE_DIR") + "/platform/outlook/samples/sample.store"), store);
    SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", store.wstring().c_str());
    {
        FrontEnd f;
        f.host.settings.outlook = true;
        f.host.realContactDialog = true;
        f.host.contactDrive = L"Dmitri Volkov";
        f.host.knownDevice = &f.phone;
        World().Calls();
        EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), S_OK);
        EXPECT_EQ(Narrow(World().Calls()),
                  "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506,DmitriVolkov.vcf,1)");
        EXPECT_NE(ReadBytes(f.Inbox() + L"\\DmitriVolkov.vcf").find("Volkov"), std::string::npos);
        const auto phone = [&f](_BD_ADDR& a) {
            a = f.phone.m_address;
            return true;
        };
        // the add-in's push while that push is open: refused, and its user told
        f.host.settings.outlook = false;
        EXPECT_EQ(f.profile->PushContactToDevice("00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001", phone),
                  OppClientBusy());
        EXPECT_EQ(World().Calls(), L"");
        EXPECT_EQ(f.host.shown.back().rfind(L"box:", 0), 0u);
        // the push fails (the phone refused the connection): its exported card goes with it
        f.profile->Wait(OP_SIDE_CLIENT, OP_CODE_FAILED);
        EXPECT_EQ(GetFileAttributesW((f.Inbox() + L"\\DmitriVolkov.vcf").c_str()), INVALID_FILE_ATTRIBUTES);
        // the add-in's push of a contact by its entry id: always Outlook's bridge. A second
        // add-in push while its device chooser is open (another Outlook window) is refused and
        // its user told; the first pushes its own contact to the device chosen for it.
        size_t boxes = 0;
        HRESULT second = S_OK;
        EXPECT_EQ(f.profile->PushContactToDevice("00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001",
                                                 [&](_BD_ADDR& a) {
                                                     boxes = f.host.shown.size();
                                                     second = f.profile->PushContactToDevice(
                                                         "00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000002", phone);
                                                     a = f.phone.m_address;
                                                     return true;
                                                 }),
                  S_OK);
        EXPECT_EQ(second, OppClientBusy());
        ASSERT_EQ(f.host.shown.size(), boxes + 1);
        EXPECT_EQ(f.host.shown.back().rfind(L"box:", 0), 0u);
        EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506,AnnaBerg.vcf,1)");
        f.profile->Wait(OP_SIDE_CLIENT, OP_CODE_FAILED);
        EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>());
        EXPECT_EQ(f.profile->PushContactToDevice("00000000A7C3E81F5B2D4A6C9E0F1B3D00000000000000FF", phone), E_FAIL);
        EXPECT_EQ(World().Calls(), L"Inbox(" + f.Inbox() + L")");
        EXPECT_FALSE(f.profile->ClientOpen());
    }
    SetEnvironmentVariableW(L"VLT_OUTLOOK_STORE", nullptr);
    testing_support::Regsvr32(L"/u \"" + BesideTests(L"OutlookStandIn.dll") + L"\"");
}

TEST(VCardBridgeBinding, ContactDialogFailures)
{
    testing_support::TempFolder noCards("opp-nocards");
    const struct { const char* name; bool outlookExpress; bool inbox; bool cards; const char* shown; } kCases[] = {
        {"no store chosen", false, true, true, "box:Unable to load PIM Access library: Invalid name"},
        {"no inbox", true, false, true, "box:Bluetooth Inbox must be configured."},
        {"no contacts", true, true, false, "box:No business card in Contact list!"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableW(L"VLT_OE_CARDS", c.cards ? SampleCards().c_str() : noCards.Path().wstring().c_str());
        FrontEnd f;
        f.host.settings.outlookExpress = c.outlookExpress;
        if (!c.inbox)
            f.host.settings.inbox.clear();
        ShowContactDialog show;
        CQXOPSelectContactDlg dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(dialog.m_strVCardFile.empty());
        EXPECT_EQ(dialog.m_hPIMAccessDll, nullptr);
        ASSERT_FALSE(f.host.shown.empty());
        EXPECT_EQ(Narrow(f.host.shown[0]), c.shown);
    }
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

// A card the address book cannot read (held by another program) ends the listing before its
// end: the user is told so once, and keeps the contacts listed before it to choose from; with
// none listed the dialog ends, told the same and nothing more.
TEST(VCardBridgeBinding, AContactListReadInPartIsTold)
{
    const struct { const char* name; const char* held; const wchar_t* chosen; const wchar_t* exported; } kCases[] = {
        {"a card after two", "Chloe Durand.vcf", L"Bj\u00f6rn Ekstr\u00f6m", L"Bjorn Ekstrom.vcf"},
        {"the first card", "Anna Berg.vcf", L"Anna Berg", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder cards("opp-cards");
        std::filesystem::copy(std::filesystem::path(SampleCards()), cards.Path());
        const testing_support::HeldOpen held((cards / c.held).wstring());
        ASSERT_TRUE(held.IsHeld());
        SetEnvironmentVariableW(L"VLT_OE_CARDS", cards.Path().wstring().c_str());
        FrontEnd f;
        f.host.settings.outlookExpress = true;
        ShowContactDialog show(c.chosen);
        CQXOPSelectContactDlg dialog;
        EXPECT_EQ(dialog.DoModal(), *c.exported ? IDOK : IDCANCEL);
        EXPECT_EQ(f.host.shown, std::vector<std::wstring>{L"box:Not every contact could be read from the contact list."});
        EXPECT_EQ(dialog.m_strVCardFile, c.exported);
    }
    SetEnvironmentVariableW(L"VLT_OE_CARDS", nullptr);
}

} // namespace

} // namespace optest

namespace optest {

namespace {

using Lines = std::vector<std::string>;

// The counting bridge in place of a bridge (VCardBridgeOE.dll unless named), in a program
// folder of its own.
struct CountingBridge {
    explicit CountingBridge(const char* bridge = "VCardBridgeOE.dll")
    {
        std::filesystem::copy_file(std::filesystem::path(BesideTests(L"CountingBridge.dll")), folder / bridge);
        SetEnvironmentVariableW(L"VLT_COUNTING_LOG", log().c_str());
    }
    ~CountingBridge()
    {
        for (const wchar_t* name : {L"VLT_COUNTING_LOG", L"VLT_COUNTING_INIT", L"VLT_COUNTING_IMPORT", L"VLT_COUNTING_EXPORT"})
            SetEnvironmentVariableW(name, nullptr);
    }
    std::wstring log() const { return (folder / "calls.log").wstring(); }
    std::string Calls() const
    {
        std::string calls = ReadBytes(log());
        std::replace(calls.begin(), calls.end(), '\n', ' ');
        DeleteFileW(log().c_str());
        return calls == "<missing>" ? "" : calls;
    }
    testing_support::TempFolder folder{"opp-counting"};
};

// A card pushed to the inbox on the counting bridge for Outlook Express, let in without a
// question: its data is in, its completion (and so its import) still to come.
void ReceiveCardUnasked(FrontEnd& f, const CountingBridge& bridge)
{
    f.host.settings.outlookExpress = true;
    f.host.settings.prompt = false;
    f.host.programFolder = bridge.folder.Path().wstring() + L"\\";
    CQXPushObjectProvider* provider = nullptr;
    ASSERT_EQ(f.Manager().GetActiveProvider(&provider), S_OK);
    provider->m_bPrompt = 0;
    provider->m_nPIMStoreType = 2;
    f.Posted();
    ASSERT_EQ(f.Sink().OnObjReceiveRequest(L"card.vcf"), S_OK);
    WriteBytes(f.Inbox() + L"\\card.vcf", FixtureCard("fn.vcf"));
    f.Sink().OnObjectTransferProgressUpdate(L"card.vcf", 0, 10, OP_SIDE_SERVER);
}

TEST(VCardBridgeBinding, EveryLoadIsOneSessionAndOneUnload)
{
    const struct { const char* name; const wchar_t* init; HRESULT want; const char* calls; const char* shown; } kCases[] = {
        {"opened", L"0", S_OK, "OPvCInitialize ", ""},
        {"1 counts as E_FAIL", L"1", E_FAIL, "OPvCInitialize OPvCUninitialize ",
         "box:Object push initialization failed, Maybe OutLook is not been installed!"},
        {"a failure is passed on", L"0x8000FFFF", HRESULT(0x8000FFFF), "OPvCInitialize OPvCUninitialize ",
         "box:Object push initialization failed, Maybe OutLook is not been installed!"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CountingBridge bridge;
        SetEnvironmentVariableW(L"VLT_COUNTING_INIT", c.init);
        FrontEnd f;
        f.host.settings.outlookExpress = true;
        f.host.programFolder = bridge.folder.Path().wstring() + L"\\";
        HMODULE module = nullptr;
        std::wstring folder;
        EXPECT_EQ(f.profile->LoadPIMAccessDll(module, folder), c.want);
        EXPECT_EQ(bridge.Calls(), c.calls);
        EXPECT_EQ(f.host.shown.empty() ? std::string() : Narrow(f.host.shown[0]), c.shown);
        CQXPushObjectProfile::UnloadPIMAccessDll(module);
        EXPECT_EQ(bridge.Calls(), c.want == S_OK ? "OPvCUninitialize " : "");
    }
}

// A phone's card that the bridge could not import ends the phone's own transfer as failed, once,
// with the server's side: a push of the PC's running beside it keeps its record and its slot,
// and hears nothing of it.
TEST(VCardBridgeBinding, FailedImportOfAReceivedCard)
{
    const struct { const char* name; const wchar_t* import; bool pushRunning; Lines posted; const char* shown; } kCases[] = {
        {"failed", L"0x8000FFFF", false, {"PROGRESS_UPDATE(3,key)", "COMPLETE_FAILED(3,1)"}, ""},
        {"failed beside the PC's push", L"0x8000FFFF", true, {"PROGRESS_UPDATE(3,key)", "COMPLETE_FAILED(3,1)"}, ""},
        {"not allowed", L"0x80070005", false, {"PROGRESS_UPDATE(3,key)", "COMPLETE_SUCCESS(3,0)"}, "box:Not Allowed"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CountingBridge bridge;
        SetEnvironmentVariableW(L"VLT_COUNTING_IMPORT", c.import);
        FrontEnd f;
        const std::wstring pushed = f.Inbox() + L"\\large.bin";
        if (c.pushRunning) {
            WriteBytes(pushed, "abcdef");
            f.host.knownDevice = &f.phone;
            ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, pushed), S_OK);
        }
        ASSERT_NO_FATAL_FAILURE(ReceiveCardUnasked(f, bridge));
        f.Sink().OnObjectTransferComplete(L"card.vcf", OP_SIDE_SERVER, false);
        EXPECT_EQ(f.Posted(), c.posted);
        EXPECT_EQ(bridge.Calls(), "OPvCInitialize OPvCImportVCard OPvCUninitialize ");
        EXPECT_EQ(f.host.shown.empty() ? std::string() : Narrow(f.host.shown.back()), c.shown);
        // the card stays in the inbox
        EXPECT_EQ(ReadBytes(f.Inbox() + L"\\card.vcf"), FixtureCard("fn.vcf"));
        EXPECT_EQ(f.profile->ClientOpen(), c.pushRunning);
        if (c.pushRunning) {
            EXPECT_EQ(f.profile->TransferMode(0) | f.profile->TransferMode(1), uint32_t(TRANS_OPCLIENT_PUT));
            ASSERT_NE(f.profile->CurrentFile(), nullptr);
            EXPECT_EQ(f.profile->CurrentFile()->GetName(), pushed);
        }
    }
}

// A close (tray Exit, the end of the session) comes while the bridge imports a received card
// (its call runs the thread's messages): the import counts as an open prompt, so the close is
// kept until the bridge is unloaded, and the card is imported once.
TEST(VCardBridgeBinding, TheImportOfAReceivedCardHoldsAClose)
{
    CountingBridge bridge;
    FrontEnd f;
    ASSERT_NO_FATAL_FAILURE(ReceiveCardUnasked(f, bridge));
    bridge.Calls();
    bool kept = false, ran = false;
    std::string callsBeforeClose = "not closed";
    // run by the import's message loop, as the frame's close handler is
    f.profile->Queue().Post([&] {
        kept = seams::PostWhenPromptsEnd(uintptr_t(&kept), [&] {
            ran = true;
            callsBeforeClose = bridge.Calls();
        });
    });
    f.Sink().OnObjectTransferComplete(L"card.vcf", OP_SIDE_SERVER, false);
    EXPECT_TRUE(kept) << "the close ran under the import";
    EXPECT_TRUE(ran);
    EXPECT_EQ(callsBeforeClose, "OPvCInitialize OPvCImportVCard OPvCUninitialize ");
}

// The stack shuts down while the bridge exports the add-in's contact (its call runs the
// thread's messages): nothing is pushed on the released object, the operation stays ended,
// and the exported card goes.
TEST(VCardBridgeBinding, AShutdownDuringTheAddInsExportPushesNothing)
{
    CountingBridge bridge("VCardBridge.dll");
    SetEnvironmentVariableW(L"VLT_COUNTING_EXPORT", L"Exported.vcf");
    FrontEnd f;
    f.host.programFolder = bridge.folder.Path().wstring() + L"\\";
    f.host.knownDevice = &f.phone;
    World().Calls();
    f.Posted();
    EXPECT_EQ(f.profile->PushContactToDevice("00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001",
                                             [&f](_BD_ADDR& a) {
                                                 // runs from the export's message loop
                                                 f.profile->Queue().Post([&f] { f.profile->Shutdown(); });
                                                 a = f.phone.m_address;
                                                 return true;
                                             }),
              E_ABORT);
    EXPECT_EQ(bridge.Calls(), "OPvCInitialize OPvCExportVCard OPvCUninitialize ");
    EXPECT_EQ(World().Calls().find(L"PutObject"), std::wstring::npos);
    EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)"}));
    EXPECT_FALSE(f.profile->ClientOpen());
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
    EXPECT_EQ(f.profile->CurrentFile(), nullptr);
    EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>());
}

} // namespace

} // namespace optest
