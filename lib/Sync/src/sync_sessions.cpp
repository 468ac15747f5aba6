// The session life of both roles: transport and OBEX connection, cancel turned into an abort
// request, the end of a session. The client's passes over the object types are in
// client_session.cpp, the server's answers in server_session.cpp.

#include "sync_sessions.h"

#include "client_session.h"
#include "device_records.h"
#include "pim_api.h"
#include "pim_bridge.h"
#include "server_session.h"
#include "sync_context.h"

#include "btcoreapi/app_debug.h"
#include "obex_vocabulary.h"

#include <cstring>

namespace irmc {

namespace {

void SetAbortFlag(int value)
{
    if (Pim().setAbortFlag)
        Pim().setAbortFlag(value);
}

bool AnyTypeEnabled()
{
    for (int32_t enabled : Ctx().enabled_types)
        if (enabled)
            return true;
    return false;
}

void StartSession()
{
    Context& c = Ctx();
    c.session_active = 1;
    c.done = 0;
    SetAbortFlag(0);
    c.cancel_requested = 0;
    c.pim_abort_by_phone = 0;
    c.aborting = 0;
}

void EndSession()
{
    Context& c = Ctx();
    ShrinkBuffers();
    SetAbortFlag(0);
    c.done = 1;
    c.cancel_requested = 0;
    c.pim_abort_by_phone = 0;
    c.aborting = 0;
    c.session_active = 0;
}

} // namespace

bool ClaimSession(int32_t side)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> hold(c.sessions);
    int32_t none = SIDE_NONE;
    return c.session_owner.compare_exchange_strong(none, side);
}

void ReleaseSession(int32_t side)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> hold(c.sessions);
    if (c.session_owner != side)
        return;
    if (side == SIDE_CLIENT)
        c.session_item_types = 0;
    // a cancel that came after the session's end steps is the session's, and goes with it: the
    // next session would otherwise end at its start
    if (c.cancel_requested || c.pim_abort_by_phone) {
        c.cancel_requested = 0;
        c.pim_abort_by_phone = 0;
        SetAbortFlag(0);
    }
    c.session_owner = SIDE_NONE;
}

bool MarkCancelled(CancelBy by, int32_t side)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> hold(c.sessions);
    const int32_t owner = c.session_owner;
    // a cancel that finds no session (its end came first) marks nothing: the next session
    // would end at its start; a phone's cancels are for a phone's session only, and a user's
    // that names its side for that side's session only (the other side's may have started
    // since the session it was for ended)
    if (owner == SIDE_NONE || (by != CancelBy::User && owner != SIDE_SERVER) || (side != SIDE_NONE && owner != side))
        return false;
    switch (by) {
    case CancelBy::User: {
        // a client session that has not yet completed ends as cancelled
        int32_t running = SYNC_OUTCOME_FAILED;
        if (owner == SIDE_CLIENT)
            c.client_outcome.compare_exchange_strong(running, SYNC_OUTCOME_CANCELLED);
        c.pim_abort_by_phone = 0;
        c.cancel_requested = 1;
        break;
    }
    case CancelBy::LinkEnd:
        c.cancel_requested = 1;
        break;
    case CancelBy::PhoneAbort: {
        // a phone's abort marks what it set, which its handler clears: what a user's Cancel
        // set stays the user's
        int32_t none = 0;
        if (!c.cancel_requested.compare_exchange_strong(none, kCancelByPhone))
            return false; // asked already: by the user's Cancel, or an abort not yet handled
        c.pim_abort_by_phone = 1;
        break;
    }
    }
    SetAbortFlag(1);
    return true;
}

void ClearPhoneAbort()
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> hold(c.sessions);
    if (c.session_owner != SIDE_SERVER)
        return;
    int32_t byPhone = kCancelByPhone;
    c.cancel_requested.compare_exchange_strong(byPhone, 0);
    if (c.pim_abort_by_phone.exchange(0) && !c.aborting)
        SetAbortFlag(0);
}

