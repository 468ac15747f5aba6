/*
 * Runs the library's initiator and its application-layer responder against each other inside one
 * process. UseLinkedLibraries installs the function tables and a route that, for one fixed
 * address, makes a pair of joined links, gives one end to the responder's server and returns the
 * other to the connecting client, so it has to run before the first connect. TestInitiator starts
 * requests, supplies and collects bodies while handling events, and records those events under a
 * lock; its blocking calls wait on a condition variable until the event they need is in the list.
 * TestResponder records application events the same way, but in file-wide variables, because its
 * callback is static.
 */
#include "bip_fixture.h"

#include "goep_standin.h"
#include "imaging/imaging.h"
#include "outside_libraries.h"

#include "obex/obex_link.h"

#include <chrono>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace biptest {

namespace fs = std::filesystem;

const uint8_t kResponderAddress[6] = {0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x0B};

namespace {

// An upper bound, not a delay: the waits return as soon as their condition holds, so only a
// failing test spends this long.
const auto kDeadline = std::chrono::seconds(30);

// The initializers are positional, so their order has to follow the fields of GoepApi; two swapped
// entries of the same signature would still compile.
const bip::GoepApi kGoep{GOEP_RegisterServer, GOEP_DeregisterServer, GOEP_ServerAbort,   GOEP_ServerAccept,
                         GOEP_ServerContinue, GOEP_GetConnectionInfo, GOEP_ServerQueueHeader, GOEP_RegisterClient,
                         GOEP_DeregisterClient, GOEP_Connect,         GOEP_Disconnect,    GOEP_Push,
                         GOEP_Pull,           GOEP_ClientAbort,       GOEP_ClientContinue, GOEP_TpConnect,
                         GOEP_TpDisconnect,   GOEP_ClientQueueHeader};

#ifdef _WIN32
void FreeLocal(wchar_t* name) { LocalFree(name); }
const bip::ImagingApi kImaging{RetrieveThumbnail, GetPixelSize, FreeLocal};
#else
// The host has no imaging component: the "thumbnail" is a copy of the image.
wchar_t* CopyAsThumbnail(const wchar_t* image, const wchar_t* folder)
{
    std::error_code error;
    // Numbers the copies for the whole process (copy1.jpg, copy2.jpg and so on), so two thumbnails
    // of one image get different names.
    static int counter = 0;
    std::wstring name = L"copy" + std::to_wstring(++counter) + L".jpg";
    // The overload with an error code reports failure by its result instead of throwing. An
    // existing target counts as a failure too, and either way the caller gets null.
    if (!fs::copy_file(fs::path(image), fs::path(folder) / name, error))
        return nullptr;
    // One unit more than the text, for the terminator: "copy1.jpg" takes 10. The caller owns the
    // array and gives it back through FreeCopy, whose delete[] matches this new[].
    auto* copy = new wchar_t[name.size() + 1];
    std::wmemcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}
void FreeCopy(wchar_t* name) { delete[] name; }
const bip::ImagingApi kImaging{CopyAsThumbnail, GetPixelSize, FreeCopy};
#endif

std::mutex g_appLock;
std::condition_variable g_appChanged;
std::vector<BipAppEvent> g_appEvents;
std::vector<std::string> g_appAddresses;

// Callback receives only the event and finds its object through this pointer. The constructor
// overwrites it, so only one TestInitiator may be alive at a time.
TestInitiator* g_initiator = nullptr;

} // namespace

void UseLinkedLibraries()
{
    bip::UseGoep(&kGoep);
    bip::UseImaging(&kImaging);
    goep::SetRoute([](const uint8_t address[6]) -> std::unique_ptr<obex::Link> {
        if (std::memcmp(address, kResponderAddress, 6) != 0)
            return nullptr;
        auto pair = obex::MakeInProcessPair();
        // The responder gets its end before the client's end is returned, so somebody is already
        // serving the link when the client first sends on it.
        if (!goep::ServeLink(&BIP_GetResp()->responder.server, std::move(pair.second), address))
            return nullptr;
        return std::move(pair.first);
    });
}

