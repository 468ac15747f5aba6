/*
 * Checks the state machines behind the local device: which requests are accepted, how connections
 * are counted, which tray icon follows, and what happens to the remote devices and services in the
 * document. The tests drive the states object directly and observe it through the fixture's frame,
 * which supplies the link reports and records calls, hints and the icon. Most start by calling Up,
 * since many requests are refused or ignored until the local device is idle. Hooks in the frame
 * let some tests delete devices in the middle of a walk. The last test stands apart and checks the
 * building of the local service list.
 */
#include "stack_fixture.h"

#include "qx_service.h"

#include <cstring>
#include <future>

namespace stacktest {
namespace {

// Adds two shortcuts to the bring-up fixture: one puts a remote device with a chosen state and
// flags into the document, the other brings the local device to idle without running a whole
// bring-up.
class DeviceStatesTest : public BringUpTest {
protected:
    // State and flags are written straight into the object, so no state machine call is logged for
    // them. The document holds the device afterwards; the returned pointer is good only until the
    // device is removed.
    CDevice* AddDevice(uint8_t last, const wchar_t* name, DWORD state, DWORD flags)
    {
        CDevice* device = new CDevice(rolestest::Addr(last), name);
        device->m_nState = state;
        device->m_dwFlags = flags;
        frame.document.AddDevice(device);
        return device;
    }
    // The assertion ends only this helper when it fails; the calling test goes on.
    void Up() { ASSERT_EQ(states->EnterDeviceState(DEVICESTATE_IDLE), 1); }
};

// 7 and -1 lie just outside the device states 0 to 6, one at each end, and must give the fallback
// text instead of reading past the names.
TEST(DeviceStateNames, ValuesAndUnknown)
{
    EXPECT_STREQ(DeviceStateName(0), "DEVICESTATE_INIT");
    EXPECT_STREQ(DeviceStateName(3), "DEVICESTATE_LINK_ESTABLISHMENT");
    EXPECT_STREQ(DeviceStateName(6), "DEVICESTATE_DISCONNECTED");
    EXPECT_STREQ(DeviceStateName(7), "<Unknown State>");
    EXPECT_STREQ(DeviceStateName(-1), "<Unknown State>");
    EXPECT_STREQ(GapStateName(3), "GAPSTATE_NAME_DISCOVERY");
    EXPECT_STREQ(SdpStateName(2), "SDPSTATE_QUERY");
    EXPECT_STREQ(OppStateName(3), "OPPSTATE_TRANSFER");
}

// Each row: the request, its result, then the state, the count and the icon shown (0: unchanged).
TEST_F(DeviceStatesTest, ConnectionTable)
{
    struct Row {
        int32_t request;
        // What the frame reports as links of the stack, kept apart from the count the states
        // object holds itself.
        unsigned links;
        int result;
        int32_t state;
        int32_t count;
        uint32_t icon;
    };
    // a connection counted before the stack is up leaves the state alone
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_CONNECTED), 1);
    EXPECT_EQ(states->DeviceState(), 0);
    EXPECT_EQ(states->Connections(), 1);
    // No icon was set: with the local device still in its initial state, only the count moves.
    EXPECT_EQ(frame.icon, 0u);
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_DISCONNECTED), 1);
    EXPECT_EQ(states->Connections(), 0);
    Up();
    EXPECT_EQ(states->DeviceState(), 1);
    // The rows run on one object, so each starts where the one before ended. The count goes 1, 2,
    // stays 2 on the refused idle, then 1 and 0, and only the step to 0 brings the state from 4
    // back to 1. The icon follows the reported links and not the count: the fifth row ends with
    // count 0 but still shows 216 because one link is reported.
    const Row rows[] = {
        {DEVICESTATE_CONNECTED, 1, 1, 4, 1, 216},
        {DEVICESTATE_CONNECTED, 2, 1, 4, 2, 216},
        {DEVICESTATE_IDLE, 2, 0, 4, 2, 0},             // refused while connections are counted
        {DEVICESTATE_DISCONNECTED, 1, 1, 4, 1, 0},     // one left: no change
        {DEVICESTATE_DISCONNECT, 1, 1, 1, 0, 216},     // back to idle; the stack still reports a link
        {DEVICESTATE_DISCONNECTED, 0, 1, 1, 0, 217},   // never below 0
        {DEVICESTATE_CONNECTED, 1, 1, 4, 1, 216},
        {DEVICESTATE_DISCONNECTED, 0, 1, 1, 0, 217},
        {DEVICESTATE_INRANGE, 0, 0, 1, 0, 0},
        {DEVICESTATE_LINK_ESTABLISHMENT, 0, 0, 1, 0, 0},
        {9, 0, 0, 1, 0, 0},
        {DEVICESTATE_IDLE, 0, 1, 1, 0, 0},
    };
    int line = 0;
    for (const Row& row : rows) {
        // Gives the row's number, counted from 1, in a failure message.
        SCOPED_TRACE(++line);
        // Must be set before the request, since the icon is chosen from it while the request runs.
        frame.links = row.links;
        // Zeroed so that a request which sets no icon can be told from one that sets the same icon
        // again.
        frame.icon = 0;
        EXPECT_EQ(states->EnterDeviceState(row.request), row.result);
        EXPECT_EQ(states->DeviceState(), row.state);
        EXPECT_EQ(states->Connections(), row.count);
        EXPECT_EQ(frame.icon, row.icon);
    }
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_INIT), 1);
    EXPECT_EQ(states->DeviceState(), 0);
    // Going back to the initial state also drops the local device's information.
    EXPECT_EQ(states->LocalDeviceInfo(), nullptr);
}

