#pragma once
// An allocator that counts what is live and fails on request, for the identifier tests.

#include "btfolder/item_ids.h"

#include <cstdlib>
#include <map>

namespace btfolder_test {

class CountingAllocator : public btfolder::ItemAllocator {
public:
    ~CountingAllocator() override
    {
        for (auto& block : live_)
            std::free(block.first);
    }
    void* Alloc(size_t bytes) override
    {
        if (failNext_) {
            failNext_ = false;
            return nullptr;
        }
        void* block = std::malloc(bytes ? bytes : 1);
        live_[block] = bytes;
        return block;
    }
    void Free(void* block) override
    {
        live_.erase(block);
        std::free(block);
    }
    void FailNext() { failNext_ = true; }
    size_t Live() const { return live_.size(); }
    size_t SizeOf(const void* block) const
    {
        auto it = live_.find(const_cast<void*>(block));
        return it == live_.end() ? 0 : it->second;
    }

private:
    std::map<void*, size_t> live_;
    bool failNext_ = false;
};

} // namespace btfolder_test
