/*
 * Takes the local Bluetooth radio from arrival to a running set of profiles, and back down again
 * on removal. Both notices go through RunStep, which runs one step at a time and keeps a step
 * asked meanwhile for afterwards. The way up starts the library and the GAP and SDP roles through
 * states_, then security, then the profiles the host offers; the way down shuts the profiles first
 * and returns states_ to its INIT states near the end, since that gives the library start back.
 * Two helpers run beside the steps: the file-transfer watchdog and the profile enabling, which a
 * suspend stops and the next full bring-up restarts.
 */
#include "stack/bring_up.h"

#include "roles/bt_management.h"
#include "roles/profile_manager.h"
#include "roles/role_log.h"
#include "roles/security.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_me.h"
#include "btcoreapi/bt_sec.h"

#include <iterator>
#include <utility>

namespace {

// Indexed by the value of FrontOp, so the order here must follow the enumeration. The assertion
// below compares only the count: two swapped names would compile and give wrong log words.
const char* const kFrontOpNames[] = {
    "RegisterImagingInitiator", "EnableImageReceive", "DisableImageReceive", "AbortAndDeregisterImagingInitiator",
    "StartObjectPush", "ShutdownObjectPush", "EnterFtpIdle", "ShutdownFileTransfer", "CancelFileTransfer",
    "EndFtpAttempt", "CaptureGraphInitialize", "CaptureGraphRelease", "StopCaptureThread", "InquiryOnStartup",
    "StartPeriodicInquiry", "HandsfreeInitialize", "HandsfreeUninitialize", "HeadsetGatewayInitialize",
    "HeadsetGatewayUninitialize", "HandsfreeGatewayInitialize", "HandsfreeGatewayUninitialize", "StartPrinting",
    "StopPrinting", "StartSync", "ShutdownSync", "HideSyncProgress", "BindAvrcp", "RegisterAvrcpControl",
    "UninitializeAvrcp", "CloseFaxRelays", "DefaultPrinterCheck", "EnableHcrpServer", "HcrpServerReady",
    "DisableHcrpServer", "SetHcrpEnabled", "EnableHidHost"};
static_assert(std::size(kFrontOpNames) == size_t(FrontOp::EnableHidHost) + 1, "a name for every operation");

// HCI opcodes carry the command group in the upper 6 bits and the command in the lower 10: 0x0C1A
// is group 3, command 0x1A; 0x1804 is group 6, command 4.
constexpr uint16_t kWriteScanEnable = 0x0C1A;
constexpr uint16_t kWriteSimplePairingDebugMode = 0x1804;
constexpr uint32_t kDeviceDiscoveryCommand = 32820;
constexpr uint32_t kRoleWaitMs = 10000;

void SendHci(uint16_t opcode, uint8_t parameter)
{
    CBtManagement::Instance().SendHciCommand(opcode, &parameter, 1, nullptr);
}

} // namespace

// No range check: op must be one of the enumerators, or the read goes past the table.
const char* FrontOpName(FrontOp op) { return kFrontOpNames[size_t(op)]; }

// The watchdog's callbacks capture this and use host_, so the object must stay where it was built,
// and the watchdog must be stopped before the object goes.
CStackBringUp::CStackBringUp(BringUpHost& host, CDeviceStates& states, ProfileEnableTarget& target)
    : host_(host), states_(states), watchdog_(
          m_stateFTP, [this](uint32_t attempt) { host_.Front(FrontOp::EndFtpAttempt, attempt); },
          [this] { return host_.FtpAttempt(); }),
      profileEnable_(target)
{
}

CStackBringUp::~CStackBringUp() { StopThreads(); }

// Also called by the destructor, while host_ and m_stateFTP can still be used by the watchdog's
// callbacks.
void CStackBringUp::StopThreads()
{
    StopProfileEnable();
    watchdog_.Stop();
}

// These values outlive a tear-down on purpose of the flags: without this call the service list is
// not built again and EnableSPPDebugMode is not read again, however often the radio comes and
// goes.
void CStackBringUp::ResetProcessValues()
{
    serviceListBuilt_ = false;
    sppDebugRead_ = false;
    sppDebugMode_ = false;
}