// The adapter goes with a link up (no link-down event follows) and comes back: the links of the
// next session alone decide when the local device is idle again.
TEST_F(DeviceStatesTest, RemovalForgetsTheLinksOfTheGoneStack)
{
    Up();
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_CONNECTED), 1);
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_INIT), 1);
    // If the old link stayed counted, the next session's single connection would make the count 2,
    // its disconnection would leave 1, and the state would never get back to idle.
    EXPECT_EQ(states->Connections(), 0);
    Up();
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_CONNECTED), 1);
    EXPECT_EQ(states->DeviceState(), int32_t(DEVICESTATE_CONNECTED));
    EXPECT_EQ(states->EnterDeviceState(DEVICESTATE_DISCONNECTED), 1);
    EXPECT_EQ(states->DeviceState(), int32_t(DEVICESTATE_IDLE));
    EXPECT_EQ(states->Connections(), 0);
}

TEST_F(DeviceStatesTest, IconTable)
{
    EXPECT_EQ(states->GetIconIdFromState(), uint32_t(IDI_NO_RADIO));  // no local device
    Up();
    frame.links = 0;
    EXPECT_EQ(states->GetIconIdFromState(), uint32_t(IDI_LOCAL_IDLE));
    frame.links = 1;
    EXPECT_EQ(states->GetIconIdFromState(), uint32_t(IDI_LOCAL_CONNECTED));
    // One link is still reported here, so the next check shows that a missing local device
    // outweighs the reported links.
    states->EnterDeviceState(DEVICESTATE_INIT);
    EXPECT_EQ(states->GetIconIdFromState(), uint32_t(IDI_NO_RADIO));
}

