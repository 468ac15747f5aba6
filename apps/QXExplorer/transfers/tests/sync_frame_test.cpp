// The frame's synchronisation handling against a host that records every call.
#include "transfers/sync_frame.h"

#include "qx_device.h"
#include "qx_service.h"
#include "transfers_resource_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class RecordingSyncHost : public SyncFrameHost {
public:
    RecordingSyncHost() : phone(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, L"Phone")
    {
        phone.AddService(new CService(0x1104, L"", L"Sync", phone.m_address));
    }
    bool HasDocument() override { return document; }
    CDevice* FindDevice(const _BD_ADDR& address) override
    {
        return memcmp(&address, &phone.m_address, sizeof address) == 0 ? &phone : nullptr;
    }
    void BroadcastDeviceSnapshot() override { log += L"snapshot "; }
    void SaveDocument() override { log += L"save "; }
    void SetLocalSyncServiceConnected(CDevice* device, bool connected) override
    {
        log += std::wstring(connected ? L"local1" : L"local0") + (device ? L" " : L"(none) ");
    }
    bool HasProgress() override { return progress; }
    void ShowProgress() override { log += L"show "; }
    void HideProgress() override { log += L"hide "; }
    void ProgressStatus(int32_t code) override { log += L"status" + std::to_wstring(code) + L" "; }
    bool HasSession() override { return session; }
    void SetRemoteAddress(const _BD_ADDR& address) override { log += address.addr[0] == 1 ? L"addr " : L"addr? "; }
    bool StartClientSync(uint32_t itemTypes) override
    {
        log += L"sync" + (itemTypes ? std::to_wstring(itemTypes) : L"") + L" ";
        return !libraryRefuses;
    }
    bool SetCancelFlag(Side side) override
    {
        log += L"cancel ";
        cancelSides.push_back(side);
        if (onCancel)
            onCancel();
        return libraryTakesCancel;
    }
    void ForceDisconnect(Side side) override
    {
        log += L"disconnect ";
        disconnectSides.push_back(side);
    }
    int TakeRefusedItems() override { return std::exchange(refused, 0); }
    int ClientOutcome() override { return outcome; }
    void ClickOutlookPrompt() override
    {
        log += L"prompt ";
        if (onPrompt)
            onPrompt();
    }
    void Tell(unsigned textId) override { log += L"tell" + std::to_wstring(textId) + L" "; }
    void TellCount(unsigned textId, int count) override
    {
        log += L"tell" + std::to_wstring(textId) + L":" + std::to_wstring(count) + L" ";
    }
    CService* SelectedListService() override { return selectedService; }
    long& RunningFlag() override { return running; }

    CDevice phone;
    bool document = true;
    bool progress = true;
    bool session = true;
    bool libraryRefuses = false;
    CService* selectedService = nullptr;
    long running = 0;
    int refused = 0; // the library's count of the session that ended
    int outcome = kCompleted; // how the library says it ended
    bool libraryTakesCancel = true; // a session of the side named runs in the library
    std::vector<Side> cancelSides, disconnectSides;
    std::function<void()> onCancel;
    std::function<void()> onPrompt; // messages answered while the prompt is dismissed
    std::wstring log;
};

TEST(QxTransfersSync, ServiceMarksNeedADocumentAndAKnownDevice)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    const _BD_ADDR other{{9, 9, 9, 9, 9, 9}};
    EXPECT_EQ(sync.SetSyncServiceConnected(&host.phone.m_address, 1), 0);
    EXPECT_EQ(host.phone.FindService(0x1104, CString())->m_bConnected, 1);
    EXPECT_EQ(sync.SetSyncServiceConnected(&other, 1), -2);
    host.document = false;
    EXPECT_EQ(sync.SetSyncServiceConnected(&host.phone.m_address, 0), -1);
    EXPECT_EQ(host.log, L"snapshot ");
}