void CStackBringUp::Trace(const char* handler, const char* word) { qxroles::RoleLog("[device]%s %s\r\n", handler, word); }

intptr_t CStackBringUp::OnLocalDeviceReady() { return RunStep(Step::Ready); }

intptr_t CStackBringUp::OnLocalDeviceRemoved() { return RunStep(Step::Removed); }

// A call that finds a step running, from another thread or nested in one of the step's own calls,
// does not wait: it leaves its step in pendingStep_ and returns 0. There is one slot, so the
// latest request wins. Example: a removal that comes during BringUp returns 0 at once, and
// TearDown runs in the first caller's loop as soon as BringUp returns.
intptr_t CStackBringUp::RunStep(Step step)
{
    {
        // Held only to look at and set the marks, not during the step. The mutex is not recursive,
        // so a nested notice would otherwise block on its own thread.
        std::lock_guard<std::mutex> guard(stepLock_);
        if (stepRunning_) {
            pendingStep_ = step;
            return 0;
        }
        stepRunning_ = true;
    }
    // Taking the pending step and clearing stepRunning_ happen under one lock. A notice therefore
    // either is seen here or finds no step running and runs its own; between two separate locks it
    // could be left waiting with nobody to run it.
    const auto next = [this] {
        std::lock_guard<std::mutex> guard(stepLock_);
        const Step pending = std::exchange(pendingStep_, Step::None);
        stepRunning_ = pending != Step::None;
        return pending;
    };
    intptr_t result = 0;
    try {
        // The caller gets the result of the step it asked for; results of the steps that were
        // added meanwhile are dropped.
        result = step == Step::Ready ? BringUp() : TearDown();
        while ((step = next()) != Step::None)
            step == Step::Ready ? BringUp() : TearDown();
    } catch (...) {
        // a step that failed ends with the ones asked meanwhile: the next arrival or removal runs
        std::lock_guard<std::mutex> guard(stepLock_);
        stepRunning_ = false;
        pendingStep_ = Step::None;
        throw;
    }
    return result;
}

