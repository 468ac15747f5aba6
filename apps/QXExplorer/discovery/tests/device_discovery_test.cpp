#include "discovery_fixture.h"

#include "bt_me_layout.h"
#include "bt_records.h"
#include "byte_layout.h"
#include "code_page.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "roles/generic_access.h"
#include "text_convert.h"

#include "btcoreapi/bt_sdp.h"

#include <cstring>

namespace {

using namespace discoverytest;
using regmsg::Id;
using Log = std::vector<std::string>;

const uint32_t kNameRequest = BtOpcode(BTREQ_ME, 0x06);

class DeviceDiscovery : public DiscoveryTest {
protected:
    // Plain inquiry results, without names: every name is asked.
    void PlainInquiry()
    {
        Act([](stacksim::StackWorld& w) { w.radio.inquiryMode = 0; });
    }
    // Only the phone and the headset are found, and neither gives its name.
    void OnlyThePhoneAndHeadsetWithoutNames()
    {
        Act([](stacksim::StackWorld& w) {
            for (auto& d : w.devices)
                if (d.info.address.addr[0] <= 0x02)
                    d.info.name.clear();
                else
                    d.info.discoverable = false;
        });
    }
    // The discovery `asker` asks for (no reminder), its four plain results handled and its
    // inquiry held by the stack until its cancel.
    void StartHeldDiscovery(uint32_t asker)
    {
        QXSettings().GetGeneralPage()->m_bDiscoveryReminder = FALSE;
        PlainInquiry();
        Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = true; });
        host.commandAsker = asker;
        flow->HandleCommand(ID_DEVICE_INQUIRY);
        ASSERT_TRUE(Deliver(Id::WM_GAP_INQUIRY_RESULT, 4));
    }
    size_t NameRequests()
    {
        size_t count = 0;
        for (const auto& logged : sim.Requests())
            count += logged.request.opcode() == kNameRequest;
        return count;
    }
    // A plain (or extended) inquiry result of a device as the generic access role sends it.
    void InquiryResult(uint8_t last, uint32_t classOfDevice, uint8_t mode = 0)
    {
        uint8_t record[INQ_RESULT_SIZE] = {};
        std::memcpy(record + INQ_ADDRESS, rolestest::Addr(last).addr, 6);
        bytes::WriteLE32(record + INQ_CLASS_OF_DEVICE, classOfDevice);
        record[INQ_MODE] = mode;
        SendToFlow(Id::WM_GAP_INQUIRY_RESULT, 0, record, sizeof record);
    }
};

TEST_F(DeviceDiscovery, NamesAreAskedNewestFirstAndTheNotificationStaysToTheLast)
{
    PlainInquiry();
    flow->Discovery().OnCmdDeviceInquiry();
    EXPECT_EQ(states->GapState(), GAPSTATE_INQUIRY);
    EXPECT_EQ(Entries("reminder"), Log{"reminder 1"});
    EXPECT_EQ(Entries("RequestNotification"), Log{"RequestNotification 50084 "});
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 3));
    EXPECT_TRUE(Entries("kill 50084").empty()) << "the discovery runs until the last name";
    EXPECT_EQ(states->GapState(), GAPSTATE_INQUIRY);
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 4));
    EXPECT_EQ(Entries("kill 50084").size(), 1u);
    EXPECT_EQ(ShellEnds(), Log{"shell 3"});
    EXPECT_EQ(Entries("listeners"), (Log{"listeners 0", "listeners 3"}));
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(NameRequests(), 4u);
    // newest first: the reverse of the inquiry's order
    EXPECT_EQ(Entries("msg WM_GAP_NAME_DISCOVERY_RESULT"),
              (Log{"msg WM_GAP_NAME_DISCOVERY_RESULT 0 00:1A:7D:DA:71:04", "msg WM_GAP_NAME_DISCOVERY_RESULT 0 00:1A:7D:DA:71:03",
                   "msg WM_GAP_NAME_DISCOVERY_RESULT 0 00:1A:7D:DA:71:02", "msg WM_GAP_NAME_DISCOVERY_RESULT 0 00:1A:7D:DA:71:01"}));
    EXPECT_EQ(DeviceNames(), (Log{"Phone@00:1A:7D:DA:71:01", "Headset@00:1A:7D:DA:71:02", "Printer@00:1A:7D:DA:71:03",
                                  "Laptop@00:1A:7D:DA:71:04"}));
    EXPECT_EQ(Device(0x02)->m_nState, DWORD(DEVICESTATE_INRANGE));
    EXPECT_TRUE(Device(0x02)->m_dwFlags & DEVFLAG_IN_RANGE);
}

