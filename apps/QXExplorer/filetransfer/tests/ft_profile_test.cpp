// The front end's state machine against the stand-in objects: completions, progress, the
// transfer mode, cancellation and the permission prompt of the server side.

#include "ft_fixture.h"
#include "seams/prompt.h"

#include "qx_document_model.h"
#include "qx_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fttest {
namespace {

using Lines = std::vector<std::string>;

// Each side's word is its own: every step on one side leaves the other side's busy word as it
// was, and a question about one side never reads the other's bits (a Copy's clipboard bit is
// not the server's).
TEST(FtProfile, TransferModeIsKeptPerSide)
{
    // With op 0 only a is passed: it is ORed in, except that 0 clears the word, so 0x212 with
    // 0x2000 gives 0x2212 and 0x2212 with 0 gives 0. With op 1 the expected words fit "take a's
    // bits out, put b's in": 0x211 without 0x211, plus 0x212, is 0x212.
    const struct {
        const char* name;
        BOOL server;
        uint32_t start;
        int op; // 0 Set, 1 Reset
        uint32_t a, b;
        uint32_t want;
    } kCases[] = {
        {"set ORs in", FALSE, 0x212, 0, 0x2000, 0, 0x2212},
        {"clear client", FALSE, 0x2212, 0, 0, 0, 0},
        {"clear server", TRUE, 0x222, 0, 0, 0, 0},
        {"client put becomes get", FALSE, 0x211, 1, 0x211, 0x212, 0x212},
        {"client get stays get", FALSE, 0x212, 1, 0x211, 0x212, 0x212},
        {"server flips to sending", TRUE, 0x222, 1, 0x222, 0x221, 0x221},
        {"server receives from idle", TRUE, 0, 1, 0x221, 0x222, 0x222},
    };
    FrontEnd fe;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The other side starts busy, not at zero, so a call that clears or flips the wrong word
        // shows up in the last check of the row.
        const uint32_t otherBusy = c.server ? uint32_t(TRANS_CLIPBOARD_GET) : uint32_t(TRANS_SERVER_RECEIVES);
        fe.profile->Side(c.server).mode = c.start;
        fe.profile->Side(!c.server).mode = otherBusy;
        if (c.op == 0)
            fe.profile->SetTransferMode(c.a, c.server);
        else
            fe.profile->ResetTransferMode(c.a, c.b, c.server);
        EXPECT_EQ(fe.profile->Side(c.server).mode, c.want);
        EXPECT_EQ(fe.profile->Side(!c.server).mode, otherBusy) << "the other side's word is left";
    }
    // TRANS_NONE asks whether one side is idle. With the client busy and the server at zero, the
    // two answers must differ.
    fe.profile->m_client.mode = TRANS_CLIPBOARD_GET;
    fe.profile->m_server.mode = TRANS_NONE;
    EXPECT_TRUE(fe.profile->IsTransferModeSet(TRANS_NONE, TRUE));
    EXPECT_FALSE(fe.profile->IsTransferModeSet(TRANS_NONE, FALSE));
    EXPECT_FALSE(fe.profile->IsTransferModeSet(TRANS_TOCLIPBOARD, TRUE));
    // The two server directions share bits (0x222 and 0x221 in the rows above), so a test for
    // merely one common bit would answer yes to both. The question must match the whole direction.
    fe.profile->m_server.mode = TRANS_SERVER_RECEIVES;
    EXPECT_TRUE(fe.profile->IsTransferModeSet(TRANS_SERVER_RECEIVES, TRUE));
    EXPECT_FALSE(fe.profile->IsTransferModeSet(TRANS_SERVER_SENDS, TRUE));
    EXPECT_FALSE(fe.profile->IsTransferModeSet(TRANS_SERVER_RECEIVES, FALSE));
    EXPECT_TRUE(fe.profile->IsTransferModeSet(TRANS_TOCLIPBOARD, FALSE));
}

