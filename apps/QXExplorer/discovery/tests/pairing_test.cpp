#include "discovery_fixture.h"

#include "qx_settings.h"
#include "roles/security.h"

#include "bt_me_layout.h"
#include "bt_sec_layout.h"
#include "cookie_table.h"
#include "stack_sim/event_records.h"

#include <algorithm>

namespace {

using namespace discoverytest;
using regmsg::Id;
using Log = std::vector<std::string>;

class Pairing : public DiscoveryTest {
protected:
    CDevice* AddDevice(uint8_t last, uint32_t classOfDevice, const wchar_t* name)
    {
        auto* device = new CDevice(rolestest::Addr(last), name);
        device->m_dwClassOfDevice = classOfDevice;
        device->m_strRemoteName = name;
        frame.document.AddDevice(device);
        return device;
    }
    // The voice agent asks to pair the selected headset with the PIN "0000".
    void SelectVoiceTargetHeadset()
    {
        host.selected = AddDevice(0x02, 0x240404, L"Headset");
        host.voiceTarget = true;
        host.voiceAddress = rolestest::Addr(0x02);
        host.voicePasskey = L"0000";
    }
    void PinRequest(uint8_t last)
    {
        PostToFlow(Id::WM_SEC_PIN_REQUEST, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(rolestest::Addr(last)));
    }
    // The log with the stack's PIN answers named.
    Log Steps()
    {
        Log out;
        for (const std::string& e : Recorded())
            if (e.rfind("req 30004", 0) == 0 || e.rfind("bond dialog", 0) == 0 || e.rfind("voice", 0) == 0 ||
                e.rfind("reminder", 0) == 0 || e.rfind("RequestNotification", 0) == 0)
                out.push_back(e);
        return out;
    }
    // The late answer of a page into silence to the out-of-range device (kAway) whose handler
    // had that cookie: it reaches no handler and brings no device back.
    void PageAnswerArrives(uint32_t handlerCookie)
    {
        BtCoreEventRecord answer = stacksim::MeEvent(BTEVENT_LINK_CONNECT_CNF, BEC_PAGE_TIMEOUT, &kAway);
        answer.setU32(BtCoreEventRecord::kPayload + ME_HANDLER, handlerCookie);
        InjectAndSettle(answer);
        EXPECT_EQ(frame.document.FindDevice(kAway), nullptr);
    }

