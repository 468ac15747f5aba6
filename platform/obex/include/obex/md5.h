#pragma once
// The MD5 digest, as OBEX authentication uses it: the nonce of a challenge and the digest of
// its answer (the nonce, ':' and the password).

#include <array>
#include <cstddef>
#include <cstdint>

namespace obex {

using Digest = std::array<uint8_t, 16>;
Digest Md5(const void* data, size_t size);

} // namespace obex
