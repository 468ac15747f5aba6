/*
 * Holds the states of the local radio, of device and service discovery and of object push,
 * together with the count of open links, and carries these changes over to the document, the views
 * and the tray icon. The Enter functions log the old and new state, do the work that belongs to
 * the transition and report whether it took place. The device state comes first: leaving INIT
 * starts the library that the GAP and SDP roles need, and returning to it gives that start back.
 * Walks over the document go by address and look the device up again after calls to the host,
 * which may have removed it.
 */
#include "stack/device_states.h"

#include "qx_device.h"
#include "qx_document_model.h"
#include "qx_service.h"
#include "qx_texts.h"
#include "roles/bt_management.h"
#include "roles/role_log.h"

#include "btcoreapi/bt_core.h"
#include "btcoreapi/bt_sdp.h"

#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Guards both ends, since states arrive as plain integers: with the seven device names, -1 and 7
// both give "<Unknown State>".
const char* Name(const char* const* names, size_t count, int32_t state)
{
    return state >= 0 && size_t(state) < count ? names[state] : "<Unknown State>";
}

// In these tables a name's position is the state's value; a state added in the middle of the
// enumeration needs its name at the same place.
const char* const kDeviceStates[] = {"DEVICESTATE_INIT", "DEVICESTATE_IDLE", "DEVICESTATE_INRANGE",
                                     "DEVICESTATE_LINK_ESTABLISHMENT", "DEVICESTATE_CONNECTED",
                                     "DEVICESTATE_DISCONNECT", "DEVICESTATE_DISCONNECTED"};
const char* const kGapStates[] = {"GAPSTATE_INIT", "GAPSTATE_READY", "GAPSTATE_INQUIRY", "GAPSTATE_NAME_DISCOVERY"};
const char* const kSdpStates[] = {"SDPSTATE_INIT", "SDPSTATE_READY", "SDPSTATE_QUERY", "SDPSTATE_CANCELLING"};
const char* const kOppStates[] = {"OPPSTATE_INIT", "OPPSTATE_IDLE", "OPPSTATE_CONNECTED", "OPPSTATE_TRANSFER"};

// Must run before the state is changed, or the log shows the new state twice. It writes no line
// end: the caller's later words continue the same line.
void TraceEntry(const char* function, const char* current, const char* next)
{
    qxroles::RoleLog("%s -> ", function);
    qxroles::RoleLog("Current State (%s) ", current);
    qxroles::RoleLog("New State (%s) ", next);
}

} // namespace

// Gathers the address, the page scan values and the link handler by value, so the result does not
// depend on the document's device afterwards.
QXDeviceInfo DeviceInfo(CDevice& device)
{
    QXDeviceInfo info;
    info.address = device.m_address;
    info.pageScan = {device.m_psRepMode, device.m_psMode, device.m_clockOffset};
    info.linkHandler = device.LinkHandler();
    return info;
}

const char* DeviceStateName(int32_t state) { return Name(kDeviceStates, std::size(kDeviceStates), state); }
const char* GapStateName(int32_t state) { return Name(kGapStates, std::size(kGapStates), state); }
const char* SdpStateName(int32_t state) { return Name(kSdpStates, std::size(kSdpStates), state); }
const char* OppStateName(int32_t state) { return Name(kOppStates, std::size(kOppStates), state); }

CDeviceStates::~CDeviceStates() { RemoveModelHolder(this); }

// m_pOppDevice is a plain pointer to a device of the document. If it were kept after the removal,
// EnterOppState would pass a dead device to the object push helpers. The removal of another device
// leaves it alone.
void CDeviceStates::OnDeviceRemoved(CDevice* device)
{
    if (m_pOppDevice == device)
        m_pOppDevice = nullptr;
}

BtStatus CDeviceStates::CreateLink(CDevice& device)
{
    // The profile exists only from a successful registration in EnterGapState until event 0
    // releases it.
    if (!m_pGap)
        return BT_STATUS_FAILED;
    return m_pGap->CreateLink(DeviceInfo(device));
}

void CDeviceStates::TraceLocal(const char* function, int32_t newState)
{
    TraceEntry(function, DeviceStateName(m_nDeviceState), DeviceStateName(newState));
    qxroles::RoleLog("Connections (%d) \n", int(m_lConnections.load()));
}