TEST_F(DeviceStatesTest, ActivityTables)
{
    CDevice* device = AddDevice(1, L"Phone", DEVICESTATE_IDLE, 0);
    // generic access: nothing but initialisation before it is ready
    EXPECT_EQ(states->EnterGapState(GAPSTATE_INQUIRY, nullptr, 2), 0);
    EXPECT_EQ(states->EnterGapState(GAPSTATE_NAME_DISCOVERY, device, 3), 0);
    Up();
    // Entering ready makes the object that Gap returns; entering the initial state below drops it
    // again.
    EXPECT_EQ(states->EnterGapState(GAPSTATE_READY, nullptr, 1), GAPSTATE_READY);
    ASSERT_NE(states->Gap(), nullptr);
    EXPECT_EQ(states->EnterGapState(GAPSTATE_INQUIRY, nullptr, 2), GAPSTATE_INQUIRY);
    EXPECT_EQ(states->EnterGapState(GAPSTATE_NAME_DISCOVERY, device, 3), 0);  // an inquiry runs
    EXPECT_EQ(states->EnterGapState(GAPSTATE_INIT, nullptr, 0), GAPSTATE_INIT);
    EXPECT_EQ(states->Gap(), nullptr);

    // service discovery
    // nothing to cancel: nothing changes, so the next bring-up still makes the role
    EXPECT_EQ(states->EnterSdpState(3, SDPSTATE_CANCELLING, device), 0);
    EXPECT_EQ(states->SdpState(), SDPSTATE_INIT);
    EXPECT_EQ(states->EnterSdpState(2, SDPSTATE_QUERY, device), 0);  // no role object yet
    states->EnterSdpState(0, SDPSTATE_INIT, nullptr);
    // Ready makes the role object whose absence had the query above refused.
    EXPECT_EQ(states->EnterSdpState(1, SDPSTATE_READY, nullptr), SDPSTATE_READY);
    EXPECT_EQ(states->EnterSdpState(2, SDPSTATE_QUERY, nullptr), 0);  // a query needs a device
    EXPECT_EQ(states->EnterSdpState(2, SDPSTATE_QUERY, device), SDPSTATE_QUERY);
    // The same request as just before is refused now, because a query is already running.
    EXPECT_EQ(states->EnterSdpState(2, SDPSTATE_QUERY, device), 0);
    EXPECT_EQ(states->EnterSdpState(3, SDPSTATE_CANCELLING, device), SDPSTATE_CANCELLING);
    // a second cancel (another view's) keeps the search cancelling until the library's report:
    // made ready, the next search would run under that report
    EXPECT_EQ(states->EnterSdpState(3, SDPSTATE_CANCELLING, device), SDPSTATE_CANCELLING);
    EXPECT_EQ(states->SdpState(), SDPSTATE_CANCELLING);
    EXPECT_EQ(states->EnterSdpState(2, SDPSTATE_QUERY, device), 0);
    // Ready is what ends the cancelling, just as the library's report does; only after it is there
    // nothing left to cancel.
    EXPECT_EQ(states->EnterSdpState(1, SDPSTATE_READY, nullptr), SDPSTATE_READY);
    EXPECT_EQ(states->EnterSdpState(3, SDPSTATE_CANCELLING, device), 0) << "nothing to cancel";
    EXPECT_EQ(states->SdpState(), SDPSTATE_READY);

    // object push
    EXPECT_EQ(states->EnterOppState(2, OPPSTATE_CONNECTED, nullptr), 0);  // not idle: refused...
    EXPECT_TRUE(states->ObjectPushConnected());                            // ...but marked connected
    // Idle does two things here: it takes back the connected mark left by the refused request, and
    // it remembers the device passed in.
    EXPECT_EQ(states->EnterOppState(1, OPPSTATE_IDLE, device), OPPSTATE_IDLE);
    EXPECT_FALSE(states->ObjectPushConnected());
    EXPECT_EQ(states->RememberedPushDevice(), device);
    EXPECT_EQ(states->EnterOppState(2, OPPSTATE_CONNECTED, nullptr), OPPSTATE_CONNECTED);
    EXPECT_EQ(states->EnterOppState(3, OPPSTATE_TRANSFER, nullptr), OPPSTATE_TRANSFER);
    // Cleared so that the two calls looked for below can only come from leaving the transfer.
    frame.ClearLog();
    // Going idle out of a transfer must also end the connection. Both calls have to appear, but
    // their order is not checked.
    EXPECT_EQ(states->EnterOppState(1, OPPSTATE_IDLE, nullptr), OPPSTATE_IDLE);
    const auto calls = frame.Log();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DisconnectObjectPush"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ObjectPushDisconnectedHelper"), calls.end());
    // Idle without a device forgets the one remembered earlier.
    EXPECT_EQ(states->RememberedPushDevice(), nullptr);
}

