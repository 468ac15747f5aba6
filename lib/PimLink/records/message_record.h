#pragma once
// One mail message on its way between a mail store and the vMessage converter, with its
// attachments. Dates are local time. The fields named storeN belong to the mail stores
// alone (N is the field's place in the record); the converters only preset a few.

#include "records/ole_date.h"

#include <cstdint>
#include <list>
#include <string>

struct attachment_item {
    std::wstring fileName;    // its content file's name in the attachment folder
    int32_t storeValue = 0;   // kept by the Outlook store; 0 from the MIME reader
    std::wstring displayName; // the MIME reader keeps the peer's name here; the part is named by attachfiles::PartName
    int32_t number = 0;       // 1-based place in the message
};

// The attachments in order; their contents are files in the attachment folder.
class CAttachList {
public:
    attachment_item& AddTail(const attachment_item& item);
    void RemoveAll();
    void Copy(const CAttachList& other);
    int GetCount() const { return int(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }

    std::list<attachment_item>::const_iterator begin() const { return items_.begin(); }
    std::list<attachment_item>::const_iterator end() const { return items_.end(); }

private:
    std::list<attachment_item> items_;
};

// The headers and parts a vMessage's message held, one bit each: a write over an existing
// item changes only what its text held, so a phone that keeps less than the whole message
// clears nothing it left out.
enum MessageHeld : uint32_t {
    kHeldFrom = 1u << 0,
    kHeldTo = 1u << 1,
    kHeldCc = 1u << 2,
    kHeldBcc = 1u << 3,
    kHeldSubject = 1u << 4,
    kHeldImportance = 1u << 5,
    kHeldDate = 1u << 6,
    kHeldInReplyTo = 1u << 7,
    kHeldBody = 1u << 8, // the message's text part
};

struct MessageRecord {
    MessageRecord();

    int32_t store1;  // the MIME reader sets -1
    int32_t store2;
    DATE store3;     // the MIME reader sets kNoDate
    int32_t store4;
    DATE messageDate; // "Date"; 0 means none
    std::wstring store6;
    DATE store7;
    DATE store8;     // the MIME reader sets kNoDate
    DATE store9;     // the MIME reader sets kNoDate
    int32_t importance; // 0 low, 1 normal, 2 high
    int32_t store11;
    int32_t store12;
    std::wstring messageClass;
    int32_t store14;
    std::wstring store15;
    std::wstring store16;
    std::wstring store17;
    std::wstring htmlBody;
    std::wstring store19;
    int32_t store20;
    int32_t store21;
    std::wstring bcc; // addresses separated by ";"
    int32_t store23;
    int32_t store24;
    std::wstring cc;
    DATE store26;
    int32_t store27;
    int32_t store28;
    std::wstring to;
    int32_t store30;
    int32_t store31;
    int32_t store32;
    std::wstring store33;
    std::wstring store34;
    DATE store35;    // the MIME reader sets kNoDate
    int32_t store36;
    std::wstring store37;
    std::wstring store38;
    int32_t store39;
    int32_t store40;
    std::wstring subject;
    std::wstring store42;
    DATE store43;
    std::wstring store44;
    std::wstring store45;
    std::wstring store46;
    std::wstring store47;
    std::wstring senderDisplayName; // the MIME writer prefers it
    std::wstring store49;
    std::wstring store50;
    std::wstring store51;
    int32_t store52;
    int32_t store53;
    std::wstring inReplyTo;         // a message id, never display names
    std::wstring replyRecipientNames; // the Outlook store's reply-to names; no header carries them
    int32_t store55;
    std::wstring store56;
    int32_t store57;
    int32_t store58;
    std::wstring store59;
    std::wstring store60;
    int32_t store61;  // the MIME reader sets -1
    int32_t store62;
    int32_t store63;
    std::wstring plainBody;
    int32_t store65;
    int32_t store66;
    int32_t bodyFormat; // 1 plain text, 2 HTML, 4 other
    std::wstring senderName;
    int32_t hasBodyPart;
    std::wstring store70;
    std::wstring senderAddress; // local part, "@", domain
    std::wstring fromName;
    CAttachList attachments;
    int32_t needsQuotedPrintable;
    int32_t bodiesAre7Bit;
    int32_t conversionMode; // 1 raw MIME text, 2 taken apart into fields
    // mode 1: the raw MIME text; mode 2: the undecoded body bytes the MIME reader kept
    std::string mimeText;
    // 0 when a vMessage held no message (no body frame, or an empty one): a write over an
    // existing item changes none of what the message would carry
    int32_t messageHeld = 1;
    // the MessageHeld bits of what the message held; a record a store read holds everything
    uint32_t heldByText = ~uint32_t(0);

    static constexpr DATE kNoDate = kNoneDate;
};

// The mail stores' FreeRecord: null does nothing.
void FreeMessageRecord(MessageRecord* record);