void WireText(const std::u16string& text, uint16_t* units, size_t capacity)
{
    // Clearing the whole area first supplies the terminator and leaves no stale units behind a
    // short text.
    std::memset(units, 0, capacity * 2);
    // The last unit is kept for the terminator: with a capacity of 8, at most 7 units of text are
    // stored and the rest is cut off silently.
    for (size_t i = 0; i < text.size() && i + 1 < capacity; ++i) {
        // The bytes are laid down high byte first whatever the host's own order is: 0x00E9 becomes
        // 00 E9.
        const uint8_t bytes[2] = {uint8_t(text[i] >> 8), uint8_t(text[i])};
        std::memcpy(&units[i], bytes, 2);
    }
}

TestInitiator::TestInitiator()
{
    // Set before registering, so that an event raised from then on finds its object.
    g_initiator = this;
    BIP_RegisterInitiator(&initiator, Callback);
}

TestInitiator::~TestInitiator()
{
    bool connected = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The flag is copied out and the lock released, because disconnect() and the event handler
        // it waits for both take this same non-recursive mutex.
        connected = connected_;
    }
    if (connected)
        disconnect();
    BIP_DeregisterInitiator(&initiator);
    g_initiator = nullptr;
}

void TestInitiator::Callback(BipInitiatorEvent* event)
{
    if (g_initiator && event)
        g_initiator->handle(*event);
}

// onEvent runs before everything else and without the lock, so it may call events(); if it throws,
// the event is neither processed nor recorded. Recording comes last, so a thread woken by changed_
// finds the received data already in place.
void TestInitiator::handle(BipInitiatorEvent& event)
{
    if (onEvent)
        onEvent(event);
    BipRequest& request = *event.request;
    switch (event.event) {
    case BIPEV_DATA_WANTED: {
        uint8_t* buffer = request.dataKind == BIPDATA_IMAGE_WANTED ? request.imageBuffer : request.nameArea.buffer;
        // The inner min keeps the subtraction from wrapping if toSend is now shorter than what was
        // sent. With 100000 bytes to send, 99000 sent and room for 4096, n is 1000; at the end of
        // the data it is 0.
        size_t n = std::min<size_t>(request.chunkLength, toSend.size() - std::min(sent_, toSend.size()));
        std::memcpy(buffer, toSend.data() + sent_, n);
        sent_ += n;
        // chunkLength goes both ways: it comes in as the room in the buffer and goes back as the
        // number of bytes put there.
        request.chunkLength = uint32_t(n);
        break;
    }
    case BIPEV_DATA_RECEIVED:
        switch (request.dataKind) {
        case BIPDATA_IMAGE: received.append(reinterpret_cast<const char*>(request.body), request.chunkLength); break;
        case BIPDATA_IMAGE_HANDLE: {
            receivedHandle.clear();
            for (int i = 0; i < BIP_HANDLE_UNITS; ++i) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&request.receivedArea.handle[i]);
                // Puts the two wire bytes together without depending on the host's order: 00 31
                // gives '1'. The loop ends at a zero unit or after BIP_HANDLE_UNITS units, so a
                // missing terminator does no harm.
                char16_t c = char16_t(bytes[0] << 8 | bytes[1]);
                if (!c)
                    break;
                receivedHandle.push_back(c);
            }
            break;
        }
        case BIPDATA_HANDLES_DESCRIPTOR: case BIPDATA_IMAGE_DESCRIPTOR:
            // Assigned, not appended: each descriptor event replaces the last, while body chunks
            // pile up in received until the test clears it.
            descriptor.assign(reinterpret_cast<const char*>(request.receivedArea.received.data), request.chunkLength);
            break;
        default:
            received.append(reinterpret_cast<const char*>(request.receivedArea.received.data), request.chunkLength);
            break;
        }
        nbReturnedHandles = request.receivedArea.received.nbReturnedHandles;
        break;
    case BIPEV_ACCEPT: BIP_ClientAccept(&initiator, refuseAccept ? nullptr : &request); break;
    default: break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // A finished disconnect also arrives as BIPEV_COMPLETE on the connection request, but with
    // status 3. Looking at the status as well makes 0 set the flag and 3 clear it.
    if (request.kind == BIPOP_CONNECTION && (event.event == BIPEV_COMPLETE || event.event == BIPEV_CONNECT_FAILED))
        connected_ = event.event == BIPEV_COMPLETE && event.status == 0;
    events_.push_back({event.event, event.status, event.reason, request.kind});
    changed_.notify_all();
}