// Both tests are needed: after a failed Initialize the local device object exists while the state
// is still INIT, and that must show as no radio. Connected or idle is decided by the host's number
// of links, not by m_lConnections.
uint32_t CDeviceStates::GetIconIdFromState()
{
    if (!m_pLocalDevice || m_nDeviceState == DEVICESTATE_INIT)
        return IDI_NO_RADIO;
    if (host_.NumLinks() >= 1) {
        qxroles::RoleLog("%s --> Local Device Connected \n", "CMainFrame::GetIconIdFromState");
        return IDI_LOCAL_CONNECTED;
    }
    qxroles::RoleLog("%s --> Local Device Idle \n", "CMainFrame::GetIconIdFromState");
    return IDI_LOCAL_IDLE;
}

void CDeviceStates::CountConnection()
{
    // Counted even at INIT, but then neither the state nor the icon changes.
    ++m_lConnections;
    if (m_nDeviceState == DEVICESTATE_INIT)
        return;
    m_nDeviceState = DEVICESTATE_CONNECTED;
    host_.SetTrayIcon(GetIconIdFromState());
}

// Returns true only when no connection is left and the state went to IDLE. Example: with 2
// connections the first call leaves 1, the state stays CONNECTED and the result is false; the
// second leaves 0, sets IDLE and returns true.
bool CDeviceStates::UncountConnection()
{
    int32_t count = m_lConnections.load();
    // Lowers the count without going below zero when one disconnect too many is reported. A failed
    // exchange loads the current value into count, so the test for more than zero is made again on
    // fresh data; a plain decrement after a test could let two threads take 1 down to -1.
    while (count > 0 && !m_lConnections.compare_exchange_weak(count, count - 1)) {
    }
    if (m_lConnections.load() > 0 || m_nDeviceState == DEVICESTATE_INIT)
        return false;
    m_nDeviceState = DEVICESTATE_IDLE;
    host_.SetTrayIcon(GetIconIdFromState());
    return true;
}

bool CDeviceStates::TakeStackStart()
{
    // a start kept from a bring-up that failed after it (a reset has ended it since) is given
    // back first, so that the states hold one start at most
    GiveBackStackStart();
    m_bStackStarted = BT_Startup() == BT_STATUS_SUCCESS;
    return m_bStackStarted;
}

void CDeviceStates::GiveBackStackStart()
{
    // only a start that succeeded is given back, once: a clean-up without one would end a
    // session that another user of the library started
    if (std::exchange(m_bStackStarted, false))
        BT_Cleanup();
}

// Returns 1 when the request was handled and 0 when it was refused. Handled does not mean that the
// state changed: a disconnect with other links still open returns 1 and stays CONNECTED. States
// without a case of their own, such as INRANGE, are refused.
int CDeviceStates::EnterDeviceState(int32_t state)
{
    TraceLocal("CMainFrame::EnterDeviceState", state);
    int result = 1;
    switch (state) {
    case DEVICESTATE_INIT:
        // The local device was registered with the library, so it is destroyed while the library
        // start is still held.
        m_pLocalDevice.reset();
        GiveBackStackStart();
        // the stack went with its links, and no link-down event follows for them
        m_lConnections = 0;
        m_nDeviceState = DEVICESTATE_INIT;
        break;
    case DEVICESTATE_IDLE:
        if (m_nDeviceState == DEVICESTATE_INIT) {
            if (!TakeStackStart()) {
                result = 0;
                break;
            }
            // From here a failure leaves the object and the start in place but the state at INIT.
            // The next attempt begins with TakeStackStart, which gives the old start back, and
            // then replaces the object.
            m_pLocalDevice = std::make_unique<CQXLocalDeviceInfo>(host_.MainWindow());
            // registration and the settings' name, class and address, then the deferred operations
            if (!m_pLocalDevice->Initialize(true)) {
                result = 0;
                break;
            }
            // Set only after everything succeeded; the other functions take a state other than
            // INIT as proof that the stack is up.
            m_nDeviceState = DEVICESTATE_IDLE;
        } else if (m_nDeviceState == DEVICESTATE_CONNECTED && m_lConnections.load() >= 1) {
            // IDLE is refused while a connection is counted. Once the count is 0, the same request
            // from CONNECTED is accepted.
            result = 0;
        } else {
            m_nDeviceState = DEVICESTATE_IDLE;
        }
        break;
    case DEVICESTATE_CONNECTED:
        CountConnection();
        break;
    case DEVICESTATE_DISCONNECT:
    case DEVICESTATE_DISCONNECTED:
        UncountConnection();
        break;
    default:
        result = 0;
        break;
    }
    qxroles::RoleLog("%s Exit -> ", "CMainFrame::EnterDeviceState");
    return result;
}

