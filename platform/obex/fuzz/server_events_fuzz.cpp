// The server event layer under any bytes in any chunking, with a listener whose answers the
// input also chooses: accepts, refusals, late answers and closes.

#include "obex/server_events.h"

#include <algorithm>

namespace {

struct Sink : obex::ServerObject {
    size_t written = 0;
    size_t left = 3000;
    bool write(const uint8_t*, size_t n) override
    {
        written += n;
        return true;
    }
    size_t read(uint8_t* buffer, size_t max) override
    {
        size_t n = std::min(max, left);
        std::fill(buffer, buffer + n, uint8_t('z'));
        left -= n;
        return n;
    }
};

struct Listener : obex::ServerEvents::Listener {
    const uint8_t* choices = nullptr;
    size_t count = 0;
    size_t at = 0;
    uint8_t next() { return count ? choices[at++ % count] : 0; }
    void onServerEvent(obex::ServerEvents& server, uint8_t event) override
    {
        if (event == obex::SE_HEADER)
            (void)server.header().value.size();
        uint8_t choice = next();
        if (event == obex::SE_OBJECT_REQUEST || event == obex::SE_DELETE_REQUEST) {
            if (choice % 4 == 0)
                server.accept(std::make_shared<Sink>());
            else if (choice % 4 == 1)
                server.refuse(obex::RSP_UNAUTHORIZED);
            // otherwise the answer comes later
        } else if (event == obex::SE_RESPONSE_DUE && choice % 5 != 0) {
            server.sendResponse();
        } else if (choice % 17 == 0) {
            server.refuse(obex::RSP_NOT_FOUND);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    auto links = obex::MakeInProcessPair();
    Listener listener;
    size_t split = std::min<size_t>(data[0], size - 1);
    listener.choices = data + 1;
    listener.count = split;
    obex::ServerEvents server(*links.second, listener, data[1] & 1 ? obex::kFolderBrowsingUuid : nullptr,
                              obex::kMinPacket);
    links.first->setSinks([](const uint8_t*, size_t) {}, nullptr);
    server.start();
    size_t at = 1 + split;
    while (at < size) {
        size_t n = std::min<size_t>(1 + data[at] % 13, size - at);
        (void)links.first->send(obex::Bytes(data + at, data + at + n));
        at += n;
        // a late answer between chunks
        if (data[at - 1] % 11 == 0)
            server.accept(std::make_shared<Sink>());
        else if (data[at - 1] % 13 == 0)
            server.sendResponse();
    }
    links.first->close();
    return 0;
}