    const _BD_ADDR kAway = rolestest::Addr(0x0A);
    void Trust(const _BD_ADDR& address)
    {
        BtDeviceRecord record;
        record.clear();
        std::memcpy(record.at(BtDeviceRecord::kAddress), address.addr, 6);
        record.setU8(BtDeviceRecord::kTrusted, 1);
        ASSERT_TRUE(TheSecurity().QXSEC_AddDeviceRecord(record));
    }
};

TEST_F(Pairing, TheHeadsetPairsThroughTheDialogAndIsTrusted)
{
    CDevice* headset = AddDevice(0x02, 0x240404, L"Headset");
    host.selected = headset;
    host.bond = {true, L"0000", true};
    flow->HandleCommand(ID_DEVICE_PAIR);
    EXPECT_TRUE(TheSecurity().IsTrustPending(rolestest::Addr(0x02)));
    ASSERT_TRUE(Deliver(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG));
    // the stack keeps the bond without the trusted mark: "Pairing succeeded"
    EXPECT_EQ(Steps(), (Log{"reminder 2", "bond dialog 00:1A:7D:DA:71:02", "req 30004",
                            "RequestNotification 50100 Headset"}));
    EXPECT_EQ(Text(host.bondPrompts.at(0).passkey), "5182") << "the default PIN is offered";
    EXPECT_FALSE(TheSecurity().IsTrustPending(rolestest::Addr(0x02)));
    BtDeviceRecord record;
    EXPECT_TRUE(TheSecurity().QXSEC_FindDeviceRecord(rolestest::Addr(0x02), &record)) << "bonded";
    // the link's name result was asked by no discovery and ends none: the pairing's end alone
    EXPECT_EQ(ShellEnds(), (Log{"shell 6"}));
    EXPECT_EQ(Entries("req 10027").size(), 1u) << "the link made for pairing is dropped";
    EXPECT_EQ(flow->Pairing().SavedBondingMode(), BTSEC_GetBondingMode()) << "restored";
}

// The bonding mode the settings keep (4) comes back after the user's pairings, and only after the
// last of two; a pairing or an authentication the remote device started changes it at no point,
// and a settings change while a pairing runs waits for its end.
TEST_F(Pairing, OnlyTheLastPairingStartedHerePutsBackTheSettingsBondingMode)
{
    constexpr uint8_t kSettings = 4, kPairing = 2;
    CDevice* headset = AddDevice(0x02, 0x240404, L"Headset");
    CDevice* phone = AddDevice(0x01, 0x5A020C, L"Phone");
    QXSettings().GetGeneralPage()->m_bPairingReminder = FALSE;
    ASSERT_TRUE(flow->Pairing().KeepBondingMode(kSettings));
    TheSecurity().QXSEC_SetBondingMode(kSettings);

    // the phone paired itself: its completion and its authentication's leave the mode
    PostToFlow(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(phone->m_address));
    PostToFlow(Id::WM_SEC_LINK_AUTHENTICATED_MSG, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(phone->m_address));
    Deliver();
    EXPECT_EQ(BTSEC_GetBondingMode(), kSettings);

    // two pairings: the second saves nothing, the first one's end puts nothing back
    host.selected = headset;
    flow->HandleCommand(ID_DEVICE_PAIR);
    host.selected = phone;
    flow->HandleCommand(ID_DEVICE_PAIR);
    EXPECT_EQ(BTSEC_GetBondingMode(), kPairing);
    EXPECT_FALSE(flow->Pairing().KeepBondingMode(kSettings)) << "applied only once the pairings end";
    PostToFlow(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(headset->m_address));
    EXPECT_EQ(BTSEC_GetBondingMode(), kPairing) << "the phone's pairing still runs";
    PostToFlow(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(phone->m_address));
    EXPECT_EQ(BTSEC_GetBondingMode(), kSettings);
    Deliver();
    EXPECT_EQ(BTSEC_GetBondingMode(), kSettings);
    EXPECT_FALSE(TheSecurity().IsTrustPending(headset->m_address));
    EXPECT_FALSE(TheSecurity().IsTrustPending(phone->m_address));
}

// A pairing whose device is deleted while it pages ends there: no completion comes for it, and
// the mode comes back.
TEST_F(Pairing, ADeviceDeletedWhilePairingPutsBackTheBondingMode)
{
    TheSecurity().QXSEC_SetBondingMode(4);
    CDevice* distant = AddDevice(0x0A, 0x5A020C, L"Far");
    QXSettings().GetGeneralPage()->m_bPairingReminder = FALSE;
    host.selected = distant;
    flow->HandleCommand(ID_DEVICE_PAIR);
    ASSERT_TRUE(TheSecurity().IsTrustPending(kAway));
    EXPECT_EQ(BTSEC_GetBondingMode(), 2);
    host.selected = nullptr;
    frame.document.RemoveDevice(distant);
    EXPECT_FALSE(TheSecurity().IsTrustPending(kAway));
    EXPECT_EQ(BTSEC_GetBondingMode(), 4);
}

// A device deleted while its link is up goes when the link goes; a link that drops before the
// authentication ends brings no completion: the removal ends the pairing, and the mode comes back.
TEST_F(Pairing, ADeviceDeletedWhileItsLinkIsUpPutsBackTheBondingModeWhenTheLinkGoes)
{
    TheSecurity().QXSEC_SetBondingMode(4);
    CDevice* phone = AddDevice(0x01, 0x5A020C, L"Phone");
    const _BD_ADDR address = phone->m_address;
    QXSettings().GetGeneralPage()->m_bPairingReminder = FALSE;
    host.selected = phone;
    flow->HandleCommand(ID_DEVICE_PAIR);
    ASSERT_TRUE(TheSecurity().IsTrustPending(address));
    // the link comes up; the authentication is under way
    SendToFlow(Id::WM_LINK_ACLCONNECTION_COMPLETE, 0x10000, &address, sizeof address);
    frame.linkUp.insert("00:1A:7D:DA:71:01");
    ASSERT_EQ(phone->m_nState, DWORD(DEVICESTATE_CONNECTED));
    ASSERT_EQ(BTSEC_GetBondingMode(), 2);
    flow->HandleCommand(ID_DEVICE_DELETE);
    ASSERT_EQ(frame.document.FindDevice(address), phone) << "kept while its link is up";
    EXPECT_EQ(BTSEC_GetBondingMode(), 2) << "the pairing goes on while the link is up";

    SendToFlow(Id::WM_LINK_ACLDISCONNECTED, 0x130000, &address, sizeof address);
    EXPECT_EQ(frame.document.FindDevice(address), nullptr);
    EXPECT_FALSE(TheSecurity().IsTrustPending(address));
    EXPECT_EQ(BTSEC_GetBondingMode(), 4);
}

// The reminder is modal: a device deleted while it is shown is neither marked for trust nor linked.
TEST_F(Pairing, ADeviceDeletedWhileTheReminderIsShownIsLeftAlone)
{
    CDevice* phone = AddDevice(0x05, 0x5A020C, L"Phone");
    host.selected = phone;
    host.duringReminder = [&] {
        host.selected = nullptr;
        frame.document.RemoveDevice(phone);
    };
    flow->HandleCommand(ID_DEVICE_PAIR);
    EXPECT_EQ(Steps(), Log{"reminder 2"});
    EXPECT_FALSE(TheSecurity().IsTrustPending(rolestest::Addr(0x05)));
    EXPECT_TRUE(Entries("req 10027").empty());
}

// A device bonded without the trusted mark is paired again: a refused reminder, or the device
// gone meanwhile, keeps its bond record and puts the bonding mode back.
TEST_F(Pairing, ARefusedReminderKeepsTheBondAndTheBondingMode)
{
    const struct {
        const char* name;
        bool answer;
        bool deleted;  // while the reminder is shown
    } kCases[] = {{"refused", false, false}, {"device deleted", true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CDevice* phone = AddDevice(0x06, 0x5A020C, L"Phone");
        BtDeviceRecord record;
        record.clear();
        std::memcpy(record.at(BtDeviceRecord::kAddress), phone->m_address.addr, 6);
        ASSERT_TRUE(TheSecurity().QXSEC_AddDeviceRecord(record));
        QXSettings().GetGeneralPage()->m_bPairingReminder = TRUE;
        TheSecurity().QXSEC_SetBondingMode(1);  // not the pairing's own mode
        const uint8_t mode = BTSEC_GetBondingMode();
        host.selected = phone;
        host.reminder = {c.answer, true};
        host.duringReminder = [&] {
            if (c.deleted) {
                host.selected = nullptr;
                frame.document.RemoveDevice(phone);
            }
        };
        ClearLog();
        flow->HandleCommand(ID_DEVICE_PAIR);
        EXPECT_EQ(Steps(), Log{"reminder 2"});
        EXPECT_TRUE(TheSecurity().QXSEC_FindDeviceRecord(rolestest::Addr(0x06), &record)) << "still bonded";
        EXPECT_EQ(BTSEC_GetBondingMode(), mode);
        EXPECT_FALSE(TheSecurity().IsTrustPending(rolestest::Addr(0x06)));
        if (!c.deleted)
            frame.document.RemoveDevice(phone);
        host.duringReminder = nullptr;
        Deliver();
    }
}

// Pairing an out-of-range device pages into silence; the device is deleted meanwhile and freed.
// The page's answer, when it comes, reaches no handler (the device's was withdrawn).
TEST_F(Pairing, ADeviceDeletedWhileItsPageRunsIsAnsweredNowhere)
{
    CDevice* distant = AddDevice(0x0A, 0x5A020C, L"Far");
    host.selected = distant;
    flow->HandleCommand(ID_DEVICE_PAIR);
    ASSERT_TRUE(TheSecurity().IsTrustPending(kAway));
    const uint32_t handlerCookie = cookies::ToCookie(&distant->m_handler);

    host.selected = nullptr;
    frame.document.RemoveDevice(distant);
    // the page is cancelled at the removal, not when the device is freed (a modal loop may
    // hold the release back while the page's link comes up)
    EXPECT_EQ(Entries("req 10028").size(), 1u);
    frame.document.ReleaseRemoved();
    EXPECT_EQ(Entries("req 10028").size(), 1u) << "withdrawn once";
    PageAnswerArrives(handlerCookie);
}

// A device freed after the object that paged it has gone (a tear-down's order) is withdrawn
// from the stack all the same: the page's answer on its way reaches no freed record.
TEST_F(Pairing, ADeviceFreedAfterItsPagerWentIsAnsweredNowhere)
{
    CDevice* distant = AddDevice(0x0A, 0x5A020C, L"Far");
    host.selected = distant;
    flow->HandleCommand(ID_DEVICE_PAIR);
    ASSERT_TRUE(TheSecurity().IsTrustPending(kAway));
    const uint32_t handlerCookie = cookies::ToCookie(&distant->m_handler);

    host.selected = nullptr;
    flow.reset();
    states.reset();
    frame.document.RemoveDevice(distant);
    frame.document.ReleaseRemoved();
    PageAnswerArrives(handlerCookie);
}

// The completion's snapshot serves a sent "delete device" of the device just paired: the voice
// agent still hears the result, and the device is not read again.
TEST_F(Pairing, ADeviceDeletedByTheCompletionsSnapshotIsNotReadAgain)
{
    SelectVoiceTargetHeadset();
    frame.duringBroadcast = [&] {
        if (CDevice* device = frame.document.FindDevice(rolestest::Addr(0x02))) {
            host.selected = nullptr;
            frame.document.RemoveDevice(device);
        }
    };
    flow->HandleCommand(ID_DEVICE_PAIR);
    ASSERT_TRUE(Deliver(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG));
    frame.document.ReleaseRemoved(); // the outermost loop's step
    EXPECT_EQ(frame.document.FindDevice(rolestest::Addr(0x02)), nullptr);
    EXPECT_EQ(Entries("voice"), Log{"voice 5 1 1"});
    EXPECT_FALSE(host.voiceTarget);
}

TEST_F(Pairing, AKeyboardGetsItsCodeBeforeTheDialogShowsIt)
{
    AddDevice(0x05, 0x002540, L"Keyboard");
    host.random = 41;
    PinRequest(0x05);
    EXPECT_EQ(Steps(), (Log{"req 30004", "bond dialog 00:1A:7D:DA:71:05 keyboard"}));
    EXPECT_EQ(Text(host.bondPrompts.at(0).passkey), "0000042");
    host.random = 999999;
    EXPECT_EQ(Text(flow->Pairing().KeyboardCode()), "1000000");
}

TEST_F(Pairing, TheVoiceAgentsTargetPairsWithoutDialogs)
{
    SelectVoiceTargetHeadset();
    flow->HandleCommand(ID_DEVICE_PAIR);
    ASSERT_TRUE(Deliver(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG));
    EXPECT_EQ(Steps(), (Log{"req 30004", "RequestNotification 50100 Headset", "voice 5 1 1"}));
    EXPECT_FALSE(host.voiceTarget) << "forgotten";
}

TEST_F(Pairing, UntrustingATrustedDeviceAsksNothing)
{
    CDevice* phone = AddDevice(0x01, 0x5A020C, L"Phone");
    Trust(rolestest::Addr(0x01));
    phone->m_bAlwaysAllowFileTransfer = 1;
    host.selected = phone;
    flow->HandleCommand(ID_DEVICE_PAIR);
    EXPECT_TRUE(Steps().empty());
    EXPECT_FALSE(TheSecurity().QXSEC_IsDeviceTrusted(rolestest::Addr(0x01)));
    EXPECT_EQ(phone->m_bAlwaysAllowFileTransfer, 0u);
    EXPECT_FALSE(phone->m_dwFlags & DEVFLAG_TRUST_VALID);
}

TEST_F(Pairing, CompletionTexts)
{
    CDevice* phone = AddDevice(0x01, 0x5A020C, L"Phone");
    const struct {
        const char* name;
        bool trusted;
        uintptr_t status;
        const char* want;
    } kCases[] = {
        {"trusted", true, 0, "RequestNotification 50101 Phone"},
        {"not trusted", false, 0, "RequestNotification 50100 Phone"},
        {"failed", true, 5, "RequestNotification 50099 Phone"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TheSecurity().QXSEC_DeleteDeviceRecord(&phone->m_address);
        if (c.trusted)
            Trust(phone->m_address);
        phone->m_dwFlags = 0;
        ClearLog();
        PostToFlow(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, c.status,
                   std::make_unique<qxroles::Posted<_BD_ADDR>>(phone->m_address));
        EXPECT_EQ(Entries("RequestNotification"), Log{c.want});
        EXPECT_FALSE(phone->m_dwFlags & DEVFLAG_TRUST_VALID) << "the next reader asks again";
    }
    // a device gone by the time the completion arrives: only the bonding mode comes back
    ClearLog();
    PostToFlow(Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG, 0,
               std::make_unique<qxroles::Posted<_BD_ADDR>>(rolestest::Addr(0x09)));
    EXPECT_TRUE(Entries("RequestNotification").empty());
}

TEST_F(Pairing, TwoNumericPromptsAreTrackedApart)
{
    AddDevice(0x01, 0x5A020C, L"Phone");
    AddDevice(0x04, 0x3E010C, L"Laptop");
    for (uint8_t last : {0x01, 0x04}) {
        _BtNumericReq request;
        request.address = rolestest::Addr(last);
        request.numericValue = 123456u + last;
        PostToFlow(last == 0x01 ? Id::WM_SEC_CONFIRM_NUMERIC_MSG : Id::WM_SEC_DISPLAY_NUMERIC_MSG, 0,
                   std::make_unique<qxroles::Posted<_BtNumericReq>>(request));
    }
    EXPECT_EQ(host.numericDialogs.size(), 2u);
    PostToFlow(Id::WM_SEC_PAIRING_COMPLETE, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(rolestest::Addr(0x04)));
    EXPECT_EQ(Entries("close numeric"), Log{"close numeric 00:1A:7D:DA:71:04"});
    EXPECT_EQ(host.numericDialogs.count("00:1A:7D:DA:71:01"), 1u);
}

TEST_F(Pairing, TheDefaultPinIsFourDigits)
{
    const struct {
        const wchar_t* stored;
        const char* want;
    } kCases[] = {{L"1234", "1234"}, {L"", "5182"}, {L"12345", "5182"}, {L"12a4", "5182"}, {L" 123", "5182"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(Text(PinOrDefault(c.stored)), c.want);
    }
}

} // namespace
