/*
 * Routes window messages and menu commands to three handler objects: discovery_, devices_ and
 * pairing_. For a message, the payload is first recovered from lParam, either borrowed from a
 * sender or claimed from a post, and then passed to the handler as a typed pointer that may be
 * null. The return value of both routers says only whether the id is known here; what a handler
 * answers to a message travels separately through *result.
 */
#include "discovery/discovery_flow.h"

#include "roles/generic_access.h"
#include "roles/owner_messages.h"
#include "roles/role_log.h"
#include "roles/security.h"
#include "text_convert.h"

#include "btcoreapi/bt_sdp.h"

#include <cstring>

namespace {

// A sent address, or null when lParam is no address sent right now.
const _BD_ADDR* BorrowedAddress(uintptr_t lParam)
{
    size_t size = 0;
    const void* data = qxroles::BorrowSent(lParam, &size);
    // The exact size match keeps a payload of another type from being read as an address.
    return data && size == sizeof(_BD_ADDR) ? static_cast<const _BD_ADDR*>(data) : nullptr;
}

} // namespace

// True means the id is routed here, not that the work succeeded. *result is cleared first, so a
// case that never assigns it answers 0.
bool CDiscoveryFlow::HandleMessage(regmsg::Id message, uintptr_t wParam, uintptr_t lParam, intptr_t* result)
{
    using regmsg::Id;
    *result = 0;
    switch (message) {
    case Id::WM_LINK_ACLCONNECTION_COMPLETE:
    case Id::WM_LINK_ACLDISCONNECTED:
        // With no valid address the handler is skipped, yet the message still counts as handled,
        // with result 0.
        if (const _BD_ADDR* address = BorrowedAddress(lParam)) {
            // the sender's copy lives only during the send
            const _BD_ADDR copy = *address;
            *result = message == Id::WM_LINK_ACLCONNECTION_COMPLETE ? devices_.OnAclConnectionComplete(wParam, copy)
                                                                   : devices_.OnAclDisconnected(wParam, copy);
        }
        return true;
    case Id::WM_LINK_SCOCONNECTION_COMPLETE:
    case Id::WM_LINK_SCODISCONNECTED:
    // These three are only logged: lParam is not touched and the result stays 0.
    case Id::WM_LINK_CONNECTION_REQUEST:
        qxroles::RoleLog("%s(Line %d)  \n", text::WideToUtf8(regmsg::Name(message)).c_str(), __LINE__);
        return true;
    case Id::WM_GAP_INQUIRY_RESULT: {
        size_t size = 0;
        const void* data = qxroles::BorrowSent(lParam, &size);
        // Without data the handler is still called, with a null pointer and size 0.
        discovery_.OnInquiryResult(static_cast<const uint8_t*>(data), data ? size : 0);
        return true;
    }
    case Id::WM_GAP_NAME_DISCOVERY_RESULT: {
        // The record must outlive the call, because the handler gets a pointer into it, or null
        // when the claim yields nothing.
        const auto record = qxroles::ClaimPosted<_BtOutstandingNameRequest>(lParam);
        discovery_.OnNameResult(wParam, record ? &record->value : nullptr);
        return true;
    }
    case Id::WM_GAP_DISCOVERY_COMPLETE:
        // The payload is claimed although no handler receives it; the same holds for the other
        // ClaimPostedAny cases.
        qxroles::ClaimPostedAny(lParam);
        discovery_.OnDiscoveryComplete();
        return true;
    case Id::WM_GAP_DISCOVERY_CANCELLED:
        qxroles::ClaimPostedAny(lParam);
        discovery_.OnDiscoveryCancelled();
        return true;
    case Id::WM_SDP_QUERY_RESPONSE: {
        size_t size = 0;
        const void* data = qxroles::BorrowSent(lParam, &size);
        // The size must match exactly before the copy, which then reads no further than the
        // sender's data and gives the handler a local record.
        if (data && size == sizeof(BtSdpQueryEvent)) {
            BtSdpQueryEvent record;
            std::memcpy(&record, data, sizeof record);
            discovery_.OnServiceRecord(&record);
        }
        return true;
    }
    case Id::WM_SDP_QUERY_COMPLETE:
        qxroles::ClaimPostedAny(lParam);
        discovery_.OnServiceSearchComplete(wParam);
        return true;
    case Id::WM_SDP_QUERY_CANCELED:
        qxroles::ClaimPostedAny(lParam);
        discovery_.OnServiceSearchCancelled();
        return true;
    case Id::WM_SEC_PIN_REQUEST:
    case Id::WM_SEC_PAIRING_COMPLETE:
    case Id::WM_SEC_LINK_AUTHENTICATED_MSG:
    case Id::WM_SEC_TRUST_OPERATION_COMPLETE_MSG: {
        // One claim serves all four messages, since each carries an address. For a null address,
        // the PIN and trust completion handlers return 1 and the other two return 0.
        const auto address = qxroles::ClaimPosted<_BD_ADDR>(lParam);
        const _BD_ADDR* value = address ? &address->value : nullptr;
        // The last else stands for the trust completion message, so a new label added to this
        // group needs its own branch.
        if (message == Id::WM_SEC_PIN_REQUEST)
            *result = pairing_.OnPinRequest(wParam, value);
        else if (message == Id::WM_SEC_PAIRING_COMPLETE)
            *result = pairing_.OnPairingComplete(wParam, value);
        else if (message == Id::WM_SEC_LINK_AUTHENTICATED_MSG)
            *result = pairing_.OnLinkAuthenticated(wParam, value);
        else
            *result = pairing_.OnTrustOperationComplete(wParam, value);
        return true;
    }
    case Id::WM_SEC_AUTHORIZATION_REQUEST:
        qxroles::ClaimPostedAny(lParam);
        qxroles::RoleLog("%s(Line %d)  \n", "CMainFrame::OnSecAuthorizationRequest", __LINE__);
        return true;
    case Id::WM_SEC_CONFIRM_NUMERIC_MSG:
    case Id::WM_SEC_DISPLAY_NUMERIC_MSG: {
        // The handler opens a dialog only if the document already holds the device, and returns 0
        // either way.
        const auto request = qxroles::ClaimPosted<_BtNumericReq>(lParam);
        *result = pairing_.OnNumericRequest(message == Id::WM_SEC_CONFIRM_NUMERIC_MSG, request ? &request->value : nullptr);
        return true;
    }
    // The caller gets false here, but *result has already been overwritten with 0.
    default:
        return false;
    }
}

