// The object-push front end's commands, slots, completions and posted messages against the
// scripted ObjectPush.

#include "op_fixture.h"

#include "seams/clock.h"
#include "transfers/opp_frame.h"

#include <gtest/gtest.h>

#include <functional>

namespace optest {

namespace {

using Lines = std::vector<std::string>;

TEST(ObjectPushProfile, ConstructionInitialisesTheInbox)
{
    FrontEnd f;
    EXPECT_TRUE(f.Manager().IsInitialized());
    EXPECT_TRUE(f.Manager().HasProvider());
    EXPECT_EQ(Narrow(World().Calls()), "Initialize(0) Inbox(" + Narrow(f.Inbox()) + ")");
    // not allowed to receive: client only
    FrontEnd g;
    g.host.settings.allowPush = false;
    CQXPushObjectProvider provider;
    World().Calls();
    EXPECT_EQ(provider.InitService(&g.Manager()), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Initialize(1) Inbox(" + Narrow(g.Inbox()) + ")");
}

TEST(ObjectPushProfile, Commands)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\\a.txt";
    WriteBytes(file, "abc");
    World().Calls();
    f.Posted();

    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506," + Narrow(file) + ",0)");
    EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,0)"}));
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPCLIENT_PUT));
    EXPECT_EQ(f.profile->GetLastFileName(), file);
    // that push ends (a command meanwhile would be refused as busy)
    f.Sink().OnObjectTransferProgressUpdate(file, 0, 3, OP_SIDE_CLIENT);
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
    f.Posted();
    World().Calls();

    // a folder is refused before anything is asked
    EXPECT_EQ(f.profile->SendFileDirectly(&f.phone, f.Inbox()), E_ABORT);
    EXPECT_FALSE(f.profile->GetLastErrorText().empty());
    EXPECT_EQ(World().Calls(), L"Inbox(" + f.Inbox() + L")");
    EXPECT_EQ(f.Posted(), Lines());

}

// The object refuses a request at once (the last push's completion came, but the object is
// still letting go of that push's link): nothing started, so the command ends unstarted. Its
// failure is its result and last error, which its caller tells once; no completion is posted,
// no link is let go (the target may be linked for a call or a headset), and the slot is free.
TEST(ObjectPushProfile, ARequestRefusedAtOnceEndsUnstarted)
{
    const _BD_ADDR kSecond = {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}};
    const struct {
        const char* name;
        const wchar_t* method;
        std::function<HRESULT(FrontEnd&, CDevice&, const std::wstring&)> command;
    } kCases[] = {
        {"send file", L"PutObject", [](FrontEnd& f, CDevice& d, const std::wstring& file) { return f.profile->SendFileToDevice(&d, file); }},
        {"get business card", L"GetvCard", [](FrontEnd& f, CDevice& d, const std::wstring&) { return f.profile->ExchangeVCardWithDevice(&d); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        CDevice second(kSecond, CString(L"Second"));
        const std::wstring file = f.Inbox() + L"\\a.txt";
        WriteBytes(file, "abc");
        // the first push to the phone completes
        ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
        f.Sink().OnObjectTransferProgressUpdate(file, 0, 3, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
        f.Pump();
        f.Posted();
        World().Calls();
        // the next command, to another device, a moment later
        World().results[c.method] = E_ACCESSDENIED;
        EXPECT_EQ(c.command(f, second, file), E_ACCESSDENIED);
        EXPECT_FALSE(f.profile->GetLastErrorText().empty());
        EXPECT_EQ(f.Posted(), Lines());
        f.Pump();
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_FALSE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->CurrentFile(), nullptr);
        // once the object is free the command is taken again
        World().results.erase(c.method);
        EXPECT_EQ(c.command(f, second, file), S_OK);
        EXPECT_EQ(f.Posted(), Lines({std::string("CONNECTING(0,") + (c.method == std::wstring(L"GetvCard") ? "1)" : "0)")}));
    }
}

TEST(ObjectPushProfile, FileChosenInTheFileDialog)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\\chosen.txt";
    WriteBytes(file, "abc");
    f.host.chosenFile = file;
    f.host.knownDevice = &f.phone;
    World().Calls();
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, FALSE), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") PutObject(010203040506," + Narrow(file) + ",0)");
    EXPECT_EQ(Narrow(f.host.shown.back()), "file:" + Narrow(f.Inbox()) + "\\*.*");
    f.profile->Wait(OP_SIDE_CLIENT, OP_CODE_SUCCESS);
    f.profile->Wait(OP_SIDE_CLIENT, OP_CODE_FAILED);
    ASSERT_FALSE(f.profile->ClientOpen());
    // the device is no longer the document's once the file is chosen: a failure, nothing pushed
    f.host.knownDevice = nullptr;
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, FALSE), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(World().Calls().find(L"PutObject"), std::wstring::npos);
    // a business card without a PIM store: the card filter; cancelled: E_ABORT
    f.host.chosenFile.clear();
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), E_ABORT);
    EXPECT_EQ(Narrow(f.host.shown.back()), "file:" + Narrow(f.Inbox()) + "\\*.vcf");
    EXPECT_EQ(f.profile->CurrentFile(), nullptr);
}

