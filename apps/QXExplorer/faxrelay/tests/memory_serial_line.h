#pragma once
// In-memory serial lines for the relay's host tests: the relay's port at one end, the test as
// the peer (modem or remote device) at the other. Lines are found by the path the relay opens.

#include "faxrelay/serial_relay_io.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace faxtest {

using Bytes = std::vector<uint8_t>;

class MemorySerialLine {
public:
    // `portInboxLimit`: what the peer may write ahead; `peerInboxLimit`: what the relay may
    // write before the peer reads (a peer that stops reading stalls the relay's writes there).
    explicit MemorySerialLine(size_t peerInboxLimit = 1 << 20) : peerLimit_(peerInboxLimit) {}

    void PeerSend(const Bytes& bytes);
    // Waits until `count` bytes reached the peer or the deadline passed; returns what arrived.
    Bytes PeerReceive(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Port failure: the relay's read and write fail.
    void Break();
    int Opens() const;
    bool IsOpen() const;
    // Waits until the relay took every byte sent and waits for more (its callback is done).
    bool WaitReaderIdle(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    size_t Backlog() const;

private:
    friend class MemorySerialIo;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<uint8_t> toPort_;
    std::deque<uint8_t> toPeer_;
    size_t peerLimit_;
    bool broken_ = false;
    bool readerWaiting_ = false;
    bool open_ = false;
    int opens_ = 0;
};

// The lines by path; installs itself as the relay's port factory while it lives.
class MemorySerialPorts {
    friend class MemorySerialIo;

public:
    MemorySerialPorts();
    ~MemorySerialPorts();
    std::shared_ptr<MemorySerialLine> Add(const std::wstring& path, size_t peerInboxLimit = 1 << 20);
    std::unique_ptr<SerialRelayIo> CreateIo();

private:
    std::mutex lock_;
    std::map<std::wstring, std::shared_ptr<MemorySerialLine>> lines_;
};

} // namespace faxtest