TEST_F(DeviceDiscovery, AnExtendedResultNameIsNotAskedAgainButAPlainResultIs)
{
    Act([](stacksim::StackWorld& w) { w.radio.inquiryMode = 2; });
    flow->Discovery().OnCmdDeviceInquiry();
    // a plain result of the printer first: its name goes to the list, and the extended
    // results that follow (names known) add nobody
    InquiryResult(0x03, 0x040680);
    ASSERT_EQ(flow->Discovery().PendingNames().size(), 1u);
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_COMPLETE));
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT));
    EXPECT_EQ(NameRequests(), 1u);
    EXPECT_EQ(Entries("msg WM_GAP_NAME_DISCOVERY_RESULT"), Log{"msg WM_GAP_NAME_DISCOVERY_RESULT 0 00:1A:7D:DA:71:03"});
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(DeviceNames(), (Log{"Phone@00:1A:7D:DA:71:01", "Headset@00:1A:7D:DA:71:02", "Printer@00:1A:7D:DA:71:03",
                                  "Laptop@00:1A:7D:DA:71:04"}));
}

// A name in an extended result is UTF-8; bytes that are not are read in the ANSI code page, so
// the name is kept whole rather than with replacement characters.
TEST_F(DeviceDiscovery, AnExtendedResultNameThatIsNotUtf8IsReadInTheAnsiCodePage)
{
    const std::string latin1 = "M\xFCller", utf8 = "Caf\xC3\xA9";
    Act([&](stacksim::StackWorld& w) {
        w.radio.inquiryMode = 2;
        for (auto& d : w.devices) {
            if (d.info.address.addr[0] == 0x01)
                d.info.name = latin1;
            else if (d.info.address.addr[0] == 0x02)
                d.info.name = utf8;
        }
    });
    flow->Discovery().OnCmdDeviceInquiry();
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_COMPLETE));
    std::wstring ansi;
    ASSERT_TRUE(codepage::MultiByteToWide(codepage::kAnsiCodePage, latin1.c_str(), ansi));
    ASSERT_NE(Device(0x01), nullptr);
    EXPECT_EQ(std::wstring(Device(0x01)->m_strRemoteName.GetString()), ansi);
    EXPECT_EQ(std::wstring(Device(0x01)->m_strRemoteName.GetString()).find(wchar_t(0xFFFD)), std::wstring::npos);
    EXPECT_EQ(std::wstring(Device(0x02)->m_strRemoteName.GetString()), text::Utf8ToWide(utf8));
    EXPECT_EQ(NameRequests(), 0u);
}

TEST_F(DeviceDiscovery, EmptyNamesAreAskedOnceMoreAndTheDiscoveryEnds)
{
    PlainInquiry();
    OnlyThePhoneAndHeadsetWithoutNames();
    flow->Discovery().OnCmdDeviceInquiry();
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_COMPLETE));
    // 02, 01, then each once more: four requests, and the pass ends
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 4));
    EXPECT_EQ(NameRequests(), 4u);
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(ShellEnds(), Log{"shell 3"});
    EXPECT_TRUE(flow->Discovery().PendingNames().empty());
}

// The first discovery after start-up, its inquiry held open by the stack: a cancel without names
// (the view's time-out) starts the name pass at once; the stack answers the cancel "pending" and
// reports the inquiry cancelled, which leaves the pass running to its end.
TEST_F(DeviceDiscovery, CancelWithoutNamesKeepsTheNamePass)
{
    PlainInquiry();
    Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = true; });
    flow->Discovery().OnCmdDeviceInquiry();
    ASSERT_TRUE(Deliver(Id::WM_GAP_INQUIRY_RESULT, 4));
    ASSERT_EQ(states->GapState(), GAPSTATE_INQUIRY) << "the inquiry runs";
    flow->Discovery().OnCmdDeviceInquiryCancelWithoutName();
    EXPECT_EQ(states->GapState(), GAPSTATE_INQUIRY) << "the name pass runs";
    EXPECT_EQ(flow->Discovery().PendingNames().size(), 3u);
    // the stack reports the inquiry cancelled: the names go on
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_CANCELLED));
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 4));
    EXPECT_EQ(NameRequests(), 4u) << "one at a time, each once";
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(Entries("voice"), Log{"voice 3 1 0"});

    // a plain cancel ends the pass at once
    Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = false; });
    flow->Discovery().OnCmdDeviceInquiry();
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_COMPLETE));
    flow->Discovery().OnCmdDeviceInquiryCancel();
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_TRUE(flow->Discovery().PendingNames().empty());
}

