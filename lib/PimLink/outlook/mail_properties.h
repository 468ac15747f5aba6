#pragma once
// The mail store's property tables: the 68 reads of a mail item and the 36 of a meeting item
// (with its fixed plain-text body format), in Outlook's order, each into its MessageRecord
// field. Both end with the sender address rule: SenderEmailAddress is read only when
// SenderEmailType is exactly "SMTP", else it is empty.

#include "outlook/outlook_store.h"
#include "records/message_record.h"

extern const PropertyRow<MessageRecord> kMailReadRows[68];
extern const PropertyRow<MessageRecord> kMeetingReadRows[37];

// The 41 puts of a mail write, in order. `held` names the header or part of a vMessage that
// carries the field (MessageHeld; 0 for none): on an existing item a row is put only when the
// phone's message held its header or part, so a peer's update erases neither what a vMessage
// never carries (categories, voting, flags, reminder, billing and the like) nor a header or
// body the phone left out.
struct MailPut {
    void (*put)(const olmodel::Item& item, const MessageRecord& record);
    uint32_t held;
};
extern const MailPut kMailPuts[41];
