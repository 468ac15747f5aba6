#pragma once
// The stack's status and NTSTATUS, both ways, at the boundary with the stack.

#include "kernel/status.h"
#include "stack_bus.h"

namespace hcrp {

NTSTATUS FromStack(stackbus::BtStatus status);
stackbus::BtStatus ToStack(NTSTATUS status);

} // namespace hcrp
