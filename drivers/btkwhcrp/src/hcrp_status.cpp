/*
 * Translates status codes at the stack boundary: FromStack defers to StatusFromStack, ToStack uses
 * its own switch.
 */
#include "hcrp_status.h"

namespace hcrp {

using namespace stackbus;

NTSTATUS FromStack(BtStatus status) { return StatusFromStack(status); }

BtStatus ToStack(NTSTATUS status)
{
    switch (status) {
    case STATUS_SUCCESS: return kSuccess;
    case STATUS_TIMEOUT: return kTimeout;
    case STATUS_PENDING: return kPending;
    case STATUS_UNSUCCESSFUL: return kFailed;
    case STATUS_INVALID_PARAMETER: return kInvalidParameter;
    case STATUS_INSUFFICIENT_RESOURCES: return kNoResources;
    case STATUS_NOT_SUPPORTED: return kNotSupported;
    case STATUS_CANCELLED: return kCancelled;
    case STATUS_NOT_FOUND: return kNotFound;
    // Codes without a counterpart keep just their outcome: STATUS_INVALID_DEVICE_STATE reaches the
    // stack as kFailed.
    default: return NT_SUCCESS(status) ? kSuccess : kFailed;
    }
}

} // namespace hcrp