// A second push command comes while the first one's chooser is open (a second Explorer window,
// the tray): it is refused as busy and touches nothing of the first, which then pushes the file
// it was opened for to the device it was opened for.
TEST(ObjectPushProfile, ACommandWhileOneIsOpenIsRefused)
{
    const _BD_ADDR kSecond = {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}};
    const struct {
        const char* name;
        std::function<HRESULT(CQXPushObjectProfile&, CDevice&, const std::wstring&)> second;
    } kCases[] = {
        {"send file", [](CQXPushObjectProfile& p, CDevice& d, const std::wstring& f) { return p.SendFileToDevice(&d, f); }},
        {"put business card", [](CQXPushObjectProfile& p, CDevice& d, const std::wstring&) { return p.SendFileToDevice(&d, TRUE); }},
        {"get business card", [](CQXPushObjectProfile& p, CDevice& d, const std::wstring&) { return p.ExchangeVCardWithDevice(&d); }},
        {"add-in send", [](CQXPushObjectProfile& p, CDevice& d, const std::wstring&) {
             return p.PushContactToDevice("00000000A7C3E81F5B2D4A6C9E0F1B3D0000000000000001", [&d](_BD_ADDR& a) {
                 ADD_FAILURE() << "a refused push's chooser opened";
                 a = d.m_address;
                 return true;
             });
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        CDevice second(kSecond, CString(L"Second"));
        const std::wstring first = f.Inbox() + L"\\first.txt", other = f.Inbox() + L"\\other.txt";
        WriteBytes(first, "abc");
        WriteBytes(other, "def");
        f.host.knownDevice = &f.phone;
        f.host.chosenFile = first;
        HRESULT secondResult = S_OK;
        size_t boxesBefore = 0;
        f.host.whileChoosing = [&] {
            World().Calls();
            boxesBefore = f.host.shown.size();
            secondResult = c.second(*f.profile, second, other);
            EXPECT_EQ(World().Calls(), L"");
            EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPCLIENT_PUT));
            EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
        };
        f.Posted();
        EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, FALSE), S_OK);
        EXPECT_EQ(secondResult, OppClientBusy());
        if (std::string(c.name) == "add-in send") {
            ASSERT_EQ(f.host.shown.size(), boxesBefore + 1);
            EXPECT_EQ(f.host.shown[boxesBefore].rfind(L"box:", 0), 0u);
        }
        EXPECT_EQ(Narrow(World().Calls()), "PutObject(010203040506," + Narrow(first) + ",0)");
        EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,0)"}));
        EXPECT_EQ(f.profile->GetLastFileName(), first);
        // the first push's end, once; then commands are taken again
        f.Sink().OnObjectTransferProgressUpdate(first, 0, 3, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(first, OP_SIDE_CLIENT, false);
        EXPECT_EQ(f.Posted(), Lines({"PROGRESS_UPDATE(0,key)", "COMPLETE_SUCCESS(0,0)"}));
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_FALSE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->SendFileToDevice(&second, other), S_OK);
    }
}

// A command that ends before it starts gives its slot back and leaves no operation open: a later
// card exchange is an exchange in the first slot, and a later link loss reports nothing for it.
TEST(ObjectPushProfile, ACommandEndingBeforeItStartsGivesItsSlotBack)
{
    const struct {
        const char* name;
        HRESULT result;
        std::function<HRESULT(FrontEnd&)> command;
    } kCases[] = {
        {"cancelled file chooser", E_ABORT, [](FrontEnd& f) { return f.profile->SendFileToDevice(&f.phone, FALSE); }},
        {"cancelled contact chooser", E_ABORT,
         [](FrontEnd& f) {
             f.host.settings.outlook = true;
             return f.profile->SendFileToDevice(&f.phone, TRUE);
         }},
        {"a folder", E_ABORT, [](FrontEnd& f) { return f.profile->SendFileDirectly(&f.phone, f.Inbox()); }},
        {"device gone", HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED),
         [](FrontEnd& f) {
             f.host.knownDevice = nullptr;
             f.host.chosenFile = f.Inbox() + L"\\a.txt";
             return f.profile->SendFileToDevice(&f.phone, FALSE);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        WriteBytes(f.Inbox() + L"\\a.txt", "abc");
        f.host.knownDevice = &f.phone;
        f.Posted();
        EXPECT_EQ(c.command(f), c.result);
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
        EXPECT_FALSE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->CurrentFile(), nullptr);
        EXPECT_EQ(f.Posted(), Lines());
        f.host.settings.outlook = false;
        World().Calls();
        EXPECT_EQ(f.profile->ExchangeVCardWithDevice(&f.phone), S_OK);
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPCLIENT_EXCHANGE));
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
        f.Sink().OnObjectTransferProgressUpdate(L"Phone.vcf", 0, 10, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(L"Phone.vcf", OP_SIDE_CLIENT, false);
        EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,1)", "PROGRESS_UPDATE(0,key)", "COMPLETE_SUCCESS(1,0)"}));
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

