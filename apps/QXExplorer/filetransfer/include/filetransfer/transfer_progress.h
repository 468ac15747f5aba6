#pragma once
// The progress of the running transfer, written on the event path and read by the main
// window on the GUI thread. Every member is read and written under the record's own lock,
// one member at a time. Platform-free, with the display rules the frame and its progress
// window share.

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

namespace transfer_display {

// The longest progress text the status bar and the progress window show.
constexpr size_t kProgressTextLimit = 74;

// The name part of a path: what follows the last '\' or '/'.
std::wstring NamePart(const std::wstring& path);
// A text longer than `limit` becomes exactly `limit` characters: the end of `name` inside it
// gives way to "...", the name keeping its first characters (at least one). A text whose name
// is too short for that, or does not hold the name, is left as it is.
std::wstring ShortenText(const std::wstring& text, const std::wstring& name, size_t limit = kProgressTextLimit);
// What the bar's range and position are divided by: 100 above 1000 bytes, else 1.
uint32_t Divisor(uint32_t total);
// "1,234,567": a comma before every group of three digits counted from the right.
std::wstring GroupedNumber(uint32_t value);

// The rate of a transfer, averaged over about the last ten seconds. Times are milliseconds of
// the clock seam.
class SpeedMeter {
public:
    // The reference: now, with 0 bytes.
    void Start(uint64_t nowMs);
    // The bytes per second to show, or false when the text stays as it is: no whole second
    // passed yet, no byte moved, or fewer bytes than the reference (the next object started
    // again at 0: they become the new reference).
    bool Update(uint64_t nowMs, uint32_t bytes, uint32_t* rate);

private:
    uint64_t referenceMs_ = 0;
    uint32_t referenceBytes_ = 0;
};

} // namespace transfer_display
