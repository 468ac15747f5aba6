#pragma once
// A BtFxServer in this process serving shares on the loopback interface, a sink that
// records its events and answers its requests, and a raw OBEX peer that sends packets one
// by one and waits for each response.

#include "bt_fx_server.h"
#include "atl/com_helpers.h"
#include "event_sink.h"
#include "testing/temp_folder.h"

#include "obex/obex_link.h"
#include "obex/obex_reader.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ftp::testing {

class ServerLog : public EventSink {
public:
    ServerLog() : EventSink(DIID__IBtFxServerEvents) {}
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    // "Request(name,type)", "Complete(name,type)", "Status(n)"
    // Waits until an event equal to `line` has come (and takes the events up to it), at most
    // 30 s, a deadline that only a fault reaches.
    bool WaitFor(const std::string& line);

    IBtFxServer* server = nullptr;
    // Answer to a transfer request given inside the event; -1 leaves it pending.
    long approve = 1;
    // What a sink writes for a folder about to be created.
    long create = 1;
    // The identity of the last request asked about, as the server gave it inside the event.
    long LastRequest();
    // Called at each progress report, on the thread that reports it.
    std::function<void()> onProgress;
    // Called when the server asks whether to create a folder, before the answer is written.
    std::function<void()> onCreateAsked;
    // Called with each event's line ("Progress(done)" for a progress report) on the thread
    // that fires it, before the sink answers.
    std::function<void(const std::string&)> onEvent;

private:
    long lastRequest_ = 0;
};

class RawPeer {
public:
    explicit RawPeer(std::unique_ptr<obex::Link> link);
    ~RawPeer();
    // Sends one packet; the response's code without the final bit, 0 when the server closed
    // the link or nothing came in 30 s.
    uint8_t Send(uint8_t code, obex::Headers headers, obex::Bytes prefix = {});
    // The response to a packet sent earlier, when it comes.
    uint8_t Wait();
    // Sends without waiting.
    void Post(uint8_t code, obex::Headers headers);
    obex::Packet last;
    obex::Bytes body; // the body of the last GET

private:
    std::unique_ptr<obex::Link> link_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<obex::Packet> responses_;
    obex::PacketReader reader_;
    bool closed_ = false;
};

// Waits for `event` at most 30 s; past that two threads wait for each other for good and
// nothing can stop them, so the program ends, saying `why`.
void AwaitOrExit(HANDLE event, const char* why);

struct ServerFixture {
    ServerFixture();
    ~ServerFixture();
    long Share(const std::filesystem::path& folder, const std::wstring& name, long flags);
    // Starts the server and a loopback listener; a peer connected (and OBEX-connected).
    void Start();
    std::unique_ptr<RawPeer> Peer(bool obexConnect = true);

    // OBEX requests of the peer
    static obex::Headers Named(const std::u16string& name);
    uint8_t SetPath(RawPeer& peer, uint8_t flags, const std::u16string& name);
    uint8_t Put(RawPeer& peer, const std::u16string& name, const std::string& bytes);
    uint8_t Delete(RawPeer& peer, const std::u16string& name);
    uint8_t Get(RawPeer& peer, const std::u16string& name, bool listing = false);

    IBtFxServer* server = nullptr;
    ServerLog log;
    DWORD cookie = 0;
    uint16_t port = 0;
    testing_support::TempFolder top{"server"};
};

} // namespace ftp::testing
