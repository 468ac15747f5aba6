#pragma once
// The records the library keeps per phone, one table per role in its state file under the
// role's template folder: "irmc_client" and "irmc_server", records back to back.

#include "byte_layout.h"
#include "irmc_texts.h"

#include <cstdint>
#include <iterator>
#include <string>

namespace irmc {

enum : size_t {
    DEVICE_TABLE_SIZE = 100,
    // client record
    CLIENT_SN = 80,
    CLIENT_MANU = 160,
    CLIENT_FW_VERSION = 170,
    CLIENT_IRMC_VERSION = 180,
    CLIENT_PB_TYPE_TX = 190,
    CLIENT_CAL_TYPE_TX = 200,
    CLIENT_NOTE_TYPE_TX = 210,
    CLIENT_MSG_SENT_BOX = 220,
    CLIENT_MSG_SENT_BOX_SIZE = 4,
    CLIENT_DID = 224,
    CLIENT_TIME_STAMP_MODE = 2240,
    CLIENT_CHANGE_COUNTER = 2336,
    CLIENT_ANCHOR = 2432,
    // server record
    SERVER_TIME_STAMP_MODE = 80,
    SERVER_CHANGE_COUNTER = 176,
    SERVER_ANCHOR = 272,
    STORES = 4,
};

using ClientDevice = bytes::Record<2912>;
using ServerDevice = bytes::Record<752>;

// Whether (type, store) has per-type fields in the records: past the last type or a store of
// none there is nothing to read or write (the offsets would run past the record).
inline bool HasFields(int type, int store)
{
    return type >= 0 && size_t(type) < std::size(kObjectTypes) && store >= 0 && size_t(store) < STORES;
}

// Offsets of the per (object type, store) fields.
inline size_t DidAt(int type, int store) { return CLIENT_DID + size_t(type) * 320 + size_t(store) * 80; }
inline size_t IntAt(size_t base, int type, int store) { return base + (size_t(type) * STORES + size_t(store)) * 4; }
inline size_t AnchorAt(size_t base, int type, int store) { return base + (size_t(type) * STORES + size_t(store)) * 20; }

// A zero-terminated text field; the value is cut to fit with its terminator.
std::string ReadField(const uint8_t* field, size_t size);
void WriteField(uint8_t* field, size_t size, const std::string& value);

// The 12 lower-case hexadecimal digits of the address bytes in stored order.
std::string sync_address_text(const uint8_t address[6]);

// Loads the role's table from folder and selects or creates the record of address, which is
// copied into the current record; the index of that record is returned, or -1 when the file
// is there but cannot be read: current is then a fresh record and the save refuses (answers
// 0) until a later load reads the file, so the other phones' records are never saved over.
int sync_client_load_state(const std::string& folder, const uint8_t address[6], ClientDevice& current);
int sync_server_load_state(const std::string& folder, const uint8_t address[6], ServerDevice& current);
// Whether a file of folder (a state folder, ending in its separator) can be written and read
// back: without that no record or LUID table of a session would be kept.
bool sync_state_folder_usable(const std::string& folder);
// Puts current back at index and writes the table; 1 written, 0 when the file cannot be created
// or its last load could not read it.
int sync_client_save_state(const std::string& folder, int index, const ClientDevice& current);
int sync_server_save_state(const std::string& folder, int index, const ServerDevice& current);

} // namespace irmc