// Drives Wait with FALSE, the end of an operation, for combinations of a running transfer, a
// pending browse and an earlier cancel. Each row checks the message posted to the frame and the
// state left behind.
TEST(FtProfile, WaitCompletesEachSideByStatusAndAbort)
{
    // The operation sits in the top four bits of the code and the side in the rest, so the same
    // status can be told apart as the user's own or the server's. Here 1 is a get and 0 a put.
    const int32_t clientGet = CompletionCode(1, QXFTP_FileFolder), server = CompletionCode(0, QXFTP_Server);
    const struct {
        const char* name;
        uint32_t mode;
        int pending;
        // Read as two bits: 1 sets only the client's cancel flag, and 2 becomes 2 >> 1 = 1 in the
        // server's flag.
        int abort;  // 1: the client's transfer was cancelled, 2: the server's
        int32_t code;
        long status;
        // In the first number of these messages 0 is the client with no request number, and 3 is
        // the server side.
        const char* want; // "ROOT" stands for the root folder's key
        // Stays 1 in two cases: when a refused name makes the front end browse the root again, and
        // when a server completion leaves the client's own browse alone.
        int pendingAfter;
    } kCases[] = {
        {"idle, nothing pending, success", 0, 0, 0, clientGet, 0, "", 0},
        {"idle, browse pending, success", 0, 1, 0, clientGet, 0, "COMPLETE_SUCCESS(0,ROOT)", 0},
        {"idle, connection lost", 0, 1, 0, clientGet, 3, "DISCONNECT(3,0)", 0},
        {"idle, not allowed, no parent", 0, 1, 0, clientGet, 8, "COMPLETE_FAILED(0,8)", 0},
        {"idle, unauthorized, no parent", 0, 1, 0, clientGet, 9, "COMPLETE_FAILED(0,9)", 0},
        {"idle, bad name browses the root again", 0, 1, 0, clientGet, 10, "COMPLETE_FAILED(0,10)", 1},
        {"idle, failed browse ends as failed", 0, 1, 0, clientGet, 2, "COMPLETE_FAILED(0,2)", 0},
        {"idle, failure without a browse", 0, 0, 0, clientGet, 1, "", 0},
        {"busy get, success", 0x212, 0, 0, clientGet, 0, "COMPLETE_SUCCESS(0,ROOT)", 0},
        {"busy get, failure", 0x212, 0, 0, clientGet, 1, "COMPLETE_FAILED(0,1)", 0},
        {"busy get, failure after cancel", 0x212, 0, 1, clientGet, 1, "COMPLETE_FAILED(0,0)", 0},
        {"busy get, success after cancel", 0x212, 0, 1, clientGet, 0, "COMPLETE_SUCCESS(0,ROOT)", 0},
        {"busy get, failure after the server's cancel", 0x212, 0, 2, clientGet, 1, "COMPLETE_FAILED(0,1)", 0},
        {"busy get, connection lost", 0x212, 0, 0, clientGet, 3, "COMPLETE_FAILED(0,3)", 0},
        {"busy new folder, refused", 0x218, 0, 0, clientGet, 10, "COMPLETE_FAILED(0,10)", 0},
        {"server receives, success", 0x222, 0, 0, server, 0, "COMPLETE_SUCCESS(3,0)", 0},
        {"server receives, failure", 0x222, 0, 0, server, 7, "COMPLETE_FAILED(3,7)", 0},
        {"server receives, failure after cancel", 0x222, 0, 2, server, 7, "COMPLETE_SUCCESS(3,0)", 0},
        {"server receives, failure after the client's cancel", 0x222, 0, 1, server, 7, "COMPLETE_FAILED(3,7)", 0},
        // a phone's link: the user's connection is not told lost
        {"server idle, connection lost", 0, 0, 0, server, 3, "", 0},
        {"server idle, connection lost while the client browses", 0, 1, 0, server, 3, "", 1},
        {"server idle, a phone's request refused while the client browses", 0, 1, 0, server, 8, "", 1},
        {"server idle, success while the client browses", 0, 1, 0, server, 0, "", 1},
    };
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    // One front end serves every row, so whatever a row may leave behind (lock, invalid mark,
    // modes, flags, state) has to be put back before the next one.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fe.Manager().SetRemoteFolder(root);
        root->Unlock();
        root->m_bInvalid = 0;
        fe.profile->m_client.mode = fe.profile->m_server.mode = 0;
        // The TRANS_SERVER bit in the row's word picks the side: 0x222 goes to the server's word,
        // 0x212 to the client's. A mode of 0 leaves both idle.
        fe.profile->Side((c.mode & TRANS_SERVER) != 0).mode = c.mode;
        fe.profile->m_bBrowsePending = c.pending;
        fe.profile->m_bAbortTrans = c.abort & 1;
        fe.profile->m_bAbortServerTrans = c.abort >> 1;
        fe.profile->m_nFtpState = c.pending ? FTPSTATE_BROWSE_PENDING : FTPSTATE_IDLE;
        fe.profile->Wait(FALSE, c.code, c.status, 0);
        std::string want = c.want;
        // The root's key is only known at run time, so the table holds a placeholder that is
        // replaced here.
        if (want.find("ROOT") != std::string::npos)
            want.replace(want.find("ROOT"), 4, Key(root));
        // Posted also empties the record, so each row sees only its own messages.
        EXPECT_EQ(fe.Posted(), want.empty() ? Lines{} : Lines{want});
        EXPECT_EQ(fe.profile->m_bBrowsePending, c.pendingAfter);
        EXPECT_EQ(fe.profile->m_nFtpState, c.pendingAfter ? FTPSTATE_BROWSE_PENDING : FTPSTATE_IDLE);
        // the side that ended forgets its cancel; the other side's stays
        const bool serverEnded = c.mode && c.code == server, clientEnded = c.mode && c.code != server;
        // For "failure after the server's cancel" the abort value is 2 and the client's get ends:
        // the client flag must be 0 and the server flag still 2 >> 1 = 1. If it were dropped, the
        // server's later failure would be reported as an error instead of as the cancel the user
        // asked for.
        EXPECT_EQ(fe.profile->m_bAbortTrans, clientEnded ? 0 : c.abort & 1);
        EXPECT_EQ(fe.profile->m_bAbortServerTrans, serverEnded ? 0 : c.abort >> 1);
        if (c.mode) {
            EXPECT_EQ(fe.profile->m_client.mode | fe.profile->m_server.mode, 0u);
        }
        // A lock left on the folder would make the next browse find it busy and arm a retry
        // instead of listing. Rows that browse again are left out, because that browse may hold
        // the lock.
        if (!c.pendingAfter) {
            EXPECT_FALSE(root->IsLocked());
        }
        World().calls.clear();
    }
    // a lost connection while disconnecting on purpose
    fe.profile->m_client.mode = fe.profile->m_server.mode = 0;
    // The same status 3 that gave DISCONNECT(3,0) during a browse gives 0 here, so the frame can
    // tell a wanted disconnect from a lost link.
    fe.profile->m_nFtpState = FTPSTATE_DISCONNECT;
    fe.profile->Wait(FALSE, QXFTP_FileFolder, 3, 0);
    EXPECT_EQ(fe.Posted(), Lines{"DISCONNECT(0,0)"});
    EXPECT_EQ(fe.profile->m_nFtpState, FTPSTATE_IDLE);
    // This mark is what keeps a later link-down event from posting a second DISCONNECT.
    EXPECT_EQ(fe.profile->m_bDisconnectPosted, 1);
}

