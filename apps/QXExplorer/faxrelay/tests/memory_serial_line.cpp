/*
 * Simulates serial lines in memory, so that the relay can run against a scripted remote end. A
 * line holds two byte queues, one towards the port and one towards the peer, under one mutex and
 * one condition variable. The test works on the line itself, while the relay reaches it through a
 * MemorySerialIo found by path. Every change notifies all waiters, because readers, writers and
 * the test wait for different conditions on the same variable. Where both are held, a signal's
 * lock is taken before the line's.
 */
#include "memory_serial_line.h"

#include "faxrelay/fax_relay.h"

#include <algorithm>
#include <atomic>

namespace faxtest {

class MemorySerialIo : public SerialRelayIo {
public:
    explicit MemorySerialIo(MemorySerialPorts& ports) : ports_(ports) {}

    uint32_t Open(const std::wstring& path) override;
    int Read(uint8_t* buffer, size_t capacity, RelaySignal& stop) override;
    bool Write(const uint8_t* bytes, size_t count, RelaySignal& writerStop, RelaySignal& portStop) override;
    bool Close() override;
    bool IsOpen() const override { return line_ != nullptr; }

    MemorySerialPorts& ports_;
    // Null means closed. While open it keeps the line alive, even if Add puts another one at the
    // same path.
    std::shared_ptr<MemorySerialLine> line_;
};

void MemorySerialLine::PeerSend(const Bytes& bytes)
{
    std::lock_guard<std::mutex> hold(lock_);
    toPort_.insert(toPort_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
}

Bytes MemorySerialLine::PeerReceive(size_t count, std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> hold(lock_);
    // A timeout is no error: whatever has arrived by then is returned, possibly nothing. With 20
    // bytes queued and 16 asked for, 4 stay for the next call.
    changed_.wait_for(hold, deadline, [&] { return toPeer_.size() >= count; });
    const size_t take = std::min(count, toPeer_.size());
    Bytes out(toPeer_.begin(), toPeer_.begin() + take);
    toPeer_.erase(toPeer_.begin(), toPeer_.begin() + take);
    // Taking bytes makes room, which a write blocked on a full inbox is waiting for.
    changed_.notify_all();
    return out;
}

void MemorySerialLine::Break()
{
    std::lock_guard<std::mutex> hold(lock_);
    broken_ = true;
    changed_.notify_all();
}

int MemorySerialLine::Opens() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return opens_;
}

bool MemorySerialLine::WaitReaderIdle(std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> hold(lock_);
    // An empty queue alone would not do: the reader may have taken the last bytes and still be in
    // its callback.
    return changed_.wait_for(hold, deadline, [&] { return readerWaiting_ && toPort_.empty(); });
}

size_t MemorySerialLine::Backlog() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return toPort_.size();
}

bool MemorySerialLine::IsOpen() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
}

uint32_t MemorySerialIo::Open(const std::wstring& path)
{
    std::shared_ptr<MemorySerialLine> line;
    {
        std::lock_guard<std::mutex> hold(ports_.lock_);
        auto found = ports_.lines_.find(path);
        if (found != ports_.lines_.end())
            line = found->second;
    }
    if (!line)
        return RELAY_OPEN_FAILED;
    std::lock_guard<std::mutex> hold(line->lock_);
    if (line->open_)
        return RELAY_OPEN_FAILED;  // not shared
    line->open_ = true;
    ++line->opens_;
    // Bytes left from before this open are discarded, so a test must send after connecting.
    line->toPort_.clear();
    line->toPeer_.clear();
    line_ = line;
    return RELAY_OPEN_OK;
}

int MemorySerialIo::Read(uint8_t* buffer, size_t capacity, RelaySignal& stop)
{
    MemorySerialLine& line = *line_;
    std::atomic<bool> woken{false};
    // wakes without the signal's lock under the line's: Set holds the signal's, then the line's
    RelaySignal::Watch watch(stop, [&] {
        std::lock_guard<std::mutex> hold(line.lock_);
        woken = true;
        line.changed_.notify_all();
    });
    // Taken after the watch, whose constructor may run the wake at once and lock this same mutex.
    // Being declared later, it is also released before the watch unregisters, so the signal's lock
    // is never requested while this one is held.
    std::unique_lock<std::mutex> hold(line.lock_);
    line.readerWaiting_ = true;
    line.changed_.notify_all();
    line.changed_.wait(hold, [&] { return woken || line.broken_ || !line.toPort_.empty(); });
    line.readerWaiting_ = false;
    // A stop wins over a broken line and over queued bytes, which then stay in the queue.
    if (woken)
        return 0;
    if (line.broken_)
        return -1;
    const size_t take = std::min(capacity, line.toPort_.size());
    std::copy(line.toPort_.begin(), line.toPort_.begin() + take, buffer);
    line.toPort_.erase(line.toPort_.begin(), line.toPort_.begin() + take);
    return int(take);
}

bool MemorySerialIo::Write(const uint8_t* bytes, size_t count, RelaySignal& writerStop, RelaySignal& portStop)
{
    MemorySerialLine& line = *line_;
    std::atomic<bool> woken{false};
    auto wake = [&] {
        std::lock_guard<std::mutex> hold(line.lock_);
        woken = true;
        line.changed_.notify_all();
    };
    RelaySignal::Watch writerWatch(writerStop, wake);
    RelaySignal::Watch portWatch(portStop, wake);
    std::unique_lock<std::mutex> hold(line.lock_);
    size_t done = 0;
    while (done < count) {
        // A full inbox stands for a peer that has stopped reading; the write stays here until the
        // peer takes bytes, the line breaks or a stop arrives.
        line.changed_.wait(hold, [&] { return woken || line.broken_ || line.toPeer_.size() < line.peerLimit_; });
        if (woken || line.broken_)
            return false;
        // With a limit of 16, an empty inbox and 4097 bytes to write, the first pass puts in 16
        // and the next one waits.
        const size_t take = std::min(count - done, line.peerLimit_ - line.toPeer_.size());
        line.toPeer_.insert(line.toPeer_.end(), bytes + done, bytes + done + take);
        done += take;
        line.changed_.notify_all();
    }
    return true;
}

bool MemorySerialIo::Close()
{
    if (line_) {
        std::lock_guard<std::mutex> hold(line_->lock_);
        // Marks the line free for another open; its queues stay readable to the peer until then.
        line_->open_ = false;
    }
    line_.reset();
    return true;
}

MemorySerialPorts::MemorySerialPorts()
{
    // The seam captures this object, so the destructor clears it; a connect after that gets no I/O
    // object and fails to open.
    FaxRelaySeamsInUse().createIo = [this] { return CreateIo(); };
}

MemorySerialPorts::~MemorySerialPorts() { FaxRelaySeamsInUse().createIo = nullptr; }

std::shared_ptr<MemorySerialLine> MemorySerialPorts::Add(const std::wstring& path, size_t peerInboxLimit)
{
    auto line = std::make_shared<MemorySerialLine>(peerInboxLimit);
    std::lock_guard<std::mutex> hold(lock_);
    // Replaces an earlier line at the path for later opens only; an already open port keeps its
    // own.
    lines_[path] = line;
    return line;
}

std::unique_ptr<SerialRelayIo> MemorySerialPorts::CreateIo() { return std::make_unique<MemorySerialIo>(*this); }

} // namespace faxtest
