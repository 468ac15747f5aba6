/*
 * Carries Bluetooth profile events from the stack into the document and the user's connect and
 * disconnect commands back to it. An event names a service id; the handlers resolve it through the
 * profile manager to an instance and a status record, then to a device in the document, and update
 * its service entries, status text, notices and audio routing. Commands start from a service entry
 * and go to a role object, the file-transfer front end or the profile manager, depending on the
 * service class. The PC's own stereo connect is noted in ownA2dpConnect_ and ownA2dpAddress_
 * before it starts, so that the request handler at the end can tell it from a link a device made.
 * Some steps open modal windows, during which other handlers can run and entries can vanish.
 */
#include "profiles/profile_events.h"

#include "profiles/audio_switching.h"
#include "profiles/profile_ids.h"
#include "profiles/status_records.h"

#include "avrcp/avrcp_profile.h"
#include "qx_document_model.h"
#include "qx_service.h"
#include "qx_service_maps.h"
#include "qx_settings.h"
#include "roles/bt_management.h"
#include "roles/handsfree_ag.h"
#include "roles/handsfree_hf.h"
#include "roles/headset_ag.h"
#include "roles/owner_messages.h"
#include "roles/profile_in_use.h"
#include "roles/profile_servers.h"
#include "roles/role_log.h"
#include "text_convert.h"

#include "btcoreapi/bt_me.h"
#include "btcoreapi/bt_pmgr.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace qxprofiles {