// The event chooses the action and state is what to enter if it succeeds: 0 releases the profile,
// 1 registers it or returns to a state, 2 starts an inquiry, 3 asks for a device's name. Returns
// the state entered, or 0 when refused; entering GAPSTATE_INIT by event 0 also gives 0, so that
// result is no sign of failure there.
int32_t CDeviceStates::EnterGapState(int32_t state, CDevice* device, int32_t event)
{
    TraceEntry("CMainFrame::EnterGapState", GapStateName(m_nGapState), GapStateName(state));
    int32_t result = 0;
    switch (event) {
    case 0:
        // Discovery is ended while the profile still exists, before the line below destroys it.
        host_.EndDeviceDiscovery();
        m_pGap.reset();
        m_nGapState = state;
        result = state;
        break;
    case 1:
        // A profile already registered is kept and only the state changes, so going back to READY
        // after an inquiry does not register twice.
        if (m_nGapState != GAPSTATE_INIT) {
            m_nGapState = state;
            result = state;
            break;
        }
        m_pGap = std::make_unique<CQXGenericAccessProfile>(host_.MainWindow());
        if (m_pGap->RegisterStatus() != BT_STATUS_SUCCESS) {
            // The state stays INIT, so that the next event 1 creates and registers a new profile
            // instead of taking the short way above.
            m_pGap.reset();
            break;
        }
        m_nGapState = state;
        result = state;
        break;
    case 2:
    case 3:
        // Both requests start only from READY, so an inquiry and a name request do not run at the
        // same time.
        if (m_nGapState != GAPSTATE_READY)
            break;
        if (m_pGap) {
            if (event == 2) {
                const BtStatus status = m_pGap->GAP_Inquiry();
                // A pending status means the inquiry has started and is still running, so it
                // counts as success.
                if (status != BT_STATUS_SUCCESS && status != BT_STATUS_PENDING)
                    break;
            } else if (!device || !(m_nameRequest = m_pGap->DiscoverDeviceName(DeviceInfo(*device)))) {
                // Without a device, or when no request was made, the state remains READY and
                // another attempt is possible.
                break;
            }
        }
        m_nGapState = state;
        result = state;
        break;
    default:
        break;
    }
    qxroles::RoleLog("%s Exit -> ", "CMainFrame::EnterGapState");
    return result;
}

// The event comes first here, unlike in EnterGapState: 0 releases the discovery role, 1 sets it up
// or returns to a state, 2 starts a search, 3 cancels one. Returns the state entered, or 0 when
// refused.
int32_t CDeviceStates::EnterSdpState(int32_t event, int32_t state, CDevice* device)
{
    TraceEntry("CMainFrame::EnterSdpState", SdpStateName(m_nSdpState), SdpStateName(state));
    int32_t result = 0;
    switch (event) {
    case 0:
        m_pServiceDiscovery.reset();
        m_nSdpState = state;
        result = state;
        break;
    case 1:
        // Set-up happens only from INIT. A failure drops the object and keeps INIT, so the next
        // bring-up tries again.
        if (m_nSdpState == SDPSTATE_INIT) {
            m_pServiceDiscovery = std::make_unique<CQXServiceDiscovery>(host_.MainWindow());
            if (!m_pServiceDiscovery->SDP_Initialize()) {
                m_pServiceDiscovery.reset();
                break;
            }
        }
        m_nSdpState = state;
        result = state;
        break;
    case 2:
        // One search at a time: anything but READY refuses. The query comes last in the condition,
        // so it is sent only when the other checks have passed.
        if (m_nSdpState != SDPSTATE_READY || !device || !m_pServiceDiscovery ||
            !m_pServiceDiscovery->SDP_Query(device->m_address))
            break;
        // The address is copied, not the device pointer, so that a cancel can still be matched to
        // its search after the document has dropped the device.
        m_sdpAddress = device->m_address;
        m_nSdpState = state;
        result = state;
        break;
    case 3:
        // a cancel names its search: another device's goes on, and with none there is nothing
        // to cancel (a state made ready here would let the next search run under the report
        // still to come, or skip the role's set-up at the next bring-up)
        if ((m_nSdpState != SDPSTATE_QUERY && m_nSdpState != SDPSTATE_CANCELLING) || !device ||
            !SearchesServicesOf(device->m_address))
            break;
        // a cancel already under way stays so until its report
        if (m_nSdpState == SDPSTATE_CANCELLING) {
            result = SDPSTATE_CANCELLING;
            break;
        }
        if (!m_pServiceDiscovery)
            break;
        {
            std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
            // If the library refuses the cancel, the search goes on: the state stays QUERY and the
            // result is 0.
            if (BTSDP_CancelQueryServices(&device->m_address) != BT_STATUS_SUCCESS)
                break;
        }
        // The state passed in is not used for a cancel; it always leads to CANCELLING.
        m_nSdpState = SDPSTATE_CANCELLING;
        result = SDPSTATE_CANCELLING;
        break;
    default:
        break;
    }
    qxroles::RoleLog("%s Exit -> ", "CMainFrame::EnterSdpState");
    return result;
}