TEST(QxTransfersSync, ClientSessionShowsThenHidesTheProgress)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.OnSyncResponderConnected(&host.phone.m_address);
    EXPECT_EQ(host.running, 1);
    EXPECT_EQ(host.log, L"snapshot show ");
    host.log.clear();
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"snapshot snapshot save hide ");
    EXPECT_EQ(host.running, 0);
    host.log.clear();
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"snapshot snapshot save hide ");
}

// Phone items the PC's store refused: the session's end names how many, once; a phone's own
// session says nothing of them.
TEST(QxTransfersSync, TheEndOfAClientSessionNamesItsRefusedItemsOnce)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.StartClientSync(host.phone.m_address, 1);
    sync.OnSyncResponderConnected(&host.phone.m_address);
    host.refused = 3;
    host.log.clear();
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"snapshot snapshot save hide tell" + std::to_wstring(IDS_SYNC_ITEMS_REFUSED) + L":3 ");
    host.log.clear();
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"snapshot snapshot save hide ");

    host.refused = 2;
    sync.OnSyncResponderServerConnected(&host.phone.m_address);
    sync.OnSyncResponderServerDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log.find(L"tell"), std::wstring::npos);
}

// A client session that started and did not complete is never told as done: its end says it
// did not complete, with the reason, once; a completed one says nothing.
TEST(QxTransfersSync, AClientSessionThatDidNotCompleteSaysSoOnce)
{
    const struct {
        int outcome;
        int refused;
        const wchar_t* told;
    } cases[] = {
        {SyncFrameHost::kFailed, 0, L"tell61393 "},
        {SyncFrameHost::kFailed, 2, L"tell61393 "},
        {SyncFrameHost::kCancelled, 0, L"tell61394 "},
        {SyncFrameHost::kCompleted, 0, L""},
    };
    static_assert(IDS_SYNC_NOT_COMPLETED == 61393 && IDS_SYNC_CANCELLED == 61394, "the texts the cases name");
    for (const auto& c : cases) {
        RecordingSyncHost host;
        CSyncFrame sync(host);
        sync.StartClientSync(host.phone.m_address, 1);
        sync.OnSyncResponderConnected(&host.phone.m_address);
        host.outcome = c.outcome;
        host.refused = c.refused;
        host.log.clear();
        sync.OnSyncResponderDisconnected(&host.phone.m_address);
        EXPECT_EQ(host.log, std::wstring(L"snapshot snapshot save hide ") + c.told) << c.outcome;
        host.log.clear();
        sync.OnSyncResponderDisconnected(&host.phone.m_address);
        EXPECT_EQ(host.log, L"snapshot snapshot save hide ") << c.outcome;
    }
}

TEST(QxTransfersSync, ServerSyncNeverTouchesTheDialog)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.OnSyncResponderServerConnected(&host.phone.m_address);
    EXPECT_EQ(host.running, 1);
    const _BD_ADDR unknown{{7, 7, 7, 7, 7, 7}};
    sync.OnSyncResponderServerDisconnected(&unknown);
    sync.OnSyncResponderServerDisconnected(nullptr);
    EXPECT_EQ(host.running, 0);
    EXPECT_EQ(host.log, L"local1 snapshot local0(none) snapshot snapshot ");
}

TEST(QxTransfersSync, SyncCommandNeedsTheServiceListsSelection)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    // the device list view, or nothing selected: the user is told, nothing is asked
    sync.OnCmdSync();
    EXPECT_EQ(host.log, L"tell" + std::to_wstring(IDS_SYNC_NOT_CONNECTED) + L" ");
    host.log.clear();
    CService service(0x1104, L"", L"Sync", host.phone.m_address);
    host.selectedService = &service;
    sync.OnCmdSync();
    EXPECT_EQ(host.log, L"addr sync ");
}

TEST(QxTransfersSync, ClientSyncWithAnAddressNeedsASession)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    host.session = false;
    sync.StartClientSync(host.phone.m_address);
    EXPECT_EQ(host.log, L"tell" + std::to_wstring(IDS_SYNC_NOT_CONNECTED) + L" ");
    host.log.clear();
    host.session = true;
    sync.StartClientSync(host.phone.m_address);
    EXPECT_EQ(host.log, L"addr sync ");
    // chosen item types go to the library with the request
    host.log.clear();
    sync.StartClientSync(host.phone.m_address, 32);
    EXPECT_EQ(host.log, L"addr sync32 ");
}

