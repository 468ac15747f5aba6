#pragma once
// An object whose memory is overwritten when it is deleted and never handed back, so that a
// use after the delete cannot find the old values by luck. Each 8-byte word of the block
// becomes 0xDDDDDDDDDDDD0000 plus sixteen times its index: the virtual table and every
// pointer of its strings and vectors point at addresses that are never mapped (not canonical
// on x86-64), a vector's end is past its begin so that a walk reads through them, and every
// 32-bit flag or count is nonzero. A read through it faults; Untouched sees a write into it.
// For a class with a virtual destructor deleted through a base pointer the delete of the most
// derived class is the one used.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace testing_support {

inline uint64_t FreedWord(size_t index) { return 0xDDDDDDDDDDDD0000ull + 16 * uint64_t(index & 0xFFF); }

// The blocks Poisoned<> kept, with their sizes; none is freed while the test program runs.
inline std::map<const void*, size_t>& FreedBlocks(std::unique_lock<std::mutex>& held)
{
    static std::mutex mutex;
    static std::map<const void*, size_t> blocks;
    held = std::unique_lock<std::mutex>(mutex);
    return blocks;
}

inline void Poison(void* block, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(block);
    for (size_t at = 0; at < size; at += 8) {
        const uint64_t word = FreedWord(at / 8);
        std::memcpy(bytes + at, &word, size - at < 8 ? size - at : 8);
    }
}

inline bool WasFreed(const void* object)
{
    std::unique_lock<std::mutex> held;
    return FreedBlocks(held).count(object) != 0;
}

// Whether a freed block still holds the pattern it got: false after a write into it.
inline bool Untouched(const void* object)
{
    std::unique_lock<std::mutex> held;
    auto& blocks = FreedBlocks(held);
    const auto found = blocks.find(object);
    if (found == blocks.end())
        return false;
    std::vector<unsigned char> pattern(found->second);
    Poison(pattern.data(), pattern.size());
    return std::memcmp(object, pattern.data(), pattern.size()) == 0;
}

// Ends an object made by code the test does not control the way Poisoned<> ends its own:
// its destructor runs, its memory is poisoned and kept.
template <class T>
void DestroyAndPoison(T* object)
{
    object->~T();
    Poison(object, sizeof(T));
    std::unique_lock<std::mutex> held;
    FreedBlocks(held)[object] = sizeof(T);
}

template <class T>
class Poisoned : public T {
public:
    using T::T;

    static void* operator new(size_t size)
    {
        if (void* block = std::malloc(size))
            return block;
        throw std::bad_alloc();
    }
    static void operator delete(void* block, size_t size)
    {
        if (!block)
            return;
        Poison(block, size);
        std::unique_lock<std::mutex> held;
        FreedBlocks(held)[block] = size;
    }
};

} // namespace testing_support
