#include "sync_context.h"

#include "obex_vocabulary.h"

#include <algorithm>
#include <cstring>

namespace irmc {

Context& Ctx()
{
    static Context* context = new Context; // the workers may outlive static destruction
    return *context;
}

const void* RecordOf(int32_t side)
{
    Context& c = Ctx();
    return side == SIDE_CLIENT ? static_cast<const void*>(c.client_device.raw)
                               : static_cast<const void*>(c.server_device.raw);
}

const void* CurrentRecord() { return RecordOf(Ctx().side); }

void Report(int event, const void* record)
{
    if (sync_client_handler handler = Ctx().handler.load())
        handler(event, record);
}

namespace {
std::mutex g_checkLock;
std::function<bool(size_t)> g_mayAllocate;
} // namespace

void SetAllocationCheck(std::function<bool(size_t)> mayAllocate)
{
    std::lock_guard<std::mutex> guard(g_checkLock);
    g_mayAllocate = std::move(mayAllocate);
}

bool MayAllocate(size_t size)
{
    std::lock_guard<std::mutex> guard(g_checkLock);
    return !g_mayAllocate || g_mayAllocate(size);
}

void ShrinkBuffers()
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    if (c.recv_buffer.size() > BUFFER_SIZE) {
        std::vector<uint8_t>(BUFFER_SIZE).swap(c.recv_buffer);
        c.recv_length = 0;
    }
    if (c.send_buffer.size() > BUFFER_SIZE) {
        std::vector<uint8_t>(BUFFER_SIZE).swap(c.send_buffer);
        c.send_position = c.send_length = 0;
    }
}

std::string ReceivedObject()
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    size_t n = std::min(c.recv_length, c.recv_buffer.size());
    return std::string(reinterpret_cast<const char*>(c.recv_buffer.data()), n);
}

// Never past the object being sent: a read beyond send_length is refused.
uint8_t sync_store_read(void*, uint8_t* destination, uint16_t length)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    size_t end = std::min(c.send_length, c.send_buffer.size());
    if (c.send_position > end || end - c.send_position < length)
        return obex::RSP_INTERNAL_ERROR;
    std::memcpy(destination, c.send_buffer.data() + c.send_position, length);
    c.send_position += length;
    return obex::RSP_SUCCESS;
}

uint8_t sync_store_write(void*, const uint8_t* source, uint16_t length)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    if (c.recv_length + length >= c.recv_buffer.size()) {
        size_t bigger = std::max<size_t>(c.recv_buffer.size() * 2, BUFFER_SIZE);
        while (c.recv_length + length >= bigger && bigger <= MAX_RECEIVE)
            bigger *= 2;
        if (bigger > MAX_RECEIVE || !MayAllocate(bigger))
            return obex::RSP_TOO_LARGE;
        try {
            c.recv_buffer.resize(bigger, 0);
        } catch (const std::bad_alloc&) {
            return obex::RSP_TOO_LARGE;
        }
    }
    std::memcpy(c.recv_buffer.data() + c.recv_length, source, length);
    c.recv_length += length;
    return obex::RSP_SUCCESS;
}

uint32_t sync_store_length(void*)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    return uint32_t(c.send_length);
}

const GoepStoreFunctions kStoreFunctions{sync_store_read, sync_store_write, sync_store_length};

} // namespace irmc
