#pragma once
// Form A for the families whose requests name a caller-owned channel record at offset 8.

#include "cookie_table.h"
#include "family_request.h"

#include <cstring>

namespace btcore {

// The request field that names the caller's channel record, in every channel family.
enum : size_t { CHANNEL_REQ_CHANNEL = 8 };

// Form A: not started 1; a null channel or refused arguments 18 and nothing sent; otherwise
// the channel, the fields, the request and the results under the request lock.
template <typename Fill = void (*)(BtCoreRequest&), typename Read = NoResults>
BtStatus ChannelRequest(const char* name, uint32_t opcode, const void* channel, bool accepted = true,
                        Fill fill = NoFields, Read read = {})
{
    return FamilyRequest(kFormA, name, opcode, RefuseUnless(channel && accepted), [&](BtCoreRequest& r) {
        r.setU32(CHANNEL_REQ_CHANNEL, cookies::ToCookie(channel));
        return FillResult(fill, r);
    }, read);
}

// Length of a narrow text, measured no further than one past the limit.
inline size_t BoundedLength(const char* text, size_t limit)
{
    size_t n = 0;
    while (n <= limit && text[n])
        ++n;
    return n;
}

// A 32-bit field pointing at another offset of the same request buffer.
inline void PutSelfPointer(BtCoreRequest& r, size_t field, size_t target)
{
    r.setU32(field, cookies::ToCookie(r.at(target)));
}

} // namespace btcore
