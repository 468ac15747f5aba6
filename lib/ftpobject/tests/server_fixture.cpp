#include "server_fixture.h"

#include "obex_file_lib.h"
#include "obex/tcp_link.h"
#include "testing/com_events.h"
#include "text_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>

namespace ftp::testing {

STDMETHODIMP ServerLog::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*)
{
    std::string line;
    bool answer = false;
    if (id == 1) {
        long* type = p->rgvarg[0].plVal;
        line = "Request(" + text::WideToUtf8(p->rgvarg[1].bstrVal ? p->rgvarg[1].bstrVal : L"") + "," +
               std::to_string(*type) + ")";
        if (*type == 3) {
            if (onCreateAsked)
                onCreateAsked();
            *type = create;
        } else {
            answer = approve >= 0;
            IBtFxServerRequests* requests = nullptr;
            long request = 0;
            if (SUCCEEDED(server->QueryInterface(IID_IBtFxServerRequests, reinterpret_cast<void**>(&requests)))) {
                requests->PendingRequest(&request);
                requests->Release();
            }
            std::lock_guard<std::mutex> guard(lock_);
            lastRequest_ = request;
        }
    } else if (id == 2) {
        if (onEvent)
            onEvent("Progress(" + std::to_string(p->rgvarg[1].lVal) + ")");
        if (onProgress)
            onProgress();
        return S_OK;
    } else if (id == 3) {
        line = "Complete(" + text::WideToUtf8(p->rgvarg[1].bstrVal ? p->rgvarg[1].bstrVal : L"") + "," +
               std::to_string(p->rgvarg[0].lVal) + ")";
    } else {
        line = "Status(" + std::to_string(p->rgvarg[0].lVal) + ")";
    }
    if (onEvent)
        onEvent(line);
    Add(line);
    if (answer)
        server->ApproveTransfer(approve);
    return S_OK;
}

long ServerLog::LastRequest()
{
    std::lock_guard<std::mutex> guard(lock_);
    return lastRequest_;
}

bool ServerLog::WaitFor(const std::string& line)
{
    std::unique_lock<std::mutex> guard(lock_);
    auto found = lines_.end();
    bool seen = changed_.wait_for(guard, std::chrono::seconds(30), [&] {
        found = std::find(lines_.begin(), lines_.end(), line);
        return found != lines_.end();
    });
    if (seen)
        lines_.erase(lines_.begin(), found + 1);
    return seen;
}

RawPeer::RawPeer(std::unique_ptr<obex::Link> link)
    : link_(std::move(link)), reader_(obex::PacketReader::Side::Responses, [this](obex::Packet&& p) {
          responses_.push_back(std::move(p));
          arrived_.notify_all();
      })
{
    link_->setSinks(
        [this](const uint8_t* d, size_t n) {
            std::lock_guard<std::mutex> guard(lock_);
            reader_.feed(d, n);
        },
        [this] {
            std::lock_guard<std::mutex> guard(lock_);
            closed_ = true;
            arrived_.notify_all();
        });
}

// the link's reader may be inside a sink, under lock_ and in reader_: it is waited for before
// they go
RawPeer::~RawPeer() { link_->stop(); }

void RawPeer::Post(uint8_t code, obex::Headers headers)
{
    std::lock_guard<std::mutex> guard(lock_);
    reader_.expectResponseTo(code);
    (void)link_->send(obex::Encode(obex::Packet{code, {}, std::move(headers)}));
}

uint8_t RawPeer::Wait()
{
    std::unique_lock<std::mutex> guard(lock_);
    // a deadline that only a fault reaches
    if (!arrived_.wait_for(guard, std::chrono::seconds(30), [this] { return !responses_.empty() || closed_; }) ||
        responses_.empty())
        return 0;
    last = std::move(responses_.front());
    responses_.pop_front();
    return uint8_t(last.code & ~obex::OP_FINAL);
}