// A business card exported into the inbox for a push goes when that push ends, whichever way:
// refused by the object, the connection refused, cancelled after the export, sent. Only that
// file goes.
TEST(ObjectPushProfile, AFailedCardPushLeavesNoFileInTheInbox)
{
    const struct {
        const char* name;
        HRESULT putResult;          // the object's answer to the push
        const wchar_t* completion;  // then its completion (null: none)
        INT_PTR contactAnswer;
        HRESULT result;
    } kCases[] = {
        {"object refuses", E_ACCESSDENIED, nullptr, IDOK, E_ACCESSDENIED},
        {"connection refused", S_OK, L"Error", IDOK, S_OK},
        {"cancelled after the export", S_OK, nullptr, IDCANCEL, E_ABORT},
        {"sent", S_OK, L"Anna Berg.vcf", IDOK, S_OK},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        f.host.settings.outlook = true;
        f.host.knownDevice = &f.phone;
        WriteBytes(f.Inbox() + L"\\Received.vcf", "BEGIN:VCARD");
        // the contact dialog's bridge exports the card into the inbox
        WriteBytes(f.Inbox() + L"\\Anna Berg.vcf", "BEGIN:VCARD");
        f.host.contactFile = L"Anna Berg.vcf";
        f.host.contactAnswer = c.contactAnswer;
        World().results[L"PutObject"] = c.putResult;
        EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), c.result);
        if (c.completion) {
            f.Sink().OnObjectTransferProgressUpdate(L"Anna Berg.vcf", 0, 11, OP_SIDE_CLIENT);
            f.Sink().OnObjectTransferComplete(c.completion, OP_SIDE_CLIENT, std::wstring(c.completion) == L"Error");
        }
        EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>({L"Received.vcf"}));
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

// The push ended while the contact dialog was open (the shutdown): the card the dialog
// exported goes all the same.
TEST(ObjectPushProfile, ACardExportedWhileThePushEndedGoesToo)
{
    FrontEnd f;
    f.host.settings.outlook = true;
    f.host.knownDevice = &f.phone;
    WriteBytes(f.Inbox() + L"\\Anna Berg.vcf", "BEGIN:VCARD");
    f.host.contactFile = L"Anna Berg.vcf";
    f.host.contactAnswer = IDOK;
    f.host.whileChoosing = [&] { f.profile->Shutdown(); };
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, TRUE), E_ABORT);
    EXPECT_EQ(FilesIn(f.Inbox()), std::vector<std::wstring>());
    EXPECT_FALSE(f.profile->ClientOpen());
}

// A device asks for the PC's business card while a push to another device runs: the offer
// has a card of its own. A card chosen for it is never pushed to the other device when its
// push completes, and a cancelled offer leaves the push's record as it was.
TEST(ObjectPushProfile, ACardRequestLeavesTheRunningPushAlone)
{
    const struct {
        const char* name;
        bool store;           // the contact dialog chooses (else the file dialog)
        bool chosen;          // the user chose a card for the offer
        bool progress;        // the push reported progress for its file before the request
    } kCases[] = {
        {"contact chosen", true, true, true},
        {"file chosen", false, true, true},
        {"file dialog cancelled", false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        const std::wstring file = f.Inbox() + L"\\large.bin";
        const std::wstring card = f.Inbox() + L"\\Anna Berg.vcf";
        WriteBytes(file, "abcdef");
        WriteBytes(card, "BEGIN:VCARD\r\nFN:Anna Berg\r\nEND:VCARD\r\n");
        f.host.knownDevice = &f.phone;
        ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
        CQXOPFTFile* const record = f.profile->CurrentFile();
        if (c.progress)
            f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT);
        f.host.settings.outlookExpress = c.store;
        f.host.contactAnswer = c.chosen ? IDOK : IDCANCEL;
        f.host.contactFile = c.store ? L"Anna Berg.vcf" : L"";
        f.host.chosenFile = c.chosen && !c.store ? card : L"";
        World().Calls();
        f.Posted();
        EXPECT_EQ(f.Sink().OnObjReceiveRequest(kOpCardRequest), S_OK);
        EXPECT_EQ(Narrow(World().Calls()),
                  "Inbox(" + Narrow(f.Inbox()) + ") GetObject(" + (c.chosen ? "1,Anna Berg.vcf" : "0,") + ")");
        EXPECT_EQ(f.profile->CurrentFile(), c.progress ? nullptr : record);
        if (!c.progress)
            continue;
        // the push to the first device completes: one success, nothing pushed again
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
        f.Pump();
        EXPECT_EQ(f.profile->RetryTimer(), 0u);
        EXPECT_EQ(f.Posted(), Lines({"COMPLETE_SUCCESS(0,0)"}));
        EXPECT_EQ(World().Calls(), L"");
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

TEST(ObjectPushProfile, CardExchangeFreesItsSlot)
{
    FrontEnd f;
    f.host.settings.outlook = f.host.settings.outlookExpress = false;
    f.Posted();
    World().Calls();
    EXPECT_EQ(f.profile->ExchangeVCardWithDevice(&f.phone), S_OK);
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") GetvCard(010203040506,getvcard)");
    EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,1)"}));
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPCLIENT_EXCHANGE));
    // the phone's card arrives as progress of the client side
    f.Sink().OnObjectTransferProgressUpdate(L"Phone.vcf", 0, 10, OP_SIDE_CLIENT);
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPSERVER_RECV));
    f.Sink().OnObjectTransferComplete(L"Phone.vcf", OP_SIDE_CLIENT, false);
    EXPECT_EQ(f.Posted(), Lines({"PROGRESS_UPDATE(0,key)", "COMPLETE_SUCCESS(1,0)"}));
    // the slot is free again: settings may change and the next command takes the first slot
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
    EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
}

