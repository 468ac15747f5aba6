#pragma once
// One HID device's connection to the stack: its interfaces, its SDP HID record, making and
// breaking the connection, the stack's HID events and requests, output reports.

#include "kernel/km.h"
#include "stack_bus.h"

namespace hidbt {

using ReportCallback = void (*)(void* context, const uint8_t* data, uint16_t length, bool error);

struct HidConnection;

enum ConnectionState : int32_t { StateNone, StateIdle, StateQuerying, StateConnecting, StateConnected, StateDisconnecting };

// Null when the interfaces, the service id or the HID event registration are missing.
HidConnection* CreateConnection(km::DeviceObject* top, ReportCallback report, void* context);
// reason: 0 removal, 4 surprise removal.
void DestroyConnection(HidConnection* connection, int64_t timeoutMs, uint32_t reason);

// The record with its descriptor list, fetched from the device when not stored.
bool GetHidRecord(HidConnection* connection, int64_t timeoutMs);
// The record last received or stored (472 bytes), or null.
const uint8_t* HidRecordOf(HidConnection* connection);

// 0 connected, 2 under way, 1 failed.
int Connect(HidConnection* connection, bool explicitRequest);
// kNoLimit: ask and return without waiting for the answer.
constexpr int64_t kNoLimit = -2;
void Disconnect(HidConnection* connection, int64_t timeoutMs);
// 0 sent, 1 failed, 23 not supported by the device.
int SendOutputReport(HidConnection* connection, const uint8_t* data, uint16_t length);
// Delivers the last input report with every byte after the report ID cleared.
void ReleaseAllKeys(HidConnection* connection);

int32_t StateOf(HidConnection* connection);

constexpr uint16_t kServiceClassHid = 0x1124;

} // namespace hidbt