bool CDeviceStates::SearchesServicesOf(const _BD_ADDR& address) const
{
    // The state is tested first because m_sdpAddress keeps its value after a search has ended; the
    // address alone would match an old one.
    return (m_nSdpState == SDPSTATE_QUERY || m_nSdpState == SDPSTATE_CANCELLING) &&
           std::memcmp(address.addr, m_sdpAddress.addr, sizeof address.addr) == 0;
}

// Events 0 and 3 take the given state unconditionally, 1 resets or ends a connection, 2 reports
// one that was made. Returns the state entered, or 0 when refused.
int32_t CDeviceStates::EnterOppState(int32_t event, int32_t state, CDevice* device)
{
    TraceEntry("CMainFrame::EnterOppState", OppStateName(m_nOppState), OppStateName(state));
    int32_t result = 0;
    switch (event) {
    case 0:
    case 3:
        m_nOppState = state;
        result = state;
        break;
    case 1:
        m_bOppConnected = false;
        host_.ClearObjectPushTexts();
        if (m_nOppState == OPPSTATE_INIT || m_nOppState == OPPSTATE_IDLE) {
            // A null device keeps the one remembered earlier, which event 2 then hands to the
            // connected helper.
            if (device)
                m_pOppDevice = device;
        } else if (m_nOppState == OPPSTATE_CONNECTED || m_nOppState == OPPSTATE_TRANSFER) {
            // The helper needs the device that was connected, so the pointer is cleared only after
            // it. A device passed in with the event is not taken over in this branch.
            host_.DisconnectObjectPush();
            host_.ObjectPushDisconnectedHelper(m_pOppDevice);
            m_pOppDevice = nullptr;
        }
        m_nOppState = state;
        result = state;
        break;
    case 2:
        // Set before the state is looked at: a connection reported outside IDLE is remembered in
        // the flag although the entry is refused with 0.
        m_bOppConnected = true;
        if (m_nOppState != OPPSTATE_IDLE)
            break;
        host_.ObjectPushConnectedHelper(m_pOppDevice);
        m_nOppState = state;
        result = state;
        break;
    default:
        break;
    }
    qxroles::RoleLog("%s Exit -> ", "CMainFrame::EnterOppState");
    return result;
}