// The stack shuts down while the exchanged card arrives (the adapter unplugged: no completion
// comes): the exchange ends there, once, and after the stack is back a push is taken again.
TEST(ObjectPushProfile, AShutdownWhileTheCardArrivesEndsTheExchange)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\a.txt";
    WriteBytes(file, "abc");
    ASSERT_EQ(f.profile->ExchangeVCardWithDevice(&f.phone), S_OK);
    f.Sink().OnObjectTransferProgressUpdate(L"Phone.vcf", 0, 10, OP_SIDE_CLIENT);
    ASSERT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_OPSERVER_RECV));
    f.Posted();
    f.profile->Shutdown();
    EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)"}));
    EXPECT_FALSE(f.profile->ClientOpen());
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
    f.profile->Initialize(HWND(f.frame.Handle()));
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,0)"}));
}

TEST(ObjectPushProfile, Completions)
{
    const struct {
        const char* name;
        std::string content;        // of the pushed file
        bool progressNamesFile;     // a progress report names the pushed file
        const wchar_t* completion;  // the object's completion name
        Lines posted;
        bool dropsLink;             // the push's own device is let go
    } kCases[] = {
        {"progress names the file", "abc", true, nullptr, {"PROGRESS_UPDATE(0,key)", "COMPLETE_SUCCESS(0,0)"}, false},
        {"empty file", "", false, nullptr, {"COMPLETE_SUCCESS(0,0)"}, false},
        {"failed", "abc", true, L"Error", {"PROGRESS_UPDATE(0,key)", "COMPLETE_FAILED(0,0)"}, true},
        {"aborted", "abc", true, L"aborted", {"PROGRESS_UPDATE(0,key)", "COMPLETE_FAILED(0,0)"}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        const std::wstring file = f.Inbox() + L"\\push.bin";
        WriteBytes(file, c.content);
        ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
        f.Posted();
        if (c.progressNamesFile)
            f.Sink().OnObjectTransferProgressUpdate(file, 0, LONG(c.content.size()), OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(c.completion ? c.completion : file.c_str(), OP_SIDE_CLIENT, c.completion != nullptr);
        EXPECT_EQ(f.Posted(), c.posted);
        f.Pump();
        EXPECT_EQ(f.host.disconnected, c.dropsLink ? std::vector<std::string>({"010203040506"}) : std::vector<std::string>());
        EXPECT_FALSE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->RetryTimer(), 0u);
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->CurrentFile(), nullptr);
    }
}

// The phone's push ends, and the next push (to another device) starts before the frame has
// handled the first one's completion: that completion names the first push, and the frame's
// end of the first push's activity lets go of the phone, never of the device of the push
// running now, whose own failure then lets go of its own device.
TEST(ObjectPushProfile, ACompletionNamesItsPushAndItsEndLetsGoOfThatPushsDevice)
{
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "the first push failed" : "the first push done");
        FrontEnd f;
        CDevice tablet(_BD_ADDR{{9, 9, 9, 9, 9, 9}}, CString(L"Tablet"));
        const std::wstring file = f.Inbox() + L"\\push.bin";
        WriteBytes(file, "abc");
        ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
        const uint32_t first = f.profile->ClientOperation();
        EXPECT_NE(first, 0u);
        f.Sink().OnObjectTransferProgressUpdate(file, 3, 3, OP_SIDE_CLIENT);
        f.Sink().OnObjectTransferComplete(failed ? L"Error" : file.c_str(), OP_SIDE_CLIENT, failed);
        f.Pump();
        const std::vector<std::string> droppedByTheFailure = f.host.disconnected;
        ASSERT_EQ(f.profile->SendFileToDevice(&tablet, file), S_OK);
        EXPECT_NE(f.profile->ClientOperation(), first);
        const std::string ended = std::string(failed ? "COMPLETE_FAILED" : "COMPLETE_SUCCESS") + "(0#" +
                                  std::to_string(first) + ",0)";
        EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,0)", "PROGRESS_UPDATE(0,key)", ended, "CONNECTING(0,0)"}));
        // the frame ends the first push's activity now
        EXPECT_EQ(f.profile->DisconnectConnected(), 1);
        f.Pump();
        std::vector<std::string> dropped = droppedByTheFailure;
        dropped.push_back("010203040506");
        EXPECT_EQ(f.host.disconnected, dropped);
        // the running push goes on to its own end
        EXPECT_TRUE(f.profile->ClientOpen());
        f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_CLIENT, true);
        f.Pump();
        EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)"}));
        dropped.push_back("090909090909");
        EXPECT_EQ(f.host.disconnected, dropped);
    }
}

TEST(ObjectPushProfile, PushWithoutProgressIsSentOnceMoreAndCompletes)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\\quiet.bin";
    WriteBytes(file, "data");
    ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    f.Posted();
    World().Calls();
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
    EXPECT_EQ(f.profile->RetryTimer(), UINT_PTR(ID_OPP_RETRY_TIMER));
    EXPECT_EQ(f.Posted(), Lines());
    // the retry timer's tick (on the owner thread)
    f.profile->OPTimerProc(ID_OPP_RETRY_TIMER);
    EXPECT_EQ(f.profile->RetryTimer(), 0u);
    EXPECT_EQ(Narrow(World().Calls()), "PutObject(010203040506," + Narrow(file) + ",0)");
    // again no progress: the operation still ends, once
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
    EXPECT_EQ(f.Posted(), Lines({"COMPLETE_SUCCESS(0,0)"}));
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
    // the re-pushed name is forgotten: the same file pushed later is retried again
    ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
    EXPECT_EQ(f.profile->RetryTimer(), UINT_PTR(ID_OPP_RETRY_TIMER));
}

