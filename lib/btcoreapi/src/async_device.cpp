#include "btcoreapi/stack_device.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

struct AsyncStackDevice::Table {
    struct Slot {
        uint32_t ticket;
        void* out;
        uint32_t outSize;
        IoEvent* done;
        bool finished = false;
        bool ok = false;
        uint32_t bytes = 0;
    };
    std::mutex lock;
    std::map<DeviceIo*, Slot> slots;
    uint32_t nextTicket = 1;

    void Complete(uint32_t ticket, bool ok, const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& [io, slot] : slots) {
            if (slot.ticket != ticket || slot.finished)
                continue;
            slot.finished = true;
            slot.ok = ok;
            slot.bytes = uint32_t(size);
            if (ok && data && slot.out)
                std::memcpy(slot.out, data, std::min<size_t>(size, slot.outSize));
            slot.done->Set();
            return;
        }
    }
};

AsyncStackDevice::AsyncStackDevice() : table_(std::make_shared<Table>()) {}

AsyncStackDevice::~AsyncStackDevice() { Abandon(); }

void AsyncStackDevice::Abandon()
{
    std::lock_guard<std::mutex> guard(table_->lock);
    table_->slots.clear();
}

IoStart AsyncStackDevice::Start(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                DeviceIo& io, uint32_t* bytes)
{
    if (!inSize && TakeReady(code, out, outSize, bytes))
        return IoStart::Completed;
    uint32_t ticket;
    {
        std::lock_guard<std::mutex> guard(table_->lock);
        ticket = table_->nextTicket++;
        io.done.Reset();
        table_->slots[&io] = Table::Slot{ticket, out, outSize, &io.done};
    }
    std::weak_ptr<Table> table = table_;
    bool sent = Forward(ticket, code, in, inSize, [table, ticket](bool ok, const uint8_t* data, size_t size) {
        if (auto t = table.lock())
            t->Complete(ticket, ok, data, size);
    });
    if (!sent) {
        std::lock_guard<std::mutex> guard(table_->lock);
        table_->slots.erase(&io);
        return IoStart::Failed;
    }
    return IoStart::Pending;
}

bool AsyncStackDevice::Result(DeviceIo& io, uint32_t* bytes)
{
    std::lock_guard<std::mutex> guard(table_->lock);
    auto found = table_->slots.find(&io);
    if (found == table_->slots.end() || !found->second.finished)
        return false;
    *bytes = found->second.bytes;
    bool ok = found->second.ok;
    table_->slots.erase(found);
    return ok;
}

void AsyncStackDevice::Cancel(DeviceIo& io)
{
    uint32_t ticket = 0;
    {
        std::lock_guard<std::mutex> guard(table_->lock);
        auto found = table_->slots.find(&io);
        if (found == table_->slots.end())
            return;
        ticket = found->second.ticket;
        table_->slots.erase(found);
    }
    Forget(ticket);
}
