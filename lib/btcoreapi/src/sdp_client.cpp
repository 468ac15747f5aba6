// The SDP client: brings up a link to one device, asks it for each known service class in
// turn, reassembles continued responses and reports each service found and the end.

#include "btcoreapi/bt_ddb.h"
#include "bt_ddb_layout.h"
#include "btcoreapi/bt_sdp.h"

#include "btcoreapi/app_debug.h"
#include "family_request.h"
#include "sdp_response_reader.h"
#include "seams/clock.h"
#include "btcoreapi/xad_decode.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

enum : int { LINK_PENDING = 0, LINK_UP = 1, LINK_IDLE = 3 };
enum : int { DISCOVERY_RUNNING = 0, DISCOVERY_CANCELLED = 1, DISCOVERY_CONTINUING = 3, DISCOVERY_FINISHED = 4 };
enum : uint32_t {
    CLIENT_EVENT_MASK = BTME_MASK_LINK_CONNECT_IND | BTME_MASK_LINK_DISCONNECT | BTME_MASK_LINK_CONNECT_CNF |
                        BTME_MASK_LINK_CON_RESTRICT,
    UNBIND_RETRY_MS = 500,
    UNBIND_RETRIES = 80,
};
enum : uint16_t { CLASS_SERIAL_PORT = 0x1101, CLASS_AV_TARGET = 0x110C, CLASS_AV_REMOTE = 0x110E };

const uint16_t kQueriedClasses[21] = {0x1103, 0x1111, 0x1105, 0x1106, 0x111E, 0x1108, 0x1124,
                                      0x110A, 0x110B, 0x110E, 0x1115, 0x1116, 0x1117, 0x111A,
                                      0x111B, 0x1126, 0x1118, 0x1101, 0x1104, 0x111F, 0x110C};

// A service search pattern of one 16-bit UUID (bytes 3 and 4), at most 672 attribute bytes,
// and the attributes 0x0001 and 0x0100.
const uint8_t kQueryTemplate[15] = {0x35, 0x03, 0x19, 0x00, 0x00, 0x02, 0xA0, 0x35,
                                    0x06, 0x09, 0x00, 0x01, 0x09, 0x01, 0x00};

// What a locked step leaves to do once the lock is let go: a link's release may wait for
// seconds, and the application's callback may send to a thread that waits for the lock.
struct Step {
    bool isUnbind;
    uint32_t device;        // the link to let go
    BtSdpQueryEvent event;  // the event to report
    unsigned cancels;       // the client's cancel count when the event was made
};

struct Client {
    // taken by the exports and by the event thread; never held across a callback or a wait
    std::recursive_mutex lock;
    BtSdpCallback callback = nullptr;
    uint32_t context = 0;
    uint16_t value = 0;
    BtSdpQueryToken token{};
    uint8_t parms[sizeof kQueryTemplate] = {};
    _BD_ADDR address{};
    uint32_t device = 0;
    int link = LINK_IDLE;
    // the device whose link this client let go and whose disconnect is still to come (0:
    // none): that disconnect ends the old link, never the next search of the device
    uint32_t releasing = 0;
    // the devices whose link a step lets go of and whose release has not returned yet, one
    // entry per release: until it returns, a bind would answer with that link, which the
    // release then drops
    std::vector<uint32_t> unbinding;
    // the search of `device` asks for its link once the release of the old one has returned
    bool bindAfterRelease = false;
    int discovery = DISCOVERY_FINISHED;
    uint16_t index = 0;
    bool continuation = false;
    WbtmeRegistration* registration = nullptr;
    uint8_t response[SDP_RESPONSE_MAX] = {};
    size_t fill = 0;
    BtSdpQueryEvent event{};
    unsigned cancels = 0;       // counts cancels and deregistrations
    std::vector<Step> outbox;   // filled under the lock, run after it
};

Client& TheClient()
{
    static Client client;
    return client;
}

void SdpCallback(uint8_t* payload);

void Deliver(Client& c)
{
    if (c.callback)
        c.outbox.push_back(Step{false, 0, c.event, c.cancels});
}

void Complete(Client& c, uint16_t event, BtStatus status)
{
    c.event.event = event;
    c.event.status = status;
}

void ReleaseLink(Client& c)
{
    c.releasing = c.device;
    c.unbinding.push_back(c.device);
    c.outbox.push_back(Step{true, c.device, {}, 0});
}

bool IsUnbinding(const Client& c, uint32_t device)
{
    return std::find(c.unbinding.begin(), c.unbinding.end(), device) != c.unbinding.end();
}