// What the user is told: a synchronisation asked whose connection fails ends without having
// started; one asked while another runs is refused. An end that follows a start, or that no
// request of this side preceded (a repeated end), tells nothing.
TEST(QxTransfersSync, ARequestThatCannotBeServedSaysSo)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.StartClientSync(host.phone.m_address);
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"addr sync snapshot snapshot save hide tell" + std::to_wstring(IDS_SYNC_NOT_CONNECTED) + L" ");
    host.log.clear();
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"snapshot snapshot save hide ");

    host.log.clear();
    sync.StartClientSync(host.phone.m_address);
    sync.OnSyncResponderConnected(&host.phone.m_address);
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"addr sync snapshot show snapshot snapshot save hide ");

    host.log.clear();
    sync.RefuseWhileRunning();
    EXPECT_EQ(host.log, L"tell" + std::to_wstring(IDS_SYNC_RUNNING) + L" ");
}

// One synchronisation at a time: "Sync..." while a phone's session runs (which shows no
// progress) asks nothing of the library, and a request the library refuses (a session it has
// not reported yet) is told the same way and leaves no mark of its own.
TEST(QxTransfersSync, ASecondSynchronisationIsRefusedAndTold)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    const std::wstring refused = L"tell" + std::to_wstring(IDS_SYNC_RUNNING) + L" ";
    sync.OnSyncResponderServerConnected(&host.phone.m_address);
    host.log.clear();
    sync.StartClientSync(host.phone.m_address);
    EXPECT_EQ(host.log, refused);
    sync.OnSyncResponderServerDisconnected(&host.phone.m_address);

    host.log.clear();
    host.libraryRefuses = true;
    sync.StartClientSync(host.phone.m_address);
    EXPECT_EQ(host.log, L"addr sync " + refused);
    host.log.clear();
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.log, L"snapshot snapshot save hide ");
}

TEST(QxTransfersSync, CancelRunsTheStatusNestedAndOnlyWhileRunning)
{
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.OnCmdCancelSync();
    EXPECT_EQ(host.log, L"");
    host.running = 1;
    host.onCancel = [&] { sync.OnSyncResponderStatus(19); };
    sync.OnCmdCancelSync();
    EXPECT_EQ(host.log, L"prompt cancel status19 disconnect ");
    host.progress = false;
    host.log.clear();
    sync.OnSyncResponderStatus(7);
    EXPECT_EQ(host.log, L"");
}

// A Cancel sent for a device names its session: another phone's Cancel leaves the running
// one (asked here, or the phone's own) going; its own phone's, or the progress window's,
// cancels it.
TEST(QxTransfersSync, ACancelForAnotherDeviceLeavesTheSessionGoing)
{
    const _BD_ADDR other{{9, 9, 9, 9, 9, 9}};
    const struct {
        const char* name;
        std::function<void(CSyncFrame&, RecordingSyncHost&)> start;
    } kSessions[] = {
        {"asked here", [](CSyncFrame& sync, RecordingSyncHost& host) {
             sync.StartClientSync(host.phone.m_address);
             sync.OnSyncResponderConnected(&host.phone.m_address);
         }},
        {"the phone's", [](CSyncFrame& sync, RecordingSyncHost& host) {
             sync.OnSyncResponderServerConnected(&host.phone.m_address);
         }},
    };
    for (const auto& c : kSessions) {
        SCOPED_TRACE(c.name);
        RecordingSyncHost host;
        CSyncFrame sync(host);
        host.running = 0;
        c.start(sync, host);
        host.running = 1;
        host.log.clear();
        sync.OnCmdCancelSync(&other);
        EXPECT_EQ(host.log, L"");
        sync.OnCmdCancelSync(&host.phone.m_address);
        EXPECT_EQ(host.log, L"prompt cancel disconnect ");
        host.log.clear();
        sync.OnCmdCancelSync();
        EXPECT_EQ(host.log, L"prompt cancel disconnect ");
    }
}

