// The vCard bridge's binding (which library, from where, what each failure shows) and the
// contact dialog, against VCardBridgeOE.dll over the sample cards.

#include "objectpush/select_contact_dlg.h"
#include "op_fixture.h"
#include "testing/com_registration.h"

#include <gtest/gtest.h>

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
    World().Calls();
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), S_OK);
    EXPECT_EQ(Narrow(World().Calls()),
              "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506,Anna Berg.vcf,1)");
    EXPECT_NE(ReadBytes(f.Inbox() + L"\\Anna Berg.vcf").find("FN:Anna Berg"), std::string::npos);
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
        World().Calls();
        EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), S_OK);
        EXPECT_EQ(Narrow(World().Calls()),
                  "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506,DmitriVolkov.vcf,1)");
        EXPECT_NE(ReadBytes(f.Inbox() + L"\\DmitriVolkov.vcf").find("Volkov"), std::string::npos);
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

} // namespace

} // namespace optest
