#pragma once
// Pointers kept in 32-bit fields of fixed records (a handler, callback, token or context
// that the stack hands back later). Both builds store a cookie from a process-wide table and
// map it back; a released cookie maps to nothing, and a pointer registered again after its
// release gets a new cookie. 0 stands for null.

#include <cstdint>

namespace cookies {

// The cookie of a pointer: the same pointer gives the same cookie until it is released.
uint32_t ToCookie(const void* pointer);
// The pointer behind a cookie, or null for 0 and for a cookie that is not in the table.
void* FromCookie(uint32_t cookie);
// Forgets a pointer once no record can hand it back any more.
void Release(const void* pointer);

template <typename F>
uint32_t FunctionCookie(F* function) { return ToCookie(reinterpret_cast<const void*>(function)); }
template <typename F>
F* FunctionFromCookie(uint32_t cookie) { return reinterpret_cast<F*>(FromCookie(cookie)); }

} // namespace cookies
