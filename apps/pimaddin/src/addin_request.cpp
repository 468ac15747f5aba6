/*
 * Builds the two fixed-size records that COAddin sends to the main program, and decides which
 * folder types show the sync command.
 */
#include "pimaddin/addin_request.h"

#include <cstring>

namespace pimaddin {

bool ShowsSyncCommand(long defaultItemType)
{
    return defaultItemType == OL_MAIL_ITEM || defaultItemType == OL_APPOINTMENT_ITEM ||
           defaultItemType == OL_CONTACT_ITEM;
}

AddinRequest SyncRequest(int32_t itemType, uint32_t window)
{
    AddinRequest request;
    request.clear();
    request.setU32(AddinRequest::kRequest, uint32_t(ADDIN_SYNCHRONIZE));
    request.setU32(AddinRequest::kItemType, uint32_t(itemType));
    request.setU32(AddinRequest::kOwnerWindow, window);
    return request;
}

AddinRequest PushRequest(const std::string& entryId, uint32_t window)
{
    AddinRequest request;
    // This has to come before the copy: memcpy writes no terminator, so the zero after the id is
    // the one left here. An id of 600 bytes is copied as 511.
    request.clear();
    request.setU32(AddinRequest::kRequest, uint32_t(ADDIN_PUSH_ITEM));
    // the last byte of the field stays the terminator
    const size_t length = entryId.size() < AddinRequest::kEntryIdBytes ? entryId.size() : AddinRequest::kEntryIdBytes - 1;
    std::memcpy(request.at(AddinRequest::kEntryId), entryId.data(), length);
    request.setU32(AddinRequest::kOwnerWindow, window);
    return request;
}

} // namespace pimaddin