// A client operation takes the number the frame gives it as it starts, and its failure names
// that request; an operation that did not start (Up at the root) takes none.
TEST(FtProfile, AClientFailureNamesTheRequestItWasStartedFor)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    // The 9 is the frame's number for this request. It is kept until the completion arrives, since
    // the completion itself doesn't carry it.
    ASSERT_EQ(fe.profile->BrowseCurrentFolder(9), S_OK);
    ASSERT_EQ(fe.profile->m_bBrowsePending, 1);
    int told = 0;
    // The refusal raises a prompt, which would otherwise wait for a user. The script answers it
    // and counts, so the test can also tell that it was shown exactly once.
    seams::SetPromptScript([&told](const seams::PromptRequest&, seams::PromptAnswer&) { return ++told > 0; });
    EXPECT_EQ(fe.profile->FT_UpFolder(10), kFtClientBusy) << "refused while the browse runs";
    seams::ClearPromptScript();
    EXPECT_EQ(told, 1);
    // Drops what the browse and the refusal posted, so that the next read holds only the failure.
    fe.Posted();
    fe.profile->Wait(FALSE, CompletionCode(4, QXFTP_FileFolder), 2, 0);
    // The number must be 9 and not 10: the refused Up must not replace the number of the browse
    // that is still running.
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_FAILED(" + std::to_string(FtFailedWParam(false, 9)) + ",2)"});
    // Side and request number are packed into one message parameter, and each must come back out
    // unchanged by the other.
    EXPECT_EQ(FtFailedRequest(FtFailedWParam(false, 9)), 9u);
    EXPECT_EQ(FtFailedSide(FtFailedWParam(false, 9)), uint32_t(kFtSideClient));
    EXPECT_EQ(FtFailedSide(FtFailedWParam(true, 9)), uint32_t(kFtSideServer));
    World().calls.clear();
}

// The objects released while a browse waits for its locked folder and a transfer runs: no
// completion will come, so the release ends both; no timer is left to browse afterwards.
TEST(FtProfile, ShutdownEndsWhatWasRunning)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    // Shutdown may destroy the root, which would leave the raw pointer dangling. The check at the
    // end goes through this reference instead, which gives null once the folder is gone.
    const CQXFTFolderRef shown(root);
    // Locking by hand stands in for a listing already in progress, which makes the following
    // browse arm its retry timer instead of starting.
    ASSERT_TRUE(root->Lock());
    EXPECT_EQ(fe.profile->BrowseCurrentFolder(), S_OK); // the folder is busy: a retry is armed
    EXPECT_NE(fe.profile->m_nRetryTimer, 0u);
    // Together with the armed retry this sets up everything that could outlive the objects: a
    // pending browse, a busy mode and a cancel flag. Left set, they would make the front end look
    // busy after the release.
    fe.profile->m_bBrowsePending = 1;
    fe.profile->SetTransferMode(TRANS_CLIENT_GET, FALSE);
    fe.profile->m_bAbortTrans = 1;
    fe.profile->Shutdown();
    EXPECT_EQ(fe.profile->m_nRetryTimer, 0u);
    EXPECT_EQ(fe.profile->m_client.waitTimer, 0u);
    EXPECT_EQ(fe.profile->m_bBrowsePending, 0);
    EXPECT_EQ(fe.profile->m_client.mode, 0u);
    EXPECT_EQ(fe.profile->m_bAbortTrans, 0);
    if (CQXFTFileFolder* still = shown.Get()) {
        EXPECT_FALSE(still->IsLocked());
    }
}