// The same with every name known from the inquiry's results: nothing waits for a name, so the
// cancel ends discovery; the stack's report of it changes nothing, and the next inquiry is taken.
TEST_F(DeviceDiscovery, CancelWithoutNamesAndNoNameWaitingEndsTheFirstDiscovery)
{
    Act([](stacksim::StackWorld& w) {
        w.radio.inquiryMode = 2;
        w.radio.holdInquiry = true;
    });
    flow->Discovery().OnCmdDeviceInquiry();
    ASSERT_TRUE(Deliver(Id::WM_GAP_INQUIRY_RESULT, 4));
    ASSERT_EQ(states->GapState(), GAPSTATE_INQUIRY) << "the inquiry runs";
    flow->Discovery().OnCmdDeviceInquiryCancelWithoutName();
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_CANCELLED));
    EXPECT_EQ(NameRequests(), 0u);
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(Entries("shell 3").size(), 1u) << "the view hears the discovery ended";
    Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = false; });
    flow->Discovery().OnCmdDeviceInquiry();
    EXPECT_EQ(states->GapState(), GAPSTATE_INQUIRY) << "the next discovery is taken";
    flow->Discovery().OnCmdDeviceInquiryCancel();
    Deliver();
}

TEST_F(DeviceDiscovery, TheReminderDecidesAndASecondInquiryMeanwhileDoesNothing)
{
    const struct {
        const char* name;
        bool periodic, reminderOn, shellAsked, answer;
        Log want;
        int32_t gap;
    } kCases[] = {
        {"reminder refused", false, true, false, false, {"listeners 0", "reminder 1", "shell 3", "listeners 3"}, GAPSTATE_READY},
        {"reminder off", false, false, false, false, {"listeners 0", "RequestNotification 50084 "}, GAPSTATE_INQUIRY},
        {"periodic", true, true, false, false, {"listeners 0", "RequestNotification 50084 "}, GAPSTATE_INQUIRY},
        {"shell asked", false, true, true, false, {"listeners 0", "RequestNotification 50084 "}, GAPSTATE_INQUIRY},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
        general->m_bPeriodicInquiry = c.periodic;
        general->m_bDiscoveryReminder = c.reminderOn;
        host.shellAskedInquiry = c.shellAsked;
        host.reminder = {c.answer, false};
        // the periodic timer's command arrives while the reminder is open
        host.duringReminder = [&] { flow->HandleCommand(ID_DEVICE_INQUIRY); };
        ClearLog();
        flow->HandleCommand(ID_DEVICE_INQUIRY);
        Log got;
        for (const std::string& e : Recorded())
            if (e.rfind("listeners", 0) == 0 || e.rfind("reminder", 0) == 0 || e.rfind("shell", 0) == 0 ||
                e.rfind("RequestNotification", 0) == 0)
                got.push_back(e);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(states->GapState(), c.gap);
        if (c.reminderOn && !c.periodic && !c.shellAsked)
            EXPECT_FALSE(general->m_bDiscoveryReminder) << "the check box is stored";
        flow->Discovery().OnCmdDeviceInquiryCancel();
        Deliver();
    }
}