uint8_t RawPeer::Send(uint8_t code, obex::Headers headers, obex::Bytes prefix)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        reader_.expectResponseTo(code);
        if (!link_->send(obex::Encode(obex::Packet{code, std::move(prefix), std::move(headers)})))
            return 0;
    }
    return Wait();
}

void AwaitOrExit(HANDLE event, const char* why)
{
    if (WaitForSingleObject(event, 30000) == WAIT_OBJECT_0)
        return;
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(1);
}

ServerFixture::ServerFixture()
{
    BtFxServerObject::Create(nullptr, IID_IBtFxServer, reinterpret_cast<void**>(&server));
    log.server = server;
    cookie = testing_support::AdviseEvents(server, DIID__IBtFxServerEvents, &log);
}

ServerFixture::~ServerFixture()
{
    if (server) {
        server->StopServer();
        server->Release();
    }
}

long ServerFixture::Share(const std::filesystem::path& folder, const std::wstring& name, long flags)
{
    std::filesystem::create_directories(folder);
    atl::Bstr path(folder.wstring()), display(name);
    long handle = 0;
    return SUCCEEDED(server->ShareFolder(path.Get(), display.Get(), flags, &handle)) ? handle : 0;
}

void ServerFixture::Start()
{
    server->StartServer();
    HMODULE library = LoadLibraryW(L"ObexFileLib.dll");
    auto serve = reinterpret_cast<decltype(&ObexStandIn_ServeTcp)>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ORD_ObexStandIn_ServeTcp))));
    port = uint16_t(serve(0));
}

std::unique_ptr<RawPeer> ServerFixture::Peer(bool obexConnect)
{
    auto peer = std::make_unique<RawPeer>(obex::ConnectTcpLoopback(port));
    if (obexConnect)
        peer->Send(obex::OP_CONNECT, {obex::Header::ByteSeq(obex::HI_TARGET, obex::kFolderBrowsingUuid, 16)},
                   {obex::kVersion, 0, 0x20, 0x00});
    return peer;
}

obex::Headers ServerFixture::Named(const std::u16string& name) { return {obex::Header::Unicode(obex::HI_NAME, name)}; }

uint8_t ServerFixture::SetPath(RawPeer& peer, uint8_t flags, const std::u16string& name)
{
    obex::Headers h;
    if (!(flags & 1) || !name.empty())
        h = Named(name);
    return peer.Send(obex::OP_SETPATH, std::move(h), {flags, 0});
}

uint8_t ServerFixture::Put(RawPeer& peer, const std::u16string& name, const std::string& bytes)
{
    obex::Headers h = Named(name);
    h.push_back(obex::Header::Four(obex::HI_LENGTH, uint32_t(bytes.size())));
    h.push_back(obex::Header::ByteSeq(obex::HI_END_OF_BODY, bytes.data(), bytes.size()));
    return peer.Send(obex::OP_PUT | obex::OP_FINAL, std::move(h));
}

uint8_t ServerFixture::Delete(RawPeer& peer, const std::u16string& name)
{
    return peer.Send(obex::OP_PUT | obex::OP_FINAL, Named(name));
}

uint8_t ServerFixture::Get(RawPeer& peer, const std::u16string& name, bool listing)
{
    obex::Headers h;
    if (!name.empty())
        h = Named(name);
    if (listing)
        h.push_back(obex::Header::Text(obex::HI_TYPE, "x-obex/folder-listing"));
    peer.body.clear();
    uint8_t code = peer.Send(obex::OP_GET | obex::OP_FINAL, std::move(h));
    for (;;) {
        for (const auto& header : peer.last.headers)
            if (header.id == obex::HI_BODY || header.id == obex::HI_END_OF_BODY)
                peer.body.insert(peer.body.end(), header.value.begin(), header.value.end());
        if (code != obex::RSP_CONTINUE)
            return code;
        code = peer.Send(obex::OP_GET | obex::OP_FINAL, {});
    }
}

} // namespace ftp::testing