// A client session's end and the next phone's start come from two threads: the phone's start
// told first stays shown after the client's end, and a Cancel for that phone reaches its session.
TEST(QxTransfersSync, APhonesSessionToldBeforeTheClientsEndStaysShown)
{
    const _BD_ADDR next{{9, 9, 9, 9, 9, 9}};
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.StartClientSync(host.phone.m_address);
    sync.OnSyncResponderConnected(&host.phone.m_address);
    sync.OnSyncResponderServerConnected(&next);
    sync.OnSyncResponderDisconnected(&host.phone.m_address);
    EXPECT_EQ(host.running, 1);
    host.log.clear();
    sync.OnCmdCancelSync(&host.phone.m_address);
    EXPECT_EQ(host.log, L"") << "the client's session is over";
    sync.OnCmdCancelSync(&next);
    EXPECT_EQ(host.log, L"prompt cancel disconnect ");
    sync.OnSyncResponderServerDisconnected(&next);
    EXPECT_EQ(host.running, 0);
}

// A Cancel names the side of the session the frame shows (the client's asked here until its
// end is told, else a phone's), and the transport goes only when the library took the cancel:
// a client session that ended just before (its end not told yet) may have left the library to
// a phone's session, which keeps its link.
TEST(QxTransfersSync, ACancelNamesItsSideAndDisconnectsOnlyWhenTaken)
{
    const struct {
        const char* name;
        bool client;  // else a phone's
        bool taken;   // by the library
        const wchar_t* log;
    } kCases[] = {
        {"a client session", true, true, L"prompt cancel disconnect "},
        {"a client session ended in the library", true, false, L"prompt cancel "},
        {"a phone's session", false, true, L"prompt cancel disconnect "},
        {"a phone's session ended in the library", false, false, L"prompt cancel "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingSyncHost host;
        CSyncFrame sync(host);
        if (c.client) {
            sync.StartClientSync(host.phone.m_address);
            sync.OnSyncResponderConnected(&host.phone.m_address);
        } else {
            sync.OnSyncResponderServerConnected(&host.phone.m_address);
        }
        host.libraryTakesCancel = c.taken;
        host.log.clear();
        sync.OnCmdCancelSync(&host.phone.m_address);
        EXPECT_EQ(host.log, c.log);
        const SyncFrameHost::Side side = c.client ? SyncFrameHost::kClientSide : SyncFrameHost::kServerSide;
        EXPECT_EQ(host.cancelSides, std::vector<SyncFrameHost::Side>{side});
        EXPECT_EQ(host.disconnectSides, c.taken ? std::vector<SyncFrameHost::Side>{side} : std::vector<SyncFrameHost::Side>{});
    }
}

// The dismissal of the PIM store's prompt answers the messages the library's workers sent
// meanwhile: when the session the Cancel was for is told ended there (and the next phone's
// started), the Cancel ends with it and the next session is left as it is.
TEST(QxTransfersSync, ACancelWhoseSessionEndsAtThePromptEndsWithIt)
{
    const _BD_ADDR next{{9, 9, 9, 9, 9, 9}};
    RecordingSyncHost host;
    CSyncFrame sync(host);
    sync.OnSyncResponderServerConnected(&host.phone.m_address);
    host.onPrompt = [&] {
        sync.OnSyncResponderServerDisconnected(&host.phone.m_address);
        sync.OnSyncResponderServerConnected(&next);
    };
    host.log.clear();
    sync.OnCmdCancelSync();
    EXPECT_EQ(host.log.find(L"cancel"), std::wstring::npos) << host.log;
    EXPECT_EQ(host.log.find(L"disconnect"), std::wstring::npos) << host.log;
    EXPECT_EQ(host.running, 1);
}

} // namespace
