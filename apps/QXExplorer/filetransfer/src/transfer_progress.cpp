#include "filetransfer/transfer_progress.h"

bool TransferProgress::IsSending()
{
    std::lock_guard<std::mutex> held(lock_);
    return (flags_ & FLAG_SENDING) != 0;
}

uint32_t TransferProgress::GetTotal()
{
    std::lock_guard<std::mutex> held(lock_);
    return total_;
}

uint32_t TransferProgress::GetTransferred()
{
    std::lock_guard<std::mutex> held(lock_);
    return done_;
}

uint32_t TransferProgress::GetFlags()
{
    std::lock_guard<std::mutex> held(lock_);
    return flags_;
}

std::wstring TransferProgress::GetFileName()
{
    std::lock_guard<std::mutex> held(lock_);
    flags_ &= ~uint32_t(FLAG_NAME_CHANGED);
    return name_;
}

void TransferProgress::SetFileName(const std::wstring& name)
{
    std::lock_guard<std::mutex> held(lock_);
    name_ = name;
    flags_ |= FLAG_NAME_CHANGED;
}

void TransferProgress::SetTotal(uint32_t total)
{
    std::lock_guard<std::mutex> held(lock_);
    total_ = total;
}

void TransferProgress::SetTransferred(uint32_t done)
{
    std::lock_guard<std::mutex> held(lock_);
    done_ = done;
}

void TransferProgress::SetSending(bool sending, uint32_t also)
{
    std::lock_guard<std::mutex> held(lock_);
    flags_ = (sending ? flags_ | FLAG_SENDING : flags_ & ~uint32_t(FLAG_SENDING)) | also;
}

namespace transfer_display {

std::wstring NamePart(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring ShortenText(const std::wstring& text, const std::wstring& name, size_t limit)
{
    if (text.size() <= limit || name.empty())
        return text;
    const size_t excess = text.size() - limit;
    // the name keeps at least one character before the "..."
    if (name.size() < excess + 4)
        return text;
    const size_t at = text.find(name);
    if (at == std::wstring::npos)
        return text;
    const size_t keep = name.size() - excess - 3;
    return text.substr(0, at + keep) + L"..." + text.substr(at + name.size());
}

uint32_t Divisor(uint32_t total) { return total > 1000 ? 100 : 1; }

std::wstring GroupedNumber(uint32_t value)
{
    const std::wstring digits = std::to_wstring(value);
    std::wstring out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += L',';
        out += digits[i];
    }
    return out;
}

void SpeedMeter::Start(uint64_t nowMs)
{
    referenceMs_ = nowMs;
    referenceBytes_ = 0;
}

bool SpeedMeter::Update(uint64_t nowMs, uint32_t bytes, uint32_t* rate)
{
    if (bytes < referenceBytes_) {
        referenceMs_ = nowMs;
        referenceBytes_ = bytes;
        return false;
    }
    const uint64_t sinceMs = nowMs >= referenceMs_ ? nowMs - referenceMs_ : 0;
    const uint64_t elapsed = (sinceMs + 500) / 1000;
    if (elapsed == 0)
        return false;
    const uint32_t perSecond = uint32_t((bytes - referenceBytes_) / elapsed);
    if (sinceMs > 10000) {
        referenceMs_ = nowMs;
        referenceBytes_ = bytes;
    }
    if (perSecond == 0)
        return false;
    *rate = perSecond;
    return true;
}

} // namespace transfer_display