// A phone's object of the push's name comes in while the push is under way, before the push
// reported progress: the push is still sent once more, and its record is its own.
TEST(ObjectPushProfile, AnIncomingObjectOfThePushsNameLeavesThePushAlone)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\\quiet.bin";
    WriteBytes(file, "data");
    ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    f.Sink().OnObjectTransferProgressUpdate(file, 0, 4, OP_SIDE_SERVER);
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_SERVER, false);
    World().Calls();
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
    EXPECT_EQ(f.profile->RetryTimer(), UINT_PTR(ID_OPP_RETRY_TIMER));
    f.profile->OPTimerProc(ID_OPP_RETRY_TIMER);
    EXPECT_EQ(Narrow(World().Calls()), "PutObject(010203040506," + Narrow(file) + ",0)");
}

// A push of a file the object reported no progress for, waiting to be sent again; what was
// posted and called so far is read.
std::wstring PushWaitingToBeSentAgain(FrontEnd& f)
{
    const std::wstring file = f.Inbox() + L"\\quiet.bin";
    WriteBytes(file, "data");
    EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
    EXPECT_EQ(f.profile->RetryTimer(), UINT_PTR(ID_OPP_RETRY_TIMER));
    f.Posted();
    World().Calls();
    return file;
}

// The user's Cancel while the push waits to be sent again (the object has no call running and
// does nothing for a cancel then): the push ends at once as failed, once, and is never sent
// again; a second Cancel, with nothing open, does nothing.
TEST(ObjectPushProfile, TheCancelOfAPushWaitingToBeSentAgainEndsIt)
{
    FrontEnd f;
    PushWaitingToBeSentAgain(f);
    f.profile->CancelClientOperation();
    EXPECT_EQ(f.profile->RetryTimer(), 0u);
    EXPECT_FALSE(f.profile->ClientOpen());
    EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)"}));
    f.profile->OPTimerProc(ID_OPP_RETRY_TIMER);
    f.profile->CancelClientOperation();
    EXPECT_EQ(Narrow(World().Calls()), "");
    EXPECT_EQ(f.Posted(), Lines());
    EXPECT_EQ(f.profile->TransferMode(0) | f.profile->TransferMode(1), uint32_t(TRANS_NONE));
}

