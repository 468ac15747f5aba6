/*
 * Runs service discovery queries and forwards their results to the owner window. SDP_Initialize
 * registers a callback with a cookie for this object, SDP_Query starts a query, and SdpCallback
 * turns the cookie back into the object before passing the event on. SDP_UnInitialize withdraws
 * the cookie first, so later events find no object.
 */
#include "roles/service_discovery.h"

#include "roles/role_log.h"

#include "cookie_table.h"

namespace {
enum : uint16_t { kSdpRegistrationValue = 1252 };
}

CQXServiceDiscovery::~CQXServiceDiscovery()
{
    // An exception leaving a destructor would end the program, so it is swallowed here.
    try {
        SDP_UnInitialize();
    } catch (...) {
    }
}

bool CQXServiceDiscovery::SDP_Initialize()
{
    // the context travels as a cookie, so that a late event after SDP_UnInitialize finds nothing
    const BtStatus status = BTSDP_Register(&CQXServiceDiscovery::SdpCallback, kSdpRegistrationValue,
                                           cookies::ToCookie(this));
    qxroles::RoleLog("%s Call Status (%d) \n", "CQXServiceDiscovery::SDP_Initialize", int(status));
    registered_ = status == BT_STATUS_SUCCESS;
    // No callback will use the cookie after a failed registration, so it is given back at once.
    if (!registered_)
        cookies::Release(this);
    return registered_;
}

bool CQXServiceDiscovery::SDP_Query(const _BD_ADDR& address)
{
    const BtStatus status = BTSDP_QueryServices(&address);
    qxroles::RoleLog("%s BTSDP_QueryServices Status(%s)\n", "CQXServiceDiscovery::SDP_Query",
                     qxroles::StatusName(status).c_str());
    // True means only that the query has started; its results arrive through SdpCallback.
    return status == BT_STATUS_PENDING;
}

void CQXServiceDiscovery::SDP_UnInitialize()
{
    // returns once a callback of another thread that found this object has left it
    cookies::Release(this);
    owner_ = 0;
    // Makes a second call harmless, such as the destructor's after an explicit one.
    if (!registered_)
        return;
    registered_ = false;
    const BtStatus status = BTSDP_Deregister();
    qxroles::RoleLog("%s Call Status (%d) \n", "CQXServiceDiscovery::SDP_UnInitialize", int(status));
}

void CQXServiceDiscovery::SdpCallback(const BtSdpQueryEvent* event)
{
    const char* name = "CQXServiceDiscovery::SdpCallback";
    qxroles::RoleLog("%s(Event(%d), Error(%d)) \n", name, int(event->event), int(event->status));
    const auto self = cookies::FromCookie<CQXServiceDiscovery>(event->context);
    if (!self) {
        qxroles::RoleLog("%s NO CONTEXT \n", name);
        return;
    }
    switch (event->event) {
    case BTSDP_EVENT_QUERY_RSP:
        qxroles::RoleLog("%s  BTSDP_EVENT_QUERY_RSP \n", name);
        // Sent, not posted, because it hands over the event record itself, which belongs to the
        // caller. The other two events carry just a status and can be posted.
        qxroles::SendToOwner(self->owner_, regmsg::Id::WM_SDP_QUERY_RESPONSE, event->status, event, sizeof *event);
        break;
    case BTSDP_EVENT_QUERY_CANCELED:
        qxroles::RoleLog("%s  BTSDP_EVENT_QUERY_CANCELED \n", name);
        qxroles::PostToOwner(self->owner_, regmsg::Id::WM_SDP_QUERY_CANCELED, event->status, nullptr);
        break;
    case BTSDP_EVENT_QUERY_COMPLETE:
        qxroles::RoleLog("%s  BTSDP_EVENT_QUERY_COMPLETE Status(%s)\n", name,
                         qxroles::StatusName(event->status).c_str());
        qxroles::PostToOwner(self->owner_, regmsg::Id::WM_SDP_QUERY_COMPLETE, event->status, nullptr);
        break;
    default:
        qxroles::RoleLog("%s Default handler \n", name);
        break;
    }
    qxroles::RoleLog("%s EXIT \n", name);
}
