// The raw SDP family: local service records and single queries.

#include "btcoreapi/bt_sdp.h"

#include "btcoreapi/app_debug.h"
#include "cookie_table.h"
#include "family_request.h"

#include <cstring>


namespace {

// Form B with the older traces: argument checks first, then closed 34.
template <typename Fill, typename Read = btcore::NoResults>
BtStatus Request(const char* name, uint32_t opcode, bool accepted, Fill fill, Read read = {})
{
    return btcore::FamilyRequest(btcore::kFormBOld, name, opcode, btcore::RefuseUnless(accepted), fill, read);
}

BtStatus RecordOnly(const char* name, uint32_t opcode, uint32_t handle)
{
    return Request(
        name, opcode, handle != SDP_INVALID_RECORD, [&](BtCoreRequest& r) { r.setU32(SDPREQ_RECORD, handle); });
}

// Form A with the newer traces; a null address gives 1.
template <typename Fill>
BtStatus AddressRequest(const char* name, uint32_t opcode, const _BD_ADDR* address, Fill fill)
{
    // The fill lambda reads through the address with no check of its own, so RefuseUnless has to
    // turn a null pointer away before the lambda runs. The address goes in first, then the
    // caller's fill adds its own fields.
    return btcore::FamilyRequest(btcore::kFormA, name, opcode, btcore::RefuseUnless(address, BT_STATUS_FAILED),
                                 [&](BtCoreRequest& r) {
                                     std::memcpy(r.at(SDPREQ_ADDRESS), address->addr, 6);
                                     fill(r);
                                 });
}

} // namespace

// Sends the delete request and leaves the session id bookkeeping alone. SDPDeleteRecord calls it
// once the id has been given back, and SDPCreateRecord passes it to TakeSessionId as the way to
// undo a held record.
BtStatus core::DeleteServiceRecord(uint32_t handle)
{
    return RecordOnly("SDPDeleteRecord", SDP_DELETE_RECORD, handle);
}

extern "C" {

BtStatus SDPCreateRecord(uint32_t* handle)
{
    // Set before anything can fail, so the caller never reads an unset handle. A null handle is
    // skipped here and refused by the request below.
    if (handle)
        *handle = SDP_INVALID_RECORD;
    uint32_t id = SDP_INVALID_RECORD;
    const BtStatus status = core::TakeSessionId(
        core::IdKind::ServiceRecord, id,
        [&](uint32_t& got) {
            return Request(
                "SDPCreateRecord", SDP_CREATE_RECORD, handle != nullptr, [](BtCoreRequest&) {},
                [&](const BtCoreRequest& r, BtStatus answer) {
                    // This read step also gets the answer's status, so the record number in the
                    // reply counts only on success.
                    got = answer == BT_STATUS_SUCCESS ? r.u32(SDPREQ_RECORD) : uint32_t(SDP_INVALID_RECORD);
                });
        },
        [](uint32_t held) { core::DeleteServiceRecord(held); });
    // The outcome of TakeSessionId decides here, not that of the request alone, so a handle is
    // handed out only when both went well.
    if (handle)
        *handle = status == BT_STATUS_SUCCESS ? id : uint32_t(SDP_INVALID_RECORD);
    return status;
}

BtStatus SDPAddAttribute(uint32_t handle, uint32_t idAndLength, const uint8_t* value)
{
    // The upper half is the value's length and the lower half the attribute id: 0x00050100 means
    // five bytes for attribute 0x0100.
    const uint16_t length = uint16_t(idAndLength >> 16);
    const bool accepted = handle != SDP_INVALID_RECORD && length != 0 && value && length <= SDP_VALUE_MAX;
    return Request(
        "SDPAddAttribute", SDP_ADD_ATTRIBUTE, accepted,
        [&](BtCoreRequest& r) {
            r.setU32(SDPREQ_RECORD, handle);
            r.setU16(SDPREQ_ATTRIBUTE_ID, uint16_t(idAndLength));
            r.setU16(SDPREQ_VALUE_LENGTH, length);
            std::memcpy(r.at(SDPREQ_VALUE), value, length);
        });
}

BtStatus SDPCommitRecord(uint32_t handle) { return RecordOnly("SDPCommitRecord", SDP_COMMIT_RECORD, handle); }
BtStatus SDPDeleteRecord(uint32_t handle)
{
    // The id must be given back before the delete is sent; if that fails, no request goes out. An
    // invalid handle skips this step and is refused by RecordOnly, so it gets the ordinary
    // argument error.
    if (handle != SDP_INVALID_RECORD && !core::GiveBackSessionId(core::IdKind::ServiceRecord, handle))
        return core::NothingToUndo("SDPDeleteRecord");
    return core::DeleteServiceRecord(handle);
}

BtStatus SDPQuery(BtSdpQueryToken token, uint8_t continuation)
{
    // These bounds protect the fixed-size request fields filled below. A zero continuation count
    // is accepted, but empty parameters are not.
    const bool accepted =
        token.callback && token.parms && token.parmLength != 0 && token.parmLength <= SDP_PARMS_MAX &&
        token.contCount <= SDP_CONT_STATE_MAX;
    return Request(
        "SDPQuery", SDP_QUERY, accepted,
        [&](BtCoreRequest& r) {
            r.setU32(SDPREQ_DEVICE, token.device);
            r.setU8(SDPREQ_KIND, token.kind);
            std::memcpy(r.at(SDPREQ_PARMS), token.parms, token.parmLength);
            r.setU16(SDPREQ_PARMS_LENGTH, token.parmLength);
            // The request field holds 32 bits, so the function travels as a cookie, which
            // ProcessSdpEvent turns back into a callable.
            r.setU32(SDPREQ_CALLBACK, cookies::FunctionCookie(token.callback));
            // The whole state array is copied whatever contCount says; the count sent next tells
            // how much of it is meaningful.
            std::memcpy(r.at(SDPREQ_CONT_STATE), token.contState, SDP_CONT_STATE_MAX);
            r.setU8(SDPREQ_CONT_COUNT, token.contCount);
            r.setU8(SDPREQ_CONTINUE, continuation);
        });
}

BtStatus SDPKeepClientAlive(const _BD_ADDR* address, uint32_t keep)
{
    return AddressRequest("SDPKeepClientAlive", SDP_KEEP_CLIENT_ALIVE, address,
                          [&](BtCoreRequest& r) { r.setU32(SDPREQ_KEEP_ALIVE, keep); });
}

BtStatus SDPQueryCancel(const _BD_ADDR* address)
{
    return AddressRequest("SDPQueryCancel", SDP_QUERY_CANCEL, address, [](BtCoreRequest&) {});
}

} // extern "C"

void ProcessSdpEvent(uint8_t* payload)
{
    const uint32_t callback = bytes::ReadLE32(payload + SDPEV_CALLBACK);
    AppDebugTraceAltA("BtCoreApi: EVENT (Sdp event; error code %d; callback %#x)\r\n",
                      bytes::ReadLE16(payload + SDPEV_RESULT), callback);
    // An unknown cookie drops the event after the trace. The local keeps the looked-up function
    // for the length of the call, and the callback gets the raw payload.
    if (const auto function = cookies::FunctionFromCookie<void(uint8_t*)>(callback))
        function.get()(payload);
}