// A push that waits to be sent again ends once whichever way: sent again and refused at once
// (a failure, its link let go) or the shutdown (a failure). The slot is free, nothing is sent
// again, and the next push is taken.
TEST(ObjectPushProfile, APushThatEndsWithoutACompletionStillEndsOnce)
{
    enum class Road { PushAgainFails, Shutdown };
    const struct { const char* name; Road road; const char* posted; size_t disconnected; } kCases[] = {
        {"push again fails", Road::PushAgainFails, "COMPLETE_FAILED(0,0)", 1},
        {"shutdown", Road::Shutdown, "COMPLETE_FAILED(0,0)", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        const std::wstring file = PushWaitingToBeSentAgain(f);
        if (c.road == Road::Shutdown) {
            f.profile->Shutdown();
        } else {
            World().results[L"PutObject"] = E_FAIL;
            f.profile->OPTimerProc(ID_OPP_RETRY_TIMER);
        }
        // one end; only a refused push lets its link go
        EXPECT_EQ(f.Posted(), Lines({c.posted}));
        f.Pump();
        EXPECT_EQ(f.host.disconnected.size(), c.disconnected);
        EXPECT_FALSE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
        EXPECT_EQ(f.profile->RetryTimer(), 0u);
        EXPECT_EQ(f.profile->CurrentFile(), nullptr);
        f.profile->OPTimerProc(ID_OPP_RETRY_TIMER);
        EXPECT_EQ(f.Posted(), Lines());
        World().results.erase(L"PutObject");
        if (c.road != Road::Shutdown)
            EXPECT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    }
}

// A link loss while the push waits to be sent again, its own device's (the first send let go
// of that link itself, and the phone ends it within the wait) or another device's (a headset,
// a second phone): the push keeps its record, is sent again at the tick (which makes a link of
// its own), and ends once at its completion.
TEST(ObjectPushProfile, ALinkLossDuringTheWaitLeavesThePushToBeSentAgain)
{
    for (const uint32_t link : {uint32_t(kPhoneLink), uint32_t(kOtherLink)}) {
        SCOPED_TRACE(link == kPhoneLink ? "its own device's" : "another device's");
        FrontEnd f;
        const std::wstring file = PushWaitingToBeSentAgain(f);
        const BtEvent loss = LinkLoss(link);
        f.profile->QXClientCallback(&loss);
        f.Pump();
        EXPECT_NE(f.profile->CurrentFile(), nullptr);
        f.profile->OPTimerProc(ID_OPP_RETRY_TIMER);
        EXPECT_EQ(Narrow(World().Calls()), "PutObject(010203040506," + Narrow(file) + ",0)");
        EXPECT_EQ(f.Posted(), Lines());
        EXPECT_TRUE(f.profile->ClientOpen());
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
        EXPECT_EQ(f.Posted(), Lines({"COMPLETE_SUCCESS(0,0)"}));
        f.Pump();
        EXPECT_EQ(f.host.disconnected, std::vector<std::string>());
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

TEST(ObjectPushProfile, ServerSideCompletionsAndProgressKeys)
{
    FrontEnd f;
    f.Posted();
    f.Sink().OnObjectTransferProgressUpdate(L"in.txt", 0, 3, OP_SIDE_SERVER);
    EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_OPSERVER_RECV));
    f.Sink().OnObjectTransferComplete(L"in.txt", OP_SIDE_SERVER, false);
    f.profile->Wait(OP_SIDE_SERVER, OP_CODE_ABORTED);
    EXPECT_EQ(f.Posted(), Lines({"PROGRESS_UPDATE(3,key)", "COMPLETE_SUCCESS(3,0)", "COMPLETE_FAILED(3,25)"}));
    EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
    // the key names the live profile's record only
    TransferProgress* progress = nullptr;
    for (const auto& m : f.frame.Messages())
        if (m.name == L"WM_OPP_PROGRESS_UPDATE")
            progress = CQXPushObjectProfile::ProgressFromKey(m.lParam);
    ASSERT_EQ(progress, &f.profile->m_ServerProgress);
    EXPECT_EQ(progress->GetTotal(), 3u);
    EXPECT_EQ(CQXPushObjectProfile::ProgressFromKey(uintptr_t(progress)), nullptr);
    EXPECT_EQ(CQXPushObjectProfile::ProgressFromKey(0), nullptr);
}

// The PC's push and a phone's push to the PC report before the frame reads either message
// (the owner thread runs every handed-over event before the posted messages): each message's
// key gives its own side's file and counts, whatever the other side reported last.
TEST(ObjectPushProfile, EachSidesProgressKeepsItsOwnRecord)
{
    const struct {
        const char* name;
        bool serverFirst;
    } kCases[] = {{"the push reports first", false}, {"the phone reports first", true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        const std::wstring file = f.Inbox() + L"\\out.txt";
        WriteBytes(file, "abcdef");
        ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
        f.Posted();
        auto client = [&] { f.Sink().OnObjectTransferProgressUpdate(file, 0, 6, OP_SIDE_CLIENT); };
        auto server = [&] { f.Sink().OnObjectTransferProgressUpdate(L"b.jpg", 5, 9, OP_SIDE_SERVER); };
        if (c.serverFirst) {
            server();
            client();
        } else {
            client();
            server();
        }
        f.Pump();
        EXPECT_EQ(f.Posted().size(), 2u);
        int seen = 0;
        for (const auto& m : f.frame.Messages()) {
            if (m.name != L"WM_OPP_PROGRESS_UPDATE")
                continue;
            TransferProgress* progress = CQXPushObjectProfile::ProgressFromKey(m.lParam);
            ASSERT_NE(progress, nullptr);
            const bool isServer = m.wParam == uintptr_t(OP_SIDE_SERVER);
            EXPECT_EQ(progress->GetFileName(), isServer ? L"b.jpg" : file);
            EXPECT_EQ(progress->GetTransferred(), isServer ? 5u : 0u);
            EXPECT_EQ(progress->GetTotal(), isServer ? 9u : 6u);
            EXPECT_EQ(progress->IsSending(), !isServer);
            ++seen;
        }
        EXPECT_EQ(seen, 2);
    }
}

// A link's end is the running push's own loss when the push has made its call, its link was
// seen up and its device's link is down now, whichever handle the event names (the stack may
// no longer know it): its record goes, so its completion sends nothing again. A loss while the
// phone's link is up (another device's, or the last push's handled after the next push to the
// same phone linked), or while the push still pages its device, leaves the push alone. The
// loss posts nothing: the object's completion ends the push, once.
TEST(ObjectPushProfile, ALinkLossIsThePushsOwnOnlyWhileItsDeviceIsDown)
{
    const struct {
        const char* name;
        uint32_t link;
        bool seenUp, phoneUp, serverBusy, afterAnEndedPush, taken;
    } kCases[] = {
        {"its own device's", kPhoneLink, true, false, false, false, true},
        {"its own, the server busy too", kPhoneLink, true, false, true, false, true},
        {"a handle the stack no longer knows", kForgottenLink, true, false, true, false, true},
        {"another device's", kOtherLink, true, true, true, false, false},
        {"the last push's, after the next one linked", kPhoneLink, true, true, true, true, false},
        // an incoming push's device walks away while the PC's push still pages its phone
        {"another device's while the push pages", kOtherLink, false, false, true, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd f;
        const std::wstring file = f.Inbox() + L"\\a.txt";
        WriteBytes(file, "abc");
        if (c.afterAnEndedPush) {
            // the first push ends; its link's end comes only once the second push runs
            ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
            f.Sink().OnObjectTransferProgressUpdate(file, 3, 3, OP_SIDE_CLIENT);
            f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, false);
            ASSERT_FALSE(f.profile->ClientOpen());
        }
        if (c.serverBusy)
            f.profile->m_dwTransferMode2 = TRANS_OPSERVER_RECV;
        f.host.phoneLinkUp = c.seenUp;
        ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
        if (c.seenUp) {
            // another device's loss while the phone's link is up: the push's link is seen
            const BtEvent other = LinkLoss(kOtherLink);
            f.profile->QXClientCallback(&other);
            f.Pump();
        }
        f.Posted();
        f.host.phoneLinkUp = c.phoneUp;
        const BtEvent loss = LinkLoss(c.link);
        f.profile->QXClientCallback(&loss);
        f.Pump();
        EXPECT_EQ(f.Posted(), Lines{});
        EXPECT_TRUE(f.profile->ClientOpen());
        EXPECT_EQ(f.profile->CurrentFile() == nullptr, c.taken);
        // the object's failed completion ends the push, told once
        f.Sink().OnObjectTransferComplete(file, OP_SIDE_CLIENT, true);
        f.Pump();
        EXPECT_EQ(f.Posted(), Lines({"COMPLETE_FAILED(0,0)"}));
        EXPECT_FALSE(f.profile->ClientOpen());
    }
}

// A loss while the push's chooser is still open (its call not yet made) is not its own, though
// its device's link is down and the server is busy: nothing ends.
TEST(ObjectPushProfile, ALinkLossBeforeThePushsCallEndsNothing)
{
    FrontEnd f;
    f.host.knownDevice = &f.phone;
    f.host.chosenFile = f.Inbox() + L"\\a.txt";
    WriteBytes(f.host.chosenFile, "abc");
    f.host.phoneLinkUp = false;
    f.host.whileChoosing = [&] {
        f.profile->m_dwTransferMode2 = TRANS_OPSERVER_RECV;
        const BtEvent loss = LinkLoss(kPhoneLink);
        f.profile->QXClientCallback(&loss);
        f.Pump();
    };
    ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, FALSE), S_OK);
    EXPECT_EQ(f.Posted(), Lines({"CONNECTING(0,0)"}));
    EXPECT_NE(f.profile->CurrentFile(), nullptr);
}