// The devices of the last search stay in range, and a connected one connected, until a new
// search really starts: a refused reminder changes nothing and saves nothing.
TEST_F(DeviceDiscovery, InRangeMarksAreClearedOnlyWhenTheSearchStarts)
{
    const struct {
        const char* name;
        bool answer;
        bool cleared;
    } kCases[] = {{"reminder refused", false, false}, {"reminder accepted", true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
        general->m_bPeriodicInquiry = FALSE;
        general->m_bDiscoveryReminder = TRUE;
        host.reminder = {c.answer, true};
        InquiryResult(0x31, 0x240404);
        InquiryResult(0x32, 0x5A020C);
        CDevice* connected = Device(0x32);
        ASSERT_TRUE(Device(0x31) && connected);
        connected->m_dwFlags |= DEVFLAG_CONNECTED;
        connected->m_nState = DEVICESTATE_CONNECTED;
        ClearLog();
        flow->Discovery().OnCmdDeviceInquiry();
        EXPECT_EQ(Entries("reminder").size(), 1u);
        EXPECT_EQ(Entries("SaveDocument").size(), c.cleared ? 1u : 0u);
        EXPECT_EQ(Device(0x31)->m_nState, DWORD(c.cleared ? DEVICESTATE_IDLE : DEVICESTATE_INRANGE));
        EXPECT_EQ((Device(0x31)->m_dwFlags & DEVFLAG_IN_RANGE) != 0, !c.cleared);
        if (!c.cleared)
            EXPECT_EQ(Device(0x32)->m_nState, DWORD(DEVICESTATE_CONNECTED));
        flow->Discovery().OnCmdDeviceInquiryCancel();
        Deliver();
    }
}

// A search is confirmed but does not start: a name command of view 8 ran inside its reminder, or
// the stack refuses the inquiry. The last search's devices stay in range, and the search ends as
// a refused reminder ends it: view 7 that asked hears "discovery ended" once and is let go, the
// listeners hear the end of the start they were told. The menu's search (no view asked) tells
// nobody while view 8 waits for its name, whether its reminder was confirmed or refused: the
// first view may be view 8.
TEST_F(DeviceDiscovery, AConfirmedSearchThatCannotStartEndsAndLeavesTheDevicesInRange)
{
    const struct {
        const char* name;
        uint32_t asker;
        bool confirmed;
        bool nameCommandInReminder;
        int32_t gap;  // after the search's command
        Log told;     // what the shell and the frame heard of the search's end
    } kCases[] = {
        {"a name command run inside the reminder", 7, true, true, GAPSTATE_NAME_DISCOVERY, {"shell 3 to 7", "release 7"}},
        {"the stack refuses the inquiry", 7, true, false, GAPSTATE_READY, {"shell 3 to 7", "release 7"}},
        {"the menu's search, a name command run inside its reminder", 0, true, true, GAPSTATE_NAME_DISCOVERY, {}},
        {"the menu's search refused, a name command run inside its reminder", 0, false, true, GAPSTATE_NAME_DISCOVERY,
         {}},
    };
    size_t nameResults = 0; // the fixture counts delivered messages over the whole test
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
        general->m_bPeriodicInquiry = FALSE;
        general->m_bDiscoveryReminder = c.nameCommandInReminder;
        host.reminder = {c.confirmed, true};
        InquiryResult(0x31, 0x240404);
        ASSERT_TRUE(Device(0x31));
        host.duringReminder = [&] {
            host.duringReminder = nullptr;
            host.selected = Device(0x31);
            host.commandAsker = 8;
            flow->HandleCommand(ID_DEVICE_NAME_DISCOVERY);
        };
        if (!c.nameCommandInReminder)
            sim.AnswerWithStatus(ME_INQUIRY, BT_STATUS_FAILED, 1);
        ClearLog();
        host.commandAsker = c.asker;
        flow->HandleCommand(ID_DEVICE_INQUIRY);
        host.duringReminder = nullptr;
        EXPECT_EQ(states->GapState(), c.gap);
        EXPECT_EQ(Device(0x31)->m_nState, DWORD(DEVICESTATE_INRANGE));
        EXPECT_NE(Device(0x31)->m_dwFlags & DEVFLAG_IN_RANGE, 0u);
        EXPECT_TRUE(Entries("SaveDocument").empty());
        Log told;
        for (const std::string& e : Recorded())
            if ((e.rfind("shell", 0) == 0 && !IsFoundStatus(e)) || e.rfind("release", 0) == 0)
                told.push_back(e);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(Entries("listeners"), (Log{"listeners 0", "listeners 3"}));
        if (c.nameCommandInReminder) {
            ClearLog();
            ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, ++nameResults));
            EXPECT_EQ(ShellEnds(), Log{"shell 3 to 8"}) << "the name command ends as its own";
        }
        EXPECT_EQ(states->GapState(), GAPSTATE_READY);
        host.commandAsker = 0;
        host.selected = nullptr;
    }
}

// View 8's name command runs. A search asked meanwhile is refused at once, and so is a name
// command (another one runs, or no device is selected): the view that asked hears "discovery
// ended" and is let go; the timer's search or the menu's command (no view) tells nobody, and
// view 8's command ends as its own.
TEST_F(DeviceDiscovery, ACommandRefusedWhileANameIsAskedTellsItsViewOnly)
{
    QXSettings().GetGeneralPage()->m_bDiscoveryReminder = FALSE;
    InquiryResult(0x31, 0x240404);
    host.selected = Device(0x31);
    host.commandAsker = 8;
    flow->HandleCommand(ID_DEVICE_NAME_DISCOVERY);
    ASSERT_EQ(states->GapState(), GAPSTATE_NAME_DISCOVERY);
    const struct {
        const char* name;
        uint32_t command;
        uint32_t asker;
        bool selected;
        Log want;
    } kCases[] = {
        {"a view's search", ID_DEVICE_INQUIRY, 9, true, {"shell 3 to 9", "release 9"}},
        {"the timer's search", ID_DEVICE_INQUIRY, 0, true, {}},
        {"a second view's name command", ID_DEVICE_NAME_DISCOVERY, 9, true, {"shell 3 to 9", "release 9"}},
        {"a view's name command, no device selected", ID_DEVICE_NAME_DISCOVERY, 10, false,
         {"shell 3 to 10", "release 10"}},
        {"the menu's name command, no device selected", ID_DEVICE_NAME_DISCOVERY, 0, false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        host.commandAsker = c.asker;
        host.selected = c.selected ? Device(0x31) : nullptr;
        flow->HandleCommand(c.command);
        Log got;
        for (const std::string& e : Recorded())
            if ((e.rfind("shell", 0) == 0 && !IsFoundStatus(e)) || e.rfind("release", 0) == 0 || e.rfind("listeners", 0) == 0)
                got.push_back(e);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(states->GapState(), GAPSTATE_NAME_DISCOVERY);
    }
    ClearLog();
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT));
    EXPECT_EQ(ShellEnds(), Log{"shell 3 to 8"});
    host.commandAsker = 0;
    host.selected = nullptr;
}