std::vector<Recorded> TestInitiator::events()
{
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

// Counts from the last time the list was emptied, which connect() and run() do at their start.
bool TestInitiator::waitFor(uint8_t event, size_t count)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kDeadline, [&] {
        return size_t(std::count_if(events_.begin(), events_.end(), [&](const Recorded& r) { return r.event == event; })) >= count;
    });
}

bool TestInitiator::connect(uint16_t service)
{
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    std::memcpy(address.address, kResponderAddress, 6);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Emptied before the call: an old completion would satisfy the wait below, and emptying
        // afterwards could discard an event that had already come.
        events_.clear();
    }
    if (BIP_Connect(&initiator, &address, service) != BT_STATUS_PENDING)
        return false;
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, kDeadline, [&] {
        return std::any_of(events_.begin(), events_.end(), [](const Recorded& r) {
            return r.event == BIPEV_CONNECT_FAILED || r.event == BIPEV_REFUSED || r.event == BIPEV_COMPLETE;
        });
    });
    // The outcome is read from the list, not from the wait, so a timeout and a refusal both end up
    // as false.
    return std::any_of(events_.begin(), events_.end(), [](const Recorded& r) {
        return r.event == BIPEV_COMPLETE && r.status == 0 && r.kind == BIPOP_CONNECTION;
    });
}

bool TestInitiator::disconnect()
{
    size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The list is not emptied here, so the wait has to ask for one completion more than are
        // already recorded.
        before = size_t(std::count_if(events_.begin(), events_.end(), [](const Recorded& r) { return r.event == BIPEV_COMPLETE; }));
    }
    if (BIP_Disconnect(&initiator) != BT_STATUS_PENDING || !waitFor(BIPEV_COMPLETE, before + 1))
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    const Recorded& last = events_.back();
    return last.event == BIPEV_COMPLETE && last.status == 3 && last.kind == BIPOP_CONNECTION;
}

Recorded TestInitiator::run(BipRequest& request)
{
    sent_ = 0;
    size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
        (void)before;
    }
    BtStatus status = BIP_SendRequest(&initiator, &request);
    if (status != BT_STATUS_PENDING)
        return Recorded{0, status, 0, request.kind};
    std::unique_lock<std::mutex> guard(lock_);
    // What a timeout returns: event 0 with status 0xFFFF, which matches neither end event.
    Recorded end{0, 0xFFFF, 0, 0};
    changed_.wait_for(guard, kDeadline, [&] {
        for (const Recorded& r : events_)
            if (r.event == BIPEV_COMPLETE || r.event == BIPEV_ABORTED) {
                end = r;
                return true;
            }
        return false;
    });
    return end;
}

TestResponder::TestResponder(const fs::path& folder)
{
    {
        std::lock_guard<std::mutex> guard(g_appLock);
        // The list outlives each responder, so events of an earlier test have to go before the new
        // one registers.
        g_appEvents.clear();
    }
    status = BIP_RegisterAppCallback(Callback, folder.wstring().c_str());
}

TestResponder::~TestResponder()
{
    if (status == 0)
        BIP_DeregisterAppCallback();
}

void TestResponder::Callback(BipAppEvent* event)
{
    std::lock_guard<std::mutex> guard(g_appLock);
    g_appEvents.push_back(*event);
    g_appChanged.notify_all();
}

std::vector<BipAppEvent> TestResponder::events()
{
    std::lock_guard<std::mutex> guard(g_appLock);
    return g_appEvents;
}

bool TestResponder::waitFor(uint8_t event, size_t count)
{
    std::unique_lock<std::mutex> guard(g_appLock);
    return g_appChanged.wait_for(guard, kDeadline, [&] {
        return size_t(std::count_if(g_appEvents.begin(), g_appEvents.end(),
                                    [&](const BipAppEvent& e) { return e.event == event; })) >= count;
    });
}

// The frame header puts the height before the width, both high byte first: 640 by 480 is written
// 01 E0 02 80. Its length field, 0x0B, counts itself and the nine bytes after it.
std::string TinyJpeg(uint16_t width, uint16_t height)
{
    // SOI, a baseline frame header for one component, EOI: enough for the frame-header reader
    const uint8_t bytes[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, uint8_t(height >> 8), uint8_t(height),
                             uint8_t(width >> 8), uint8_t(width), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace biptest
