#pragma once
// What the Outlook add-in sends the main window "Quaxon Manager": one AddinRequest (dwData 636)
// per click, and which folders show "Sync This Folder".

#include "main_window_records.h"

#include <cstdint>
#include <string>

namespace pimaddin {

// Outlook's default item types of the folders the main program synchronises.
enum OutlookItemType : int32_t { OL_MAIL_ITEM = 0, OL_APPOINTMENT_ITEM = 1, OL_CONTACT_ITEM = 2 };

// "Sync This Folder" is shown for mail, appointments and contacts only.
bool ShowsSyncCommand(long defaultItemType);

// Kind 1: the folder's item type at offset 4, zeros after it. `window` is the explorer's
// window handle as its 32-bit value (the same in both builds).
AddinRequest SyncRequest(int32_t itemType, uint32_t window);
// Kind 0: the contact's entry id as narrow text, cut at 511 bytes, terminated and zero-filled.
AddinRequest PushRequest(const std::string& entryId, uint32_t window);

} // namespace pimaddin
