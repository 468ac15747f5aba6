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
