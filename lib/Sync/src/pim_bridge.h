#pragma once
// The bridge to the PC's PIM stores: every PimLink operation runs inside one bracket that
// opens the current device's engine folder and the object type's favourite store of the side.

#include "irmc_texts.h"

#include <string>
#include <vector>

namespace irmc {

class LuidTable;

// PimLink's template folder of the side, as UTF-8 text, with a separator appended; empty when
// PimLink gives none.
std::string sync_template_path(int isClient);

// The store of a PimLink item type on a side: the client session's own choice when it has
// one, else the saved favourite (3: none; CLIENT_UNKNOWN when it cannot be read, which no store
// can be opened for).
int sync_store_of_item(uint32_t itemType, int side);
// The store index of the object type on the current side (3: none; CLIENT_UNKNOWN: cannot be
// told).
int sync_store_client_of(int type);

// The store's changes since anchor (empty: all); ok false when the read failed (failed, when
// given, then true) or a cancel or abort stopped it. Each text has 256 spare bytes for its
// LUID line. The client's listing leaves out what an interrupted pass delivered, unless
// evenDelivered (the phone's database was replaced: what went to the old one is not on it).
std::vector<DeviceChange> sync_read_pim_changes(int type, const std::string& anchor, bool& ok, bool* failed = nullptr,
                                                bool evenDelivered = false);
// Writes the changes into the store one at a time. Skipped are those with the skip mark and,
// with a LUID table given, deletions whose pair it does not hold. Each written change takes
// the store's id and is noted in the table once the store has kept it. ok false when a cancel
// or abort stopped it, or when the store's end says its changes could not be kept (nothing is
// noted then); an item the store refuses is counted and skipped. The refusals are returned.
int sync_apply_pim_changes(int type, std::vector<DeviceChange>& changes, bool& ok, LuidTable* table);
// The store's items; -1 when its store cannot be opened.
int sync_count_pim_items(int type);
// The store's time stamp (its snapshot moves over what the session did); false when it was not
// taken (the store could not be opened, or its answer says it failed): nothing may move on it.
bool sync_update_pim_timestamp(int type);
// The phone received these items of the store's listing (a put answered, a GET completed): the
// store does not list them again unless they change. Each is noted at once, through the notes
// number the type's last listing gave (no store is opened per item), else inside a bracket.
// False when any could not be noted.
bool sync_mark_pim_delivered(int type, const std::vector<std::string>& storeIds);
// The same through the notes number a listing of the type gave (0: none, a bracket then).
bool sync_mark_pim_delivered(int type, int notes, const std::vector<std::string>& storeIds);
// The notes number the type's last listing gave (one that failed part way included); 0 when it
// gave none.
int sync_pim_delivery_notes(int type);
// The phone's database was replaced: the type's store forgets what the old one received or
// wrote. False when it could not (the store, or its notes on file).
bool sync_forget_pim_delivered(int type);
// The store's listings end without a time stamp: what they reported and the phone did not
// receive is owed again. Taken back in the store whose notes the listing gave (its
// sync_pim_delivery_notes), else, with none, in the type's store of the moment.
void sync_take_back_pim_listing(int type, int notes);
void sync_load_engine();
void sync_save_engine();

} // namespace irmc
