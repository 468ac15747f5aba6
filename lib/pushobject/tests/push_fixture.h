#pragma once
// An ObjectPush in this process with a sink that records its events and may answer its
// requests, an inbox folder, and the two ends the tests script: a raw OBEX client for the
// inbox server on the loopback interface, and an OBEX peer that the client reaches there.

#include "object_push.h"

#include "atl/com_helpers.h"
#include "obex/obex_packet.h"
#include "obex/obex_reader.h"
#include "obex/obex_server.h"
#include "obex/tcp_link.h"
#include "testing/com_events.h"
#include "testing/file_bytes.h"
#include "testing/temp_folder.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace push::testing {

class PushEvents : public testing_support::EventDispatch {
public:
    PushEvents() : EventDispatch(DIID__IObjectPushEvents) {}
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    // "Request(name)" and "Complete(name)"; progress is counted.
    std::vector<std::string> Lines();
    // the numbers the requests came with, in order
    std::vector<LONG> Requests();
    // each completion as "server|client done|failed NAME", in order
    std::vector<std::string> Ends();
    // Waits until `count` lines starting with `prefix` have come, at most 60 s (a deadline
    // that only a fault reaches).
    bool WaitFor(const std::string& prefix, size_t count = 1);
    size_t progress = 0;
    // Runs inside ObjReceiveRequest on the server's thread; none leaves the request waiting.
    std::function<void(const std::wstring& name)> onRequest;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<LONG> requests_;
    std::vector<std::string> ends_;
};

// OBEX requests written by hand on a loopback connection, each answered before the next.
class RawClient {
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    bool IsOpen() const { return link_ != nullptr; }
    // Sends one packet and waits for its response: the response code with the final bit, 0
    // when the link closed first.
    uint8_t Send(uint8_t code, obex::Headers headers, obex::Bytes prefix = {});
    uint8_t Connect();
    // A whole object in one final packet (NAME, LENGTH, End-of-Body); lengthHeader < 0: none.
    uint8_t Put(const std::u16string& name, const std::string& body, int64_t lengthHeader = -2);
    const obex::Packet& Last() const { return last_; }
    void Close();

private:
    std::unique_ptr<obex::Link> link_;
    obex::PacketReader reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<obex::Packet> responses_;
    bool closed_ = false;
    obex::Packet last_;
};

// An OBEX peer on the loopback interface: answers CONNECT with success and PUT, GET and
// DISCONNECT with the scripted replies (success unless set); records each request.
class ScriptedPeer : public obex::ServerSession::Handler {
public:
    ScriptedPeer();
    ~ScriptedPeer() override;
    uint16_t Port() const { return listener_->port(); }
    obex::ServerSession::Reply getReply;
    obex::ServerSession::Reply putReply;
    obex::ServerSession::Reply disconnectReply;
    // runs on the peer's thread before a GET is answered (holds the answer while it runs)
    std::function<void()> beforeGetReply;
    // "CONNECT", "PUT name (bytes)", "GET type", "DISCONNECT", in order
    std::vector<std::string> Requests();
    bool WaitFor(const std::string& request);
    std::string lastPutBody;

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override;

private:
    struct Connection {
        std::unique_ptr<obex::Link> link;
        std::unique_ptr<obex::ServerSession> session;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::unique_ptr<obex::TcpListener> listener_;
};

struct PushFixture {
    PushFixture();
    ~PushFixture();
    // Initialize(0) with the inbox, served on the loopback interface too.
    uint16_t StartServer();
    // Device handle 7 leads to route ("tcp:PORT").
    void SetPeer(const std::wstring& route);
    std::vector<std::string> Inbox() const;
    // What is in the test's folder beside the inbox.
    std::vector<std::string> Outside() const;
    std::wstring InboxFile(const std::string& name) const;
    SAFEARRAY* Address(size_t bytes = 6);

    IObjectPush* push = nullptr;
    PushEvents events;
    DWORD cookie = 0;
    // the inbox is a folder of its own inside the test's folder, which holds nothing else
    testing_support::TempFolder root{"push"};
    std::wstring inbox;
    std::vector<SAFEARRAY*> arrays;
};

using testing_support::ReadFile;
using testing_support::WriteFile;

} // namespace push::testing