// A name result moves on only the request that asked for its device. During view 7's inquiry a
// link's name comes (asked when the link came up): it is filed and the inquiry runs on. View 9
// asks too; the inquiry's end goes to both views. The name command of view 11 ends at its own
// device's name only.
TEST_F(DeviceDiscovery, ANameResultMovesOnlyTheRequestThatAskedForIt)
{
    // handed to the flow at once
    auto linkName = [&](uint8_t last, const wchar_t* name) {
        _BtOutstandingNameRequest result;
        result.address = rolestest::Addr(last);
        result.name = name;
        PostToFlow(Id::WM_GAP_NAME_DISCOVERY_RESULT, 0,
                   std::make_unique<qxroles::Posted<_BtOutstandingNameRequest>>(result));
    };
    ASSERT_NO_FATAL_FAILURE(StartHeldDiscovery(7));
    ClearLog();
    linkName(0x02, L"Car Kit");
    EXPECT_EQ(states->GapState(), GAPSTATE_INQUIRY) << "the inquiry runs on";
    EXPECT_TRUE(ShellEnds().empty());
    EXPECT_TRUE(Entries("listeners").empty());
    EXPECT_EQ(Text(Device(0x02)->m_strDisplayName), "Car Kit") << "the name is filed all the same";

    host.commandAsker = 9;
    flow->HandleCommand(ID_DEVICE_INQUIRY);
    flow->Discovery().OnCmdDeviceInquiryCancel();
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_CANCELLED));
    EXPECT_EQ(ShellEnds(), (Log{"shell 3 to 7", "shell 3 to 9"})) << "both views close their progress";
    Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = false; });

    ClearLog();
    host.selected = Device(0x03);
    host.commandAsker = 11;
    flow->HandleCommand(ID_DEVICE_NAME_DISCOVERY);
    ASSERT_EQ(states->GapState(), GAPSTATE_NAME_DISCOVERY);
    linkName(0x02, L"Car Kit");
    EXPECT_EQ(states->GapState(), GAPSTATE_NAME_DISCOVERY) << "another device's name ends nothing";
    EXPECT_TRUE(ShellEnds().empty());
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT));
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(ShellEnds(), Log{"shell 3 to 11"});
    host.commandAsker = 0;
}

// View 7's discovery runs (its inquiry held by the stack); view 8 asks for the printer's name,
// which ends the discovery first, as the window does. The stack's report of the cancelled
// inquiry comes only once the name command runs: it tells view 7 and ends nothing else, so the
// name command's request (held by the stack) is not cancelled, and once its name comes, that
// ends the command.
TEST_F(DeviceDiscovery, ALateCancelReportEndsOnlyTheDiscoveryItBelongsTo)
{
    ASSERT_NO_FATAL_FAILURE(StartHeldDiscovery(7));
    flow->HandleCommand(ID_DEVICE_INQUIRY_CANCEL);
    host.selected = Device(0x03);
    host.commandAsker = 8;
    sim.AnswerWithStatus(kNameRequest, BT_STATUS_PENDING, 1);
    flow->HandleCommand(ID_DEVICE_NAME_DISCOVERY);
    ASSERT_EQ(states->GapState(), GAPSTATE_NAME_DISCOVERY);
    ClearLog();
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_CANCELLED));
    for (const auto& command : HciCommands())
        EXPECT_NE(command.opcode, 0x041A) << "the name command's request is not cancelled";
    EXPECT_EQ(states->GapState(), GAPSTATE_NAME_DISCOVERY);
    EXPECT_EQ(ShellEnds(), Log{"shell 3 to 7"}) << "view 7 closes its progress";
    EXPECT_EQ(Entries("voice 6"), Log{"voice 6 1 0"}) << "the voice agent hears of the change as before";

    // the printer's name comes: the command ends, told to view 8
    _BtOutstandingNameRequest result;
    result.address = rolestest::Addr(0x03);
    result.name = L"Printer";
    result.request = states->NameCommandRequest();
    PostToFlow(Id::WM_GAP_NAME_DISCOVERY_RESULT, 0, std::make_unique<qxroles::Posted<_BtOutstandingNameRequest>>(result));
    EXPECT_EQ(ShellEnds(), (Log{"shell 3 to 7", "shell 3 to 8"}));
    EXPECT_EQ(Entries("shell 2"), Log{"shell 2 to 8"}) << "the name goes to the view that asked for it";
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    host.commandAsker = 0;
    host.selected = nullptr;
}