// A phone connected to the PC's server when the objects go (the adapter removed, or the
// objects made again) hears no disconnect from them: the front end tells the frame that
// connection's end itself, as a lost link does, once; nothing when no phone is connected.
TEST(FtProfile, ObjectsGoneWhileAPhoneIsConnectedEndItsConnection)
{
    const struct {
        const char* name;
        bool connected, left;
        bool remade; // the objects made again instead of released
        Lines posted;
    } kCases[] = {
        {"released, a phone connected", true, false, false, {"PROGRESS_UPDATE(3,0)"}},
        {"made again, a phone connected", true, false, true, {"PROGRESS_UPDATE(3,0)"}},
        {"released, the phone left", true, true, false, {}},
        {"released, no phone", false, false, false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        // A report with no file name and a total of -1 is about the connection, not a transfer:
        // the third argument 0 means a phone connected, and 3 that it left.
        if (c.connected)
            fe.profile->ProgressUpdate(QXFTP_Server, L"", 0, -1);
        if (c.left)
            fe.profile->ProgressUpdate(QXFTP_Server, L"", 3, -1);
        // The connect and leave reports post messages of their own; they are dropped here so that
        // only the release's message is compared.
        fe.Posted();
        // Initialize on a front end that already has objects releases them first, so it has to
        // report the phone's end just as Shutdown does.
        if (c.remade)
            fe.profile->Initialize(HWND(fe.frame.Handle()), nullptr);
        else
            fe.profile->Shutdown();
        EXPECT_EQ(fe.Posted(), c.posted);
        // told once
        fe.profile->Shutdown();
        // In the "made again" row this releases the new objects. Nothing may be posted, because
        // the connection was forgotten along with the old ones.
        EXPECT_EQ(fe.Posted(), Lines{});
    }
}

// A refusal that cannot go back to a folder ends this front end's own link, never the window's
// Disconnect, which acts on whatever device the window has selected then.
TEST(FtProfile, ARefusalWithNoFolderEndsItsOwnLink)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    int posted = 0;
    // The return value says that the disconnect was started, and posted comes back as 1 as well.
    EXPECT_EQ(fe.profile->DisconnectConnected(posted), 1);
    EXPECT_EQ(posted, 1);
    // Queued messages have to run before the count below, or a WM_COMMAND still waiting in the
    // queue would go unnoticed.
    fe.Pump();
    const Lines messages = fe.Posted();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "WM_COMMAND(32817,0)"), 0)
        << ::testing::PrintToString(messages);
    EXPECT_NE(World().Calls().find(L"Disconnect"), std::wstring::npos) << World().Calls();
    // The state stays at disconnecting until the device reports the end. A Wait with status 3 in
    // this state then posts DISCONNECT(0,0) and returns to idle.
    EXPECT_EQ(fe.profile->m_nFtpState, FTPSTATE_DISCONNECT);
}

// The counterpart of the "no parent" rows: status 9 on a folder that has a parent is still
// reported as failed, but the front end then moves back to the parent and browses it.
TEST(FtProfile, RefusedBrowseReturnsToTheParent)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    auto* music = new CQXFTFileFolder(0x10, L"Music", 20090131, 120000, 0, &fe.Manager());
    music->SetPath(L"\\Music");
    music->m_pParent = root;
    root->AddObj(music);
    fe.Manager().SetRemoteFolder(music);
    // Takes the lock that a running browse of this folder would hold, so that the refusal arrives
    // in the state it would really meet.
    music->Lock();
    fe.profile->m_bBrowsePending = 1;
    fe.profile->Wait(FALSE, QXFTP_FileFolder, 9, 0);
    EXPECT_EQ(fe.Posted(), Lines{"COMPLETE_FAILED(0,9)"});
    // the parent is listed again: its entries (the refused folder too) go once the device is there
    EXPECT_EQ(root->GetCount(), 1);
    // A status that is not final ends nothing: it only says the device has moved to the folder.
    // The old entries are dropped at this point and not earlier, while the lock and the pending
    // browse stay until the listing itself completes.
    fe.Manager().ClientSink()->OnFtpObjectComplete(atl::Bstr(L"").Get(), 3, BTFX_STATUS_NOTFINAL);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_TRUE(root->IsLocked());
    CQXFTFileFolder* current = nullptr;
    fe.Manager().GetRemoteFolder(&current);
    EXPECT_EQ(current, root);
    // The empty path is the root. Only the folder change has been sent at this point.
    EXPECT_EQ(World().Calls(), L"SetCurrentFolder()");
    EXPECT_EQ(fe.profile->m_bBrowsePending, 1);
}

