#pragma once
// The user's favourite PIM program per group of item types, one 16-byte file per side in
// the data folder: four little-endian _clientType values (contacts, calendar, messages,
// notes; 3 means no store).

#include <cstdint>
#include <mutex>
#include <string>

enum : uint32_t { FAVORITE_FILE_BYTES = 16 };

// Byte offset of the slot that an item type uses.
uint32_t FavoriteSlotOffset(uint32_t itemType);
// Full name of the side's file: "Veltora_client.config" or "Veltora_server.config".
std::wstring FavoriteClientFile(int isClient);

// The mutex that serialises the favourite functions in this process; it exists from the
// moment the library is loaded.
std::recursive_mutex& FavoriteClientMutex();

extern "C" {
// The side's choice for the item type; the file is made with the defaults when missing.
// CLIENT_UNKNOWN when the file is there and cannot be read.
int GetFavoriteClient(uint32_t itemType, int isClient);
void SetFavoriteClient(uint32_t itemType, int clientType, int isClient);
}