// The stack goes while the report of a cancelled discovery's inquiry is still to come: none
// comes, and the first discovery after the bring-up runs its name pass to its end.
TEST_F(DeviceDiscovery, AReportLostWithTheStackEndsNoLaterDiscovery)
{
    ASSERT_NO_FATAL_FAILURE(StartHeldDiscovery(0));
    flow->HandleCommand(ID_DEVICE_INQUIRY_CANCEL);
    // the report is lost with the stack
    ASSERT_TRUE(TheOwnerQueue().WaitForItems());
    TheOwnerQueue().Take();
    ClearLog();
    flow->Discovery().EndWithTheRole();
    EXPECT_EQ(ShellEnds(), Log{"shell 3"}) << "the cancelled discovery's end, told at the tear-down";
    ClearLog();
    states->EnterGapState(GAPSTATE_INIT, nullptr, 0);
    ASSERT_EQ(states->EnterGapState(GAPSTATE_READY, nullptr, 1), GAPSTATE_READY);
    Act([](stacksim::StackWorld& w) { w.radio.holdInquiry = false; });
    flow->HandleCommand(ID_DEVICE_INQUIRY);
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 4));
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(ShellEnds(), Log{"shell 3"});
}

// The name pass asks the laptop's name (which fails: it does not answer pages); the discovery is
// cancelled, and view 8 asks for the laptop's name while that request's cancel is under way. The
// name command gets a request of its own and the laptop's name, not the cancelled one's failure.
TEST_F(DeviceDiscovery, ANameAskedWhileItsDevicesRequestIsCancelledIsAskedAnew)
{
    QXSettings().GetGeneralPage()->m_bDiscoveryReminder = FALSE;
    PlainInquiry();
    auto answersPages = [&](bool answers) {
        Act([answers](stacksim::StackWorld& w) {
            for (auto& d : w.devices)
                if (d.info.address.addr[0] == 0x04)
                    d.info.answersPages = answers;
        });
    };
    answersPages(false);
    flow->HandleCommand(ID_DEVICE_INQUIRY);
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_COMPLETE));
    ASSERT_EQ(NameRequests(), 1u) << "the newest device's name is asked first";
    flow->HandleCommand(ID_DEVICE_INQUIRY_CANCEL);
    answersPages(true);
    host.selected = Device(0x04);
    host.commandAsker = 8;
    ClearLog();
    flow->HandleCommand(ID_DEVICE_NAME_DISCOVERY);
    EXPECT_EQ(NameRequests(), 2u);
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 2));
    EXPECT_EQ(Text(Device(0x04)->m_strDisplayName), "Laptop");
    EXPECT_EQ(ShellEnds(), Log{"shell 3 to 8"});
    EXPECT_TRUE(Entries("voice").empty()) << "no failure is told";
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    host.commandAsker = 0;
    host.selected = nullptr;
}

// A device that answers its name with an empty one keeps the name the document knows (it is
// not asked again), and a new device without a name is asked once more.
TEST_F(DeviceDiscovery, AnEmptyNameKeepsTheKnownNames)
{
    frame.document.AddDevice(new CDevice(rolestest::Addr(0x01), L"My Phone"));
    PlainInquiry();
    OnlyThePhoneAndHeadsetWithoutNames();
    flow->HandleCommand(ID_DEVICE_INQUIRY);
    ASSERT_TRUE(Deliver(Id::WM_GAP_DISCOVERY_COMPLETE));
    // 02, 01, then 02 once more
    ASSERT_TRUE(Deliver(Id::WM_GAP_NAME_DISCOVERY_RESULT, 3));
    EXPECT_EQ(states->GapState(), GAPSTATE_READY);
    EXPECT_EQ(NameRequests(), 3u);
    EXPECT_EQ(Text(Device(0x01)->m_strRemoteName), "My Phone");
    EXPECT_EQ(Text(Device(0x01)->m_strDisplayName), "My Phone");
}

