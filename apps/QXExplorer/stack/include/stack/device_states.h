#pragma once
// The local radio's state, its count of connections, and the three activity states that
// serialise what the main frame asks of the stack: generic access (inquiry and names),
// service discovery and the object-push client. Everything here runs on the GUI thread; the
// role objects it owns talk to the stack, and what it needs of the frame (icon, discovery,
// object-push front end, views) goes through `DeviceStateHost`.

#include "qx_device.h"
#include "qx_document_model.h"
#include "roles/generic_access.h"
#include "roles/local_device.h"
#include "roles/owner_messages.h"
#include "roles/service_discovery.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CDevice;
class CService;
class CQXDocumentModel;

enum : int32_t {
    DEVICESTATE_LINK_ESTABLISHMENT = 3,
    DEVICESTATE_CONNECTED = 4,
    DEVICESTATE_DISCONNECT = 5,
    // DEVICESTATE_INIT, _IDLE, _INRANGE and _DISCONNECTED are the model's
};
// What a remote device stores when its link has just gone down.
enum : DWORD { DEVICESTATE_LINK_DOWN = 7 };

enum : int32_t { GAPSTATE_INIT = 0, GAPSTATE_READY = 1, GAPSTATE_INQUIRY = 2, GAPSTATE_NAME_DISCOVERY = 3 };
enum : int32_t { SDPSTATE_INIT = 0, SDPSTATE_READY = 1, SDPSTATE_QUERY = 2, SDPSTATE_CANCELLING = 3 };
enum : int32_t { OPPSTATE_INIT = 0, OPPSTATE_IDLE = 1, OPPSTATE_CONNECTED = 2, OPPSTATE_TRANSFER = 3 };

// Notification-area icons.
enum : uint32_t { IDI_LOCAL_CONNECTED = 216, IDI_LOCAL_IDLE = 217, IDI_NO_RADIO = 218 };

// "DEVICESTATE_INIT" ... "DEVICESTATE_DISCONNECTED", "<Unknown State>" for any other value.
const char* DeviceStateName(int32_t state);
const char* GapStateName(int32_t state);
const char* SdpStateName(int32_t state);
const char* OppStateName(int32_t state);

// What the state machine needs of the main frame.
class DeviceStateHost {
public:
    virtual ~DeviceStateHost() = default;
    virtual qxroles::OwnerWindow MainWindow() = 0;
    // Shows the icon in the notification area (refreshing the entry at once).
    virtual void SetTrayIcon(uint32_t iconId) = 0;
    virtual void EndDeviceDiscovery() = 0;
    // The object-push front end and the frame's push helpers.
    virtual void DisconnectObjectPush() = 0;
    virtual void ObjectPushConnectedHelper(CDevice* device) = 0;
    virtual void ObjectPushDisconnectedHelper(CDevice* device) = 0;
    virtual void ClearObjectPushTexts() = 0;
    // The document (null while there is none) and the views.
    virtual CQXDocumentModel* Document() = 0;
    virtual void UpdateViews(intptr_t hint, CObject* object) = 0;
    virtual void InvalidateListPane() = 0;
    // The remote device's state machine: enters a state for a device, with a shell snapshot.
    virtual void EnterRemoteDeviceState(CDevice* device, int32_t state, bool snapshot) = 0;
    // A popup notification: code (string id in the high half, display ms in the low) and text.
    virtual void RequestNotification(uint32_t code, const CString& text) = 0;
    virtual void BroadcastDeviceSnapshot() = 0;
    virtual void SaveDocument() = 0;
    // Whether a remote service's profile connection is up.
    virtual bool IsServiceConnected(CDevice* device, CService* service) = 0;
    virtual bool IsDeviceTrusted(const _BD_ADDR& address) = 0;
    // BTME_GetRemDevState and BTME_GetNumLinks.
    virtual uint8_t RemoteDeviceState(const _BD_ADDR& address) = 0;
    virtual unsigned NumLinks() = 0;
    // The local adapter's own device record (its services are the local services).
    virtual CDevice* LocalDevice() = 0;
    // A string-table text.
    virtual CString Text(uint32_t id) = 0;
};

// What the generic access role needs of a device: address, page-scan fields, link handler.
QXDeviceInfo DeviceInfo(CDevice& device);

// Every device of the document's map, in map order. No lock is held while `visit` runs: the
// addresses are copied under the document's lock and each device is found again before its
// visit, so a visit may call out (a hint, a sent message) and a device removed meanwhile is
// skipped.
template <typename F>
void ForEachDevice(CQXDocumentModel& document, F&& visit)
{
    for (const _BD_ADDR& address : document.DeviceAddresses())
        if (CDevice* device = document.FindDevice(address))
            visit(*device);
}

