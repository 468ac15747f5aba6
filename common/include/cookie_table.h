#pragma once
// Pointers kept in 32-bit fields of fixed records (a handler, callback, token or context
// that the stack hands back later). Both builds store a cookie from a process-wide table and
// map it back; a released cookie maps to nothing, and a pointer registered again after its
// release gets a new cookie. 0 stands for null.
//
// A lookup hands a counted hold: while a callback holds its object, a release of that object
// on another thread waits until the hold ends, so the owner never frees an object a callback
// is still running in. A release on the thread that holds the object (the callback releasing
// its own object) does not wait for that thread's own holds.

#include <cstdint>
#include <type_traits>

namespace cookies {

// The counted hold behind Hold<T>; empty for 0 and for a cookie that is not in the table.
class HeldPointer {
public:
    HeldPointer() = default;
    explicit HeldPointer(uint32_t cookie);
    HeldPointer(HeldPointer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    HeldPointer& operator=(HeldPointer&& other) noexcept;
    HeldPointer(const HeldPointer&) = delete;
    HeldPointer& operator=(const HeldPointer&) = delete;
    ~HeldPointer() { Drop(); }

    void* Raw() const { return const_cast<void*>(pointer_); }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Ends the hold before the object goes out of scope.
    void Drop();

private:
    const void* pointer_ = nullptr;
};

// The object behind a cookie, held until this goes.
template <typename T>
class Hold : public HeldPointer {
public:
    Hold() = default;
    explicit Hold(uint32_t cookie) : HeldPointer(cookie) {}
    T* get() const
    {
        if constexpr (std::is_function_v<T>)
            return reinterpret_cast<T*>(Raw());
        else
            return static_cast<T*>(Raw());
    }
    T* operator->() const { return get(); }
};

// The cookie of a pointer: the same pointer gives the same cookie until it is released.
uint32_t ToCookie(const void* pointer);
// The object behind a cookie, held (empty for 0 and for a cookie that is not in the table).
template <typename T = void>
Hold<T> FromCookie(uint32_t cookie) { return Hold<T>(cookie); }
// Forgets a pointer once no record can hand it back any more: later lookups find nothing,
// and it returns once no other thread holds the pointer (answering messages sent to this
// thread while it waits, as a callback may be sending to it).
void Release(const void* pointer);

template <typename F>
uint32_t FunctionCookie(F* function) { return ToCookie(reinterpret_cast<const void*>(function)); }
template <typename F>
Hold<F> FunctionFromCookie(uint32_t cookie) { return Hold<F>(cookie); }

// Tests: called on the releasing thread each time a release starts waiting for a hold of
// another thread (null: none).
void SetReleaseWaitHook(void (*hook)(const void* pointer));

} // namespace cookies