// One service search from its entry to its start: view 5 confirms its reminder for the headset
// while view 6 asks for the phone's search inside it. The phone's is refused and told so; the
// headset's, confirmed, runs and its end goes to view 5.
TEST_F(DeviceDiscovery, AServiceSearchAskedInsideAnotherSearchsReminderIsRefused)
{
    auto* headset = new CDevice(rolestest::Addr(0x02), L"Headset");
    auto* phone = new CDevice(rolestest::Addr(0x01), L"Phone");
    frame.document.AddDevice(headset);
    frame.document.AddDevice(phone);
    QXSettings().GetGeneralPage()->m_bConnectionReminder = TRUE;
    host.reminder = {true, true};
    host.selected = headset;
    host.commandAsker = 5;
    host.duringReminder = [&] {
        host.duringReminder = nullptr;
        host.selected = phone;
        host.commandAsker = 6;
        flow->HandleCommand(ID_DEVICE_DISPLAY_SERVICES);
    };
    ClearLog();
    flow->HandleCommand(ID_DEVICE_DISPLAY_SERVICES);
    EXPECT_EQ(Entries("reminder"), Log{"reminder 0"}) << "one reminder";
    EXPECT_EQ(ShellEnds(), Log{"shell 4 to 6"});
    EXPECT_EQ(states->SdpState(), SDPSTATE_QUERY);
    EXPECT_TRUE(states->SearchesServicesOf(headset->m_address));
    ClearLog();
    ASSERT_TRUE(Deliver(Id::WM_SDP_QUERY_COMPLETE));
    EXPECT_EQ(ShellEnds(), Log{"shell 4 to 5"});
    host.commandAsker = 0;
}

TEST_F(DeviceDiscovery, ServiceSearchKeepsAConnectedServiceAndSwapsTheRemoteControlClasses)
{
    auto* headset = new CDevice(rolestest::Addr(0x02), L"Headset");
    auto* connected = new CService(0x1108, L"Headset", L"Headset", rolestest::Addr(0x02));
    connected->m_bConnected = 1;
    headset->AddService(connected);
    headset->AddService(new CService(0x1101, L"Serial", L"COM", rolestest::Addr(0x02)));
    frame.document.AddDevice(headset);
    host.selected = headset;

    flow->HandleCommand(ID_DEVICE_DISPLAY_SERVICES);
    EXPECT_EQ(states->SdpState(), SDPSTATE_QUERY);
    EXPECT_EQ(Entries("remove item"), Log{"remove item 0x1101"});
    EXPECT_EQ(Entries("show"), Log{"show 00:1A:7D:DA:71:02"});
    ASSERT_TRUE(Deliver(Id::WM_SDP_QUERY_COMPLETE));
    EXPECT_EQ(states->SdpState(), SDPSTATE_READY);
    EXPECT_EQ(headset->FindService(0x1108, L"Headset"), connected) << "kept";
    EXPECT_EQ(headset->FindService(0x1101, L"COM"), nullptr);
    CService* target = nullptr;
    for (POSITION p = headset->m_services.GetHeadPosition(); p;) {
        CService* s = headset->m_services.GetNext(p);
        EXPECT_NE(s->m_wServiceClass, 0x110E) << "the remote's 0x110E is stored as 0x110C";
        if (s->m_wServiceClass == 0x110C)
            target = s;
    }
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(Text(target->m_strName), "<61332>");
    EXPECT_EQ(Entries("shell 4"), Log{"shell 4"});
    EXPECT_EQ(Entries("kill 50088"), Log{"kill 50088"});

    // a failed search: the first line of the command's text and "Connection Failed"
    ClearLog();
    PostToFlow(Id::WM_SDP_QUERY_COMPLETE, 0x13, nullptr);
    EXPECT_EQ(Entries("RequestNotification"), Log{"RequestNotification 0 <32819>, <50221>"});
}