// A notification code: string id and display time.
constexpr uint32_t NotificationCode(uint32_t stringId, uint32_t ms) { return stringId << 16 | (ms & 0xFFFF); }

// Holds the remembered object-push device and gives devices' handlers to the stack's links: a
// device that leaves the document is forgotten (its link handler is withdrawn when it is freed).
class CDeviceStates final : private IQXModelHolder {
public:
    explicit CDeviceStates(DeviceStateHost& host) : host_(host) { AddModelHolder(this); }
    ~CDeviceStates();
    CDeviceStates(const CDeviceStates&) = delete;
    CDeviceStates& operator=(const CDeviceStates&) = delete;

    int EnterDeviceState(int32_t state);
    uint32_t GetIconIdFromState();
    int32_t EnterGapState(int32_t state, CDevice* device, int32_t event);
    int32_t EnterSdpState(int32_t event, int32_t state, CDevice* device);
    int32_t EnterOppState(int32_t event, int32_t state, CDevice* device);
    void InitializeDeviceAndServiceStates();
    // Pages the device with its own handler (the generic access role's CreateLink); the page is
    // withdrawn from the stack when the device is freed. Failed without the role.
    BtStatus CreateLink(CDevice& device);
    void ClearInRangeDevices();
    void SetLocalServiceConnected(CDevice* remote, uint16_t serviceClass, bool connected);

    // The four profile events that count a connection; lParam's address already read.
    intptr_t OnBipResponderConnected(uintptr_t wParam, const _BD_ADDR& address);
    intptr_t OnBipResponderDisconnected(uintptr_t wParam, const _BD_ADDR& address);
    intptr_t OnBppPrinterConnected(const _BD_ADDR* address);
    intptr_t OnHandsfreeProfileDisconnected(const _BD_ADDR& address);

    int32_t DeviceState() const { return m_nDeviceState; }
    int32_t Connections() const { return m_lConnections; }
    int32_t GapState() const { return m_nGapState; }
    int32_t SdpState() const { return m_nSdpState; }
    // Whether the service search under way (querying or being cancelled) is this device's: the
    // library runs one search at a time, and a cancel that names another device's is refused.
    bool SearchesServicesOf(const _BD_ADDR& address) const;
    // The device address of the last service search started.
    const _BD_ADDR& ServiceSearchAddress() const { return m_sdpAddress; }
    int32_t OppState() const { return m_nOppState; }
    bool ObjectPushConnected() const { return m_bOppConnected; }
    CDevice* RememberedPushDevice() const { return m_pOppDevice; }
    CQXLocalDeviceInfo* LocalDeviceInfo() { return m_pLocalDevice.get(); }
    CQXGenericAccessProfile* Gap() { return m_pGap.get(); }
    // The number of the name request the last accepted name command (GAP event 3) waits for.
    uint32_t NameCommandRequest() const { return m_nameRequest; }
    CQXServiceDiscovery* ServiceDiscovery() { return m_pServiceDiscovery.get(); }
    const CString& ImagingResponderText() const { return m_strImagingResponder; }

private:
    void OnDeviceRemoved(CDevice* device) override;
    void CountConnection();
    // Uncounts one; true when the count reached 0 and the state went back to idle.
    bool UncountConnection();
    void TraceLocal(const char* function, int32_t newState);
    // The library start the local device runs on: taken on the way up from INIT, given back
    // on the way down, and only when it was taken.
    bool TakeStackStart();
    void GiveBackStackStart();
    void BuildImagingText(CDevice* device, const _BD_ADDR& address);

    DeviceStateHost& host_;
    int32_t m_nDeviceState = 0;
    bool m_bStackStarted = false; // this object holds a BT_Startup not given back yet
    std::atomic<int32_t> m_lConnections{0};
    std::unique_ptr<CQXLocalDeviceInfo> m_pLocalDevice;
    int32_t m_nGapState = GAPSTATE_INIT;
    std::unique_ptr<CQXGenericAccessProfile> m_pGap;
    int32_t m_nSdpState = SDPSTATE_INIT;
    std::unique_ptr<CQXServiceDiscovery> m_pServiceDiscovery;
    _BD_ADDR m_sdpAddress{};
    uint32_t m_nameRequest = 0;
    int32_t m_nOppState = OPPSTATE_INIT;
    bool m_bOppConnected = false;
    CDevice* m_pOppDevice = nullptr;
    CString m_strImagingResponder;
};
