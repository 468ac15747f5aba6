#pragma once
// PimLink's plain exports: what the synchronisation library, the vCard bridge and the main
// program's settings page bind by name. Integer results: 1 and 0 as each function says,
// E_FAIL (0x80004005) for a NULL object argument or a caught failure.

#include "pimlink/pim_interfaces.h"

#include <cstdint>

extern "C" {

int CreateClientInstanceHandle(_clientType clientType, IClient** client);
int DestroyClientInstanceHandle(IClient* client);
int QuerryInterfaceHandle(IClient* client, int itemType, IOutLook** store);
int InitPimLinkHandle(const char* deviceSubFolder);

int GetModifiedItem(IOutLook* store, const char* anchor, int flag, PortableItemNode* head);
int SetModifiedItem(IOutLook* store, PortableItemNode* head);
int GetItemCount(IOutLook* store);
int UpdateTimestamp(IOutLook* store);
void SaveUnhandledItems(IOutLook* store, PortableItemNode* head);
void ClearUnhandledItems(IOutLook* store);
// 0 imported; 1 not (no store or item, a text the store does not read, a save that failed).
int ImportVObjectToOffice(IOutLook* store, PortableItem* item);
void ExportVObjectFromOffice(IOutLook* store, const char* itemId, const wchar_t* folder, wchar_t* fileName);
int ClearTheList(PortableItemNode* head);

int SetAbortFlag(int value);
// SaveEngine and LoadEngine: one function that does nothing.
void SaveEngine();
// The client (isClient non-zero) or server template folder, created on the way, as wide text
// without a trailing backslash; 1, or 0 with an empty text when it needs `chars` or more.
int GetTemplatePathW(int isClient, wchar_t* buffer, int chars);

// The peer received an item the store's last listing reported (a put answered, a GET
// completed): 0 noted, so that it is not listed again unless it changes; 1 when the listing
// reported no such item or the note could not be written.
int MarkItemDelivered(IOutLook* store, const char* itemId);
// The store's listings end without a time stamp (their session is over): 0. What they reported
// and was not delivered is owed again.
int TakeBackListing(IOutLook* store);
// The peer's database was replaced: the store forgets, on file, every item the old one received
// or wrote, so that no listing leaves them out for the new one. 0 done; 1 when its notes could
// not be removed.
int ForgetDelivered(IOutLook* store);
// A number (> 0) naming the store's notes of what the peer received, which stays valid for the
// process's life; 0 when the store keeps none. Taken while a listing's store is open, it lets
// MarkItemDeliveredIn note each of the listing's items without opening the store again.
int DeliveryNotesOf(IOutLook* store);
// MarkItemDelivered for the store whose notes DeliveryNotesOf named: 0 noted, 1 not (as
// MarkItemDelivered, or a number that names no notes).
int MarkItemDeliveredIn(int notes, const char* itemId);
// TakeBackListing for the store whose notes DeliveryNotesOf named, which need not be open (nor
// can be, a calendar file held by a save): 0 taken back; 1 when the number names no notes.
int TakeBackListingIn(int notes);

} // extern "C"
