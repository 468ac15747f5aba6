// The profile manager family and its event processor.

#include "btcoreapi/bt_pmgr.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "family_request.h"

#include <cstdio>
#include <cstring>
#include <cwchar>


namespace {

using btcore::FamilyRequest;
using btcore::kFormA;
using btcore::RefuseUnless;

template <typename Fill = void (*)(BtCoreRequest&), typename Read = btcore::NoResults>
BtStatus IdRequest(const char* name, uint32_t opcode, uint32_t serviceId, bool accepted = true,
                   Fill fill = btcore::NoFields, Read read = {})
{
    return FamilyRequest(kFormA, name, opcode, RefuseUnless(accepted), [&](BtCoreRequest& r) {
        r.setU32(PMREQ_ID, serviceId);
        fill(r);
    }, read);
}

BtStatus IdOnly(const char* name, uint32_t opcode, uint32_t serviceId) { return IdRequest(name, opcode, serviceId); }

void IdNoResult(const char* name, uint32_t opcode, uint32_t serviceId)
{
    core::TraceEnter(name);
    if (core::IsStarted()) {
        core::RequestScope request(opcode);
        request.record().setU32(PMREQ_ID, serviceId);
        request.Send();
    }
    AppDebugTraceAltA("%s <==\n", name);
}

struct DriverName {
    _BtProfileType type;
    const wchar_t* name;
};
const DriverName kDriverNames[] = {
    {ProfHidHost, L"btvlthid"},         {ProfSppServer, L"btvltspp"},        {ProfSppClient, L"btvltspp"},
    {ProfDunClient, L"btvltdun"},       {ProfA2dpSrc, L"btvlta2dp"},         {ProfA2dpSnk, L"btvlta2dpsnk"},
    {ProfAvrcpTarget, L"btvltavrcptgt"}, {ProfPanUser, L"btvltpanu"},        {ProfGroupNetwork, L"btvltgn"},
    {ProfNetworkAccessPoint, L"btvltnap"}, {ProfHcrpClient, L"btvlthcrp"},   {ProfScoAG, L"btvltscoag"},
    {ProfScoHF, L"btvltscohf"},         {ProfHcrpServer, L"btvlthcrp"},      {ProfFaxServer, L"btvltspp"},
    {ProfFaxClient, L"btvltspp"},       {ProfAvrcpControl, L"btvltavrcpctl"},
};

// Starts the installer: "open" for an administrator, "runas" otherwise.
BtStatus RunBtkwinstall(const std::wstring& parameters)
{
    PmgrDeviceNodes& nodes = CurrentPmgrDeviceNodes();
    const bool admin = nodes.IsAdmin();
    AppDebugTraceAltA(admin ? "RunBtkwinstall: Current account is in admin group!\n"
                            : "RunBtkwinstall: Current account isn't in admin group!\n");
    uint32_t error = 0;
    if (nodes.StartInstaller(parameters, !admin, error))
        return BT_STATUS_SUCCESS;
    AppDebugTraceAltA("PmgrDestoryService: ShellExecuteEx failed.  Status: 0x%x\n", error);
    return BT_STATUS_FAILED;
}

// Removes the instance's device node, or hands it to the installer; 0 when either did.
BtStatus PmgrDestoryService(uint32_t serviceId)
{
    _BtServiceConfig config;
    BtStatus status = PMGR_GetConfiguration(serviceId, &config);
    if (status != BT_STATUS_SUCCESS)
        return status;
    const _BtProfileType type = config.u32(_BtServiceConfig::kType);
    const std::wstring instanceId = PmgrInstanceId(L"", type, serviceId);
    if (instanceId.empty())
        return BT_STATUS_FAILED;
    uint32_t error = 0;
    switch (CurrentPmgrDeviceNodes().RemoveNode(instanceId, error)) {
    case PmgrDeviceNodes::Removal::Removed:
        return BT_STATUS_SUCCESS;
    case PmgrDeviceNodes::Removal::NoList:
        return BT_STATUS_FAILED;
    case PmgrDeviceNodes::Removal::NotFound:
        AppDebugTraceAltA("PmgrDestoryService Failed to find device instance\n");
        break;
    case PmgrDeviceNodes::Removal::Failed:
        AppDebugTraceAltA("Failed to remove device directly.  Error: 0x%x\n", error);
        break;
    }
    const std::wstring parameters = PmgrInstanceId(L"-r ", type, serviceId);
    return parameters.empty() ? BtStatus(BT_STATUS_FAILED) : RunBtkwinstall(parameters);
}

} // namespace

