#include "push_fixture.h"

#include "btcoreapi/btcore_seam.h"
#include "obex_push_lib.h"
#include "testing/com_events.h"
#include "text_convert.h"
#include "whole_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace push::testing {

namespace {

const auto kDeadline = std::chrono::seconds(60);

uint16_t StubAddDevice(const uint8_t*, uint32_t, uint32_t* handle)
{
    *handle = 7;
    return 0;
}

template <class F>
F Bound(int ordinal)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ObexPushLib.dll"), MAKEINTRESOURCEA(ordinal))));
}

std::string Text(const wchar_t* text) { return text::WideToUtf8(text ? text : L""); }

} // namespace

STDMETHODIMP PushEvents::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*)
{
    if (id == 3) {
        std::lock_guard<std::mutex> guard(lock_);
        ++progress;
        return S_OK;
    }
    // the arguments come last first: the name, then (a request) its number
    const VARIANT& first = p->rgvarg[p->cArgs - 1];
    std::wstring name = first.bstrVal ? first.bstrVal : L"";
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back((id == 1 ? "Request(" : "Complete(") + Text(name.c_str()) + ")");
        if (id == 1 && p->cArgs > 1)
            requests_.push_back(p->rgvarg[0].lVal);
        // a completion's name, then its engine and whether it failed
        if (id == 2 && p->cArgs == 3)
            ends_.push_back(std::string(p->rgvarg[1].lVal ? "server " : "client ") +
                            (p->rgvarg[0].lVal ? "failed " : "done ") + Text(name.c_str()));
        changed_.notify_all();
    }
    if (id == 1 && onRequest)
        onRequest(name);
    return S_OK;
}

std::vector<LONG> PushEvents::Requests()
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<std::string> PushEvents::Ends()
{
    std::lock_guard<std::mutex> guard(lock_);
    return ends_;
}

std::vector<std::string> PushEvents::Lines()
{
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

bool PushEvents::WaitFor(const std::string& prefix, size_t count)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kDeadline, [&] {
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; })) >= count;
    });
}

RawClient::RawClient(uint16_t port)
    : link_(obex::ConnectTcpLoopback(port)), reader_(obex::PacketReader::Side::Responses, [this](obex::Packet&& p) {
          std::lock_guard<std::mutex> guard(lock_);
          responses_.push_back(std::move(p));
          changed_.notify_all();
      })
{
    if (!link_)
        return;
    link_->setSinks(
        // only the link's thread feeds the reader; the sender sets its expectation before sending
        [this](const uint8_t* data, size_t size) { reader_.feed(data, size); },
        [this] {
            std::lock_guard<std::mutex> guard(lock_);
            closed_ = true;
            changed_.notify_all();
        });
}

RawClient::~RawClient() { Close(); }

void RawClient::Close()
{
    // the link's reader may be feeding reader_ now: it is waited for, so that what its sinks
    // reach may go with this client
    if (link_) {
        link_->setSinks(nullptr, nullptr);
        link_->stop();
    }
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    changed_.notify_all();
}

uint8_t RawClient::Send(uint8_t code, obex::Headers headers, obex::Bytes prefix)
{
    if (!link_ || closed_)
        return 0;
    obex::Packet packet;
    packet.code = code;
    packet.prefix = std::move(prefix);
    packet.headers = std::move(headers);
    reader_.expectResponseTo(code);
    if (!link_->send(obex::Encode(packet)))
        return 0;
    std::unique_lock<std::mutex> guard(lock_);
    if (!changed_.wait_for(guard, kDeadline, [this] { return !responses_.empty() || closed_; }) || responses_.empty())
        return 0;
    last_ = std::move(responses_.front());
    responses_.pop_front();
    return last_.code;
}

uint8_t RawClient::Connect() { return Send(obex::OP_CONNECT, {}, {obex::kVersion, 0x00, 0xFF, 0xFF}); }

uint8_t RawClient::Put(const std::u16string& name, const std::string& body, int64_t lengthHeader)
{
    obex::Headers headers{obex::Header::Unicode(obex::HI_NAME, name)};
    if (lengthHeader == -2)
        lengthHeader = int64_t(body.size());
    if (lengthHeader >= 0)
        headers.push_back(obex::Header::Four(obex::HI_LENGTH, uint32_t(lengthHeader)));
    headers.push_back(obex::Header::ByteSeq(obex::HI_END_OF_BODY, body.data(), body.size()));
    return Send(obex::OP_PUT | obex::OP_FINAL, std::move(headers));
}

