#pragma once
// Messages between BtCoreApi and BtStackService.exe over a message-mode named pipe. One
// pipe connection is one opener of the stack. Every message starts with two little-endian
// 32-bit words, its kind and a tag; a reply or event carries the tag of what it answers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace stackpipe {

enum Kind : uint32_t {
    MSG_REQUEST = 1,    // body: a 2064-byte request record
    MSG_READ_EVENT = 2, // no body
    MSG_STOP = 3,       // no body: completes the pending event read with nothing
    MSG_REPLY = 0x81,   // body: the reply, as many bytes as the stack returned (none: failed)
    MSG_EVENT = 0x82,   // body: 4116-byte event records, 1 to EVENTS_PER_MESSAGE in their order
                        // (none: the read failed)
};

enum : size_t {
    HEADER_SIZE = 8,
    MAX_BODY = 4116, // a request record, or one event record
    MAX_MESSAGE = HEADER_SIZE + MAX_BODY,
    // the events queued when a read comes go together: a link's data arrives one radio frame
    // per record, and one pipe transaction per record would cost more than the data
    EVENTS_PER_MESSAGE = 16,
    MAX_EVENT_MESSAGE = HEADER_SIZE + EVENTS_PER_MESSAGE * MAX_BODY,
};

// The pipe BtStackService.exe serves and its openers open: the one VLT_STACK_PIPE names, else
// the default one. Windows builds only.
std::wstring PipeName();

} // namespace stackpipe
