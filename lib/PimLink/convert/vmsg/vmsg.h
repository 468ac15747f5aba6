#pragma once
// MessageRecord to vMessage text and back. In conversionMode 2 the body is an RFC 822
// message built and read by the MIME writer and reader; in mode 1 it is the record's raw
// MIME text, only framed and unframed.

#include "convert/iconvert.h"
#include "records/message_record.h"

class VMsg : public IConvert {
public:
    VMsg() = default;
    explicit VMsg(const char* text) { LoadText(text, 0); }

    // record: a MessageRecord. Leaves the vMessage in m_text; 1.
    int WriteVObject(void* record) override;
    // record: a MessageRecord whose numbers are zeroed and whose conversionMode is set; 1,
    // or 0 with the record untouched when the text is not one vMessage.
    int ReadVObject(void* record) override;
};

// The vMessage text of a MessageRecord of either mode in a new block of exactly its length
// + 1 bytes, released with delete[]: the FormatVObject of both mail stores.
char* FormatMessageVObject(void* record);