// ProgressUpdate has two effects, checked separately: it may post to the frame, and it corrects
// the side's direction from the operation in the code. A listing too small to show still flips the
// mode, and server transfers post nothing here.
TEST(FtProfile, ProgressReportsListingsFromTheFloorAndFlipsTheMode)
{
    const int32_t listing = CompletionCode(4, QXFTP_FileFolder), get = CompletionCode(1, QXFTP_FileFolder);
    const int32_t put = CompletionCode(0, QXFTP_FileFolder);
    // Directions are named from the requester's view: a phone's get makes the server send (0x221),
    // and its put makes the server receive (0x222).
    const int32_t serverGet = CompletionCode(1, QXFTP_Server), serverPut = CompletionCode(0, QXFTP_Server);
    const struct {
        const char* name;
        uint32_t mode;
        int32_t code;
        // The name comparison is case-sensitive: "index_s.xml" counts as a listing and stays
        // silent at 500 bytes, while "Index_s.xml" is an ordinary file and is posted.
        const wchar_t* file;
        // For listings the floor is inclusive: 99,999 bytes post nothing, 100,000 bytes do.
        // Ordinary files have no floor.
        long total;
        bool posted;
        uint32_t modeAfter;
    } kCases[] = {
        {"listing of 99,999 bytes", 0x212, listing, L"Index_c.xml", 99999, false, 0x212},
        {"listing of 100,000 bytes", 0x212, listing, L"Index_c.xml", 100000, true, 0x212},
        {"index_s.xml is a listing", 0x211, get, L"index_s.xml", 500, false, 0x211},
        {"Index_s.xml is not", 0x211, get, L"Index_s.xml", 500, true, 0x212},
        {"a get turns a put into a get", 0x211, get, L"a.txt", 9000, true, 0x212},
        {"a put turns a get into a put", 0x212, put, L"a.txt", 9000, true, 0x211},
        {"server sends", 0x222, serverGet, L"a.txt", 9000, false, 0x221},
        {"server receives", 0x221, serverPut, L"a.txt", 9000, false, 0x222},
        {"server listing flips, then stops", 0x222, serverGet, L"index_s.xml", 500, false, 0x221},
    };
    FrontEnd fe;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const BOOL server = (c.mode & TRANS_SERVER) != 0;
        fe.profile->Side(server).mode = c.mode;
        EXPECT_EQ(fe.profile->ProgressUpdate(c.code, c.file, 100, c.total), 0);
        const Lines posted = fe.Posted();
        EXPECT_EQ(posted.size(), c.posted ? 1u : 0u);
        EXPECT_EQ(fe.profile->Side(server).mode, c.modeAfter);
        if (c.posted) {
            // The second message parameter is a key, not a pointer. It is read from the text after
            // the comma, with the closing bracket ending the number, and has to resolve to the
            // profile's own progress object.
            const uintptr_t key = std::stoull(posted[0].substr(posted[0].find(',') + 1));
            TransferProgress* progress = CQXFTProfile::ProgressFromKey(key);
            ASSERT_EQ(progress, &fe.profile->m_Progress);
            EXPECT_EQ(progress->GetTotal(), uint32_t(c.total));
            EXPECT_EQ(progress->GetTransferred(), 100u);
            EXPECT_EQ(progress->IsSending(), (c.modeAfter & TRANS_PUT) != 0);
            // The order of these three checks matters: reading the file name clears the changed
            // flag, so the flag must be seen set before GetFileName and clear after it.
            EXPECT_TRUE(progress->GetFlags() & TransferProgress::FLAG_NAME_CHANGED);
            EXPECT_EQ(progress->GetFileName(), c.file);
            EXPECT_FALSE(progress->GetFlags() & TransferProgress::FLAG_NAME_CHANGED);
        }
    }
    // the server's connection report
    fe.profile->m_server.mode = TRANS_SERVER_RECEIVES;
    fe.profile->ProgressUpdate(QXFTP_Server, L"", 0, -1);
    // The end of the connection also clears the server's mode. An upload cut off by the phone
    // leaving would otherwise keep the server side busy.
    fe.profile->ProgressUpdate(QXFTP_Server, L"", 3, -1);
    EXPECT_EQ(fe.Posted(), (Lines{"PROGRESS_UPDATE(3,1)", "PROGRESS_UPDATE(3,0)"}));
    EXPECT_EQ(fe.profile->m_server.mode, 0u);
}

// Cancelling a wait with no transfer running only acts from 30 seconds on, and no longer once the
// 60-second timer has fired. Outside that span the browse stays pending and the folder locked.
TEST(FtProfile, CancelEndsALongWaitAsCancelledOnlyBetween30And60Seconds)
{
    const struct {
        uint32_t seconds;
        bool timerFired; // the 60-second timer has gone off
        const char* want;
    } kCases[] = {
        {29, false, ""},
        {30, false, "COMPLETE_FAILED(0,0)"},
        {59, false, "COMPLETE_FAILED(0,0)"},
        {60, true, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.seconds);
        FrontEnd fe;
        CQXFTFileFolder* root = fe.ConnectedRoot();
        fe.clock.Advance(5000000);
        root->Lock();
        fe.profile->m_bBrowsePending = 1;
        // TRUE starts a wait: it notes the time and arms the timer. The cancel later compares the
        // clock with that time.
        fe.profile->Wait(TRUE, QXFTP_FileFolder, 0, 0);
        EXPECT_EQ(fe.profile->m_client.waitTimer, UINT_PTR(ID_FTP_WAIT_TOO_LONG_TIMER));
        // The clock counts milliseconds, so the 30-second row moves it by 30,000, exactly the
        // first value at which the cancel works.
        fe.clock.Advance(c.seconds * 1000);
        // The scripted clock doesn't fire timers by itself, so the callback is called by hand.
        if (c.timerFired)
            fe.profile->FTTimerProc(ID_FTP_WAIT_TOO_LONG_TIMER, nullptr, WM_TIMER, 0);
        fe.profile->OnCancelOperation();
        const std::string want = c.want;
        EXPECT_EQ(fe.Posted(), want.empty() ? Lines{} : Lines{want});
        EXPECT_EQ(fe.profile->m_bBrowsePending, want.empty() ? 1 : 0);
        EXPECT_EQ(root->IsLocked(), want.empty());
        // The cancelled wait is ended inside the front end alone; nothing is sent to the device in
        // any row.
        EXPECT_EQ(World().Calls(), L"");
    }
}

