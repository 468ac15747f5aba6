#pragma once
// The server's shared folders: 32 slots, a share's handle is its slot plus 1 and never
// changes while it lives. The table is locked on its own, so the interface methods and the
// server callback may use it from different threads.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ftp {

struct ShareRecord {
    std::wstring path;  // as given
    std::wstring name;  // the display name
    int32_t flags = 0;  // the property flags
};

enum : int32_t {
    SHARE_READ = 0x01,
    SHARE_WRITE = 0x02,
    SHARE_DELETE = 0x04,
    SHARE_VIRTUAL_ROOT = 0x10,
    SHARE_CREATE_FOLDERS = 0x20,
    SHARE_DELETE_FOLDERS = 0x40,
};

class ShareTable {
public:
    static constexpr int kSlots = 32;

    enum class AddResult { Added, Conflict, Full };
    // Adds a share (leading blanks of the name removed) unless it conflicts with one by path
    // or name; the handle goes to handle.
    AddResult Add(const std::wstring& path, const std::wstring& name, int32_t flags, int32_t& handle);
    bool Remove(int32_t handle);
    // The lowest used handle, 0 when none.
    int32_t First() const;
    // The next used handle above this one, 0 when none; nullopt when the handle is not in use.
    std::optional<int32_t> Next(int32_t handle) const;
    std::optional<ShareRecord> Get(int32_t handle) const;
    bool Set(int32_t handle, const ShareRecord& record);
    // Every share from the lowest handle up.
    std::vector<ShareRecord> All() const;
    // The first slot is used and the second is empty: that share is the device's root.
    bool IsSingleShare() const;
    void Clear();

private:
    bool Used(int32_t handle) const;
    bool Conflicts(const std::wstring& path, const std::wstring& name) const;

    mutable std::recursive_mutex lock_;
    std::optional<ShareRecord> slots_[kSlots];
    int32_t highWater_ = -1;
};

} // namespace ftp