// Brings the document in line with the links that exist now. Each device has its trust mark
// cleared and asked for again; those the host reports as connected also get their state, a
// notification and the connected marks of their services. ClearInRangeDevices has to run before
// this, as it would set them back to IDLE.
void CDeviceStates::InitializeDeviceAndServiceStates()
{
    CQXDocumentModel* document = host_.Document();
    if (!document || m_nDeviceState == DEVICESTATE_INIT)
        return;
    // Each call out may serve a sent message that removes devices: the walk goes by address,
    // holds no lock across a call, and finds its device again after each.
    for (const _BD_ADDR& address : document->DeviceAddresses()) {
        CDevice* device = document->FindDevice(address);
        if (!device)
            continue;
        // Cleared before IsDeviceTrusted is called, so that the answer kept from before no longer
        // counts as valid.
        device->m_dwFlags &= ~DWORD(DEVFLAG_TRUST_VALID);
        qxroles::RoleLog("%s Name(%s) Address(%s)  \n", "CMainFrame::InitializeDeviceAndServiceStates",
                         CStringA(device->m_strDisplayName).GetString(), CStringA(device->m_strAddress).GetString());
        host_.IsDeviceTrusted(address);
        // State 3 is handled as connected. The device is looked up after the query, because that
        // call may have removed it.
        if (host_.RemoteDeviceState(address) == 3 && (device = document->FindDevice(address))) {
            host_.EnterRemoteDeviceState(device, DEVICESTATE_CONNECTED, true);
            if (!(device = document->FindDevice(address)))
                continue;
            device->m_dwFlags |= DEVFLAG_CONNECTED;
            device->m_nState = DEVICESTATE_CONNECTED;
            host_.UpdateViews(4, device);
            if (!(device = document->FindDevice(address)))
                continue;
            host_.RequestNotification(NotificationCode(IDS_CONNECTED, 5000), device->m_strDisplayName);
            if (!(device = document->FindDevice(address)))
                continue;
            // the services as they are now; each is found again after its hint
            std::vector<std::pair<WORD, CString>> services;
            // This walk makes no call to the host, so the list stays as it is and the pointers
            // hold. Class and name are copied as the key for finding each service again.
            for (POSITION p = device->m_services.GetHeadPosition(); p;) {
                const CService* service = device->m_services.GetNext(p);
                services.emplace_back(service->m_wServiceClass, service->m_strName);
            }
            for (const auto& key : services) {
                device = document->FindDevice(address);
                CService* service = device ? device->FindService(key.first, key.second) : nullptr;
                if (!service)
                    continue;
                service->m_bConnected = host_.IsServiceConnected(device, service) ? 1 : 0;
                host_.InvalidateListPane();
                if ((service = document->FindService(address, key.first, key.second)))
                    host_.UpdateViews(5, service);
            }
        }
        // Reached by unconnected devices as well, so their views learn of the trust mark.
        if ((device = document->FindDevice(address)))
            host_.UpdateViews(4, device);
    }
}

// Drops what an earlier discovery left behind. Devices at INRANGE go through the host's state
// change first; then every device still in the document, connected ones included, loses the
// in-range flag and is set to IDLE. Returns without doing anything at INIT.
void CDeviceStates::ClearInRangeDevices()
{
    CQXDocumentModel* document = host_.Document();
    if (!document || m_nDeviceState == DEVICESTATE_INIT)
        return;
    // the state machine may call out (a sent message that removes devices): each device is
    // found again after it
    for (const _BD_ADDR& address : document->DeviceAddresses()) {
        CDevice* device = document->FindDevice(address);
        if (device && device->m_nState == DEVICESTATE_INRANGE) {
            host_.EnterRemoteDeviceState(device, DEVICESTATE_IDLE, false);
            device = document->FindDevice(address);
        }
        if (!device)
            continue;
        device->m_dwFlags &= ~DWORD(DEVFLAG_IN_RANGE);
        device->m_nState = DEVICESTATE_IDLE;
    }
    // Views and document are updated once for the whole walk, not for each device.
    host_.UpdateViews(7, nullptr);
    host_.SaveDocument();
}

// Marks the first local service of the class and stops there; further ones of the same class stay
// unchanged. The text becomes the remote name followed by its address in brackets. With connected
// true but no remote device the mark is set and the text is emptied.
void CDeviceStates::SetLocalServiceConnected(CDevice* remote, uint16_t serviceClass, bool connected)
{
    CDevice* local = host_.LocalDevice();
    if (!local)
        return;
    for (POSITION p = local->m_services.GetHeadPosition(); p;) {
        CService* service = local->m_services.GetNext(p);
        if (service->m_wServiceClass != serviceClass)
            continue;
        service->m_bConnected = connected ? 1 : 0;
        if (connected && remote)
            service->m_strConnectionText[0] = remote->m_strRemoteName + L"(" + remote->m_strAddress + L")";
        else
            service->m_strConnectionText[0].Empty();
        return;
    }
}

void CDeviceStates::BuildImagingText(CDevice* device, const _BD_ADDR& address)
{
    m_strImagingResponder.Empty();
    if (device && !device->m_strRemoteName.IsEmpty()) {
        m_strImagingResponder = device->m_strRemoteName + L" ";
    } else {
        CString text;
        // The bytes are stored lowest first, so they are printed from 5 down to 0. With addr[5] =
        // 0x0a and addr[4] = 0x1b the text begins "0A:1B:" once it is in upper case.
        text.Format(L"%02x:%02x:%02x:%02x:%02x:%02x ", address.addr[5], address.addr[4], address.addr[3],
                    address.addr[2], address.addr[1], address.addr[0]);
        text.MakeUpper();
        m_strImagingResponder = text;
    }
    m_strImagingResponder += host_.Text(IDS_SVC_IMAGING) + L" - ";
}

