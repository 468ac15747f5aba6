#pragma once
// One note between the Outlook notes store and the vNote format. Only body, categories and
// the two time stamps travel in a vNote; the rest is the store's own.

#include "records/ole_date.h"

#include <cstdint>
#include <string>

struct NoteRecord {
    std::wstring body;
    std::wstring categories;
    int32_t color = 0;
    std::wstring entryId;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t size = 0;
    int32_t width = 0;
    DATE lastModified = 0; // local time
    DATE created = 0;      // local time
    std::wstring messageClass;
    int32_t saved = 0;
    int32_t downloadState = 0;
    int32_t markForDownload = 0;
    int32_t isConflict = 0;
    int32_t autoResolvedWinner = 0;
    int32_t conflictCount = 0;
    // which of body and categories the vNote held a line for (convert/carried_fields.h)
    uint64_t heldByText = ~uint64_t(0);
};
