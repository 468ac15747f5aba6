#pragma once
// How the stack roles reach the main frame's window: registered messages by identifier, sent
// or posted through one channel, and what lParam stands for.
//
// lParam is never an address. It is a key into one process-wide payload table, because a
// registered message may come from any process and its lParam may be made up:
//  - a posted payload is a heap object put into the table; the receiver claims it once
//    (ClaimPosted) and then owns it; a post that fails frees it at once;
//  - a sent payload is borrowed from the sender's stack only while the send lasts
//    (BorrowSent answers null before and after);
//  - any other value (0, a made-up number, a key already claimed) gives null.

#include "registered_messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

namespace qxroles {

// A window handle's value (HWND in the Windows builds).
using OwnerWindow = uintptr_t;

// Where registered messages go. The default channel is the system's (SendMessageW and
// PostMessageW with the number this process registered for the message); tests install a
// recorder.
class OwnerChannel {
public:
    virtual ~OwnerChannel() = default;
    virtual intptr_t Send(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) = 0;
    // False when the message could not be queued.
    virtual bool Post(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam) = 0;
};

// Installs a channel (null: the system's again). Not thread-safe against sends in flight.
void SetOwnerChannel(OwnerChannel* channel);

// A heap payload of a posted message.
struct PostedPayload {
    virtual ~PostedPayload() = default;
};

template <typename T>
struct Posted : PostedPayload {
    explicit Posted(const T& v) : value(v) {}
    T value;
};

// Sends `message` with a borrowed payload (null and 0 for none) and answers the result.
intptr_t SendToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, const void* data, size_t size);
// Posts `message` with a heap payload (may be null); false when the post failed (payload freed).
bool PostToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, std::unique_ptr<PostedPayload> payload);

// Sends or posts a plain value in lParam (a service id, a number): no payload.
intptr_t SendValueToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam);
bool PostValueToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, uintptr_t lParam);

// The receiver's side. ClaimPosted hands the payload over once, when lParam names one of
// type T; BorrowSent answers the sent bytes only during their send.
std::unique_ptr<PostedPayload> ClaimPostedAny(uintptr_t lParam);
template <typename T>
std::unique_ptr<Posted<T>> ClaimPosted(uintptr_t lParam)
{
    std::unique_ptr<PostedPayload> any = ClaimPostedAny(lParam);
    if (auto* typed = dynamic_cast<Posted<T>*>(any.get())) {
        any.release();
        return std::unique_ptr<Posted<T>>(typed);
    }
    return nullptr;
}
const void* BorrowSent(uintptr_t lParam, size_t* size);
// How many posted payloads are unclaimed (tests).
size_t PendingPostedPayloads();

} // namespace qxroles