ScriptedPeer::ScriptedPeer()
{
    listener_ = obex::ListenTcpLoopback(0, [this](std::unique_ptr<obex::Link> link) {
        auto connection = std::make_unique<Connection>();
        connection->link = std::move(link);
        connection->session = std::make_unique<obex::ServerSession>(*connection->link, *this);
        std::lock_guard<std::mutex> guard(lock_);
        connections_.push_back(std::move(connection));
    });
}

ScriptedPeer::~ScriptedPeer()
{
    // no connection comes after this one
    listener_.reset();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connections.swap(connections_);
    }
    // a link's reader may be inside its session, answering a request (onRequest takes lock_,
    // which is not held here): the link stops, waiting for it, before its session goes
    for (auto& c : connections) {
        c->link->stop();
        c->session.reset();
    }
}

obex::ServerSession::Reply ScriptedPeer::onRequest(const obex::ServerSession::Request& request)
{
    std::string line;
    obex::ServerSession::Reply reply;
    const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
    const obex::Header* type = obex::Find(request.headers, obex::HI_TYPE);
    switch (request.opcode) {
    case obex::OP_CONNECT: line = "CONNECT"; break;
    case obex::OP_DISCONNECT:
        line = "DISCONNECT";
        reply = disconnectReply;
        break;
    case obex::OP_PUT:
        line = "PUT " + (name ? text::WideToUtf8(obex::FromUtf16(name->unicodeText())) : std::string("-")) + " (" +
               std::to_string(request.body.size()) + ")";
        lastPutBody.assign(request.body.begin(), request.body.end());
        reply = putReply;
        break;
    case obex::OP_GET:
        line = "GET " + (type ? type->byteText() + "/" + std::to_string(type->value.size()) : std::string("-")) +
               (name ? " named" : "");
        reply = getReply;
        if (beforeGetReply)
            beforeGetReply();
        break;
    default: line = "OTHER"; break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(line);
    changed_.notify_all();
    return reply;
}

std::vector<std::string> ScriptedPeer::Requests()
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

bool ScriptedPeer::WaitFor(const std::string& request)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kDeadline,
                             [&] { return std::find(requests_.begin(), requests_.end(), request) != requests_.end(); });
}

PushFixture::PushFixture()
{
    std::filesystem::create_directory(root / "inbox");
    inbox = (root / "inbox").wstring();
    ftp::SetAddDeviceForTests(StubAddDevice);
    ObjectPushObject::Create(nullptr, IID_IObjectPush, reinterpret_cast<void**>(&push));
    cookie = testing_support::AdviseEvents(push, DIID__IObjectPushEvents, &events);
}

PushFixture::~PushFixture()
{
    if (push)
        push->Release();
    for (SAFEARRAY* a : arrays)
        SafeArrayDestroy(a);
    SetPeer(L"");
    ftp::SetAddDeviceForTests(nullptr);
}

uint16_t PushFixture::StartServer()
{
    auto serveTcp = Bound<decltype(&ObexStandIn_ServeTcp)>(ORD_ObexStandIn_ServeTcp);
    uint16_t port = uint16_t(serveTcp(0));
    if (push->Initialize(0) != S_OK)
        return 0;
    atl::Bstr path(inbox);
    if (push->put_BTInboxPath(path.Get()) != S_OK)
        return 0;
    return port;
}

void PushFixture::SetPeer(const std::wstring& route)
{
    auto setPeer = Bound<decltype(&ObexStandIn_SetPeer)>(ORD_ObexStandIn_SetPeer);
    setPeer(7, route.empty() ? nullptr : route.c_str());
}

std::vector<std::string> PushFixture::Inbox() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root / "inbox"))
        names.push_back(text::WideToUtf8(entry.path().filename().wstring()));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> PushFixture::Outside() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root.Path()))
        if (entry.path().filename() != "inbox")
            names.push_back(text::WideToUtf8(entry.path().filename().wstring()));
    return names;
}

std::wstring PushFixture::InboxFile(const std::string& name) const { return inbox + L"\\" + text::Utf8ToWide(name); }

SAFEARRAY* PushFixture::Address(size_t bytes)
{
    std::vector<uint8_t> address = {1, 2, 3, 4, 5, 6};
    address.resize(bytes);
    SAFEARRAY* array = nullptr;
    atl::SafeArrayFromBytes(address, &array);
    arrays.push_back(array);
    return array;
}

} // namespace push::testing