// A known id returns true even when its handler finds nothing to do, such as pairing with no
// device selected.
bool CDiscoveryFlow::HandleCommand(uint32_t id)
{
    switch (id) {
    case ID_DEVICE_INQUIRY: discovery_.OnCmdDeviceInquiry(); return true;
    case ID_DEVICE_INQUIRY_CANCEL: discovery_.OnCmdDeviceInquiryCancel(); return true;
    case ID_DEVICE_INQUIRY_CANCEL_NO_NAMES: discovery_.OnCmdDeviceInquiryCancelWithoutName(); return true;
    case ID_DEVICE_NAME_DISCOVERY: discovery_.OnCmdDeviceNameDiscovery(); return true;
    case ID_DEVICE_DISPLAY_SERVICES: discovery_.OnCmdDeviceDisplayServices(); return true;
    case ID_DEVICE_SERVICES_CANCEL: discovery_.OnCmdDeviceDisplayServicesCancel(); return true;
    case ID_DEVICE_DELETE: devices_.OnCmdDeviceDelete(); return true;
    case ID_DEVICE_DISCONNECT: devices_.OnCmdDeviceDisconnect(); return true;
    // On an already trusted device this command deletes the device record instead of pairing,
    // unless the device is the voice pairing target, which is only reported to the frame.
    case ID_DEVICE_PAIR: pairing_.OnCmdDeviceTrustDevice(); return true;
    default: return false;
    }
}