// Returns 0 only without a document; a device that the document does not know still gives 1.
intptr_t CDeviceStates::OnBipResponderConnected(uintptr_t wParam, const _BD_ADDR& address)
{
    CQXDocumentModel* document = host_.Document();
    if (!document)
        return 0;
    // Only a low word of 0 counts as a connection. Other values leave the link count alone but
    // still go through the marks and the notification below.
    if ((wParam & 0xFFFF) == 0)
        EnterDeviceState(DEVICESTATE_CONNECTED);
    CDevice* device = document->FindDevice(address);
    // Built before the device is checked, so that the text is also right for an unknown device,
    // which it shows by address.
    BuildImagingText(device, address);
    if (!device)
        return 1;
    SetLocalServiceConnected(device, 0x111B, true);
    host_.RequestNotification(NotificationCode(IDS_CONNECTED, 5000), m_strImagingResponder);
    host_.BroadcastDeviceSnapshot();
    return 1;
}

// Runs on for an unknown device too: the link is uncounted, the local service is cleared, which
// needs no remote device, and the notification shows the address.
intptr_t CDeviceStates::OnBipResponderDisconnected(uintptr_t, const _BD_ADDR& address)
{
    CQXDocumentModel* document = host_.Document();
    if (!document)
        return 0;
    host_.BroadcastDeviceSnapshot();
    host_.SaveDocument();
    EnterDeviceState(DEVICESTATE_DISCONNECTED);
    CDevice* device = document->FindDevice(address);
    BuildImagingText(device, address);
    SetLocalServiceConnected(device, 0x111B, false);
    host_.RequestNotification(NotificationCode(IDS_DISCONNECTED, 5000), m_strImagingResponder);
    host_.BroadcastDeviceSnapshot();
    return 1;
}

// The address may be null. The local printing service is then still marked as connected, with an
// empty text, and no remote device changes state.
intptr_t CDeviceStates::OnBppPrinterConnected(const _BD_ADDR* address)
{
    CQXDocumentModel* document = host_.Document();
    if (!document)
        return 0;
    CDevice* device = address ? document->FindDevice(*address) : nullptr;
    SetLocalServiceConnected(device, 0x1118, true);
    if (device)
        host_.EnterRemoteDeviceState(device, DEVICESTATE_CONNECTED, true);
    return 1;
}

// Clears every local 0x111E service, then looks for the remote device's 0x111F service. Without
// one it stops there: no link is uncounted and no view is told. The result is 0 on both ways.
intptr_t CDeviceStates::OnHandsfreeProfileDisconnected(const _BD_ADDR& address)
{
    if (CDevice* local = host_.LocalDevice())
        for (POSITION p = local->m_services.GetHeadPosition(); p;) {
            CService* service = local->m_services.GetNext(p);
            if (service->m_wServiceClass == 0x111E)
                service->m_bConnected = 0;
        }
    CQXDocumentModel* document = host_.Document();
    CDevice* device = document ? document->FindDevice(address) : nullptr;
    CService* service = nullptr;
    if (device)
        for (POSITION p = device->m_services.GetHeadPosition(); p && !service;) {
            CService* candidate = device->m_services.GetNext(p);
            if (candidate->m_wServiceClass == 0x111F)
                service = candidate;
        }
    if (!service)
        return 0;
    // Lowers the count of the local radio's links, and sets it to IDLE if this was the last. The
    // remote device's own state is set separately below.
    EnterDeviceState(DEVICESTATE_DISCONNECTED);
    device->m_nState = DEVICESTATE_LINK_DOWN;
    host_.UpdateViews(4, device);
    host_.BroadcastDeviceSnapshot();
    service->m_bConnected = 0;
    host_.InvalidateListPane();
    host_.UpdateViews(5, service);
    host_.BroadcastDeviceSnapshot();
    host_.RequestNotification(NotificationCode(IDS_DISCONNECTED, 5000), service->m_strName);
    return 0;
}