void Unbind(uint32_t device)
{
    BtStatus status = BTDDB_UnbindFromACL(device);
    for (unsigned retry = 0; status == BT_STATUS_IN_PROGRESS && retry < UNBIND_RETRIES; ++retry) {
        seams::SleepMs(UNBIND_RETRY_MS);
        status = BTDDB_UnbindFromACL(device);
    }
}

void ReleaseReturned(Client& c, uint32_t device);

// Runs the steps in the order they were made, with the lock let go, and after them those that
// a returned release left. An answer made before a cancel is dropped, as is anything after a
// deregistration; the end of a search is reported.
void RunSteps(Client& c, std::vector<Step> steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step step = steps[i];
        if (step.isUnbind) {
            Unbind(step.device);
            std::lock_guard<std::recursive_mutex> guard(c.lock);
            ReleaseReturned(c, step.device);
            steps.insert(steps.end(), c.outbox.begin(), c.outbox.end());
            c.outbox.clear();
            continue;
        }
        BtSdpCallback callback;
        {
            std::lock_guard<std::recursive_mutex> guard(c.lock);
            callback = c.callback;
            if (step.event.event == BTSDP_EVENT_QUERY_RSP && step.cancels != c.cancels)
                callback = nullptr;
        }
        if (callback)
            callback(&step.event);
    }
}

// Holds the client's lock for one export or event; on leaving, lets the lock go and then
// runs what the step left to do.
class LockedStep {
public:
    explicit LockedStep(Client& c) : c_(c), lock_(c.lock) {}
    ~LockedStep()
    {
        std::vector<Step> steps;
        steps.swap(c_.outbox);
        lock_.unlock();
        RunSteps(c_, steps);
    }
    LockedStep(const LockedStep&) = delete;
    LockedStep& operator=(const LockedStep&) = delete;

private:
    Client& c_;
    std::unique_lock<std::recursive_mutex> lock_;
};

BtStatus QuerySDPService(Client& c, uint16_t serviceClass)
{
    std::memcpy(c.parms, kQueryTemplate, sizeof c.parms);
    c.parms[3] = uint8_t(serviceClass >> 8);
    c.parms[4] = uint8_t(serviceClass);
    c.token = BtSdpQueryToken{};
    c.token.device = c.device;
    c.token.kind = SDP_KIND_SERVICE_SEARCH_ATTRIBUTE;
    c.token.parms = c.parms;
    c.token.parmLength = sizeof c.parms;
    c.token.callback = SdpCallback;
    c.event.nameLength = 0;
    c.event.name[0] = 0;
    c.continuation = false;
    return SDPQuery(c.token, 0);
}

BtStatus DiscoverService(Client& c)
{
    AppDebugTraceAltA("BtCoreApi(SDP): ==> DiscoverService(%d) \n", c.index);
    BtStatus status = BT_STATUS_SUCCESS;
    if (c.index < 21) {
        status = QuerySDPService(c, kQueriedClasses[c.index]);
        if (status == BT_STATUS_PENDING) {
            ++c.index;
            return status;
        }
    } else {
        SDPKeepClientAlive(&c.address, 0);
    }
    c.discovery = DISCOVERY_FINISHED;
    Complete(c, BTSDP_EVENT_QUERY_COMPLETE, status);
    return status;
}

BtStatus FailQuery(Client& c)
{
    Complete(c, BTSDP_EVENT_QUERY_COMPLETE, BT_STATUS_FAILED);
    c.discovery = DISCOVERY_FINISHED;
    SDPKeepClientAlive(&c.address, 0);
    return BT_STATUS_FAILED;
}

// Reports the records of a complete response as the steps of the reader say.
void ReportRecords(Client& c)
{
    std::vector<SdpRecordStep> steps;
    if (!ReadSdpAttributeLists(c.response, c.fill, steps)) {
        AppDebugTraceAltA("BtCoreApi(SDP): malformed response of %d bytes ignored\n", int(c.fill));
        return;
    }
    for (const SdpRecordStep& step : steps) {
        switch (step.kind) {
        case SdpRecordStep::Class:
            c.event.serviceClass = step.serviceClass;
            break;
        case SdpRecordStep::Name:
            std::memcpy(c.event.name, step.name, step.nameLength);
            c.event.nameLength = step.nameLength;
            if (c.event.serviceClass == CLASS_SERIAL_PORT) {
                c.event.event = BTSDP_EVENT_QUERY_RSP;
                Deliver(c);
            }
            break;
        case SdpRecordStep::EndRecord:
            if (!step.last) {
                if (c.discovery == DISCOVERY_RUNNING && c.callback &&
                    (c.event.serviceClass == CLASS_AV_TARGET || c.event.serviceClass == CLASS_AV_REMOTE)) {
                    c.event.event = BTSDP_EVENT_QUERY_RSP;
                    Deliver(c);
                }
            } else if (c.discovery == DISCOVERY_RUNNING) {
                c.event.event = BTSDP_EVENT_QUERY_RSP;
                if (c.event.serviceClass != CLASS_SERIAL_PORT)
                    Deliver(c);
            }
            break;
        }
    }
}

