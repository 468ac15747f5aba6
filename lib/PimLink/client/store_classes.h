#pragma once
// The store classes the client factory creates, one per PIM program and item type. Each
// opens its snapshot in the save folder and fills in the engine's hooks for its program.

#include "pimlink/pim_interfaces.h"

#include <cstdint>

IOutLook* NewOutlookContact();
IOutLook* NewOutlookCalendar();
IOutLook* NewOutlookNote();
IOutLook* NewOutlookMail(uint32_t itemType);
IOutLook* NewOutlookExpressContact();
IOutLook* NewOutlookExpressMessage(uint32_t itemType);
IOutLook* NewWindowsMailCalendar();