TEST_F(DeviceStatesTest, ClearInRangeSetsEveryDeviceIdleAndKeepsConnectedFlags)
{
    CDevice* inRange = AddDevice(1, L"Phone", DEVICESTATE_INRANGE, DEVFLAG_IN_RANGE);
    CDevice* connected = AddDevice(2, L"Headset", DEVICESTATE_CONNECTED, DEVFLAG_CONNECTED | DEVFLAG_IN_RANGE);
    states->ClearInRangeDevices();  // the stack is not up: nothing
    EXPECT_EQ(connected->m_nState, DWORD(DEVICESTATE_CONNECTED));
    Up();
    frame.ClearLog();
    states->ClearInRangeDevices();
    EXPECT_EQ(inRange->m_nState, DWORD(DEVICESTATE_IDLE));
    EXPECT_EQ(connected->m_nState, DWORD(DEVICESTATE_IDLE));
    EXPECT_EQ(inRange->m_dwFlags, 0u);
    // Only the in-range flag goes; the connected flag stays although the state is now idle.
    EXPECT_EQ(connected->m_dwFlags, DWORD(DEVFLAG_CONNECTED));
    // Only the phone goes through the remote state machine. The headset, which carries the
    // connected flag, ends idle without such a call, and the document is saved once for both.
    EXPECT_EQ(frame.Log(), (std::vector<std::string>{"EnterRemoteDeviceState 00:1A:7D:DA:71:01 1", "SaveDocument"}));
    EXPECT_EQ(frame.hints.back(), 7);
}

// The remote state machine may send a message whose handler, on another thread, takes the
// document's lock; the walk must not hold it then. The handler may also delete a device.
TEST_F(DeviceStatesTest, ClearInRangeHoldsNoDocumentLockAcrossTheStateMachine)
{
    AddDevice(1, L"Phone", DEVICESTATE_INRANGE, DEVFLAG_IN_RANGE);
    AddDevice(2, L"Laptop", DEVICESTATE_INRANGE, DEVFLAG_IN_RANGE);
    Up();
    std::vector<bool> lockFree;
    frame.duringEnterState = [&](CDevice* device) {
        // The lock is tried from another thread because a try on the walking thread proves
        // nothing: a recursive lock is granted again to its holder. Waiting for the answer here
        // keeps the walk inside the state machine call while the lock is tried.
        lockFree.push_back(std::async(std::launch::async, [&] {
                               if (!frame.document.Lock().try_lock())
                                   return false;
                               frame.document.Lock().unlock();
                               return true;
                           }).get());
        // the first visit deletes the other device
        if (lockFree.size() == 1) {
            // Picks whichever device is not being visited, so the test does not depend on the
            // order of the walk.
            CDevice* other = frame.document.FindDevice(rolestest::Addr(device->m_address.addr[0] == 1 ? 2 : 1));
            frame.document.RemoveDevice(other);
        }
    };
    states->ClearInRangeDevices();
    // One entry means one visit: the device deleted during the first visit must not be visited
    // afterwards. Its value says that the lock was free at that time.
    EXPECT_EQ(lockFree, std::vector<bool>{true});
    ASSERT_EQ(frame.document.DeviceAddresses().size(), 1u);
    // Looked up by the address that remains, since either device may be the one that was kept.
    const CDevice* kept = frame.document.FindDevice(frame.document.DeviceAddresses()[0]);
    EXPECT_EQ(kept->m_nState, DWORD(DEVICESTATE_IDLE));
    EXPECT_EQ(kept->m_dwFlags, 0u);
}

TEST_F(DeviceStatesTest, StartUpPassCountsALinkThatIsUpOnceAndReadsItsServices)
{
    CDevice* phone = AddDevice(1, L"Phone", DEVICESTATE_IDLE, DEVFLAG_TRUST_VALID);
    phone->m_strDisplayName = L"Phone";
    phone->AddService(new CService(0x1105, L"OPP", L"Object Push", phone->m_address));
    phone->AddService(new CService(0x1106, L"FTP", L"File Transfer", phone->m_address));
    CDevice* other = AddDevice(2, L"Laptop", DEVICESTATE_IDLE, 0);
    Up();
    // Only the phone has a link, and of its two services only 0x1106 is reported connected, so the
    // laptop and the 0x1105 service serve as the counter-check.
    frame.linkUp = {"00:1A:7D:DA:71:01"};
    frame.connectedClasses = {0x1106};
    frame.ClearLog();
    states->InitializeDeviceAndServiceStates();
    // The mask checks two things at once: the connected flag was set and the trust-valid flag, set
    // at the start, was cleared.
    EXPECT_EQ(phone->m_dwFlags & (DEVFLAG_TRUST_VALID | DEVFLAG_CONNECTED), DWORD(DEVFLAG_CONNECTED));
    EXPECT_EQ(phone->m_nState, DWORD(DEVICESTATE_CONNECTED));
    EXPECT_EQ(other->m_dwFlags & DEVFLAG_CONNECTED, 0u);
    // The head is the 0x1105 service and the tail the 0x1106 one, in the order they were added.
    EXPECT_EQ(phone->m_services.GetHead()->m_bConnected, 0);
    EXPECT_EQ(phone->m_services.GetTail()->m_bConnected, 1);
    // One state change to 4 and one notification: the link is handled once, and the laptop without
    // a link causes no call.
    EXPECT_EQ(frame.Log(), (std::vector<std::string>{"EnterRemoteDeviceState 00:1A:7D:DA:71:01 4 snapshot",
                                                     "RequestNotification 50082 Phone"}));
}