// Returns 1 only after the whole sequence; 0 means the device state was already past INIT or one
// of the three states refused.
intptr_t CStackBringUp::BringUp()
{
    const char* const self = "OnLocalDeviceReady";
    Trace(self, "begin");
    if (!serviceListBuilt_) {
        host_.BuildLocalServiceList();
        serviceListBuilt_ = true;
    }
    // A second arrival notice stops here, before the reset below could end a stack in use.
    if (states_.DeviceState() > int32_t(DEVICESTATE_INIT))
        return 0;

    BT_Reset();
    // the log keeps the steps' words of old; no lock is taken any more
    Trace(self, "get lock");
    BTME_EnableGlobalHandlerUnregister();
    host_.MarkAllDevicesDisconnected();

    // Read once, so that the decisions below rest on one set of values even if the settings change
    // during the sequence.
    const BringUpSwitches switches = host_.Switches();
    lastGroupNetwork_ = switches.groupNetwork;
    lastNetworkAccessPoint_ = switches.networkAccessPoint;
    host_.OneTimeInitialization();

    const auto refuse = [&] {
        Trace(self, "put lock");
        Trace(self, "end");
        return intptr_t(0);
    };
    // This starts the library and creates the local device, so it comes before the GAP and SDP
    // roles. If it refuses, the device state is still INIT and the next arrival tries again.
    if (!states_.EnterDeviceState(DEVICESTATE_IDLE))
        return refuse();
    // The two take their arguments in different orders: GAP has the state first and the event
    // last, SDP has the event first. Both return the state entered, or 0 when they refuse.
    if (!states_.EnterGapState(GAPSTATE_READY, nullptr, 1) || !states_.EnterSdpState(1, SDPSTATE_READY, nullptr))
        return refuse();
    // Does nothing while the device state is INIT, so it has to follow the entry to IDLE.
    states_.ClearInRangeDevices();

    // Bit 0 of the parameter is inquiry scan and bit 1 page scan: 3 makes the radio discoverable
    // and connectable, 2 leaves it connectable but hidden from inquiries.
    SendHci(kWriteScanEnable, switches.discoverable ? 3 : 2);

    if (host_.Offers(0x1126) && host_.Front(FrontOp::DefaultPrinterCheck))
        host_.HcrpReadyFlag() = 1;

    if (host_.Offers(0x111B)) {
        host_.Front(FrontOp::RegisterImagingInitiator);
        host_.Front(FrontOp::EnableImageReceive, switches.imageReceive);
        if (switches.imageReceive)
            host_.OnServiceEnabled(0, 0x111B);
        else
            host_.OnServiceDisabled(0, 0x111B);
        Trace(self, "bip init");
    }

    CQXSecurity& security = TheSecurity();
    security.QXSEC_Initialize(host_.MainWindow());
    {
        // Direct library calls are made under the stack call lock. The braces release it before
        // the calls that follow.
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        BTSEC_SetIoCapabilities(1);
        BTSEC_DisableSecurityMode3(security.Handler());
    }
    security.QXSEC_SetBondingMode(0);
    host_.PostToFrame(regmsg::Id::WM_SETTINGS_CHANGED_SECURITY, 0, 0);
    Trace(self, "security init");

    CQXProfileManager::Manager().PM_Initialize(host_.MainWindow());
    host_.PostToFrame(regmsg::Id::QXWM_APP_INITIALIZE_PROFILE_SERVERS, 1, 0);
    Trace(self, "all profile init");

    // Comes after ClearInRangeDevices, which sets every device it finds to IDLE; devices that are
    // still connected get their state back here.
    states_.InitializeDeviceAndServiceStates();
    host_.WriteQxeReady(1);
    host_.ResetTitle();

    // Read at the first bring-up that gets this far and then kept until ResetProcessValues. A
    // missing value, or one other than 1, leaves the mode off. The command itself goes out at each
    // bring-up that passes here.
    if (!sppDebugRead_) {
        uint32_t value = 0;
        sppDebugMode_ = host_.ReadProductValue(L"EnableSPPDebugMode", value) && value == 1;
        sppDebugRead_ = true;
    }
    if (sppDebugMode_) {
        SendHci(kWriteSimplePairingDebugMode, 1);
        Trace(self, "enable SPP debug mode");
    }

    Trace(self, "opp state begin");
    if (host_.Offers(0x1105)) {
        host_.Front(FrontOp::StartObjectPush);
        if (switches.objectPush)
            host_.OnServiceEnabled(0, 0x1105);
        else
            host_.OnServiceDisabled(0, 0x1105);
    }

    Trace(self, "ftp state begin");
    if (host_.Offers(0x1106)) {
        // TearDown does not stop the watchdog, so on a later bring-up it may still be running;
        // Started() prevents a second start.
        if (host_.Front(FrontOp::EnterFtpIdle) && !watchdog_.Started())
            watchdog_.Start();
        if (switches.folderSharing)
            host_.OnServiceEnabled(1, 0x1106);
        else
            host_.OnServiceDisabled(1, 0x1106);
    }

    Trace(self, "audio source state begin");
    // One capture graph serves both service classes, so it is initialized once even when both are
    // offered.
    if (host_.Offers(0x110A) || host_.Offers(0x110B))
        host_.Front(FrontOp::CaptureGraphInitialize);

    if (switches.inquiryOnStartup) {
        qxroles::RoleLog("%s Inquiry on startup  \n", "CMainFrame::OnLocalDeviceReady");
        host_.PostCommand(kDeviceDiscoveryCommand);
    }
    if (switches.periodicInquiry) {
        qxroles::RoleLog("%s DoPeriodicInquiry  \n", "CMainFrame::OnLocalDeviceReady");
        // The setting is in minutes, the operation takes milliseconds: 5 becomes 5 * 60 * 1000 =
        // 300000.
        host_.Front(FrontOp::StartPeriodicInquiry, switches.periodicMinutes * 60 * 1000);
    }

    Trace(self, "hf state begin");
    if (host_.Offers(0x111E) && switches.scoHfServer) {
        host_.OnServiceEnabled(0, 0x111E);
        host_.Front(FrontOp::HandsfreeInitialize);
    }
    if (switches.scoAgServer) {
        Trace(self, "ag state begin");
        if (host_.Offers(0x1112)) {
            host_.Front(FrontOp::HeadsetGatewayInitialize);
            host_.OnServiceEnabled(0, 0x1112);
        }
        Trace(self, "hf ag state begin");
        if (host_.Offers(0x111F)) {
            host_.Front(FrontOp::HandsfreeGatewayInitialize);
            host_.OnServiceEnabled(0, 0x111F);
        }
    }

    Trace(self, "bpp state begin");
    if (host_.Offers(0x1118)) {
        host_.Front(FrontOp::StartPrinting);
        host_.OnServiceEnabled(1, 0x1118);
    }

    Trace(self, "sync state begin");
    if (host_.Offers(0x1104)) {
        host_.Front(FrontOp::StartSync);
        host_.OnServiceEnabled(1, 0x1104);
    }

    if (host_.Offers(0x110C)) {
        host_.Front(FrontOp::BindAvrcp);
        if (switches.avrcpControlServer)
            host_.Front(FrontOp::RegisterAvrcpControl);
    }

    Trace(self, "hcrp state begin");
    if (host_.Offers(0x1126)) {
        host_.Front(FrontOp::EnableHcrpServer);
        host_.Front(FrontOp::SetHcrpEnabled, 1);
        // The service is shown as enabled only when the server reports exactly 1, whatever the two
        // operations above returned.
        if (host_.Front(FrontOp::HcrpServerReady) == 1)
            host_.OnServiceEnabled(0, 0x1126);
        else
            host_.OnServiceDisabled(0, 0x1126);
    }

    host_.SetTrayIcon(states_.GetIconIdFromState());
    // Set before the shell is told, so that whoever reacts to the notice finds the mark already
    // true.
    stackUp_ = true;
    host_.NotifyShellStatus(12);

    host_.Front(FrontOp::EnableHidHost);
    CQXProfileManager::Manager().EnableSPPClient();

    // Only a stop made for suspend sets this mark; after a plain tear-down the profile enabling is
    // not started here. The lock keeps Start from overlapping a Stop from another thread.
    if (restartProfileEnable_.load()) {
        std::lock_guard<std::mutex> guard(profileEnableLock_);
        profileEnable_.Start();
        restartProfileEnable_ = false;
    }

    Trace(self, "all done");
    Trace(self, " put a lock");
    Trace(self, "end");
    return 1;
}