TEST(FtProfile, CancelAbortsTheRunningClientTransferByItsFileName)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    fe.profile->m_client.mode = TRANS_CLIENT_GET;
    // This report is what tells the front end which file is being transferred. It has to come
    // before the cancel, which aborts by that name.
    fe.Manager().ClientSink()->OnFtpObjectProgressUpdate(atl::Bstr(L"big.bin").Get(), 1, 10, 100);
    fe.profile->OnCancelOperation();
    // The flag lasts until the transfer's completion, where it turns the resulting failure into
    // COMPLETE_FAILED(0,0), a cancel rather than an error.
    EXPECT_EQ(fe.profile->m_bAbortTrans, 1);
    EXPECT_EQ(World().Calls(), L"AbortTransfer");
}

// A phone uploads to the server while the user's own get runs, its progress coming last: the
// user's Cancel aborts the get, never the phone's upload; the menu's server abort the reverse.
TEST(FtProfile, EachSidesCancelAbortsOnlyItsOwnTransfer)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    fe.profile->m_client.mode = TRANS_CLIENT_GET;
    fe.profile->m_server.mode = TRANS_SERVER_RECEIVES;
    fe.Manager().ClientSink()->OnFtpObjectProgressUpdate(atl::Bstr(L"big.bin").Get(), 1, 10, 100);
    fe.profile->ProgressUpdate(CompletionCode(0, QXFTP_Server), L"phone.jpg", 10, 100);
    EXPECT_EQ(fe.profile->m_Progress.GetFileName(), L"big.bin") << "the posted progress stays the user's";
    fe.profile->OnCancelOperation();
    EXPECT_EQ(World().Calls(), L"AbortTransfer");
    EXPECT_EQ(fe.profile->m_bAbortServerTrans, 0);
    // The client's abort is dropped from the record so that the next check sees only the server's.
    World().calls.clear();

    fe.profile->AbortServerTransfer();
    EXPECT_EQ(World().Calls(), L"ServerAbort");
    EXPECT_EQ(fe.profile->m_bAbortServerTrans, 1);
}

