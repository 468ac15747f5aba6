#pragma once
// The library's own thread and lock, shared by its client and server roles.

#include "obex/obex_link.h"
#include "obex/worker.h"

#include <functional>
#include <future>
#include <memory>
#include <vector>
#include <mutex>

namespace goep {

// What every role's session object answers; a registration record's second word points at it.
struct Role {
    virtual ~Role() = default;
    // The 20-byte connection information; false when no transport is up.
    virtual bool connectionInfo(uint8_t* info) const = 0;
};

struct Library {
    std::recursive_mutex lock;
    obex::Worker worker;
};
Library& TheLibrary();

// Runs task on the library's thread and returns its result; at once when already there
// (a call from inside an event callback).
template <typename T> T OnLibraryThread(std::function<T()> task)
{
    Library& library = TheLibrary();
    if (library.worker.isCurrent()) {
        std::lock_guard<std::recursive_mutex> guard(library.lock);
        return task();
    }
    library.worker.start();
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> result = promise->get_future();
    library.worker.post([&library, promise, task] {
        std::lock_guard<std::recursive_mutex> guard(library.lock);
        promise->set_value(task());
    });
    return result.get();
}

// A header from a caller's bytes. Unicode headers take UTF-16 units (length in bytes,
// terminator included); four-byte headers a native uint32; one-byte headers one byte.
obex::Header MakeHeader(uint8_t id, const void* data, uint16_t length);

// The tests' route, else TCP when VLT_GOEP_PEERS names the device, else its RFCOMM channel that
// the SDP request finds.
std::unique_ptr<obex::Link> OpenRoute(const uint8_t address[6], const std::vector<uint8_t>& sdpRequest);

} // namespace goep