void sync_client_on_event(GoepEvent& event)
{
    Context& c = Ctx();
    const void* record = c.client_device.raw;
    // a cancel becomes an abort request at the next event that is not a header or a completion
    if (c.cancel_requested && event.type != GOEP_EV_HEADER && event.type != GOEP_EV_COMPLETE) {
        Report(SYNC_ABORT_REQUESTED, record);
        c.cancel_requested = 0;
        c.aborting = 1;
    }
    if (c.aborting && (event.type == GOEP_EV_TRANSPORT_DOWN ||
                       (event.type == GOEP_EV_COMPLETE && event.operation == GOEP_OP_DISCONNECT)))
        c.aborting = 0;
    if (c.aborting && event.type == GOEP_EV_COMPLETE) {
        // a put the phone stored keeps its pair and mark, or it would be put again
        if (event.operation == GOEP_OP_PUT || event.operation == GOEP_OP_DELETE)
            ClientNotePushed();
        Report(SYNC_ABORT_REQUESTED, record);
        return;
    }
    switch (event.type) {
    case GOEP_EV_TRANSPORT_UP:
        // only the connection that sync_client_req asked for while it took the session
        if (c.session_owner != SIDE_CLIENT) {
            GOEP_TpDisconnect(&c.client_record);
            return;
        }
        if (c.session_active) {
            force_disconnect();
            return;
        }
        StartSession();
        {
            // a request that cannot be sent ends the session rather than leave it waiting
            GoepTarget target{obex::kIrmcSyncTarget, sizeof obex::kIrmcSyncTarget};
            uint16_t status = GOEP_Connect(&c.client_record, &target);
            if (status != GOEP_OK && status != GOEP_PENDING)
                sync_client_abort();
        }
        break;
    case GOEP_EV_COMPLETE:
        if (event.operation == GOEP_OP_CONNECT) {
            c.side = SIDE_CLIENT;
            if (Pim().setIsClient)
                Pim().setIsClient(1);
            set_sync_config();
            if (!AnyTypeEnabled()) {
                c.object_type = OBJECT_TYPES;
                sync_client_abort(); // the OBEX disconnect, else the transport's
                return;
            }
            ClientOnEvent(event);
        } else if (event.operation == GOEP_OP_DISCONNECT) {
            GOEP_TpDisconnect(&c.client_record);
        } else {
            ClientOnEvent(event);
        }
        break;
    case GOEP_EV_ABORTED:
        // the OBEX connect or disconnect was refused: nothing more can be asked of the phone
        if (event.operation == GOEP_OP_CONNECT || event.operation == GOEP_OP_DISCONNECT)
            GOEP_TpDisconnect(&c.client_record);
        else
            ClientOnEvent(event);
        break;
    case GOEP_EV_HEADER:
        ClientOnEvent(event);
        break;
    case GOEP_EV_CONTINUE:
        GOEP_ClientContinue(&c.client_record);
        break;
    case GOEP_EV_TRANSPORT_DOWN:
    case GOEP_EV_CONNECT_FAILED: {
        // a connection that held no session ends nothing: the session that runs is another's
        if (c.session_owner != SIDE_CLIENT)
            return;
        if (event.type == GOEP_EV_TRANSPORT_DOWN)
            ClientOnEvent(event);
        EndSession();
        // the session is given back before its end is told, so that a request made on
        // hearing of it is taken; the record is the ended session's
        const ClientDevice ended = c.client_device;
        ReleaseSession(SIDE_CLIENT);
        Report(SYNC_CLIENT_ENDED, ended.raw);
        break;
    }
    default:
        break;
    }
}

void sync_server_on_event(GoepEvent& event)
{
    Context& c = Ctx();
    const void* record = c.server_device.raw;
    // nothing of a dropped phone's connection reaches the session that runs
    if (ServerState().refused_transport && event.type != GOEP_EV_TRANSPORT_DOWN)
        return;
    switch (event.type) {
    case GOEP_EV_TRANSPORT_UP:
        // the phone that comes while another session runs, or while the client's connection
        // is asked for, is the one dropped: dropping the role that side names would end a
        // running client session instead
        if (!ClaimSession(SIDE_SERVER)) {
            ServerState().refused_transport = true;
            GOEP_ServerTpDisconnect(&c.server_record);
            return;
        }
        c.side = SIDE_SERVER;
        ServerStartPass();
        ServerLoadState();
        // records that are there but cannot be read: a session on fresh ones would send the
        // phone the whole store as changes; the phone is dropped and the file kept
        if (ServerState().device_index < 0) {
            ReleaseSession(SIDE_SERVER);
            ServerState().refused_transport = true;
            GOEP_ServerTpDisconnect(&c.server_record);
            return;
        }
        StartSession();
        c.last_server_type = -1;
        // a phone's first requests name no type: they are the phone book's, never the type
        // a client session left (past the last one when it completed)
        c.object_type = 0;
        break;
    case GOEP_EV_COMPLETE:
        if (event.operation == GOEP_OP_CONNECT) {
            c.side = SIDE_SERVER;
            if (Pim().setIsClient)
                Pim().setIsClient(0);
            sync_load_engine();
            set_sync_config();
            Report(SYNC_SERVER_STARTED, record);
        } else {
            ServerOnEvent(event);
        }
        break;
    case GOEP_EV_ABORTED:
        ServerOnEvent(event);
        ShrinkBuffers();
        break;
    case GOEP_EV_TRANSPORT_DOWN:
        if (ServerState().refused_transport) {
            ServerState().refused_transport = false; // its session never started
            return;
        }
        ServerOnEvent(event); // the stores' time stamps, over what the phone fetched
        EndSession();
        sync_save_engine();
        {
            const ServerDevice ended = c.server_device;
            ReleaseSession(SIDE_SERVER);
            Report(SYNC_SERVER_ENDED, ended.raw);
        }
        break;
    default:
        ServerOnEvent(event);
        break;
    }
}

namespace {
GoepEvent LinkEnd()
{
    GoepEvent event{};
    event.type = GOEP_EV_TRANSPORT_DOWN;
    return event;
}
} // namespace

void sync_client_leave()
{
    if (Ctx().session_owner != SIDE_CLIENT) {
        // a table whose write failed, with no session to try again: before the program ends
        ClientSaveLoadedPairs();
        return;
    }
    GoepEvent event = LinkEnd();
    sync_client_on_event(event);
}

void sync_server_leave()
{
    if (Ctx().session_owner != SIDE_SERVER)
        return;
    GoepEvent event = LinkEnd();
    sync_server_on_event(event);
}

} // namespace irmc
