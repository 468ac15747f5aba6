#pragma once
// The two SDP records the library publishes through GoepPrint's server registration: the
// printer's on its job channel (15 attributes, the status channel's stack in 0x000D) and the
// sender's referenced-object record (5 attributes). The RFCOMM channel bytes are 0 here;
// GoepPrint fills them when it publishes.

#include "goep_interface.h"

namespace bpp {

enum : uint32_t { SDP_ATTRIBUTE_MASK = 0x00100000 };
enum : uint8_t { PRINTER_RECORD_ATTRIBUTES = 15, SENDER_RECORD_ATTRIBUTES = 5 };

// The IEEE 1284 device id of the printer's record.
extern const char kDeviceId[];

// Fills table with the template's entries (values point at the library's constant bytes).
void CopyPrinterRecord(GoepSdpAttributeTable& table);
void CopySenderRecord(GoepSdpAttributeTable& table);

} // namespace bpp