// The user cancels a push while it still connects: its failed completion ends it, and a client
// report that comes after it takes no slot, leaves the server free and tells the window nothing.
TEST(ObjectPushProfile, ClientProgressAfterACancelTakesNoSlot)
{
    FrontEnd f;
    f.host.knownDevice = &f.phone;
    WriteBytes(f.Inbox() + L"\\a.txt", "abc");
    ASSERT_EQ(f.profile->SendFileDirectly(&f.phone, f.Inbox() + L"\\a.txt"), S_OK);
    f.Sink().OnObjectTransferComplete(L"Error", OP_SIDE_CLIENT, true);
    f.Pump();
    ASSERT_FALSE(f.profile->ClientOpen());
    f.Posted();
    f.Sink().OnObjectTransferProgressUpdate(f.Inbox() + L"\\a.txt", 0, 3, OP_SIDE_CLIENT);
    f.Pump();
    EXPECT_EQ(f.Posted(), Lines());
    EXPECT_EQ(f.profile->TransferMode(0), uint32_t(TRANS_NONE));
    EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
    EXPECT_FALSE(f.profile->ServerBusy());
}

TEST(ObjectPushProfile, EventsReachTheSinkThroughTheObject)
{
    ASSERT_TRUE(RegisterPushObject());
    // the receive's end, as the object tells it: its server's, failed or not
    const struct { const wchar_t* name; bool failed; Lines posted; } kCases[] = {
        {L"Error", true, {"COMPLETE_FAILED(3,1)"}},
        {L"ERROR", true, {"COMPLETE_FAILED(3,1)"}},
        {L"Aborted", true, {"COMPLETE_FAILED(3,25)"}},
        {L"aborted", true, {"COMPLETE_FAILED(3,25)"}},
        // a device's object may bear a failure's name: received whole, it is a success
        {L"Error", false, {"COMPLETE_SUCCESS(3,0)"}},
        {L"Aborted", false, {"COMPLETE_SUCCESS(3,0)"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(Narrow(c.name) + (c.failed ? " failed" : " done"));
        FrontEnd f;
        f.profile->m_dwTransferMode2 = TRANS_OPSERVER_RECV;
        f.Posted();
        World().Fire(OP_EVENT_COMPLETE, c.name, 0, 0, 1, c.failed ? 1 : 0);
        // handed to the owner thread, not run on the firing call
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_OPSERVER_RECV));
        f.Pump();
        EXPECT_EQ(f.Posted(), c.posted);
        EXPECT_EQ(f.profile->TransferMode(1), uint32_t(TRANS_NONE));
    }
}

// Each answer names the request it answers, as the object numbered it: should that request
// have ended before the user answered, the object lets nothing else in with the answer.
TEST(ObjectPushProfile, EachAnswerCarriesItsRequestsNumber)
{
    ASSERT_TRUE(RegisterPushObject());
    FrontEnd f;
    f.host.settings.prompt = false;
    CQXPushObjectProvider* provider = nullptr;
    ASSERT_EQ(f.Manager().GetActiveProvider(&provider), S_OK);
    provider->m_bPrompt = false;
    World().Fire(OP_EVENT_RECEIVE_REQUEST, L"a.txt", 41);
    World().Fire(OP_EVENT_RECEIVE_REQUEST, L"b.txt", 42);
    World().Calls();
    f.Pump();
    EXPECT_EQ(World().answerFor, (std::vector<long>{41, 42}));
    EXPECT_EQ(Narrow(World().Calls()), "Inbox(" + Narrow(f.Inbox()) + ") GetObject(1,) Inbox(" + Narrow(f.Inbox()) +
                                           ") GetObject(1,)");
}