const wchar_t* ServiceTypeToDriverName(_BtProfileType type)
{
    for (const DriverName& entry : kDriverNames)
        if (entry.type == type)
            return entry.name;
    return L"Generic Bluetooth Device";
}

std::wstring PmgrInstanceId(const wchar_t* prefix, _BtProfileType type, uint32_t serviceId)
{
    wchar_t buffer[PMGR_INSTANCE_ID_CHARS];
    const int n = std::swprintf(buffer, PMGR_INSTANCE_ID_CHARS, L"%ls%ls\\%ls\\%04d", prefix, PMGR_DEVICE_CLASS_TEXT,
                                ServiceTypeToDriverName(type), int(serviceId));
    return n < 0 || n >= int(PMGR_INSTANCE_ID_CHARS) ? std::wstring() : std::wstring(buffer, size_t(n));
}

extern "C" {

BtStatus PMGR_ServiceCreate(uint32_t* serviceId, _BtProfileType type, uint32_t detach)
{
    const char* name = "PMGR_ServiceCreate";
    AppDebugTraceAltA("%s ==> Type: %d Detach: %d\n", name, type, detach);
    const BtStatus status = FamilyRequest(
        btcore::CallForm{btcore::Trace::None, BT_STATUS_FAILED, BT_STATUS_FAILED, false, false}, name,
        PMGR_SERVICE_CREATE, RefuseUnless(serviceId != nullptr),
        [&](BtCoreRequest& r) {
            r.setU32(PMREQ_ID, *serviceId);
            r.setU32(PMREQ_TYPE, type);
            r.setU32(PMREQ_DETACH, detach);
        },
        [&](const BtCoreRequest& r) { *serviceId = r.u32(PMREP_ID); });
    core::TraceExit(name, status);
    return status;
}

BtStatus PMGR_ServiceDestroy(uint32_t serviceId)
{
    const char* name = "PMGR_ServiceDestroy";
    core::TraceEnter(name);
    BtStatus status;
    if (!core::IsStarted()) {
        status = BT_STATUS_FAILED;
    } else {
        PMGR_ServiceDisable(serviceId);
        status = PmgrDestoryService(serviceId);
        if (status == BT_STATUS_SUCCESS) {
            core::RequestScope request(PMGR_SERVICE_DESTROY);
            request.record().setU32(PMREQ_ID, serviceId);
            status = request.Send();
        }
    }
    core::TraceExit(name, status);
    return status;
}

BtStatus PMGR_SetConfiguration(uint32_t serviceId, const _BtServiceConfig* config)
{
    return IdRequest(
        "PMGR_SetConfiguration", PMGR_SET_CONFIGURATION, serviceId, config != nullptr,
        [&](BtCoreRequest& r) { std::memcpy(r.at(PMREQ_CONFIG), config->raw, sizeof(config->raw)); },
        [](const BtCoreRequest&) {});
}

BtStatus PMGR_GetConfiguration(uint32_t serviceId, _BtServiceConfig* config)
{
    return IdRequest(
        "PMGR_GetConfiguration", PMGR_GET_CONFIGURATION, serviceId, config != nullptr, [](BtCoreRequest&) {},
        [&](const BtCoreRequest& r) { std::memcpy(config->raw, r.at(PMREP_CONFIG), sizeof(config->raw)); });
}

BtStatus PMGR_ServiceEnable(uint32_t serviceId) { return IdOnly("PMGR_ServiceEnable", PMGR_SERVICE_ENABLE, serviceId); }
BtStatus PMGR_ServiceDisable(uint32_t serviceId) { return IdOnly("PMGR_ServiceDisable", PMGR_SERVICE_DISABLE, serviceId); }

uint32_t PMGR_GetNumServices(void)
{
    const char* name = "PMGR_GetNumServices";
    core::TraceEnter(name);
    uint32_t count = 0;
    if (core::IsStarted()) {
        core::RequestScope request(PMGR_GET_NUM_SERVICES);
        if (request.Send() == BT_STATUS_SUCCESS)
            count = request.record().u32(PMREP_COUNT);
    }
    AppDebugTraceAltA("%s <== %d\n", name, count);
    return count;
}

BtStatus PMGR_GetServiceByIndex(uint32_t* serviceId, uint32_t index)
{
    return FamilyRequest(
        kFormA, "PMGR_GetServiceByIndex", PMGR_GET_SERVICE_BY_INDEX, RefuseUnless(serviceId != nullptr),
        [&](BtCoreRequest& r) { r.setU32(PMREQ_INDEX, index); },
        [&](const BtCoreRequest& r) { *serviceId = r.u32(PMREP_ID); });
}

BtStatus PMGR_RegisterMonitor(PmgrMonitorCallback callback, void* context)
{
    return FamilyRequest(kFormA, "PMGR_RegisterMonitor", PMGR_REGISTER_MONITOR, RefuseUnless(callback != nullptr),
                         [&](BtCoreRequest& r) {
                             r.setU32(PMREQ_CALLBACK, cookies::FunctionCookie(callback));
                             r.setU32(PMREQ_CONTEXT, cookies::ToCookie(context));
                         });
}

BtStatus PMGR_UnregisterMonitor(void)
{
    return FamilyRequest(kFormA, "PMGR_UnregisterMonitor", PMGR_UNREGISTER_MONITOR, BT_STATUS_SUCCESS,
                         btcore::NoFields);
}

BtStatus PMGR_ServiceConnect(uint32_t serviceId, const uint8_t* parameters)
{
    return IdRequest(
        "PMGR_ServiceConnect", PMGR_SERVICE_CONNECT, serviceId, parameters != nullptr,
        [&](BtCoreRequest& r) {
            std::memcpy(r.at(PMREQ_CONNECT), parameters, _BtServiceConfig::kConnectParmsSize);
        },
        [](const BtCoreRequest&) {});
}

BtStatus PMGR_ServiceDisconnect(uint32_t serviceId)
{
    return IdOnly("PMGR_ServiceDisconnect", PMGR_SERVICE_DISCONNECT, serviceId);
}

BtStatus PMGR_ServiceGetStatus(uint32_t serviceId, BtServiceStatus* status)
{
    return IdRequest(
        "PMGR_ServiceGetStatus", PMGR_SERVICE_GET_STATUS, serviceId, status != nullptr, [](BtCoreRequest&) {},
        [&](const BtCoreRequest& r) { std::memcpy(status->raw, r.at(PMREP_STATUS), sizeof(status->raw)); });
}

void PMGR_ServicePause(uint32_t serviceId) { IdNoResult("PMGR_ServicePause", PMGR_SERVICE_PAUSE, serviceId); }
void PMGR_ServiceResume(uint32_t serviceId) { IdNoResult("PMGR_ServiceResume", PMGR_SERVICE_RESUME, serviceId); }

BtStatus PMGR_ServiceGetLastConnect(uint32_t serviceId, _BD_ADDR* address)
{
    return IdRequest(
        "PMGR_ServiceGetLastConnect", PMGR_SERVICE_GET_LAST_CONNECT, serviceId, address != nullptr,
        [](BtCoreRequest&) {}, [&](const BtCoreRequest& r) { std::memcpy(address->addr, r.at(PMREP_ADDRESS), 6); });
}

} // extern "C"

void ProcessPmgrEvent(uint8_t* payload)
{
    const uint8_t* record = payload - BtCoreEventRecord::kPayload;
    PmgrEvent copy;
    std::memcpy(copy.raw, record + PMEV_EVENT, sizeof(copy.raw));
    AppDebugTraceAltA("%s ==> %d\n", "ProcessPmgrEvent", copy.u32(PmgrEvent::kCode));
    const auto callback = cookies::FunctionFromCookie<void(uint32_t, const PmgrEvent*, void*)>(bytes::ReadLE32(record + PMEV_CALLBACK));
    const auto context = cookies::FromCookie(bytes::ReadLE32(record + PMEV_CONTEXT));
    if (callback)
        callback.get()(bytes::ReadLE32(record + PMEV_SERVICE_ID), &copy, context.get());
    AppDebugTraceAltA("%s <==\n", "ProcessPmgrEvent");
}
