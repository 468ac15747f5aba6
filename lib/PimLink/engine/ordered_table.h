#pragma once
// A hash table from item identifier to a value that walks in first-insertion order, so the
// deletions and journal records the engine derives from it come out in file order.
//
// The index is one open-addressed array of (hash, entry) slots over the entries in insertion
// order: a lookup touches one slot and, on a hash match, the entry itself. A node-based map
// costs an allocation and a copy of the key per entry and scatters them over the heap, which
// at 100,000 items made every lookup a chain of cache misses.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class Value>
class OrderedTable {
public:
    using Entry = std::pair<std::string, Value>;

    // A later value for the same identifier replaces the earlier one in its place.
    void Set(std::string id, Value value)
    {
        if ((entries_.size() + 1) * 2 > slots_.size())
            Rehash(slots_.empty() ? 16 : slots_.size() * 2);
        const uint32_t hash = Hash(id);
        Slot& slot = slots_[Probe(id, hash)];
        if (slot.entry != 0) {
            entries_[slot.entry - 1].second = std::move(value);
            return;
        }
        entries_.emplace_back(std::move(id), std::move(value));
        slot = Slot{hash, uint32_t(entries_.size())};
    }

    Value* Find(std::string_view id)
    {
        const uint32_t at = EntryOf(id);
        return at == 0 ? nullptr : &entries_[at - 1].second;
    }
    const Value* Find(std::string_view id) const
    {
        const uint32_t at = EntryOf(id);
        return at == 0 ? nullptr : &entries_[at - 1].second;
    }
    bool Contains(std::string_view id) const { return EntryOf(id) != 0; }

    // The same, for lookups that mostly follow insertion order (a walk of the store against
    // its snapshot): the entry at `cursor` is tried before the index, and `cursor` moves past
    // the entry found.
    Value* Find(std::string_view id, size_t& cursor)
    {
        uint32_t at = cursor < entries_.size() && entries_[cursor].first == id ? uint32_t(cursor + 1) : EntryOf(id);
        if (at == 0)
            return nullptr;
        cursor = at;
        return &entries_[at - 1].second;
    }

    void Clear()
    {
        entries_.clear();
        slots_.clear();
    }
    void Reserve(size_t count)
    {
        entries_.reserve(count);
        size_t wanted = 16;
        while (wanted < count * 2)
            wanted *= 2;
        if (wanted > slots_.size())
            Rehash(wanted);
    }
    size_t Size() const { return entries_.size(); }

    typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    struct Slot {
        uint32_t hash;
        uint32_t entry; // 1-based index into entries_; 0 is a free slot
    };

    static uint32_t Hash(std::string_view id) { return uint32_t(std::hash<std::string_view>()(id)); }

    // The slot that holds id, else the free slot where it would go; the table is never full.
    size_t Probe(std::string_view id, uint32_t hash) const
    {
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.entry == 0 || (slot.hash == hash && entries_[slot.entry - 1].first == id))
                return at;
        }
    }

    uint32_t EntryOf(std::string_view id) const
    {
        return slots_.empty() ? 0 : slots_[Probe(id, Hash(id))].entry;
    }

    void Rehash(size_t size)
    {
        std::vector<Slot> old(size, Slot{0, 0});
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.entry == 0)
                continue;
            size_t at = slot.hash & mask;
            while (slots_[at].entry != 0)
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }

    std::vector<Entry> entries_;
    std::vector<Slot> slots_; // a power of two, at most half full
};