namespace {

// Status 0 and this value are the two that OnProfileConnected treats as a made connection; this
// one marks it as incoming, and any other value counts as a failed connect.
constexpr uint32_t kIncomingStatus = 27;
constexpr int32_t kStateDeviceConnected = 4;

bool OneOf(uint32_t value, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

bool SameAddress(const _BD_ADDR& a, const _BD_ADDR& b) { return std::memcmp(a.addr, b.addr, 6) == 0; }

// Used to tell an address that was given from one that was left blank: a zero peer address names
// nobody, and a zero IP address is not shown. A size of 0 also gives true.
bool IsZero(const uint8_t* bytes, size_t size)
{
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

CQXProfileManager& Manager() { return CQXProfileManager::Manager(); }

// A service's status record, zeroed when it cannot be read.
struct Status {
    BtServiceStatus record;
    bool read = false;
    // The read flag keeps a failed read apart from a record that lists nobody, because Count gives
    // 0 for a zeroed record too. ServesAnother and the network checks in OnCmdServiceConnect
    // depend on that difference.
    explicit Status(uint32_t serviceId) { read = Manager().PM_GetServiceStatus(serviceId, &record); }
    unsigned Count() const { return StatusConnectionCount(record.raw, sizeof record.raw); }
    StatusConnection First() const
    {
        // Positions in the record count from 1. The lookup's result is dropped, so a caller for
        // whom an empty record matters has to check Count itself, as the AVRCP target test in
        // OnProfileConnected does.
        StatusConnection c;
        StatusConnectionAt(record.raw, sizeof record.raw, 1, c);
        return c;
    }
};

std::wstring LocalResourceName(uint32_t serviceId)
{
    std::wstring text;
    Manager().PM_GetLocalResourceName(serviceId, text);
    return text;
}

CString Wide(const std::wstring& text) { return CString(text.c_str()); }

// A server with several peers acts for the peer (and its class) its event named, not the one
// the stack lists first or the instance last stored; a connection found at start-up names none.
bool NamesItsPeer(_BtProfileType type, const ProfileEventNote& note)
{
    return ServesSeveralPeers(type) && !IsZero(note.peer.addr, 6);
}

// A server with several peers still serves another after one peer's end while the stack lists
// one; a listing that cannot be read is no empty one: the manager's state then says (it keeps
// such a server connected while a peer it counted remains).
bool ServesAnother(const Status& status, const BtServiceInstance& instance)
{
    return status.read ? status.Count() > 0 : instance.state == PROFILESTATE_CONNECTED;
}

// The event's class wins only when the event also named the peer and its class is not 0. In the
// other cases the class stored in the instance's configuration is used, which for a server with
// several peers may belong to another of them.
uint16_t PeerClassOf(const BtServiceInstance& instance, const ProfileEventNote& note, bool namedByEvent)
{
    return namedByEvent && note.peerClass != 0 ? note.peerClass : instance.config.u16(_BtServiceConfig::kPeerClass);
}

} // namespace

// Maps a service class to the kind that OnServiceDisplayProperty hands on. Several classes can
// share a kind, for example 0x1115, 0x1116 and 0x1117 all give 8. An unlisted class gives 23,
// which the caller takes as nothing to show; 0 could not play that part, since it is the kind of
// 0x1124.
int ServiceClassToPropertyKind(uint16_t serviceClass)
{
    switch (serviceClass) {
    case 0x1101: return 1;
    case 0x1103: return 3;
    case 0x1104: case 0x1107: return 17;
    case 0x1105: return 19;
    case 0x1106: return 20;
    case 0x1108: case 0x111E: return 7;
    case 0x110A: return 5;
    case 0x110B: return 4;
    case 0x110C: case 0x110E: return 6;
    case 0x1111: return 15;
    case 0x1112: return 13;
    case 0x1115: case 0x1116: case 0x1117: return 8;
    case 0x1118: return 21;
    case 0x111B: return 18;
    case 0x111F: return 5;
    case 0x1124: return 0;
    case 0x1126: case 0x1127: return 14;
    default: return 23;
    }
}

// Builds by value the peer description that the manager's connect, disconnect and query calls
// take. The word field carries m_dwReserved, which OnCmdServiceConnect sets to 1 for ProfDunClient
// and ProfFaxClient, so that assignment has to come before this call.
QXRemoteService RemoteOf(const CService& service)
{
    QXRemoteService remote;
    remote.address = service.m_address;
    remote.serviceClass = service.m_wServiceClass;
    remote.label = service.m_strName.GetString();
    remote.word = service.m_dwReserved;
    return remote;
}

// Finds the string id of a configured server name by exact comparison with the settings rows; the
// first matching row wins. The result is 0 without settings, for an empty name or when no row
// matches, and LocalSerialService then reports no service.
uint32_t ServerNameStringId(const std::wstring& name)
{
    qxroles::ProfileServerSettings* settings = qxroles::ServerSettings();
    if (!settings || name.empty())
        return 0;
    for (const qxroles::ProfileServerRow& row : settings->ServerRows())
        if (row.name == name)
            return row.nameId;
    return 0;
}

// The timer's callback captures this object, so the timer must be stopped before the object is
// gone.
CProfileEvents::~CProfileEvents() { noticeTimer_.Stop(); }

// Gives one notice 3000 ms after the last stereo connect or disconnect. Killing the running timer
// first makes a drop and a reconnect one second later end in a single notice, three seconds after
// the reconnect. The callback kills its own timer before the notice, so it does not repeat.
void CProfileEvents::RearmA2dpNotice()
{
    noticeTimer_.Kill();
    noticeTimer_.Start(3000, [this](uint32_t id) {
        noticeTimer_.Kill(id);
        c_.profiles.AudioWindowNotice();
    });
}

void CProfileEvents::Popup(uint32_t stringId, uint32_t ms, const CString& text)
{
    c_.host.RequestNotification(NotificationCode(stringId, ms), text);
}

// Looks up an entry on the PC's own device. The result is null while there is no local device or
// it has no such service, so callers test it before they change a flag.
CService* CProfileEvents::LocalService(uint16_t serviceClass)
{
    CDevice* local = c_.host.LocalDevice();
    return local ? local->FindService(serviceClass, CString()) : nullptr;
}

// Serial servers share class 0x1101, so the name tells them apart. The configured name is first
// turned into its string id and then into that string's text, and this text, not the configured
// name, is what the entry is searched by. If any of these steps fails, the result is null.
CService* CProfileEvents::LocalSerialService(const std::wstring& configuredName)
{
    const uint32_t id = ServerNameStringId(configuredName);
    if (!id)
        return nullptr;
    const CString name = Text(id);
    CDevice* local = c_.host.LocalDevice();
    if (!local || name.IsEmpty())
        return nullptr;
    return local->FindService(0x1101, name);
}

// An instance without a name gets a text from the resources. The choice knows just two cases, HID
// host and stereo, which is enough because OnProfileConnected calls this for ProfHidHost and
// ProfA2dpSrc alone; a further type would be given the stereo name.
CString CProfileEvents::NewServiceName(const BtServiceInstance& instance)
{
    CString name = Wide(instance.Name());
    if (name.IsEmpty())
        name = Text(instance.Type() == ProfHidHost ? IDS_HID_SERVICE_NAME : IDS_STEREO_SERVICE_NAME);
    return name;
}

// Asks the manager and not the entry's m_bConnected flag, which changes only as events are
// handled. A null service counts as not connected.
bool CProfileEvents::IsServiceConnected(CDevice*, CService* service)
{
    return service && Manager().PM_IsServiceConnected(RemoteOf(*service));
}

// ---- Profile connection events and service commands

intptr_t CProfileEvents::OnProfileConnected(uintptr_t wParam, const ProfileEventNote& note)
{
    const uint32_t serviceId = note.serviceId;
    static const char* const kName = "CMainFrame::OnProfileConnected";
    qxroles::RoleLog("%s(Line %d) \n", kName, __LINE__);
    // The status is the low half of wParam alone: 0x0002001B gives 0x1B, which is 27 and so an
    // incoming connection, whatever the high half holds.
    const uint32_t eventStatus = uint32_t(wParam & 0xFFFF);
    const bool incoming = eventStatus == kIncomingStatus;
    CQXDocumentModel* document = c_.host.Document();
    // Stands ahead of the document check so that a failed connect clears the mark even while no
    // document is open. A mark left set would silence the question for the next link from the same
    // address.
    if (eventStatus != 0 && !incoming) {
        // a failed connect: when it was the PC's own stereo connect, no question follows it
        const CQXProfileManager::Instance failed = Manager().PM_GetServiceInstance(serviceId);
        if (failed && failed->Type() == ProfA2dpSrc)
            ownA2dpConnect_ = false;
    }
    if ((eventStatus != 0 && !incoming) || !document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", kName, __LINE__);
        return 0;
    }
    const Status status(serviceId);
    const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(serviceId);
    if (!instance)
        return 0;
    const _BtProfileType type = instance->Type();
    const StatusConnection first = status.First();
    const bool namedByEvent = NamesItsPeer(type, note);
    // Without a peer named by the event, the first connection in the status record stands in. This
    // address picks the device in the document and is the one stored for the AVRCP types, so a
    // server with several peers updates the right device.
    const _BD_ADDR named = namedByEvent ? note.peer : first.address;
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();

    // The audio paths, the in-use flags and the stored source address are set before the device is
    // searched for, so they are in place even when the handler ends early because the document
    // does not know the device.
    if (type == ProfA2dpSrc) {
        RearmA2dpNotice();
        if (gateway.State() == qxroles::HFSTATE_CONNECTED)
            gateway.SetAgentBluetoothAudioPaths();
        qxroles::A2dpSourceInUse = 1;
        qxroles::A2dpSourceAudioActive() = 1;
        Manager().SetA2dpSourceAddress(first.address);
        c_.avrcp.Disconnect();
        const uint32_t targetId = Manager().PM_GetServerId(ProfAvrcpTarget, std::wstring());
        if (targetId != CQXProfileManager::kNoId) {
            const Status target(targetId);
            const CQXProfileManager::Instance targetInstance = Manager().PM_GetServiceInstance(targetId);
            // The remote control link is dropped only when the record could be read, the instance
            // is connected and exactly one peer is listed that is not the stream's device. If the
            // single peer is the stream's own device, or if two peers are listed, nothing is
            // disconnected here.
            if (target.read && targetInstance && targetInstance->state == PROFILESTATE_CONNECTED && target.Count() == 1 &&
                !SameAddress(target.First().address, first.address)) {
                // the remote control of another device gives way to the new stream's
                CDevice* other = document->FindDevice(target.First().address);
                CService* control = other ? other->FindService(0x110C, CString()) : nullptr;
                if (other && control)
                    Manager().PM_Disconnect(RemoteOf(*control));
            }
        }
    }
    if (type == ProfAvrcpTarget || type == ProfAvrcpControl) {
        if (type == ProfAvrcpTarget) {
            qxroles::AvrcpTargetInUse = 1;
            c_.profiles.WriteMediaPlayerPluginValues();
        }
        // Status 0 stores the address and the incoming status leaves the stored one alone. The
        // sink branch below follows the same rule.
        if (!incoming)
            Manager().StoreConnectedAddress(serviceId, named);
    }
    if (type == ProfA2dpSnk) {
        if (gateway.State() == qxroles::HFSTATE_CONNECTED)
            gateway.SetAgentBluetoothAudioPaths();
        qxroles::A2dpSinkInUse = 1;
        const uint32_t targetId = Manager().PM_GetServerId(ProfAvrcpTarget, std::wstring());
        const CQXProfileManager::Instance target =
            targetId != CQXProfileManager::kNoId ? Manager().PM_GetServiceInstance(targetId) : nullptr;
        // Unlike the source case above, no address is compared: a connected AVRCP target is
        // released whichever device it serves. This comes before the AVRCP side is told of the new
        // sink stream.
        if (target && target->state == PROFILESTATE_CONNECTED) {
            CDevice* other = document->FindDevice(target->Address());
            CService* control = other ? other->FindService(0x110C, CString()) : nullptr;
            if (other && control)
                Manager().PM_Disconnect(RemoteOf(*control));
        }
        c_.avrcp.A2dpSnkConnected(first.address, true);
        if (!incoming)
            Manager().StoreConnectedAddress(serviceId, first.address);
    }
    const bool pan = type == ProfGroupNetwork || type == ProfNetworkAccessPoint;
    _BD_ADDR deviceAddress = named;
    if (pan) {
        // The role query and the switch share one hold of the stack call lock, so that no other
        // caller that takes this lock gets between them. The switch is requested only when the
        // reported role is 1.
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        if (BTME_GetCurrentRole(&deviceAddress) == 1)
            BTME_SwitchRole(&deviceAddress);
    }

    CDevice* device = document->FindDevice(deviceAddress);
    CService* remote = nullptr;
    // Both conditions are needed before a connection may create entries: incoming status, and one
    // of these two types. For the rest, a device the document does not know ends the handler.
    const bool incomingKind = incoming && (type == ProfHidHost || type == ProfA2dpSrc);
    if (!device) {
        if (!incomingKind) {
            qxroles::RoleLog("%s(Line %d) Exit No Device \n", kName, __LINE__);
            return 0;
        }
        device = c_.devices.FindOrAddDevice(first.address);
        if (!device) {
            qxroles::RoleLog("%s(Line %d) Exit No Device \n", kName, __LINE__);
            return 0;
        }
        device->m_dwFlags |= DEVFLAG_IN_RANGE;
        // Taking the larger value raises the state to at least in range without lowering one that
        // is already higher.
        device->m_nState = std::max<DWORD>(device->m_nState, DEVICESTATE_INRANGE);
        c_.devices.EnterRemoteDeviceState(device, kStateDeviceConnected, true);
        auto* made = new CService(first.serviceClass, ServiceIndexMap().GetLabel(first.serviceClass),
                                  NewServiceName(*instance), first.address);
        made->m_bConnected = 1;
        // The device owns the entry once AddService accepts it. After a refusal it still belongs
        // to this code and has to be deleted, and it is not used again on either path.
        if (!device->AddService(made))
            delete made;
        c_.host.InvalidateListPane();
        c_.host.UpdateViews(HINT_SERVICE_CHANGED, nullptr);
        c_.host.UpdateViews(HINT_DEVICE_STATE, device);
    } else if (incomingKind) {
        remote = device->FindService(first.serviceClass, CString());
        if (!remote) {
            remote = new CService(first.serviceClass, ServiceIndexMap().GetLabel(first.serviceClass),
                                  NewServiceName(*instance), first.address);
            // A refused entry is deleted and the search repeated, so remote ends up as an entry
            // the device owns or as null, and not as a pointer to the deleted one.
            if (!device->AddService(remote)) {
                delete remote;
                remote = device->FindService(first.serviceClass, CString());
            }
        }
        if (remote) {
            remote->m_bConnected = 1;
            c_.host.InvalidateListPane();
            c_.host.UpdateViews(HINT_SERVICE_CHANGED, remote);
        }
        c_.host.UpdateViews(HINT_DEVICE_STATE, device);
    } else {
        c_.devices.EnterRemoteDeviceState(device, kStateDeviceConnected, true);
        const bool server = Manager().PM_IsServer(serviceId);
        std::wstring remoteName;
        Manager().PM_GetRemoteServiceName(serviceId, remoteName);
        const uint16_t peerClass = PeerClassOf(*instance, note, namedByEvent);
        // Chooses the peer's entry that the texts below describe. The serial, printer and fax
        // clients are matched by name as well as by class, and the two AVRCP types use fixed
        // classes. The serial, printer and fax servers leave remote null, so no entry of the peer
        // is marked for them here.
        switch (type) {
        case ProfSppClient: case ProfHcrpClient: case ProfFaxClient:
            remote = device->FindService(peerClass, Wide(remoteName));
            break;
        case ProfAvrcpTarget: remote = device->FindService(0x110C, CString()); break;
        case ProfAvrcpControl: remote = device->FindService(0x110E, CString()); break;
        case ProfSppServer: case ProfHcrpServer: break;
        case ProfFaxServer:
            // The fax relay needs both of its ends. The client end opens first, and if the server
            // end then fails the client end is closed again, so that half a relay does not stay
            // behind. OnProfileDisconnected closes both.
            if (c_.profiles.ConnectComClient()) {
                if (!c_.profiles.ConnectComServer()) {
                    qxroles::RoleLog("ConnectComServer failed\n");
                    c_.profiles.DisconnectComClient();
                }
            } else {
                qxroles::RoleLog("ConnectComClient failed\n");
            }
            break;
        default: remote = device->FindService(peerClass, CString()); break;
        }
        // The list is wider than what takes effect: AddIncomingConnection returns at once for 1,
        // 2, 14 and 15, so of these types 4, 5, 6, 8, 9, 10, 11, 16 and 22 go on to get an entry.
        // A change to one list has to be weighed against the other.
        if (OneOf(type, {1, 2, 4, 5, 6, 8, 9, 10, 11, 14, 15, 16, 22}))
            AddIncomingConnection(device->m_address, int(type));
        if (remote) {
            remote->m_bConnected = 1;
            remote->m_strResourceName = Wide(LocalResourceName(serviceId));
            device->m_strStatusText = remote->m_strName;
            c_.host.InvalidateListPane();
            c_.host.UpdateViews(HINT_SERVICE_CHANGED, remote);
        } else if (type == ProfAvrcpTarget) {
            device->m_strStatusText = Text(IDS_AV_REMOTE_CONTROL_NAME);
        }
        CString popup;
        // A server's notice joins the device's name and the status text it holds by now, so a
        // device "Phone" whose matched entry is "Stereo" gives "Phone - Stereo". The status text
        // therefore has to be set before this point. A client connection writes its own text into
        // the device here.
        if (server) {
            popup = device->m_strDisplayName + L" - " + device->m_strStatusText;
        } else if (remote) {
            remote->m_strConnectionText[0] = remote->m_strName + L" - ";
            device->m_strStatusText = remote->m_strConnectionText[0];
            popup = device->m_strStatusText;
        } else {
            device->m_strStatusText = device->m_strDisplayName;
            popup = device->m_strStatusText;
        }
        Popup(IDS_PROFILE_CONNECTED, 10000, popup);
        c_.host.UpdateViews(HINT_DEVICE_STATE, device);
    }

    if (type == ProfA2dpSrc) {
        // The audio switch is posted to the main window, so it is handled after this handler has
        // finished with the document and not in the middle of it.
        qxroles::PostValueToOwner(c_.host.MainWindow(), regmsg::Id::WM_PM_SWITCH_AUDIO_REQUEST, ProfA2dpSrc, 0);
        qxroles::RoleLog("%s(Line %d) Post Message \n", kName, __LINE__);
    }
    // From here the PC's own entry is updated, as opposed to the peer's. The serial server is
    // found by name and the rest by class; a type that is not listed leaves local null and changes
    // nothing.
    CService* local = nullptr;
    if (type == ProfSppServer)
        local = LocalSerialService(instance->Name());
    else if (type == ProfA2dpSrc)
        local = LocalService(0x110A);
    else if (type == ProfA2dpSnk)
        local = LocalService(0x110B);
    else if (OneOf(type, {6, 8, 9, 10, 14, 15, 22}))
        local = LocalService(uint16_t(ProfileTypeToServiceClass(type, true)));
    // The device cannot be null at this point: the branch for an unknown device either returned or
    // obtained one.
    if (local) {
        local->m_bConnected = 1;
        local->m_strConnectionText[0] = device->m_strRemoteName + L"(" + device->m_strAddress + L")";
    }
    c_.frame.NotifyShellStatus(6);
    c_.host.BroadcastDeviceSnapshot();
    // Leads to OnA2dpProfileConnectRequest, which decides whether the user is asked. The message
    // owns a copy of the address, so it does not depend on the entry still existing when it is
    // handled.
    if (remote && remote->m_wServiceClass == 0x110B)
        qxroles::PostToOwner(c_.host.MainWindow(), regmsg::Id::WM_A2DP_PROFILE_CONNECT_REQUEST, 0,
                             std::make_unique<qxroles::Posted<_BD_ADDR>>(remote->m_address));
    return 0;
}

intptr_t CProfileEvents::OnProfileDisconnected(uintptr_t wParam, const ProfileEventNote& note)
{
    const uint32_t serviceId = note.serviceId;
    static const char* const kName = "CMainFrame::OnProfileDisconnected";
    qxroles::RoleLog("%s(Line %d) \n", kName, __LINE__);
    uint32_t title = IDS_PROFILE_DISCONNECTED;
    CQXDocumentModel* document = c_.host.Document();
    if (!document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", kName, __LINE__);
        return 0;
    }
    // Cleared first because the result of the read is not checked, and the bound address is copied
    // out of the configuration either way.
    _BtServiceConfig config;
    config.clear();
    Manager().GetServiceConfiguration(serviceId, &config);
    const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(serviceId);
    if (!instance)
        return 0;
    const _BtProfileType type = instance->Type();
    _BD_ADDR bound;
    std::memcpy(bound.addr, config.at(_BtServiceConfig::kRemoteAddress), 6);
    qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
    // Ending the question here is what makes Close in OnA2dpProfileConnectRequest report that it
    // no longer stands, so an answer that arrives later is ignored.
    if (type == ProfA2dpSrc) {
        // the device's stereo link went: its question ends with it
        c_.dialogs.End(&RequestDialogs::a2dp, bound);
        RearmA2dpNotice();
        if (gateway.State() == qxroles::HFSTATE_CONNECTED)
            gateway.SetAgentBluetoothAudioPaths();
        qxroles::A2dpSourceInUse = 0;
        qxroles::A2dpSourceAudioActive() = 0;
        // the remote control of the stream's device goes with it; another device's stays
        QXRemoteService control;
        control.address = bound;
        control.serviceClass = 0x110C;
        if (Manager().PM_Disconnect(control))
            qxroles::RoleLog("PMGR_ServiceDisconnect AVRCP Target!\n");
    }
    // a server with several peers stays in use while the stack lists another
    const Status status(serviceId);
    // Decides what stays marked as in use. With two peers on one server and one leaving, the
    // record still lists one, so this is true and the AVRCP flag and the local entry stay set. For
    // a type that serves a single peer it is false.
    const bool othersLeft = ServesSeveralPeers(type) && ServesAnother(status, *instance);
    if (type == ProfAvrcpTarget)
        qxroles::AvrcpTargetInUse = othersLeft ? 1 : 0;
    if (type == ProfA2dpSnk) {
        if (gateway.State() == qxroles::HFSTATE_CONNECTED)
            gateway.SetAgentBluetoothAudioPaths();
        qxroles::A2dpSinkInUse = 0;
        c_.avrcp.A2dpSnkConnected(_BD_ADDR{}, false);
    }
    // the relay closes whether or not the document knows the device
    if (type == ProfFaxServer) {
        c_.profiles.DisconnectComClient();
        c_.profiles.DisconnectComServer();
    }
    const bool server = Manager().PM_IsServer(serviceId);
    const bool pan = type == ProfGroupNetwork || type == ProfNetworkAccessPoint;
    const bool namedByEvent = NamesItsPeer(type, note);
    // The steps above do not need the document's device, so the in-use flags and the fax relay are
    // released even when the search fails. A server with several peers looks for the peer its
    // event named, and the others for the configured address.
    CDevice* device = document->FindDevice(namedByEvent ? note.peer : bound);
    if (!device) {
        qxroles::RoleLog("%s(Line %d) Exit No Device \n", kName, __LINE__);
        return 0;
    }
    // The general update further down passes over servers other than the two stereo types, so for
    // these types the peer's flag is cleared here, whichever side the PC was on.
    if (OneOf(type, {5, 6, 22}))
        if (CService* s = device->FindService(uint16_t(ProfileTypeToServiceClass(type, true)), CString()))
            s->m_bConnected = 0;
    if (OneOf(type, {1, 2, 4, 5, 6, 8, 9, 10, 11, 14, 15, 16, 22}) && c_.host.Document()) {
        c_.host.BroadcastDeviceSnapshot();
        c_.host.SaveDocument();
    }
    c_.devices.EnterRemoteDeviceState(device, DEVICESTATE_DISCONNECTED, true);

    CService* remote = nullptr;
    std::wstring remoteName;
    Manager().PM_GetRemoteServiceName(serviceId, remoteName);
    // There are three ways to the peer's entry: by peer class for these types, by the class
    // derived from the type together with the remote name for the rest, and none for an AVRCP
    // target while exactly one connection is counted. That last case starts a service search and
    // leaves remote null, which the text steps below allow for.
    if (OneOf(type, {8, 9, 10})) {
        remote = device->FindService(PeerClassOf(*instance, note, namedByEvent), CString());
    } else if (type == ProfAvrcpTarget && c_.states.Connections() == 1) {
        // through the one search state: a search running meanwhile (the user's, of another
        // device) goes on, and this one follows it
        c_.discovery.SearchServicesWhenFree(device->m_address);
    } else {
        remote = device->FindService(uint16_t(ProfileTypeToServiceClass(type, true)), Wide(remoteName));
    }
    // When the PC was the server, the peer's entry is left as it is, except for the two stereo
    // types. The resource name is refreshed here because the client text below is built from it.
    if ((!server || type == ProfA2dpSrc || type == ProfA2dpSnk) && remote) {
        remote->m_strResourceName = Wide(LocalResourceName(serviceId));
        remote->m_bConnected = 0;
        c_.host.InvalidateListPane();
        c_.host.UpdateViews(HINT_SERVICE_CHANGED, remote);
    }
    if (type == ProfA2dpSnk) {
        audio_.Capture().StopGraph();
        qxroles::RoleLog("%s(Line %d) Stop the A2DP Sink! \n", kName, __LINE__);
    }
    // The high half of wParam picks the title: 0x00020000 gives 2 and the text for a failed
    // connect, while 0x00010000 keeps the one for a disconnect.
    if ((wParam >> 16) == 2)
        title = IDS_PROFILE_CONNECT_FAILED;
    if (server) {
        qxroles::RoleLog("%s(Line %d) Server Processing \n", kName, __LINE__);
        device->m_strStatusText = remote ? remote->m_strName : Wide(LocalResourceName(serviceId));
        c_.host.UpdateViews(HINT_DEVICE_STATE, device);
    } else if (remote) {
        remote->m_strConnectionText[0] =
            remote->m_strResourceName.IsEmpty() ? remote->m_strName : remote->m_strName + L" - ";
        device->m_strStatusText = remote->m_strConnectionText[0];
    } else {
        device->m_strStatusText = device->m_strDisplayName;
    }
    // The connected notice is requested for 10000 ms, so a link that drops soon after it was made
    // could otherwise still be announced as connected beside the new notice.
    c_.frame.KillNotification(IDS_PROFILE_CONNECTED);
    Popup(title, 5000, device->m_strStatusText);
    c_.host.BroadcastDeviceSnapshot();
    if (type == ProfA2dpSrc)
        qxroles::SendValueToOwner(c_.host.MainWindow(), regmsg::Id::WM_PM_SWITCH_AUDIO_REQUEST, 6, 0);

    CService* local = nullptr;
    if (type == ProfSppServer) {
        local = LocalSerialService(instance->Name());
    } else if (type == ProfA2dpSrc) {
        local = LocalService(0x110A);
    } else if (type == ProfA2dpSnk) {
        local = LocalService(0x110B);
    } else if (OneOf(type, {6, 8, 14, 15, 22}) || pan) {
        local = LocalService(uint16_t(ProfileTypeToServiceClass(type, true)));
        // Positions count from 1, so the count is also the position of the last entry: with three
        // peers left, entry 3 supplies the text.
        const unsigned left = status.Count();
        StatusConnection last;
        if (local && othersLeft && StatusConnectionAt(status.record.raw, sizeof status.record.raw, left, last)) {
            // the server still serves others: its text names the one connected last
            CDevice* remaining = document->FindDevice(last.address);
            if (remaining)
                local->m_strConnectionText[0] = remaining->m_strRemoteName + L"(" + remaining->m_strAddress + L")";
        }
    } else {
        qxroles::RoleLog("Unknown profile %d is disconnected!\n", int(type));
    }
    // While others are still served the entry stays marked as connected, and just its text may
    // have changed above.
    if (local && !othersLeft)
        local->m_bConnected = 0;
    c_.frame.NotifyShellStatus(6);
    c_.host.BroadcastDeviceSnapshot();
    return 0;
}

void CProfileEvents::SetNeedDelay(bool delay) { c_.profiles.WriteNeedDelay(delay ? 1 : 0); }

// Sorts a status report by profile type. The two SCO types use the stream words for volume and
// return. The stereo types use them for delay, volume, unmuting and stopping the capture. Whatever
// concerns a device also needs a body that lists exactly one peer the document knows.
intptr_t CProfileEvents::OnProfileStatus(uint32_t serviceId, const uint8_t* body, size_t size)
{
    static const char* const kName = "CMainFrame::OnProfileStatus";
    CQXDocumentModel* document = c_.host.Document();
    if (!document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", kName, __LINE__);
        return 0;
    }
    const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(serviceId);
    if (!instance) {
        qxroles::RoleLog("%s(Line %d) Exit No Instance \n", kName, __LINE__);
        return 0;
    }
    const _BtProfileType type = instance->Type();
    // the two stream words, read only when the body holds them
    const bool hasWords = body && size >= BtServiceStatus::kStreamB + 4;
    const uint32_t wordA = hasWords ? bytes::ReadLE32(body + BtServiceStatus::kStreamA) : 0;
    const uint32_t wordB = hasWords ? bytes::ReadLE32(body + BtServiceStatus::kStreamB) : 0;
    if (type == ProfScoHF) {
        qxroles::CQXHandsfree_HF& unit = qxroles::CQXHandsfree_HF::Unit();
        if (unit.State() == qxroles::HFSTATE_CONNECTED && wordA == 0)
            unit.SetMixerVolume(int32_t(wordB));
        return 0;
    }
    // The hands-free and the headset gateway share this type, so both are checked, and each one
    // that is connected gets the volume.
    if (type == ProfScoAG) {
        qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
        if (gateway.State() == qxroles::HFSTATE_CONNECTED && wordA == 0)
            gateway.SetMixerVolume(int32_t(wordB));
        qxroles::CQXHeadset_AG& headset = qxroles::CQXHeadset_AG::Gateway();
        if (headset.State() == qxroles::HFSTATE_CONNECTED && wordA == 0)
            headset.SetMixerVolume(int32_t(wordB));
        return 0;
    }
    // The second word decides what a stereo report means. With words 1 and 0 the delay is switched
    // on and the handler goes on. With words 1 and 40, a source gets its endpoint volume set to 40
    // and the handler ends in the next block.
    if ((type == ProfA2dpSrc || type == ProfA2dpSnk) && wordB == 0) {
        streamDelay_ = wordA != 0;
        SetNeedDelay(streamDelay_);
    }
    if (type == ProfA2dpSrc && wordB != 0) {
        qxroles::RoleLog("Want to control volume!\n");
        audio_.SetEndpointVolume(L"Bluetooth A2DP Source Device", int32_t(wordB));
        return 0;
    }
    StatusConnection first;
    CDevice* device = nullptr;
    // With no peer or with several, the report cannot be tied to one device, so the handler ends
    // as if the device were unknown.
    if (StatusConnectionCount(body, size) == 1 && StatusConnectionAt(body, size, 1, first))
        device = document->FindDevice(first.address);
    if (!device) {
        qxroles::RoleLog("%s(Line %d) Exit No Device \n", kName, __LINE__);
        return 0;
    }
    if (OneOf(type, {8, 9, 10})) {
        // Each peer in the table can give two notices, one for IPv4 and one for IPv6; an address
        // that is all zero has not been given and is passed over. The 16 bytes of an IPv6 address
        // are split into the eight groups that the text expects.
        for (const PanPeer& peer : PanTable(body, size)) {
            if (!IsZero(peer.ipv4, 4)) {
                CString line;
                line.Format(Text(IDS_PAN_IPV4_ADDRESS), int(peer.ipv4[0]), int(peer.ipv4[1]), int(peer.ipv4[2]),
                            int(peer.ipv4[3]));
                Popup(0, 10000, device->m_strStatusText + line + L"           ");
            }
            if (!IsZero(peer.ipv6, 16)) {
                unsigned g[8];
                Ipv6Groups(peer.ipv6, g);
                CString line;
                line.Format(Text(IDS_PAN_IPV6_ADDRESS), g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
                Popup(IDS_PAN_ADDRESS_TITLE, 10000, line);
            }
        }
    }
    // Redraws the first HID entry of the device and leaves its connected flag alone.
    if (type == ProfHidHost) {
        for (POSITION p = device->m_services.GetHeadPosition(); p;) {
            CService* service = device->m_services.GetNext(p);
            if (ServiceClassToProfileType(service) == ProfHidHost) {
                c_.host.InvalidateListPane();
                c_.host.UpdateViews(HINT_SERVICE_CHANGED, service);
                break;
            }
        }
    }
    // A source report gets here only with a second word of 0, because a volume report has already
    // returned. A nonzero first word then unmutes the source, and for a sink a first word of 0
    // stops the capture graph.
    if (type == ProfA2dpSrc && wordA != 0)
        audio_.OnProfileUnmuteAudio();
    if (type == ProfA2dpSnk && wordA == 0) {
        audio_.Capture().StopGraph();
        qxroles::RoleLog("%s(Line %d) Stop the A2DP Sink! \n", kName, __LINE__);
    }
    return 0;
}

// True means that the manager already counts this service as connected through a server, and
// OnCmdServiceConnect takes that as a reason to refuse. A null service gives false.
bool CProfileEvents::ProfilePANConnectHelper(CService* service)
{
    return service && Manager().PM_IsServerConnected(RemoteOf(*service));
}

// Connects the selected service. Classes with a role object or the file-transfer front end are
// handed over and end there; the rest must be supported by the manager and pass the checks for
// their type before PM_Connect. A type check that refuses shows the access-denied notice with a
// text stored in the entry.
void CProfileEvents::OnCmdServiceConnect()
{
    static const char* const kName = "CMainFrame::OnCmdServiceConnect";
    qxroles::RoleLog("%s(Line %d) \n", kName, __LINE__);
    c_.profiles.PrintBanner("***********************************************\ncalling OnCmdServiceConnect\n"
                            "***********************************************\n");
    CDevice* device = c_.frame.SelectedDevice();
    if (!device)
        return;
    CService* service = c_.profiles.SelectedService();
    {
        // One hold of the lock covers both the comparison and the write of the device class. The
        // inner block ends before the modal windows further down, since a lock held across them
        // would keep other stack calls waiting until the user answers.
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        if (device->m_dwClassOfDevice != BTME_GetRemDevCOD(&device->m_address))
            BTME_SetRemDevCOD(&device->m_address, device->m_dwClassOfDevice);
    }
    if (!service) {
        qxroles::RoleLog("%s Exit (No Service) \n", kName);
        return;
    }
    if (service->m_bConnected)
        return;
    // one Connect from its entry to its end: another one arriving inside this one's reminder or
    // question (another window's, the tray's) ran to its end there, and this one's answer then
    // acted on the link the other had made (a Cancel dropped it, an OK connected again)
    if (connectOpen_) {
        qxroles::RoleLog("%s refused: a connect is under way \n", kName);
        Popup(IDS_PROFILE_ACCESS_DENIED, 10000, device->m_strDisplayName + L" - " + service->m_strName);
        return;
    }
    // Clears the flag on each of the many ways out below. It is created after the test above, so a
    // refused command does not clear the flag of the one still running, and it cannot be copied,
    // because a copy's end would clear the flag too early.
    struct OpenMark {
        bool& open;
        explicit OpenMark(bool& flag) : open(flag) { open = true; }
        ~OpenMark() { open = false; }
        OpenMark(const OpenMark&) = delete;
        OpenMark& operator=(const OpenMark&) = delete;
    } openMark(connectOpen_);
    // the reminder and the serial port's question are modal: the service may be deleted
    // meanwhile, so it is found again after each, by its key, in the document; another command
    // that ran inside them and moved the selection takes nothing from this one. A service the
    // peer connected meanwhile is left as it is.
    const _BD_ADDR address = service->m_address;
    const WORD selectedClass = service->m_wServiceClass;
    const CString selectedName = service->m_strName;
    // Gives null when the entry has gone and also when it has been connected in the meantime.
    // Either result ends the command without a connect.
    auto selectedAgain = [&]() -> CService* {
        CQXDocumentModel* document = c_.host.Document();
        CService* again = document ? document->FindService(address, selectedClass, selectedName) : nullptr;
        return again && !again->m_bConnected ? again : nullptr;
    };
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    if (general && general->m_bConnectionReminder && !c_.profiles.ReminderSuppressed()) {
        const ReminderAnswer answer = c_.frame.ShowReminder(ReminderKind::ServiceDiscovery);
        // Stored before the answer is looked at, so the choice about further reminders is kept
        // even when the user cancels.
        general->m_bConnectionReminder = answer.showAgain ? TRUE : FALSE;
        if (!answer.ok) {
            // nothing is started before the reminder: its Cancel ends nothing (a link another
            // request is making, a keyboard's pairing, a headset the peer connects meanwhile)
            qxroles::RoleLog("%s User Cancelled Operation (nReturn %d) \n", kName, int(answer.result));
            return;
        }
        if (!(service = selectedAgain()))
            return;
    }
    const uint16_t serviceClass = service->m_wServiceClass;
    switch (serviceClass) {
    case 0x111E: qxroles::CQXHandsfree_AG::Gateway().QXHFG_Connect(service->m_address); return;
    case 0x1108: qxroles::CQXHeadset_AG::Gateway().QXHSG_Connect(service->m_address); return;
    case 0x111F: qxroles::CQXHandsfree_HF::Unit().QXHF_Connect(service->m_address); return;
    // An idle front end starts the connection and a busy one tells the user so. In the state
    // FTPUI_NONE neither happens, and the command ends without a notice.
    case 0x1106: {
        const int ftpState = c_.profiles.FtpState();
        if (ftpState == FTPUI_IDLE)
            c_.profiles.EnterFtpState(FTPUI_CONNECTING, service);
        else if (ftpState != FTPUI_NONE)
            // the front end serves another connection: the user hears why nothing opens
            c_.profiles.ShowFtpBusy();
        return;
    }
    default: break;
    }
    CQXProfileManager& manager = Manager();
    if (!manager.PM_IsPmSupportedClass(serviceClass))
        return;
    const int type = ServiceClassToProfileType(service);
    // The order in this test matters: the question comes first, and only after a yes is the entry
    // found again, because the window may have outlived it. From here on service is the fresh
    // pointer.
    if (type == ProfSppClient && (!c_.profiles.ConfirmConnectOnOpen(service) || !(service = selectedAgain())))
        return;
    if (type == ProfDunClient || type == ProfFaxClient) {
        service->m_dwReserved = 1;
        if (!c_.profiles.CheckPortService(service))
            return;
    }
    const uint32_t denied = NotificationCode(IDS_PROFILE_ACCESS_DENIED, 10000);
    // A true result from the helper refuses the connect; it does not report success. The notice
    // then shows the source's resource name.
    if ((type == ProfA2dpSrc || type == ProfA2dpSnk) && audio_.ProfileA2DPConnectHelper(service)) {
        std::wstring name;
        manager.GetA2dpSourceResourceName(name);
        service->m_strConnectionText[0] = Wide(name);
        c_.host.RequestNotification(denied, service->m_strConnectionText[0]);
        return;
    }
    if (OneOf(uint32_t(type), {8, 9, 10})) {
        const Status group(manager.PM_GetServerId(ProfGroupNetwork, std::wstring()));
        const Status access(manager.PM_GetServerId(ProfNetworkAccessPoint, std::wstring()));
        const uint32_t userId = manager.PM_GetServerId(ProfPanUser, std::wstring());
        const Status user(userId);
        // Connects only while none of the three network roles has a peer. An unreadable group or
        // user record refuses as well, but an unreadable access point record is passed over. If
        // the group and access records list nobody and the user record lists one peer, the connect
        // is refused.
        const bool refused = !group.read || group.Count() != 0 || (access.read && access.Count() != 0) || !user.read ||
                             user.Count() != 0 || ProfilePANConnectHelper(service);
        if (refused) {
            service->m_strConnectionText[0] = Wide(LocalResourceName(userId));
            c_.host.RequestNotification(denied, service->m_strConnectionText[0]);
            return;
        }
    }
    if (type == ProfHcrpClient) {
        const uint32_t hcrpId = manager.PM_GetServerId(ProfHcrpClient, std::wstring());
        _BtServiceConfig config;
        // Refuses only when the configuration was read and says disabled. Without a matching id or
        // a readable configuration the connect goes ahead.
        if (hcrpId != CQXProfileManager::kNoId && manager.GetServiceConfiguration(hcrpId, &config) &&
            config.u32(_BtServiceConfig::kEnabled) == 0) {
            service->m_strConnectionText[0] = Wide(LocalResourceName(hcrpId));
            c_.host.RequestNotification(denied, service->m_strConnectionText[0]);
            return;
        }
    }
    const bool own = serviceClass == 0x110B;
    // Noted before PM_Connect, so that a request arriving before that call returns is already
    // recognised as the PC's own. OnA2dpProfileConnectRequest compares the address and then clears
    // the mark.
    if (own) {
        ownA2dpAddress_ = service->m_address;
        ownA2dpConnect_ = true;
    }
    // a connect refused at once ends there: no question of its comes to be skipped
    if (!manager.PM_Connect(RemoteOf(*service)) && own)
        ownA2dpConnect_ = false;
}

void CProfileEvents::OnCmdServiceDisconnect()
{
    CService* service = c_.profiles.SelectedService();
    if (!service) {
        qxroles::RoleLog("%s Exit (No Service) \n", "CMainFrame::OnCmdServiceDisconnect");
        return;
    }
    DisconnectService(*service);
}

void CProfileEvents::DisconnectService(CService& target)
{
    // every step names the service's device: a role or server holding another device's link
    // or request refuses it and keeps it
    CService* service = &target;
    const _BD_ADDR address = service->m_address;
    CQXProfileManager& manager = Manager();
    switch (service->m_wServiceClass) {
    case 0x111E: qxroles::CQXHandsfree_AG::Gateway().QXHFG_Disconnect(&address); break;
    case 0x1108:
        // The states are compared by order: anything above idle, a connect still under way
        // included, is something to end.
        if (qxroles::CQXHeadset_AG::Gateway().State() > qxroles::HFSTATE_IDLE)
            qxroles::CQXHeadset_AG::Gateway().QXHSG_Disconnect(&address);
        break;
    case 0x111F:
        if (qxroles::CQXHandsfree_HF::Unit().State() > qxroles::HFSTATE_IDLE)
            qxroles::CQXHandsfree_HF::Unit().QXHF_Disconnect(&address);
        break;
    // the file-transfer side compares the service's device with the one it serves
    case 0x1106: c_.profiles.EnterFtpState(FTPUI_DISCONNECTING, service); break;
    case 0x1124: {
        // that device's own HID instance, looked up once
        const uint32_t id = manager.PM_GetServerId(RemoteOf(*service));
        if (id == CQXProfileManager::kNoId)
            break;
        // awaited before the disable: its event may come before the call returns
        const bool markedHere = manager.SetAwaitedHidId(id);
        // Without a successful disable there is no event to wait for, so the mark is withdrawn,
        // but only if this call placed it. A mark that was already there belongs to an earlier
        // request and stays.
        if (!manager.DisableService(id) && markedHere)
            manager.ForgetAwaitedHid(id);
        break;
    }
    default:
        if (manager.PM_IsPmSupportedClass(service->m_wServiceClass))
            manager.PM_Disconnect(RemoteOf(*service));
        break;
    }
}

// ---- Profile and service enabling

intptr_t CProfileEvents::OnInitializeProfileServers(uintptr_t wParam)
{
    static const char* const kName = "CMainFrame::OnInitializeProfileServers";
    qxroles::RoleLog("%s(Line %d) Enter(%s) \n", kName, __LINE__, wParam == 1 ? "ENABLE" : "DISABLE");
    // Only 1 starts the servers. Any other value is logged as DISABLE and has no further effect
    // here.
    if (wParam == 1)
        Manager().PM_InitializeServers();
    qxroles::RoleLog("%s(Line %d) Exit \n", kName, __LINE__);
    return 0;
}

intptr_t CProfileEvents::OnLocalDeviceConnected()
{
    c_.host.SetTrayIcon(IDI_LOCAL_IDLE);
    c_.host.BroadcastDeviceSnapshot();
    return 0;
}

intptr_t CProfileEvents::OnProfileEnabled(uint32_t serviceId)
{
    const std::wstring resource = LocalResourceName(serviceId);
    qxroles::RoleLog("%s(Line %d) %s \n", "CMainFrame::OnProfileEnabled", __LINE__, text::WideToUtf8(resource).c_str());
    const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(serviceId);
    if (instance && instance->Type() == ProfAvrcpTarget) {
        // Unbinding first lets a target that is enabled again replace its binding instead of
        // adding to an old one. OnProfileDisabled is the counterpart that removes it.
        c_.avrcp.UnbindUserChannel();
        c_.avrcp.BindUserChannel();
    }
    return 0;
}

intptr_t CProfileEvents::OnProfileDisabled(uintptr_t wParam, uint32_t serviceId)
{
    static const char* const kName = "CMainFrame::OnProfileDisabled";
    CQXDocumentModel* document = c_.host.Document();
    if (!document) {
        qxroles::RoleLog("%s(Line %d) Exit No Doc \n", kName, __LINE__);
        return 0;
    }
    const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(serviceId);
    if (!instance)
        return 0;
    const _BtProfileType type = instance->Type();
    // The AVRCP channels are released before the device is searched for, so this happens even when
    // the document does not know the device.
    if (type == ProfAvrcpTarget)
        c_.avrcp.UnbindUserChannel();
    if (type == ProfAvrcpControl)
        c_.avrcp.Uninitialize();
    CDevice* device = document->FindDevice(instance->Address());
    if (!device) {
        qxroles::RoleLog("%s(Line %d) Exit No Device \n", kName, __LINE__);
        return 0;
    }
    const CString configuredName = Wide(instance->Name());
    for (POSITION p = device->m_services.GetHeadPosition(); p;) {
        CService* service = device->m_services.GetNext(p);
        // The first entry that matches the type is updated and ends the loop. A serial client must
        // also match by name, since one device can offer several serial services of the same type.
        if (ServiceClassToProfileType(service) != int(type))
            continue;
        if (type == ProfSppClient && service->m_strName != configuredName)
            continue;
        service->m_strResourceName = Wide(LocalResourceName(serviceId));
        service->m_bConnected = 0;
        c_.host.InvalidateListPane();
        c_.host.UpdateViews(HINT_SERVICE_CHANGED, service);
        // The low half of wParam decides whether the user hears of it: 0x00030001 gives 1 and
        // shows the notice, while 0x00010000 gives 0 and does not.
        if ((wParam & 0xFFFF) == 1)
            Popup(IDS_PROFILE_CONNECT_FAILED, 5000,
                  service->m_strResourceName.IsEmpty() ? device->m_strDisplayName : service->m_strResourceName);
        break;
    }
    return 0;
}

intptr_t CProfileEvents::OnProfileCreated(uintptr_t wParam)
{
    const qxroles::OwnerWindow window = c_.host.MainWindow();
    // Here wParam is the type of the profile just created. Each role is initialised only when the
    // PC offers its class, and then its local entry is marked as enabled; the 0 passed along keeps
    // that step from broadcasting a snapshot.
    switch (wParam) {
    case ProfScoAG:
        if (c_.host.Offers(0x1112)) {
            qxroles::CQXHeadset_AG::Gateway().QXHSG_Initialize(window);
            OnServiceEnabled(0, 0x1112);
        }
        if (c_.host.Offers(0x111F)) {
            CPrefHandsfree* page = QXSettings().GetHandsfreePage();
            // Without a settings page the built-in application name is used, so the gateway is
            // initialised either way.
            qxroles::CQXHandsfree_AG::Gateway().QXHFG_Initialize(
                window, page ? std::wstring(page->m_strVoipApp.GetString()) : std::wstring(L"Skype"));
            OnServiceEnabled(0, 0x111F);
        }
        break;
    case ProfScoHF:
        if (c_.host.Offers(0x111E)) {
            qxroles::CQXHandsfree_HF::Unit().QXHF_Initialize(window);
            OnServiceEnabled(0, 0x111E);
        }
        break;
    case ProfAvrcpControl:
        if (c_.host.Offers(0x110E))
            c_.avrcp.RegisterControlChannel();
        break;
    default:
        break;
    }
    return 0;
}

intptr_t CProfileEvents::OnProfileHidDisabled(uint32_t serviceId)
{
    _BtServiceConfig config;
    config.clear();
    Manager().GetServiceConfiguration(serviceId, &config);
    _BD_ADDR bound;
    std::memcpy(bound.addr, config.at(_BtServiceConfig::kRemoteAddress), 6);
    CQXDocumentModel* document = c_.host.Document();
    if (!document)
        return 1;
    CDevice* device = document->FindDevice(bound);
    if (!device)
        return 0;
    // The mask keeps bits 8 to 12 of the class of device, which hold the major class: 0x002540
    // gives 0x500 and takes this branch, while 0x5A020C gives 0x200 and does not. The device may
    // be gone after the call below, so it is not used again.
    if ((device->m_dwClassOfDevice & 0x1F00) == 0x500) {
        // a keyboard or mouse goes with its HID host instance
        c_.profiles.SelectAndDeleteDevice(device);
        c_.host.BroadcastDeviceSnapshot();
    } else if (config.u32(_BtServiceConfig::kType) == ProfHidHost) {
        if (CService* hid = device->FindService(0x1124, CString()))
            hid->m_bConnected = 0;
        c_.host.SaveDocument();
        c_.host.BroadcastDeviceSnapshot();
    }
    return 0;
}

void CProfileEvents::SetServiceEnabled(uintptr_t wParam, uint16_t serviceClass, bool enabled)
{
    // This class can stand for more than one local server, so the event alone does not say which
    // one changed and each server's configuration is read. Other classes have a single entry,
    // which is set directly.
    if (serviceClass == 0x1101) {
        const uint32_t count = PMGR_GetNumServices();
        int servers = 0;
        // The loop ends once two serial servers have been counted, whether or not an entry was
        // found for them.
        for (uint32_t index = 0; index < count && servers < 2; ++index) {
            uint32_t id = 0;
            if (PMGR_GetServiceByIndex(&id, index) != BT_STATUS_SUCCESS)
                continue;
            _BtServiceConfig config;
            if (!Manager().GetServiceConfiguration(id, &config) ||
                config.u32(_BtServiceConfig::kType) != ProfSppServer) {
                const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(id);
                if (!instance || instance->Type() != ProfSppServer)
                    continue;
                ++servers;  // a server whose configuration cannot be read still counts
                continue;
            }
            ++servers;
            // A temporary instance that serves only to get the name out of the configuration just
            // read.
            BtServiceInstance named;
            named.config = config;
            CService* local = LocalSerialService(named.Name());
            if (!local)
                continue;
            const bool on = config.u32(_BtServiceConfig::kEnabled) != 0;
            // The flag changes only where the configuration agrees with the event. If an enable
            // arrives while one port is on and the other is off, the first is marked and the
            // second keeps its flag.
            if (enabled && on)
                local->m_bEnabled = 1;
            else if (!enabled && !on)
                local->m_bEnabled = 0;
        }
    } else if (CService* local = LocalService(serviceClass)) {
        local->m_bEnabled = enabled ? 1 : 0;
    }
    if (wParam != 0)
        c_.host.BroadcastDeviceSnapshot();
}

intptr_t CProfileEvents::OnServiceEnabled(uintptr_t wParam, uint16_t serviceClass)
{
    SetServiceEnabled(wParam, serviceClass, true);
    return 0;
}

intptr_t CProfileEvents::OnServiceDisabled(uintptr_t wParam, uint16_t serviceClass)
{
    SetServiceEnabled(wParam, serviceClass, false);
    return 0;
}

intptr_t CProfileEvents::OnServiceDisplayProperty(uint16_t serviceClass)
{
    const int kind = ServiceClassToPropertyKind(serviceClass);
    if (kind != 23)
        c_.profiles.DisplayServiceProperty(kind);
    return 0;
}

// ---- Incoming connections

void CProfileEvents::AddIncomingConnection(const _BD_ADDR& address, int profileType)
{
    if (OneOf(uint32_t(profileType), {1, 2, 14, 15, 17, 18, 21}))
        return;
    CDevice* device = c_.devices.FindOrAddDevice(address);
    if (!device || !c_.host.Document())
        return;
    // Walks the stack's services to find the id that belongs to the type and uses the first
    // instance that matches. The snapshot and the save below follow even when none is found.
    const uint32_t count = PMGR_GetNumServices();
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t id = 0;
        if (PMGR_GetServiceByIndex(&id, index) != BT_STATUS_SUCCESS)
            continue;
        const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(id);
        if (instance && int(instance->Type()) == profileType) {
            AddConnectedServiceEntry(id, device);
            break;
        }
    }
    c_.host.BroadcastDeviceSnapshot();
    c_.host.SaveDocument();
}

// Carries this device's connection from the status record into its list of services. The result is
// 0 without a device, an instance or a listed connection for the address, and otherwise 1, even
// when the device refused the new entry.
int CProfileEvents::AddConnectedServiceEntry(uint32_t serviceId, CDevice* device)
{
    if (!device)
        return 0;
    const Status status(serviceId);
    const CQXProfileManager::Instance instance = Manager().PM_GetServiceInstance(serviceId);
    if (!instance)
        return 0;
    const uint16_t connectionClass = status.First().serviceClass;
    const CString label = ServiceIndexMap().GetLabel(connectionClass == 0x110E ? 0x110C : connectionClass);
    CString name = Wide(instance->Name());
    const _BtProfileType type = instance->Type();
    if (name.IsEmpty() && type == ProfHidHost)
        name = Text(IDS_HID_SERVICE_NAME);
    if (name.IsEmpty() && type == ProfA2dpSrc)
        name = Text(IDS_STEREO_SERVICE_NAME);
    // These two replace even a configured name when the device has no entry of the matching class
    // yet, so a first stereo entry gets the text from the resources.
    if (type == ProfA2dpSrc && !device->FindService(0x110B, CString()))
        name = Text(IDS_STEREO_SERVICE_NAME);
    if (type == ProfA2dpSnk && !device->FindService(0x110A, CString()))
        name = Text(IDS_STEREO_GATEWAY);
    // The index counts from 0 and is negative when the device is not listed, while positions in
    // the record count from 1: index 0 is read as position 1.
    const int index = FindConnectionIndex(status.record.raw, sizeof status.record.raw, device->m_address);
    StatusConnection entry;
    if (index < 0 || !StatusConnectionAt(status.record.raw, sizeof status.record.raw, unsigned(index) + 1, entry))
        return 0;
    uint16_t serviceClass = entry.serviceClass;
    // The two AVRCP classes change places: a recorded 0x110E makes an entry of class 0x110C, and
    // 0x110C makes one of 0x110E. Other classes are kept.
    if (serviceClass == 0x110E)
        serviceClass = 0x110C;
    else if (serviceClass == 0x110C)
        serviceClass = 0x110E;
    // Made before the search, so each of the three branches below has to settle its ownership: the
    // device takes it when it is added, and it is deleted in the other two.
    auto* made = new CService(serviceClass, label, name, entry.address);
    CService* existing = device->FindService(serviceClass, serviceClass == 0x1101 ? name : CString());
    if (existing) {
        device->FindService(serviceClass, CString())->m_bConnected = 1;
        delete made;
    } else if (device->AddService(made)) {
        made->m_bConnected = 1;
    } else {
        delete made;
    }
    return 1;
}

// Decides whether the user is asked about a stereo link. No address means nothing to ask, and the
// PC's own connect just clears its mark. Any other request opens a question, and a refusal
// disconnects the link. The result is 1 in all cases.
intptr_t CProfileEvents::OnA2dpProfileConnectRequest(const _BD_ADDR* address)
{
    static const char* const kName = "CMainFrame::OnA2dpProfileConnectRequest";
    qxroles::RoleLog("%s(Line %d) \n", kName, __LINE__);
    if (!address) {
        // no address came with it (a message another process made up): nothing to ask about
        qxroles::RoleLog("%s(Line %d) no address \n", kName, __LINE__);
    } else if (!ownA2dpConnect_ || !SameAddress(*address, ownA2dpAddress_)) {
        // one question per device: the one still open about this device's link answers this too
        if (c_.dialogs.Asking(&RequestDialogs::a2dp, *address)) {
            qxroles::RoleLog("%s(Line %d) asked already \n", kName, __LINE__);
            return 1;
        }
        // Open and Close must be given the same slots, so the list is named once. As a named
        // object it also keeps its elements alive through the modal run until Close has used them.
        const std::initializer_list<RequestDialogs::Slot> others{&RequestDialogs::handsfree, &RequestDialogs::headset};
        const std::shared_ptr<RequestDialog> dialog =
            c_.dialogs.Open(&RequestDialogs::a2dp, *address, others, {kKillFocus, kCancelMode},
                            [this] { return c_.profiles.CreateA2dpRequestDialog(); });
        // The shared pointer keeps the dialog alive while it runs, even if another handler ends
        // the question meanwhile. A dialog that could not be made counts as cancelled.
        const intptr_t answer = dialog ? dialog->RunModal() : kAnswerCancel;
        // a question its device's disconnection ended answers nothing: a refusal given later
        // never drops the link the device made since
        const bool stands = c_.dialogs.Close(&RequestDialogs::a2dp, dialog, others);
        // Any answer other than OK is a refusal. The service is looked up only now, by address,
        // because an entry found before the question could have been deleted while it was open.
        if (stands && answer != kAnswerOk)
            if (CService* sink = c_.devices.GetServiceDromDoc(*address, CString()))
                Manager().PM_Disconnect(RemoteOf(*sink));
    } else {
        // the PC's own connect has been answered: the next request of any device asks again
        ownA2dpConnect_ = false;
    }
    return 1;
}

} // namespace qxprofiles