// A device's allow-until word is a deadline on the 64-bit clock taken when the prompt writes
// it: no word is no permission however long the computer runs, a deadline once passed never
// comes round again, and a word first read weeks after it was written lets nobody in.
TEST(ObjectPushHost, AllowUntilIsADeadlineOnTheLongClock)
{
    seams::ManualClock clock;
    seams::SetClock(&clock);
    const uint64_t k2To31 = 0x80000000u;
    OpAllowDeadlines deadlines;
    const uint8_t phone[6] = {1, 2, 3, 4, 5, 6}, laptop[6] = {6, 5, 4, 3, 2, 1};
    const auto wordIn = [&](uint64_t ms) { return uint32_t(seams::NowMs() + ms); };
    clock.Advance(k2To31 + 5000);
    // none: also past 2^31 ms of uptime
    deadlines.Granted(phone, 0);
    EXPECT_FALSE(deadlines.Allowed(phone, 0));
    // five minutes, across the low word's wrap
    clock.Advance(0xFFFFF000u - uint32_t(seams::NowMs()));
    const uint32_t word = wordIn(300000);
    deadlines.Granted(laptop, word);
    EXPECT_TRUE(deadlines.Allowed(laptop, word));
    EXPECT_FALSE(deadlines.Allowed(phone, word));
    clock.Advance(300000);
    EXPECT_TRUE(deadlines.Allowed(laptop, word));
    clock.Advance(1);
    EXPECT_FALSE(deadlines.Allowed(laptop, word));
    // the tick count comes round: the same word stays passed
    for (int i = 0; i < 3; ++i) {
        clock.Advance(k2To31);
        EXPECT_FALSE(deadlines.Allowed(laptop, word));
    }
    // a word written and first read more than 2^31 ms later (24.9 days): passed, not 24.8 days
    // more; a word nobody granted in this run (kept from an earlier one) lets nobody in
    const uint32_t later = wordIn(300000);
    deadlines.Granted(phone, later);
    clock.Advance(k2To31 + 300000 + 1000);
    EXPECT_FALSE(deadlines.Allowed(phone, later));
    EXPECT_FALSE(deadlines.Allowed(laptop, wordIn(300000)));
    // a new permission is a new deadline
    const uint32_t again = wordIn(600000);
    deadlines.Granted(phone, again);
    EXPECT_TRUE(deadlines.Allowed(phone, again));
    EXPECT_FALSE(deadlines.Allowed(phone, later));
    seams::SetClock(nullptr);
}

// A fire takes its snapshot of the sinks, the front end goes (unadvise, sink given up), then
// the fire calls the sink: the sink is still there, does nothing, and goes with the fire's
// reference.
TEST(ObjectPushProfile, AFireHoldingTheSinkOutlivesTheFrontEnd)
{
    ASSERT_TRUE(RegisterPushObject());
    FrontEnd f;
    IObjectPush* object = nullptr;
    ASSERT_EQ(f.Manager().GetPushObject(&object), S_OK);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IObjectPushEvents, &point), S_OK);
    IEnumConnections* connections = nullptr;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA held{};
    ASSERT_EQ(connections->Next(1, &held, nullptr), S_OK);
    connections->Release();
    IDispatch* sink = nullptr;
    ASSERT_EQ(held.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)), S_OK);
    held.pUnk->Release();

    f.profile.reset();
    VARIANT args[2];
    args[0] = atl::I4Variant(7);
    args[1] = atl::BstrVariant(L"late.txt");
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(sink->Invoke(OP_EVENT_RECEIVE_REQUEST, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                           nullptr, nullptr),
              S_OK);
    VariantClear(&args[1]);
    EXPECT_EQ(World().answerFor, std::vector<long>{});
    // the fire's reference was the last
    EXPECT_EQ(sink->Release(), 0u);
    point->Release();
    container->Release();
    object->Release();
}

TEST(ObjectPushProfile, SinkAttributesEventsByTheObjectsSide)
{
    FrontEnd f;
    const std::wstring file = f.Inbox() + L"\\out.txt";
    WriteBytes(file, "abc");
    ASSERT_EQ(f.profile->SendFileToDevice(&f.phone, file), S_OK);
    f.Posted();
    // a card request whose progress carries the card's file name stays on the server side
    f.Sink().m_bstrInName = kOpCardRequest;
    f.Sink().OnObjectTransferProgressUpdate(L"mycard.vcf", 0, 5, OP_SIDE_SERVER);
    EXPECT_EQ(f.Sink().m_bstrInName, L"mycard.vcf");
    // the client's object, as the object says, whatever names the sink holds
    f.Sink().OnObjectTransferProgressUpdate(file, 0, 3, OP_SIDE_CLIENT);
    f.Sink().OnObjectTransferProgressUpdate(file, 3, 3, OP_SIDE_CLIENT);
    f.Sink().OnObjectTransferProgressUpdate(L"mycard.vcf", 5, 5, OP_SIDE_SERVER);
    EXPECT_EQ(f.Posted(),
              Lines({"PROGRESS_UPDATE(3,key)", "PROGRESS_UPDATE(0,key)", "PROGRESS_UPDATE(0,key)", "PROGRESS_UPDATE(3,key)"}));
    // GetServerBDAddress without a provider leaves the bytes alone
    CQXPushObjectManager bare(nullptr);
    uint8_t address[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(bare.GetServerBDAddress(address), S_OK);
    EXPECT_EQ(address[0], 9);
}

} // namespace

} // namespace optest