// The search takes away every service that is not connected, the default headset among them:
// the audio page forgets it rather than keep a freed service for the next save or call.
TEST_F(DeviceDiscovery, ServiceSearchTakesTheDefaultHeadsetFromTheAudioPage)
{
    auto* audio = new CPrefHandsfree;
    frame.document.GetPages().Add(audio);
    auto* headset = new CDevice(rolestest::Addr(0x02), L"Headset");
    auto* voice = new CService(0x1108, L"Headset", L"Voice", rolestest::Addr(0x02));
    headset->AddService(voice);
    frame.document.AddDevice(headset);
    audio->m_pDefaultHeadset = voice;
    voice->m_bDefaultHeadset = 1;
    host.selected = headset;

    flow->HandleCommand(ID_DEVICE_DISPLAY_SERVICES);
    EXPECT_EQ(Entries("remove item"), Log{"remove item 0x1108"});
    EXPECT_EQ(audio->m_pDefaultHeadset, nullptr);
    EXPECT_EQ(headset->FindService(0x1108, L"Voice"), nullptr);
    ASSERT_TRUE(Deliver(Id::WM_SDP_QUERY_COMPLETE));
}

TEST_F(DeviceDiscovery, ServiceNamesAreReadWithinTheirFieldAndLength)
{
    frame.document.AddDevice(new CDevice(rolestest::Addr(0x01), L"Phone"));
    const struct {
        const char* name;
        uint16_t serviceClass;
        std::string bytes;
        uint16_t length;
        std::string want;
    } kCases[] = {
        {"length", 0x1105, "Object PushXYZ", 11, "Object Push"},
        {"length beyond the field", 0x1106, std::string(128, 'F'), 400, std::string(128, 'F')},
        {"zero inside", 0x1101, std::string("COM\0junk", 8), 8, "COM"},
        {"hands-free unit without a name", 0x111E, "", 0, "Hands-free unit"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        BtSdpQueryEvent record{};
        record.address = rolestest::Addr(0x01);
        record.serviceClass = c.serviceClass;
        record.nameLength = c.length;
        std::memcpy(record.name, c.bytes.data(), std::min(c.bytes.size(), sizeof record.name));
        SendToFlow(Id::WM_SDP_QUERY_RESPONSE, 0, &record, sizeof record);
        CService* found = Device(0x01)->FindService(c.serviceClass, CString(c.want.c_str()));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(Text(found->m_strName), c.want);
    }
}

// A class the service lists have no image for is not a service the snapshot offers as enabled;
// the remote-control roles and a class with an image are.
TEST_F(DeviceDiscovery, AServiceOfAClassWithoutAnImageIsNotEnabled)
{
    AssignServiceImageIndices();
    frame.document.AddDevice(new CDevice(rolestest::Addr(0x01), L"Phone"));
    const struct {
        uint16_t sent;
        uint16_t stored;
        BYTE enabled;
    } kCases[] = {
        {0x1106, 0x1106, 1}, {0x111F, 0x111F, 1}, {0x1112, 0x1112, 0},
        {0x1132, 0x1132, 0}, {0x110C, 0x110E, 1}, {0x110E, 0x110C, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sent);
        BtSdpQueryEvent record{};
        record.address = rolestest::Addr(0x01);
        record.serviceClass = c.sent;
        record.nameLength = 4;
        std::memcpy(record.name, "Name", 4);
        SendToFlow(Id::WM_SDP_QUERY_RESPONSE, 0, &record, sizeof record);
        CService* found = Device(0x01)->FindService(c.stored, CString());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->m_bEnabled, c.enabled);
    }
}

TEST_F(DeviceDiscovery, MadeUpPayloadsReadNothing)
{
    // values another process could post: no table key, a key already claimed, a wrong type
    auto payload = std::make_unique<qxroles::Posted<int>>(7);
    for (Id message : {Id::WM_GAP_INQUIRY_RESULT, Id::WM_GAP_NAME_DISCOVERY_RESULT, Id::WM_SDP_QUERY_RESPONSE,
                       Id::WM_LINK_ACLCONNECTION_COMPLETE, Id::WM_LINK_ACLDISCONNECTED, Id::WM_SEC_PIN_REQUEST,
                       Id::WM_SEC_PAIRING_COMPLETE, Id::WM_SEC_LINK_AUTHENTICATED_MSG,
                       Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, Id::WM_SEC_CONFIRM_NUMERIC_MSG,
                       Id::WM_SEC_DISPLAY_NUMERIC_MSG}) {
        SCOPED_TRACE(text::WideToUtf8(regmsg::Name(message)));
        for (uintptr_t lParam : {uintptr_t(0), uintptr_t(0x12345678), uintptr_t(&payload)}) {
            intptr_t result = 0;
            EXPECT_TRUE(flow->HandleMessage(message, 0, lParam, &result));
        }
    }
    EXPECT_EQ(frame.document.GetDeviceCount(), 0);
    EXPECT_TRUE(host.bondPrompts.empty());
    EXPECT_TRUE(host.numericDialogs.empty());
    EXPECT_EQ(qxroles::PendingPostedPayloads(), 0u);
}

} // namespace
