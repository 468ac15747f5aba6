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

// A request that names a remote device after the channel; a null address is refused.
inline BtStatus ChannelAddressRequest(const char* name, uint32_t opcode, const void* channel, const _BD_ADDR* address,
                                      size_t field)
{
    return ChannelRequest(name, opcode, channel, address != nullptr,
                          [&](BtCoreRequest& r) { std::memcpy(r.at(field), address->addr, 6); });
}

// An export whose request carries the channel alone.
#define BTCORE_CHANNEL_EXPORT(name, ChannelType, opcode) \
    BtStatus name(ChannelType* channel) { return btcore::ChannelRequest(#name, opcode, channel); }

// The link exports that the hands-free unit (BTHF_) and the audio gateway (BTHFG_) share:
// PREFIX_Deregister (which first forgets the channel in `registered`), PREFIX_CreateServiceLink
// (the address at `addressField`), PREFIX_DisconnectServiceLink, PREFIX_CreateAudioLink and
// PREFIX_DisconnectAudioLink, with the opcodes OP_DEREGISTER, OP_CREATE_SERVICE_LINK and so on.
#define BTCORE_LINK_EXPORTS(PREFIX, ChannelType, OP, addressField, registered)                                  \
    BtStatus PREFIX##_Deregister(ChannelType* channel)                                                          \
    {                                                                                                           \
        registered.Remove(channel);                                                                             \
        return btcore::ChannelRequest(#PREFIX "_Deregister", OP##_DEREGISTER, channel);                         \
    }                                                                                                           \
    BtStatus PREFIX##_CreateServiceLink(ChannelType* channel, const _BD_ADDR* address)                         \
    {                                                                                                           \
        return btcore::ChannelAddressRequest(#PREFIX "_CreateServiceLink", OP##_CREATE_SERVICE_LINK, channel,   \
                                             address, addressField);                                            \
    }                                                                                                           \
    BTCORE_CHANNEL_EXPORT(PREFIX##_DisconnectServiceLink, ChannelType, OP##_DISCONNECT_SERVICE_LINK)            \
    BTCORE_CHANNEL_EXPORT(PREFIX##_CreateAudioLink, ChannelType, OP##_CREATE_AUDIO_LINK)                        \
    BTCORE_CHANNEL_EXPORT(PREFIX##_DisconnectAudioLink, ChannelType, OP##_DISCONNECT_AUDIO_LINK)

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
