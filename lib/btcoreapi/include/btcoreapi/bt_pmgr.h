#pragma once
// Profile manager family: the stack's profile service instances and their monitor.

#include "bt_pmgr_layout.h"
#include "bt_types.h"

#include <string>

#ifndef BTCOREAPI_EXPORT
#define BTCOREAPI_EXPORT
#endif

// Called on the event thread with the service id, a copy of the event valid during the
// call, and the context given at registration.
typedef void (*PmgrMonitorCallback)(uint32_t serviceId, const PmgrEvent* event, void* context);

extern "C" {

BTCOREAPI_EXPORT BtStatus PMGR_ServiceCreate(uint32_t* serviceId, _BtProfileType type, uint32_t detach);
BTCOREAPI_EXPORT BtStatus PMGR_ServiceDestroy(uint32_t serviceId);
BTCOREAPI_EXPORT BtStatus PMGR_SetConfiguration(uint32_t serviceId, const _BtServiceConfig* config);
BTCOREAPI_EXPORT BtStatus PMGR_GetConfiguration(uint32_t serviceId, _BtServiceConfig* config);
BTCOREAPI_EXPORT BtStatus PMGR_ServiceEnable(uint32_t serviceId);
BTCOREAPI_EXPORT BtStatus PMGR_ServiceDisable(uint32_t serviceId);
BTCOREAPI_EXPORT uint32_t PMGR_GetNumServices(void);
BTCOREAPI_EXPORT BtStatus PMGR_GetServiceByIndex(uint32_t* serviceId, uint32_t index);
BTCOREAPI_EXPORT BtStatus PMGR_RegisterMonitor(PmgrMonitorCallback callback, void* context);
BTCOREAPI_EXPORT BtStatus PMGR_UnregisterMonitor(void);
// parameters: the 552 bytes of a configuration from its remote address on
BTCOREAPI_EXPORT BtStatus PMGR_ServiceConnect(uint32_t serviceId, const uint8_t* parameters);
BTCOREAPI_EXPORT BtStatus PMGR_ServiceDisconnect(uint32_t serviceId);
BTCOREAPI_EXPORT BtStatus PMGR_ServiceGetStatus(uint32_t serviceId, BtServiceStatus* status);
BTCOREAPI_EXPORT void PMGR_ServicePause(uint32_t serviceId);
BTCOREAPI_EXPORT void PMGR_ServiceResume(uint32_t serviceId);
BTCOREAPI_EXPORT BtStatus PMGR_ServiceGetLastConnect(uint32_t serviceId, _BD_ADDR* address);

} // extern "C"

// Delivers one profile-manager event (the payload from record offset 4) to the monitor.
void ProcessPmgrEvent(uint8_t* payload);

// The driver service name of a profile type, for the instance's device node.
const wchar_t* ServiceTypeToDriverName(_BtProfileType type);
// The instance's device id "{class}\driver\NNNN", with `prefix` before it; empty when it
// does not fit the 75 characters the system allows.
std::wstring PmgrInstanceId(const wchar_t* prefix, _BtProfileType type, uint32_t serviceId);

enum : size_t { PMGR_INSTANCE_ID_CHARS = 75 };
#define PMGR_DEVICE_CLASS_TEXT L"{1B340A07-550B-456d-ABF3-0B8AC6B212CA}"

// How an instance's device node goes: directly through the device-installation interface,
// or through the stack's installer. Tests put their own in place (there are no such device
// nodes under Wine).
class PmgrDeviceNodes {
public:
    virtual ~PmgrDeviceNodes() = default;
    // NoList: the device-information list could not be made (no installer is tried).
    enum class Removal { Removed, NotFound, Failed, NoList };
    // `error` receives the system error of a failed removal.
    virtual Removal RemoveNode(const std::wstring& instanceId, uint32_t& error) = 0;
    // Starts the installer with these parameters without waiting for it; false with the
    // system error when it cannot be started.
    virtual bool StartInstaller(const std::wstring& parameters, bool asAdministrator, uint32_t& error) = 0;
    virtual bool IsAdmin() = 0;
};
// The system's, or the one a test set; null puts the system's back.
PmgrDeviceNodes& CurrentPmgrDeviceNodes();
PmgrDeviceNodes& SystemPmgrDeviceNodes();
void SetPmgrDeviceNodes(PmgrDeviceNodes* nodes);