// PermissionToReceive answers in two ways. Put, get and delete are answered by an Approve call and
// leave the request value alone; a new folder makes no call and is answered through the request
// value itself, 1 for yes and 0 for no.
TEST(FtProfile, PermissionToReceiveAsksByKindAndAnswersEveryRequest)
{
    const long put = CompletionCode(0, QXFTP_Server), get = CompletionCode(1, QXFTP_Server),
               del = CompletionCode(2, QXFTP_Server), folder = CompletionCode(3, QXFTP_Server);
    const struct {
        const char* name;
        long request;
        bool known;
        int allowFiles, allowFolders;
        // Given to both dialogs; the request decides which of them is shown, if any. An answer set
        // where no prompt is expected, such as IDNO on an allowed device, proves that it was not
        // used.
        INT_PTR answer;
        unsigned text; // 0: no transfer prompt
        const wchar_t* calls;
        long requestAfter;
        // Yes to all can only be remembered on a device the document knows. For an unknown device
        // it approves this one request and sets nothing.
        bool flagged; // the device's transfer flag is set afterwards
    } kCases[] = {
        {"put, yes", put, true, 0, 0, IDYES, IDS_FT_ASK_PUT, L"Approve(1)", put, false},
        {"put, no", put, true, 0, 0, IDNO, IDS_FT_ASK_PUT, L"Approve(0)", put, false},
        {"put, closed otherwise", put, true, 0, 0, IDCANCEL, IDS_FT_ASK_PUT, L"Approve(0)", put, false},
        {"put, yes to all", put, true, 0, 0, IDYESTOALL_DEVICE, IDS_FT_ASK_PUT, L"Approve(1)", put, true},
        {"put, device allowed", put, true, 1, 0, IDNO, 0, L"Approve(1)", put, true},
        {"get asks its text", get, true, 0, 0, IDYES, IDS_FT_ASK_GET, L"Approve(1)", get, false},
        {"delete asks its text", del, true, 0, 0, IDYES, IDS_FT_ASK_DELETE, L"Approve(1)", del, false},
        {"unknown device, yes to all", put, false, 0, 0, IDYESTOALL_DEVICE, IDS_FT_ASK_PUT, L"Approve(1)", put, false},
        {"folder, allowed", folder, true, 0, 0, IDOK, 0, L"", 1, false},
        {"folder, refused", folder, true, 0, 0, IDCANCEL, 0, L"", 0, false},
        {"folder, device allowed", folder, true, 0, 1, IDCANCEL, 0, L"", 1, false},
        {"folder, unknown device", folder, false, 0, 0, IDOK, 0, L"", 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FrontEnd fe;
        Document document;
        auto* device = new CDevice(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, CString(L"Laptop"));
        device->m_bAlwaysAllowFileTransfer = DWORD(c.allowFiles);
        device->m_bAlwaysAllowCreateFolder = DWORD(c.allowFolders);
        // A known device is handed to the document; an unknown one stays with the test, which
        // deletes it at the end of the row.
        if (c.known)
            document.AddDevice(device);
        fe.profile->SetDocument(&document);
        fe.dialogs.transferAnswer = c.answer;
        fe.dialogs.createAnswer = c.answer;
        World().calls.clear();
        long request = c.request;
        EXPECT_EQ(fe.profile->PermissionToReceive(request, L"a.txt"), S_OK);
        EXPECT_EQ(World().Calls(), c.calls);
        EXPECT_EQ(request, c.requestAfter);
        std::vector<std::wstring> shown;
        if (c.text)
            shown.push_back(L"transfer:" + std::wstring(QXLoadString(c.text).GetString()) + L"|a.txt");
        // Folder requests have their own dialog and their own permission: allowing files does not
        // allow folders, and a device's permission counts only when the document holds that
        // device.
        if ((c.request >> 28) == 3 && !(c.known && c.allowFolders))
            shown.push_back(L"create:a.txt");
        EXPECT_EQ(fe.dialogs.shown, shown);
        EXPECT_EQ(device->m_bAlwaysAllowFileTransfer != 0, c.flagged);
        // Approval marks the server side as receiving whatever was asked, a get or a delete
        // included. The direction is corrected later by the first progress report.
        if (c.answer == IDYES || c.answer == IDYESTOALL_DEVICE || c.allowFiles) {
            EXPECT_TRUE(fe.profile->IsTransferModeSet(TRANS_SERVER_RECEIVES, TRUE));
        }
        // The document was declared after the front end and so is destroyed first. Without this
        // the front end would still point at it while shutting down.
        fe.profile->SetDocument(nullptr);
        if (!c.known)
            delete device;
    }
}

// A phone waits for an answer even when the front end is not usable, so both paths must return at
// once with an error and without showing a dialog.
TEST(FtProfile, ServerRequestsAreAnsweredWhenTheProfileCannotBeAsked)
{
    ComApartment apartment;
    FakeObjects objects;
    // Has to be set before the profile is constructed, because the constructor is what creates the
    // objects.
    World().createFails[L"server"] = E_OUTOFMEMORY; // the manager stays uninitialised
    ScriptedDialogs dialogs;
    SetFtDialogs(&dialogs);
    testing_support::RecorderWindow frame;
    CQXFTProfile profile(HWND(frame.Handle()), nullptr);
    EXPECT_FALSE(profile.Manager()->IsInitialized());
    long type = 3;
    EXPECT_EQ(profile.Manager()->ServerSink()->OnFtpObjectRequest(atl::Bstr(L"New").Get(), &type), E_POINTER);
    // The value is set as well as the error returned: type comes in as 3, and 0 tells the caller
    // no.
    EXPECT_EQ(type, 0); // the folder is not made
    long request = CompletionCode(0, QXFTP_Server);
    EXPECT_EQ(profile.PermissionToReceive(request, L"a.txt"), E_NOINTERFACE);
    EXPECT_TRUE(dialogs.shown.empty());
    // The dialogs are a local object reached through a global pointer, so the pointer is cleared
    // before the object goes.
    SetFtDialogs(nullptr);
}

// Message parameters can hold any number, so they are looked up and never used as addresses. Even
// the true address of a live folder or of the progress object must resolve to nothing; only the
// key issued for it works.
TEST(FtProfile, KeysFromAnotherProcessResolveToNothing)
{
    FrontEnd fe;
    CQXFTFileFolder* root = fe.ConnectedRoot();
    const uintptr_t made[] = {0, 1, 0x12345678, uintptr_t(root), uintptr_t(&fe.profile->m_Progress)};
    for (uintptr_t value : made) {
        SCOPED_TRACE(value);
        EXPECT_EQ(CQXFTProfile::ProgressFromKey(value), nullptr);
        EXPECT_EQ(CQXFTProfile::FolderFromKey(value), nullptr);
        EXPECT_EQ(qxroles::ClaimPosted<_BD_ADDR>(value), nullptr);
    }
    EXPECT_EQ(CQXFTProfile::FolderFromKey(root->Key()), root);
    // a folder that is gone: its key names nothing
    auto* gone = new CQXFTFileFolder(0x10, L"Gone", 20090131, 120000, 0, &fe.Manager());
    // The key has to be read while the folder still exists, since it cannot be asked afterwards.
    const uintptr_t stale = gone->Key();
    delete gone;
    EXPECT_EQ(CQXFTProfile::FolderFromKey(stale), nullptr);
}

// The event is filled in with its type alone, so the front end asks the link state query whether
// its own device is still linked. It then posts a single DISCONNECT however many events follow.
TEST(FtProfile, LinkLossPostsOneDisconnectUntilTheNextConnect)
{
    FrontEnd fe;
    fe.ConnectedRoot();
    BtEvent event{};
    event.eType = BTEVENT_LINK_DISCONNECT;
    fe.profile->QXClientCallback(&event); // the link is still up: another link went down
    fe.Pump();
    EXPECT_EQ(fe.Posted(), Lines{});
    // From here the query reports the link as down, so the same event now counts as this
    // connection's loss.
    SetLinkStateQuery([](const uint8_t*) -> uint8_t { return 0; });
    fe.profile->QXClientCallback(&event);
    fe.profile->QXClientCallback(&event);
    fe.Pump();
    EXPECT_EQ(fe.Posted(), Lines{"DISCONNECT(0,0)"});
    CQXFTDevice* device = nullptr;
    fe.Manager().GetActiveDevice(&device);
    // The lost device stays the active one and is only marked as not connected.
    EXPECT_EQ(device->m_bConnected, 0);
}

TEST(FtProfile, ALinkThatEndsBeforeTheConnectionIsMadeIsNotItsLoss)
{
    // Declared before the front end, so that the device and service outlive it.
    CDevice device(kPhone, CString(L"Phone"));
    CService service(0x1106, CString(L"File Transfer"), CString(L"OBEX File Transfer"), kPhone);
    FrontEnd fe;
    // the phone's link of its service search ends before any connection, then while the
    // connection is being made
    SetLinkStateQuery([](const uint8_t*) -> uint8_t { return 0; });
    BtEvent event{};
    event.eType = BTEVENT_LINK_DISCONNECT;
    fe.profile->QXClientCallback(&event);
    fe.Pump();
    // This only starts connecting. The CONNECTING message comes with the success status below,
    // which is why nothing has been posted up to that point.
    ASSERT_EQ(fe.profile->FT_Connect(&device, &service), S_OK);
    fe.profile->QXClientCallback(&event);
    fe.Pump();
    EXPECT_EQ(fe.Posted(), Lines{});
    // made, and then its own link ends
    EXPECT_EQ(fe.Manager().ClientSink()->OnConnectionStatus(BTFX_STATUS_SUCCESS), S_OK);
    fe.profile->QXClientCallback(&event);
    fe.Pump();
    EXPECT_EQ(fe.Posted(), (Lines{"CONNECTING(0,0)", "DISCONNECT(0,0)"}));
    // the same device connected again by a browse: a new connection being made
    CQXFTDevice* active = nullptr;
    fe.Manager().GetActiveDevice(&active);
    ASSERT_NE(active, nullptr);
    // The mark from the disconnect above would suppress a second message by itself. It is cleared
    // so that the empty result further down proves the connecting state is respected.
    fe.profile->m_bDisconnectPosted = 0;
    const HRESULT hr = active->ConnectAndBrowse();
    // E_PENDING is a failure code to SUCCEEDED, yet here it means the connection is still being
    // made, so it is accepted by name.
    ASSERT_TRUE(SUCCEEDED(hr) || hr == E_PENDING) << std::hex << hr;
    fe.profile->QXClientCallback(&event);
    fe.Pump();
    EXPECT_EQ(fe.Posted(), Lines{});
}

// States that may not be entered directly return 0 and leave the front end idle; an accepted one
// returns 1 and becomes the current state.
TEST(FtProfile, EnterFTPStateInternalRefusesOtherStates)
{
    FrontEnd fe;
    for (int state : {3, 5, 6, 7, 9, 16}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(fe.profile->EnterFTPStateInternal(state, nullptr, nullptr, state), 0);
        EXPECT_EQ(fe.profile->m_nFtpState, FTPSTATE_IDLE);
    }
    EXPECT_EQ(fe.profile->EnterFTPStateInternal(FTPSTATE_TRANS_PENDING, nullptr, nullptr, FTPSTATE_TRANS_PENDING), 1);
    EXPECT_EQ(fe.profile->m_nFtpState, FTPSTATE_TRANS_PENDING);
    fe.Posted();
    // a connect that cannot start is told as failed, under the window's number for it
    EXPECT_EQ(fe.profile->EnterFTPStateInternal(FTPSTATE_CONNECT, nullptr, nullptr, FTPSTATE_CONNECT, 0, 5), 0);
    EXPECT_EQ(fe.Posted(), Lines{"CONNECT_FAILED(5,0)"});
}

} // namespace
} // namespace fttest
