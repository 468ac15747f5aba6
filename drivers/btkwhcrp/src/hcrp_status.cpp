#include "hcrp_status.h"

namespace hcrp {

using namespace stackbus;

NTSTATUS FromStack(BtStatus status)
{
    switch (status) {
    case kSuccess: return STATUS_SUCCESS;
    case kPending:
    case kInProgress: return STATUS_PENDING;
    case kNoResources: return STATUS_INSUFFICIENT_RESOURCES;
    case kNotFound:
    case kDeviceNotFound: return STATUS_NOT_FOUND;
    case kTimeout: return STATUS_TIMEOUT;
    case kInvalidParameter: return STATUS_INVALID_PARAMETER;
    case kCancelled: return STATUS_CANCELLED;
    default: return STATUS_UNSUCCESSFUL;
    }
}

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
    default: return NT_SUCCESS(status) ? kSuccess : kFailed;
    }
}

} // namespace hcrp