BtStatus ParseAttributes(Client& c, const uint8_t* payload)
{
    const uint16_t result = bytes::ReadLE16(payload + SDPEV_RESULT);
    if (result == BTEVENT_QUERY_ERR || result == BTEVENT_QUERY_FAILED)
        return FailQuery(c);
    c.event.status = BT_STATUS_SUCCESS;
    const size_t count = bytes::ReadBE16(payload + SDPEV_COUNT);
    const size_t at = c.continuation ? c.fill : 0;
    // the fragment and its continuation state end before the echoed callback
    if (SDPEV_BYTES + count + 1 > SDPEV_CALLBACK || at + count > SDP_RESPONSE_MAX)
        return FailQuery(c);
    std::memcpy(c.response + at, payload + SDPEV_BYTES, count);
    c.fill = at + count;
    const uint8_t contLength = payload[SDPEV_BYTES + count];
    if (contLength != 0) {
        if (contLength >= SDP_CONT_STATE_MAX || SDPEV_BYTES + count + 1 + contLength > SDPEV_CALLBACK)
            return FailQuery(c);
        if (c.discovery == DISCOVERY_CANCELLED)
            return BT_STATUS_SUCCESS; // a cancelled query asks for nothing more
        c.continuation = true;
        std::memset(c.token.contState, 0, sizeof c.token.contState);
        std::memcpy(c.token.contState, payload + SDPEV_BYTES + count, 1 + contLength);
        c.token.contCount = uint8_t(1 + contLength);
        c.discovery = DISCOVERY_CONTINUING;
        BtStatus status = SDPQuery(c.token, 1);
        if (status != BT_STATUS_PENDING)
            status = FailQuery(c);
        AppDebugTraceAltA("BtCoreApi(SDP): <== ParseAttributes:SDPQUERY_CONTINUE  %s\n", XAD_Decode(status, "BtStatus"));
        return status;
    }
    if (c.discovery != DISCOVERY_CANCELLED)
        c.discovery = DISCOVERY_RUNNING;
    ReportRecords(c);
    return BT_STATUS_SUCCESS;
}

void ReportCancel(Client& c, BtStatus status)
{
    Complete(c, BTSDP_EVENT_QUERY_CANCELED, status);
    c.discovery = DISCOVERY_FINISHED;
    if (c.link == LINK_UP) {
        ReleaseLink(c);
        Deliver(c);
    }
}

void SdpCallback(uint8_t* payload)
{
    Client& c = TheClient();
    LockedStep locked(c);
    AppDebugTraceAltA("BtCoreApi(SDP): ==> SdpCallback \n");
    const bool wasCancelled = c.discovery == DISCOVERY_CANCELLED;
    BtStatus status = ParseAttributes(c, payload);
    if (wasCancelled || c.discovery == DISCOVERY_CANCELLED) {
        ReportCancel(c, status);
    } else if (c.discovery == DISCOVERY_RUNNING) {
        status = DiscoverService(c);
        if (status != BT_STATUS_PENDING) {
            if (c.link == LINK_UP)
                ReleaseLink(c);
            Deliver(c);
            AppDebugTraceAltA("BtCoreApi(SDP): ==> callback sent to app, Error Code:%d  \n", status);
        }
    } else if (c.discovery == DISCOVERY_FINISHED) {
        if (c.link == LINK_UP)
            ReleaseLink(c);
        Deliver(c);
    }
    AppDebugTraceAltA("BtCoreApi(SDP): <== SdpCallback  %s\n", XAD_Decode(status, "BtStatus"));
}

// A link being set up or classes being asked; a search already cancelled is ending.
bool IsSearching(const Client& c)
{
    return c.link == LINK_PENDING || c.discovery == DISCOVERY_RUNNING || c.discovery == DISCOVERY_CONTINUING;
}

