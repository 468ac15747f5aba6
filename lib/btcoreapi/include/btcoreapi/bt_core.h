#pragma once
// Starting and stopping BtCoreApi, and the HCI de-initialisation handshake.

#include "bt_types.h"

extern "C" {

// 0 on success and while already started; 34 when the device cannot be opened; 12 when
// memory, an event or the thread cannot be had.
BtStatus BT_Startup(void);
// Drops one start; the last one stops the event thread and closes the device. A start that a
// BT_Reset ended is given back first, leaving the session started since alone. Always 0.
BtStatus BT_Cleanup(void);
// Drops every start, which ends the session; the holders of those starts each still call
// BT_Cleanup later.
void BT_Reset(void);
// Non-zero: BT_Startup tries to open the device for 30 seconds; zero: once. Returns the value.
int32_t SetNeedTryOpenDev(int32_t tryOpen);
// Waits without a time-out for the HCI-deinit event: 1, or 0 at once when not started.
int32_t BT_WaiteHciDinitFinishEvent(void);
// Signals the HCI-deinit event (releasing one waiter): 1, or 0 when not started.
int32_t BT_SetHciDinitFinishEvent(void);

} // extern "C"