// A hint of the start-up pass serves a sent "delete device" that takes both linked devices: the
// pass reads neither again and the document stays whole.
TEST_F(DeviceStatesTest, StartUpPassSurvivesDevicesDeletedByAHint)
{
    AddDevice(1, L"Phone", DEVICESTATE_IDLE, 0)->AddService(new CService(0x1106, L"FTP", L"File Transfer", rolestest::Addr(1)));
    AddDevice(2, L"Laptop", DEVICESTATE_IDLE, 0)->AddService(new CService(0x1106, L"FTP", L"File Transfer", rolestest::Addr(2)));
    Up();
    // Both links are up, so the pass still has a second device ahead of it when the first hint
    // deletes both.
    frame.linkUp = {"00:1A:7D:DA:71:01", "00:1A:7D:DA:71:02"};
    frame.duringHint = [&](intptr_t, CObject*) {
        for (uint8_t last : {1, 2})
            frame.document.RemoveDevice(frame.document.FindDevice(rolestest::Addr(last)));
    };
    states->InitializeDeviceAndServiceStates();
    frame.document.ReleaseRemoved(); // the outermost loop's step
    EXPECT_EQ(frame.document.GetDeviceCount(), 0);
    // A single hint proves that the pass stopped working on both devices: neither the deleted
    // service's owner nor the second device causes another.
    EXPECT_EQ(frame.hints, std::vector<intptr_t>{4});
}

TEST_F(DeviceStatesTest, LocalServiceConnectionTextAndImagingResponder)
{
    frame.local.AddService(new CService(0x111B, L"BIP", L"Basic Imaging", _BD_ADDR{}));
    CService* imaging = frame.local.m_services.GetHead();
    CDevice* phone = AddDevice(1, L"Phone", DEVICESTATE_IDLE, 0);
    // Differs from the name given at creation, so the texts below show which of the two is used.
    phone->m_strRemoteName = L"My Phone";
    Up();
    EXPECT_EQ(states->OnBipResponderConnected(0, phone->m_address), 1);
    EXPECT_EQ(states->Connections(), 1);
    EXPECT_EQ(imaging->m_bConnected, 1);
    // The connection text takes the remote name and adds the address in brackets, while the
    // responder text has the name alone.
    EXPECT_EQ(CStringA(imaging->m_strConnectionText[0]), "My Phone(00:1A:7D:DA:71:01)");
    EXPECT_EQ(CStringA(states->ImagingResponderText()), "My Phone <50074> - ");
    // a high half of wParam alone does not count
    EXPECT_EQ(states->OnBipResponderConnected(0x10000u, phone->m_address), 1);
    EXPECT_EQ(states->Connections(), 2);
    // A low half of 1 still returns 1 but counts nothing, so the result does not tell whether a
    // connection was counted.
    EXPECT_EQ(states->OnBipResponderConnected(1, phone->m_address), 1);
    EXPECT_EQ(states->Connections(), 2);
    EXPECT_EQ(states->OnBipResponderDisconnected(0, phone->m_address), 1);
    EXPECT_EQ(states->Connections(), 1);
    // The local service's flag and text are cleared at this first disconnection, although one
    // connection is still counted.
    EXPECT_EQ(imaging->m_bConnected, 0);
    EXPECT_TRUE(imaging->m_strConnectionText[0].IsEmpty());
    // an unknown device: its address, upper-cased, and no notification
    frame.ClearLog();
    EXPECT_EQ(states->OnBipResponderConnected(0, rolestest::Addr(0xab)), 1);
    EXPECT_EQ(CStringA(states->ImagingResponderText()), "00:1A:7D:DA:71:AB <50074> - ");
    EXPECT_EQ(frame.Log(), std::vector<std::string>{"SetTrayIcon 217"});  // counted, not notified
    // Without a document the handler returns 0, even for a device it handled before.
    frame.noDocument = true;
    EXPECT_EQ(states->OnBipResponderConnected(0, phone->m_address), 0);
}