// Starts asking the device once its link is up; on a failure to start, reports the end.
BtStatus StartQueries(Client& c, const char* trace)
{
    SDPKeepClientAlive(&c.address, 1);
    c.link = LINK_UP;
    c.index = 0;
    c.discovery = DISCOVERY_RUNNING;
    AppDebugTraceAltA(trace);
    const BtStatus status = DiscoverService(c);
    if (status != BT_STATUS_PENDING)
        ReleaseLink(c);
    return status;
}

// Asks for the link of the device searched; a link already up is asked at once. Pending while
// the link comes up or the queries run; else the search has ended with this status.
BtStatus BindLink(Client& c)
{
    const BtStatus status = BTDDB_BindToACL(c.device);
    if (status == BT_STATUS_PENDING)
        return status;
    if (status != BT_STATUS_SUCCESS) {
        c.link = LINK_IDLE;
        return status;
    }
    return StartQueries(c, "BtCoreApi(SDP): ==> ACL is already there start query\n");
}

// A release of the device's link has returned: a search of the device that waited for it asks
// for its own link now, and reports its end when that cannot start.
void ReleaseReturned(Client& c, uint32_t device)
{
    const auto entry = std::find(c.unbinding.begin(), c.unbinding.end(), device);
    if (entry != c.unbinding.end())
        c.unbinding.erase(entry);
    if (!c.bindAfterRelease || c.device != device || IsUnbinding(c, device))
        return;
    c.bindAfterRelease = false;
    if (c.link != LINK_PENDING)
        return; // ended or registered afresh meanwhile
    if (c.discovery == DISCOVERY_CANCELLED) {
        Complete(c, BTSDP_EVENT_QUERY_CANCELED, BT_STATUS_SUCCESS);
        c.link = LINK_IDLE;
        c.discovery = DISCOVERY_FINISHED;
        Deliver(c);
        return;
    }
    const BtStatus status = BindLink(c);
    if (status == BT_STATUS_PENDING)
        return;
    if (c.link == LINK_IDLE) {
        Complete(c, BTSDP_EVENT_QUERY_COMPLETE, status);
        c.discovery = DISCOVERY_FINISHED;
    }
    Deliver(c);
}

void MeCallback(const uint8_t* event, uint32_t param)
{
    Client& c = TheClient();
    LockedStep locked(c);
    const uint8_t code = event[STACK_EVENT_CODE - BtCoreEventRecord::kPayload];
    const uint8_t error = event[STACK_EVENT_ERROR - BtCoreEventRecord::kPayload];
    AppDebugTraceAltA("BtCoreApi(SDP): ==> MeCallback %d\n", code);
    if (code == BTEVENT_LINK_DISCONNECT && param != 0 && c.releasing == param) {
        // the end of the link this client let go, told perhaps after the next search of the
        // device asked for a link of its own: that search waits for its own confirmation
        c.releasing = 0;
        AppDebugTraceAltA("BtCoreApi(SDP): ==> the released link is down\n");
        return;
    }
    if (param != c.device) {
        AppDebugTraceAltA("BtCoreApi(SDP): ==> MeCallback wrong handle%d\n", param);
        return;
    }
    // the device's link is confirmed (or refused) after any end of the one let go before
    if (code == BTEVENT_LINK_CONNECT_CNF)
        c.releasing = 0;
    if (error != BEC_NO_ERROR) {
        AppDebugTraceAltA("BtCoreApi(SDP): ==> wrong one\n");
        if (c.link != LINK_PENDING)
            return;
        ReleaseLink(c);
        if (c.discovery == DISCOVERY_CANCELLED)
            Complete(c, BTSDP_EVENT_QUERY_CANCELED, BT_STATUS_SUCCESS);
        else
            Complete(c, BTSDP_EVENT_QUERY_COMPLETE, error == BEC_PAGE_TIMEOUT ? BtStatus(BT_STATUS_TIMEOUT)
                                                                              : BtStatus(BT_STATUS_FAILED));
        c.link = LINK_IDLE;
        c.discovery = DISCOVERY_FINISHED;
        Deliver(c);
        return;
    }
    if (code == BTEVENT_LINK_CONNECT_CNF && c.link == LINK_PENDING && c.discovery == DISCOVERY_CANCELLED) {
        Complete(c, BTSDP_EVENT_QUERY_CANCELED, BT_STATUS_SUCCESS);
        SDPKeepClientAlive(&c.address, 0);
        ReleaseLink(c);
        // a later search must not find the set-up still pending
        c.link = LINK_IDLE;
        c.discovery = DISCOVERY_FINISHED;
        Deliver(c);
        AppDebugTraceAltA("BtCoreApi(SDP): ==> SDP Query canceled\n");
    } else if (code == BTEVENT_LINK_CONNECT_CNF && c.link == LINK_PENDING) {
        if (StartQueries(c, "BtCoreApi(SDP): ==> ACL is connected query started\n") != BT_STATUS_PENDING)
            Deliver(c); // nobody else would report the end
    } else if (code == BTEVENT_LINK_DISCONNECT && c.link == LINK_PENDING) {
        ReleaseLink(c);
        Complete(c, BTSDP_EVENT_QUERY_COMPLETE, BT_STATUS_FAILED);
        c.link = LINK_IDLE;
        c.discovery = DISCOVERY_FINISHED;
        AppDebugTraceAltA("BtCoreApi(SDP): ==> ACL is disconnected \n");
        Deliver(c);
    } else if (code == BTEVENT_LINK_CON_RESTRICT) {
        AppDebugTraceAltA("BtCoreApi(SDP): ==> BTEVENT_LINK_CON_RESTRICT\n");
    }
}

} // namespace