void CStackBringUp::StopProfileEnable()
{
    std::lock_guard<std::mutex> guard(profileEnableLock_);
    profileEnable_.Stop();
}

void CStackBringUp::StopProfileEnableForSuspend()
{
    StopProfileEnable();
    // Set after the stop. The other way round, a bring-up in between could start the enabling and
    // clear the mark, and the stop would then end it with no restart noted.
    restartProfileEnable_ = true;
}

// Does not ask how far the bring-up got, so its calls also run after a refused one. The result is
// 0 in all cases.
intptr_t CStackBringUp::TearDown()
{
    const char* const self = "OnLocalDeviceRemoved";
    qxroles::RoleLog("[s3][device]OnLocalDeviceRemoved begin\r\n");
    Trace(self, "get lock");

    // Goes first, so that the helper does not go on enabling profiles while they are shut down
    // below.
    StopProfileEnable();
    host_.Front(FrontOp::StopCaptureThread);
    if (host_.Offers(0x110C))
        host_.Front(FrontOp::UninitializeAvrcp);

    host_.MarkAllDevicesDisconnected();
    host_.BroadcastDeviceSnapshot();
    stackUp_ = false;

    host_.Front(FrontOp::DisableImageReceive);
    host_.OnServiceDisabled(0, 0x111B);
    Trace(self, "disable bip");

    {
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        qxroles::RoleLog("%s (0x%x)\n", "CQXSecurity::QXSEC_SetBondingMode", 0x10u);
        BTSEC_SetBondingMode(16);
        BTSEC_SetIoCapabilities(3);
    }

    host_.Front(FrontOp::CloseFaxRelays);
    Trace(self, "disable fax");
    host_.Front(FrontOp::ShutdownSync);
    Trace(self, "disable sync");

    qxroles::RoleLog("%s Enter New State(%d) Service(0x%08X) \n", "CMainFrame::EnterFtpState", 0, 0u);
    if (fileTransferProfile_) {
        if (m_stateFTP.load() == FTPUI_IDLE)
            host_.Front(FrontOp::ShutdownFileTransfer);
        // The state is read again, because it may have changed since the test above. A transfer
        // that is BUSY now is cancelled and keeps its state here; otherwise the state becomes
        // NONE. Without a file-transfer profile there is nothing to shut down and NONE is set
        // directly.
        if (m_stateFTP.load() == FTPUI_BUSY) {
            host_.Front(FrontOp::CancelFileTransfer);
        } else {
            qxroles::RoleLog("%s(Line %d) Exit \n", "CMainFrame::OnLocalDeviceRemoved", __LINE__);
            m_stateFTP = FTPUI_NONE;
        }
    } else {
        m_stateFTP = FTPUI_NONE;
    }

    host_.Front(FrontOp::ShutdownObjectPush);
    host_.OnServiceDisabled(0, 0x1105);
    Trace(self, "disable opp");

    struct Gateway {
        uint16_t serviceClass;
        FrontOp uninitialize;
        AudioRole role;
        const char* wait;
    };
    static const Gateway gateways[] = {
        {0x111F, FrontOp::HandsfreeGatewayUninitialize, AudioRole::HandsfreeGateway, "[device]wait hf ag\r\n"},
        {0x1112, FrontOp::HeadsetGatewayUninitialize, AudioRole::HeadsetGateway, "[device]wait hs ag\r\n"},
        {0x111E, FrontOp::HandsfreeUninitialize, AudioRole::Handsfree, "[device]wait hf\r\n"},
    };
    // An uninitialize that returns 0 is followed by a wait for that role, with a limit of 10000 ms
    // each. If all three run into the limit, this loop takes about 30 seconds.
    for (const Gateway& gateway : gateways) {
        host_.OnServiceDisabled(0, gateway.serviceClass);
        if (host_.Front(gateway.uninitialize) == 0) {
            qxroles::RoleLog("%s", gateway.wait);
            host_.WaitForRole(gateway.role, kRoleWaitMs);
        }
    }

    host_.Front(FrontOp::StopPrinting);
    host_.Front(FrontOp::HideSyncProgress);
    host_.Front(FrontOp::AbortAndDeregisterImagingInitiator);
    qxroles::RoleLog("[device]OnLocalDeviceRemoved disable bip initiator\r\n");
    host_.Front(FrontOp::SetHcrpEnabled, 0);

    host_.Front(FrontOp::DisableHcrpServer);
    host_.OnServiceDisabled(0, 0x1126);
    Trace(self, "disable hcrp");

    CQXProfileManager::Manager().PM_ReleaseMonitor();
    Trace(self, "disable all profile");

    // The roles are released before the device state goes to INIT, because that last entry gives
    // back the library start they were registered under.
    states_.EnterGapState(GAPSTATE_INIT, nullptr, 0);
    states_.EnterSdpState(0, SDPSTATE_INIT, nullptr);
    states_.EnterDeviceState(DEVICESTATE_INIT);

    host_.ResetTitle();
    // With the device state at INIT this yields the no-radio icon, so it must follow the state
    // change.
    host_.SetTrayIcon(states_.GetIconIdFromState());
    // the stack is gone: readers of the mark must not take it for up
    host_.WriteQxeReady(0);

    qxroles::RoleLog("%s(Line %d) ENTER \n", "CQXCaptureGraph::GRAPH_UnInitialize", __LINE__);
    host_.Front(FrontOp::CaptureGraphRelease);
    qxroles::RoleLog("%s(Line %d) EXIT \n", "CQXCaptureGraph::GRAPH_UnInitialize", __LINE__);
    Trace(self, "disable capture graph ");

    host_.NotifyShellStatus(11);
    Trace(self, "put lock");
    qxroles::RoleLog("[s3][device]OnLocalDeviceRemoved end\r\n");

    host_.Front(FrontOp::StopCaptureThread);
    return 0;
}