TEST_F(DeviceStatesTest, HandsfreeUnitDisconnectionUncountsAndStoresLinkDown)
{
    // The two ends hold opposite roles: the local service is 0x111E, the phone's is 0x111F. The
    // disconnection has to clear both.
    frame.local.AddService(new CService(0x111E, L"HF", L"Handsfree", _BD_ADDR{}));
    frame.local.m_services.GetHead()->m_bConnected = 1;
    CDevice* phone = AddDevice(1, L"Phone", DEVICESTATE_CONNECTED, DEVFLAG_CONNECTED);
    phone->AddService(new CService(0x111F, L"HFAG", L"Handsfree Gateway", phone->m_address));
    phone->m_services.GetHead()->m_bConnected = 1;
    Up();
    // Brings the count to 1, so that the checks below can tell a disconnection that is counted
    // from one that is not.
    states->EnterDeviceState(DEVICESTATE_CONNECTED);
    EXPECT_EQ(states->OnHandsfreeProfileDisconnected(rolestest::Addr(9)), 0);  // unknown device
    // The local service is marked disconnected even though the address is unknown; only the count
    // is left alone.
    EXPECT_EQ(frame.local.m_services.GetHead()->m_bConnected, 0);
    EXPECT_EQ(states->Connections(), 1);
    // Returns 0 just as for the unknown device, so the difference shows only in the count and in
    // the phone.
    EXPECT_EQ(states->OnHandsfreeProfileDisconnected(phone->m_address), 0);
    EXPECT_EQ(states->Connections(), 0);
    EXPECT_EQ(states->DeviceState(), 1);
    // The phone ends in link-down, while the local device itself goes back to idle.
    EXPECT_EQ(phone->m_nState, DWORD(DEVICESTATE_LINK_DOWN));
    EXPECT_EQ(phone->m_services.GetHead()->m_bConnected, 0);
}

} // namespace
} // namespace stacktest

#include "stack/local_services.h"

namespace stacktest {
namespace {

TEST(LocalServiceList, OfferedClassesInOrderOnceWithTwoSerialPorts)
{
    CDevice local;
    // The set's own order does not matter: the list follows the order of the table in
    // BuildLocalServiceList.
    const std::set<uint16_t> offered = {0x1104, 0x1101, 0x110C, 0x110E, 0x111F};
    const auto offers = [&](uint16_t c) { return offered.count(c) != 0; };
    // The two callbacks mark their results differently, # with a decimal id here and L with a
    // hexadecimal class below, so each name shows which one made it.
    const auto text = [](uint32_t id) {
        CString t;
        t.Format(L"#%u", id);
        return t;
    };
    const auto label = [](uint16_t c) {
        CString t;
        t.Format(L"L%04X", c);
        return t;
    };
    BuildLocalServiceList(local, offers, text, label);
    BuildLocalServiceList(local, offers, text, label);  // nothing twice
    std::vector<std::string> names;
    for (POSITION p = local.m_services.GetHeadPosition(); p;) {
        const CService* s = local.m_services.GetNext(p);
        EXPECT_EQ(s->m_strTypeLabel, s->m_strName);
        EXPECT_EQ(s->m_bEnabled, 0);
        names.push_back(CStringA(s->m_strName).GetString());
    }
    // Five offered classes give six entries, since 0x1101 yields two ports, #61338 and then
    // #61339. 0x111F and 0x1104 have no text id of their own and get their names from label;
    // 0x1104 comes last because it ends the table.
    EXPECT_EQ(names, (std::vector<std::string>{"L111F", "#61332", "#50068", "#61338", "#61339", "L1104"}));
}

} // namespace
} // namespace stacktest
