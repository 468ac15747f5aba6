#pragma once
// The progress of the running transfer, written on the event path and read by the main
// window on the GUI thread. Every member is read and written under the record's own lock,
// one member at a time.

#include <cstdint>
#include <mutex>
#include <string>

class TransferProgress {
public:
    enum : uint32_t {
        FLAG_SENDING = 0x10,
        FLAG_NAME_CHANGED = 0x10000,
        FLAG_FILE_TRANSFER = 0x40000,
    };
    // No size known for the object.
    static constexpr uint32_t kNoTotal = 0xFFFFFFFF;

    bool IsSending();
    uint32_t GetTotal();
    uint32_t GetTransferred();
    uint32_t GetFlags();
    // A copy of the name; clears the changed mark.
    std::wstring GetFileName();
    // Stores the name and sets the changed mark.
    void SetFileName(const std::wstring& name);
    void SetTotal(uint32_t total);
    void SetTransferred(uint32_t done);
    // Sets or clears FLAG_SENDING and sets `also`.
    void SetSending(bool sending, uint32_t also);

private:
    std::mutex lock_;
    uint32_t flags_ = 0;
    uint32_t total_ = 0;
    uint32_t done_ = 0;
    std::wstring name_;
};
