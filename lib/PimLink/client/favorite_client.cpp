#include "favorite_client.h"

#include "byte_layout.h"
#include "file_io.h"
#include "client_support.h"
#include "folders/data_folders.h"
#include "pimlink/pim_types.h"

#include <vector>

namespace {

// Built while the library loads, so no two threads can race to create it on first use.
std::recursive_mutex favoriteMutex;

enum : uint32_t { SLOT_CONTACTS = 0, SLOT_CALENDAR = 4, SLOT_MESSAGES = 8, SLOT_NOTES = 12 };

int DefaultContactsClient(bool outlook, int versionClass)
{
    if (outlook)
        return CLIENT_OUTLOOK;
    return versionClass < 4 ? CLIENT_OUTLOOK_EXPRESS : CLIENT_WINDOWS_MAIL;
}

int DefaultCalendarClient(bool outlook, int versionClass)
{
    if (outlook)
        return CLIENT_OUTLOOK;
    return versionClass < 4 ? CLIENT_NONE : CLIENT_WINDOWS_MAIL;
}

} // namespace

std::recursive_mutex& FavoriteClientMutex() { return favoriteMutex; }

uint32_t FavoriteSlotOffset(uint32_t itemType)
{
    switch (itemType) {
    case 0: case ITEM_CONTACTS: return SLOT_CONTACTS;
    case ITEM_CALENDAR: return SLOT_CALENDAR;
    case ITEM_NOTES: return SLOT_NOTES;
    default: return SLOT_MESSAGES;
    }
}

std::wstring FavoriteClientFile(int isClient)
{
    char created[260];
    GetDataFolder(created, sizeof created);
    return GetAppDataFolder() + L"\\Veltora\\" + (isClient ? L"Veltora_client.config" : L"Veltora_server.config");
}

int GetFavoriteClient(uint32_t itemType, int isClient)
{
    std::lock_guard<std::recursive_mutex> hold(favoriteMutex);
    const std::wstring path = FavoriteClientFile(isClient);
    std::vector<uint8_t> content;
    // a file that is there but cannot be read holds a choice all the same, one that cannot be
    // told: neither another program's store nor the user's "none" (an empty store) is answered
    if (!pimfile::ReadFileIfPresent(path, content))
        return CLIENT_UNKNOWN;
    if (pimfile::FileExists(path)) {
        if (itemType == 0)
            return CLIENT_NONE;
        const uint32_t offset = FavoriteSlotOffset(itemType);
        const int32_t value = content.size() >= offset + 4 ? int32_t(bytes::ReadLE32(content.data() + offset)) : CLIENT_NONE;
        if (value == CLIENT_OUTLOOK)
            return CheckOutlookRegistered() ? CLIENT_OUTLOOK : CLIENT_NONE;
        if (value == CLIENT_OUTLOOK_EXPRESS || value == CLIENT_WINDOWS_MAIL)
            return value;
        SetFavoriteClient(itemType, CLIENT_NONE, isClient);
        return CLIENT_NONE;
    }

    const bool outlook = CheckOutlookRegistered();
    const int versionClass = GetWindowsVersionClass();
    const int contacts = DefaultContactsClient(outlook, versionClass);
    const int calendar = DefaultCalendarClient(outlook, versionClass);
    std::vector<uint8_t> defaults(FAVORITE_FILE_BYTES);
    bytes::WriteLE32(defaults.data() + SLOT_CONTACTS, uint32_t(contacts));
    bytes::WriteLE32(defaults.data() + SLOT_CALENDAR, uint32_t(calendar));
    bytes::WriteLE32(defaults.data() + SLOT_MESSAGES, uint32_t(CLIENT_NONE));
    bytes::WriteLE32(defaults.data() + SLOT_NOTES, uint32_t(CLIENT_NONE));
    pimfile::WriteNewFile(path, defaults);
    if (itemType == ITEM_CONTACTS)
        return contacts;
    if (itemType == ITEM_CALENDAR)
        return calendar;
    return CLIENT_NONE;
}

void SetFavoriteClient(uint32_t itemType, int clientType, int isClient)
{
    std::lock_guard<std::recursive_mutex> hold(favoriteMutex);
    uint8_t value[4];
    bytes::WriteLE32(value, uint32_t(clientType));
    pimfile::WriteExistingFileAt(FavoriteClientFile(isClient), FavoriteSlotOffset(itemType), value, sizeof value);
}