extern "C" {

BtStatus BTSDP_Register(BtSdpCallback callback, uint16_t value, uint32_t context)
{
    AppDebugTraceAltA("BtCoreApi(SDP): ==> BTSDP_Register \n");
    Client& c = TheClient();
    BtStatus status;
    if (!core::IsStarted()) {
        status = BT_STATUS_FAILED;
    } else if (!callback) {
        status = BT_STATUS_INVALID_PARM;
    } else {
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        c.callback = callback;
        c.context = context;
        c.value = value;
        c.link = LINK_IDLE;
        c.discovery = DISCOVERY_FINISHED;
        c.bindAfterRelease = false;
        // a registration of an earlier start is gone with it: register afresh
        if (c.registration)
            WBTME_UnregisterCallback(c.registration);
        c.registration = nullptr;
        status = WBTME_RegisterCallback(MeCallback, &c.registration);
        if (status == BT_STATUS_SUCCESS)
            status = WBTME_SetEventMask(c.registration, CLIENT_EVENT_MASK);
    }
    AppDebugTraceAltA("BtCoreApi(SDP): <== BTSDP_Register  %s\n", XAD_Decode(status, "BtStatus"));
    return status;
}

BtStatus BTSDP_Deregister(void)
{
    if (!core::IsStarted())
        return BT_STATUS_FAILED;
    Client& c = TheClient();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    c.discovery = DISCOVERY_CANCELLED;
    ++c.cancels;
    // the registration is gone whatever the stack answered about its mask: never used again
    const BtStatus status = WBTME_UnregisterCallback(c.registration);
    c.registration = nullptr;
    c.callback = nullptr;
    return status;
}

BtStatus BTSDP_QueryServices(const _BD_ADDR* address)
{
    if (!address)
        return BT_STATUS_INVALID_PARM;
    Client& c = TheClient();
    LockedStep locked(c);
    if (c.link == LINK_PENDING)
        return BT_STATUS_PENDING;
    uint32_t device = 0;
    BtStatus status = BTDDB_AddDevice(address, 0, &device);
    if (status != BT_STATUS_SUCCESS && status != DDB_ALREADY_KNOWN)
        return status;
    c.address = *address;
    c.event.address = *address;
    c.event.context = c.context;
    c.device = device;
    c.link = LINK_PENDING;
    // the last search's link to the device is still being let go: it is no link for this one
    c.bindAfterRelease = IsUnbinding(c, device);
    if (c.bindAfterRelease)
        return BT_STATUS_PENDING;
    return BindLink(c);
}

BtStatus BTSDP_CancelQueryServices(const _BD_ADDR* address)
{
    if (!core::IsStarted())
        return BT_STATUS_SUCCESS;
    Client& c = TheClient();
    bool linkUp;
    {
        // a delivery that runs now may be sending to this thread: mark and do not wait for it
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        // a cancel ends the search of its own device; one that finds none running leaves its
        // mark on nothing, or the next search would be reported cancelled once its link is up
        if (!address || !IsSearching(c) || std::memcmp(address->addr, c.address.addr, sizeof address->addr) != 0)
            return BT_STATUS_SUCCESS;
        c.discovery = DISCOVERY_CANCELLED;
        ++c.cancels;
        linkUp = c.link == LINK_UP;
    }
    if (linkUp) {
        SDPKeepClientAlive(address, 0);
        SDPQueryCancel(address);
    }
    return BT_STATUS_SUCCESS;
}

} // extern "C"
