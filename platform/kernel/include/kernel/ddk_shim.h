#pragma once
// Included before everything in the kernel build. mingw-w64's DDK headers define the
// interlocked bit tests that its intrinsic headers define too; HID usages come before any
// HID header, once the base types exist.

#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#include <ntddk.h>
#include <hidusage.h>
