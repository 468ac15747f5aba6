// ImagingHost.exe: BipApi.dll bound by ordinal, as the main program binds it.
//   respond FOLDER [--tcp]  the image store over FOLDER; prints "listening PORT" (the loopback
//                           port with --tcp, else 0) and "channel N", then one line per
//                           application event; ends when standard input closes
//   push ADDRESS FILE       PutImage (service 145), then the thumbnail from Imaging.dll when the
//                           responder asks; prints "progress DONE TOTAL" and "result CODE"
//   pull ADDRESS DIR        (service 16) writes capabilities.xml, listing.xml and, per handle H,
//                           H.xml, H.jpg and H-thumb.jpg; prints "result CODE"
//   size FILE               Imaging.dll's GetPixelSize: "size W H"
//   thumb FILE DIR          Imaging.dll's RetrieveThumbnail into DIR: "thumb NAME"
// ADDRESS is 00:1A:7D:DA:71:01; GoepImage reaches it as VLT_GOEP_PEERS or the stack says.
// With VLT_STACK_PIPE set the stack is started first (a responder's RFCOMM server channel and
// an initiator's channel come from it) and cleaned up at the end.

#include "bipapi/bip_api.h"
#include "hosttool/host_tool.h"
#include "imaging/imaging.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// Drives BipApi through a table of function pointers, and the Imaging functions directly, from one
// command line. wmain hands over to Run, which brings the stack up if asked and picks the command.
// Push and Pull share g_initiator: Connect registers it, each request is sent and waited for on
// the main thread, and InitiatorEvent meanwhile supplies file bytes, gathers received ones and
// queues the events that end a request. Respond instead registers an application callback and
// stays until standard input ends. Load has to succeed before g_api is used.
const char kProgram[] = "ImagingHost";

// The pointers are null until Load fills them. Their types follow the header's declarations, but
// nothing ties an ordinal to its type: a wrong number in Load still compiles and calls another
// function.
struct Api {
    decltype(&BIP_RegisterInitiator) registerInitiator;
    decltype(&BIP_DeregisterInitiator) deregisterInitiator;
    decltype(&BIP_Connect) connect;
    decltype(&BIP_Disconnect) disconnect;
    decltype(&BIP_SendRequest) sendRequest;
    decltype(&BIP_ClientAccept) clientAccept;
    decltype(&BIP_RegisterAppCallback) registerApp;
    decltype(&BIP_DeregisterAppCallback) deregisterApp;
    decltype(&BIP_GetResp) getResp;
} g_api;

// GetProcAddress takes an ordinal as a pointer whose value is the number itself, so 22 is passed
// as address 22 and not as text. On failure f is left null.
template <typename F> bool Bind(HMODULE module, unsigned ordinal, F& f)
{
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, reinterpret_cast<const char*>(uintptr_t(ordinal)))));
    return f != nullptr;
}

// Binding stops at the first export not found, leaving the later pointers null, so callers give up
// on false. The module is never freed, which keeps the bound pointers valid.
bool Load()
{
    HMODULE module = LoadLibraryW(L"BipApi.dll");
    return module && Bind(module, 2, g_api.registerInitiator) && Bind(module, 3, g_api.deregisterInitiator) &&
           Bind(module, 5, g_api.connect) && Bind(module, 6, g_api.disconnect) && Bind(module, 7, g_api.sendRequest) &&
           Bind(module, 8, g_api.clientAccept) && Bind(module, 19, g_api.registerApp) &&
           Bind(module, 20, g_api.deregisterApp) && Bind(module, 22, g_api.getResp);
}

std::string Hex(const uint8_t* address)
{
    if (!address)
        return "none";
    // Six pairs and five colons are 17 characters, 18 with the closing zero.
    char text[20];
    // written as ParseAddress reads it
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4], address[3], address[2],
                  address[1], address[0]);
    return text;
}

bool ParseAddress(const char* text, uint8_t address[6])
{
    unsigned b[6];
    // With fewer than six groups read, address is left untouched.
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    // the stack's order, least significant byte first, as a device record holds it
    for (int i = 0; i < 6; ++i)
        address[5 - i] = uint8_t(b[i]);
    return true;
}

void AppEvent(BipAppEvent* event)
{
    switch (event->event) {
    case BIPAPP_CONNECTED: host_tool::Print("connected " + std::to_string(event->status) + " " + Hex(event->address)); break;
    case BIPAPP_DISCONNECTED: host_tool::Print("disconnected " + Hex(event->address)); break;
    default: host_tool::Print("ended " + std::to_string(event->status) + " " + std::to_string(event->reason)); break;
    }
}

int Respond(const wchar_t* folder, bool tcp)
{
    // Set before Load, so the variable is there by the time the libraries come in.
    if (tcp)
        _wputenv(L"VLT_GOEP_SERVER_TCP=0"); // GoepImage reads it through the C runtime
    if (!Load())
        return host_tool::Fail(kProgram, "BipApi.dll cannot be bound");
    BtStatus status = g_api.registerApp(AppEvent, folder);
    if (status != 0)
        return host_tool::Fail(kProgram, "the responder did not register: " + std::to_string(status));
    // Only looked up, not loaded: it is expected to be in the process already through BipApi. If
    // it is absent, or lacks an export, the line concerned prints 0.
    HMODULE goep = GetModuleHandleW(L"GoepImage.dll");
    uint16_t (*port)(GoepServerRecord*) = nullptr;
    uint8_t (*channel)(GoepServerRecord*) = nullptr;
    if (goep) {
        Bind(goep, 100, port);
        Bind(goep, 101, channel);
    }
    // The server record is read after registration, when the port and channel can be asked for.
    GoepServerRecord* server = &g_api.getResp()->responder.server;
    host_tool::Print("listening " + std::to_string(port ? port(server) : 0));
    host_tool::Print("channel " + std::to_string(channel ? channel(server) : 0));
    host_tool::WaitForInputEnd();
    g_api.deregisterApp();
    return 0;
}

// The initiator's side: events go to the waiting main thread, which sends the next request.
struct Initiator {
    // The library is given this record's address from registration to deregistration, so it lives
    // in a global and must not move.
    BipInitiator record{};
    // Guards ends alone. The callback uses source, received and handle without it, relying on the
    // main thread to touch them only before a request is sent or after wait has returned its end.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<BipInitiatorEvent> ends; // 4 to 7, copied
    // The file that answers data requests; while it is null, they are answered with 0 bytes.
    std::FILE* source = nullptr;
    std::string received;
    std::string handle;     // a received Img-Handle, 7 digits
    uint32_t total = 0;

    // Takes the oldest queued end. The predicate lets an event that came before the wait count and
    // ignores false wake-ups. After 60 seconds without one, the event returned is one that callers
    // do not take as complete.
    BipInitiatorEvent wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!changed.wait_for(guard, std::chrono::seconds(60), [&] { return !ends.empty(); }))
            return BipInitiatorEvent{0xFFFF, 0, 0, 0, nullptr, nullptr};
        BipInitiatorEvent event = ends.front();
        ends.pop_front();
        return event;
    }
};
Initiator g_initiator;

// Requests for data, received data and the accept question are dealt with here and return at once.
// What falls out of the switch is the end of an operation and is queued as a copy for wait.
void InitiatorEvent(BipInitiatorEvent* event)
{
    Initiator& i = g_initiator;
    BipRequest& request = *event->request;
    switch (event->event) {
    case BIPEV_DATA_WANTED: {
        // The image has a buffer of its own; other objects, such as the thumbnail, are filled
        // through the name area.
        uint8_t* buffer = request.dataKind == BIPDATA_IMAGE_WANTED ? request.imageBuffer : request.nameArea.buffer;
        // chunkLength comes in as the room and goes back as the bytes given, 0 at the end of the
        // file.
        request.chunkLength = i.source ? uint32_t(std::fread(buffer, 1, request.chunkLength, i.source)) : 0;
        // done does not yet count this chunk: with 4096 done and 1024 just read, 5120 is printed.
        host_tool::Print("progress " + std::to_string(request.done + request.chunkLength) + " " + std::to_string(request.total));
        return;
    }
    case BIPEV_DATA_RECEIVED:
        if (request.dataKind == BIPDATA_IMAGE_HANDLE) {
            i.handle.clear();
            // Each unit is two bytes, high byte first, so 00 31 gives the digit 1. A zero unit, or
            // one with a high byte, ends the handle early, and Push then sends no thumbnail since
            // it wants 7 digits.
            for (int k = 0; k < BIP_HANDLE_UNITS - 1; ++k) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&request.receivedArea.handle[k]);
                if (bytes[0] || !bytes[1])
                    break;
                i.handle.push_back(char(bytes[1]));
            }
        } else if (request.dataKind == BIPDATA_IMAGE) {
            i.received.append(reinterpret_cast<const char*>(request.body), request.chunkLength);
        } else if (request.dataKind != BIPDATA_HANDLES_DESCRIPTOR && request.dataKind != BIPDATA_IMAGE_DESCRIPTOR) {
            i.received.append(reinterpret_cast<const char*>(request.receivedArea.received.data), request.chunkLength);
        }
        return;
    // Answered from inside the callback, with the same request the event brought.
    case BIPEV_ACCEPT: g_api.clientAccept(&i.record, &request); return;
    default: break;
    }
    std::lock_guard<std::mutex> guard(i.lock);
    i.ends.push_back(*event);
    i.changed.notify_all();
}

std::string Code(uint8_t reason)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", reason);
    return text;
}

bool Connect(const char* addressText, uint16_t service)
{
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    // Checked before anything is registered, so a malformed address changes nothing.
    if (!ParseAddress(addressText, address.address))
        return false;
    g_api.registerInitiator(&g_initiator.record, InitiatorEvent);
    const BtStatus status = g_api.connect(&g_initiator.record, &address, service);
    if (status != BT_STATUS_PENDING && status != 0)
        return false;
    // The connection's end must be taken off the queue here, or the first request would take it
    // for its own.
    BipInitiatorEvent event = g_initiator.wait();
    return event.event == BIPEV_COMPLETE && event.status == 0;
}

void Disconnect()
{
    // Only a pending disconnect is followed by an event to wait for. Deregistration comes after
    // it, while the record is no longer in use by the link.
    if (g_api.disconnect(&g_initiator.record) == BT_STATUS_PENDING)
        g_initiator.wait();
    g_api.deregisterInitiator(&g_initiator.record);
}

// Sends the request; the reason of its end, or 0 when it could not start or did not end.
uint8_t Run(BipRequest& request, bool& failed)
{
    // After the wait, received then holds this request's answer alone. A caller that wants to keep
    // it must copy it before the next request.
    g_initiator.received.clear();
    const BtStatus status = g_api.sendRequest(&g_initiator.record, &request);
    if (status != BT_STATUS_PENDING && status != 0) {
        failed = true;
        return 0;
    }
    // The request is the caller's and the callback works on it, so it has to stay alive until its
    // end arrives.
    BipInitiatorEvent end = g_initiator.wait();
    failed = end.event != BIPEV_COMPLETE;
    return end.reason;
}

// Writes each character high byte first whatever the machine's order: c becomes 00 63. The area is
// zeroed first and its last unit kept free, so a capacity of 8 takes at most 7 characters and
// longer text is cut.
void WireText(const std::wstring& text, uint16_t* units, size_t capacity)
{
    std::memset(units, 0, capacity * 2);
    for (size_t k = 0; k < text.size() && k + 1 < capacity; ++k) {
        const uint8_t bytes[2] = {uint8_t(text[k] >> 8), uint8_t(text[k])};
        std::memcpy(&units[k], bytes, 2);
    }
}

int Push(const char* address, const wchar_t* file)
{
    if (!Load())
        return host_tool::Fail(kProgram, "BipApi.dll cannot be bound");
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    // total is a 32-bit field, so a larger file could not be announced. An empty file is refused
    // too, and both before a connection is made.
    if (error || size == 0 || size > 0xFFFFFFFFu)
        return host_tool::Fail(kProgram, "the file cannot be sent");
    if (!Connect(address, BIP_SERVICE_PUSH))
        return host_tool::Fail(kProgram, "the connection failed");
    BipRequest put{};
    put.kind = BIPOP_PUT_IMAGE;
    WireText(fs::path(file).filename().wstring(), put.nameArea.name, BIP_NAME_UNITS);
    put.total = uint32_t(size);
    // Opened before the request is sent, because the callback reads from it.
    g_initiator.source = _wfopen(file, L"rb");
    bool failed = false;
    uint8_t reason = Run(put, failed);
    std::fclose(g_initiator.source);
    g_initiator.source = nullptr;
    // The put must have completed, with the answer that asks for a thumbnail, and must have
    // brought a full handle to link it to.
    if (!failed && reason == 0x26 && g_initiator.handle.size() == 7) {
        // the responder wants the thumbnail
        const fs::path thumbs = fs::temp_directory_path() / ("imaging-host-" + std::to_string(GetCurrentProcessId()));
        // The process id in the name keeps two hosts running at once out of each other's folder.
        fs::create_directories(thumbs, error);
        wchar_t* name = RetrieveThumbnail(fs::absolute(file).wstring().c_str(), thumbs.wstring().c_str());
        if (!name) {
            failed = true;
        } else {
            // The path takes its own copy of the name, which can then be freed.
            const fs::path made = thumbs / name;
            LocalFree(name);
            BipRequest thumbnail{};
            thumbnail.kind = BIPOP_PUT_LINKED_THUMBNAIL;
            WireText(std::wstring(g_initiator.handle.begin(), g_initiator.handle.end()), thumbnail.params.handle, BIP_HANDLE_UNITS);
            thumbnail.total = uint32_t(fs::file_size(made, error));
            g_initiator.source = _wfopen(made.c_str(), L"rb");
            // From here on, the result printed is the thumbnail's, not the image's.
            reason = Run(thumbnail, failed);
            std::fclose(g_initiator.source);
            g_initiator.source = nullptr;
        }
        // Comes after the thumbnail file is closed, since Windows does not normally delete an open
        // file.
        fs::remove_all(thumbs, error);
    }
    Disconnect();
    host_tool::Print("result " + Code(reason) + (failed ? " failed" : ""));
    return failed ? 1 : 0;
}

bool Save(const fs::path& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as received, with no line-end translation.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

int Pull(const char* address, const wchar_t* dir)
{
    if (!Load())
        return host_tool::Fail(kProgram, "BipApi.dll cannot be bound");
    if (!Connect(address, BIP_SERVICE_PULL))
        return host_tool::Fail(kProgram, "the connection failed");
    const fs::path out(dir);
    bool failed = false;
    uint8_t reason = 0;
    // Takes the request by value, so the caller can reset its own for the next one. failed stays
    // set once anything went wrong, while reason is that of the last request.
    auto get = [&](BipRequest request, const fs::path& file) {
        bool fault = false;
        reason = Run(request, fault);
        failed = failed || fault || !Save(file, g_initiator.received);
        return !fault;
    };
    BipRequest request{};
    request.kind = BIPOP_GET_CAPABILITIES;
    get(request, out / "capabilities.xml");
    request = BipRequest{};
    request.kind = BIPOP_GET_IMAGES_LIST;
    request.params.list.nbReturnedHandles = 0xFFFF;
    get(request, out / "listing.xml");
    std::vector<std::string> handles;
    // A copy, because the requests below clear received.
    const std::string listing = g_initiator.received;
    // The text searched for is 8 characters long, so the 7 digits start at at + 8:
    // handle="1000001" gives 1000001. A listing without handles leaves the loop below with nothing
    // to fetch.
    for (size_t at = listing.find("handle=\""); at != std::string::npos; at = listing.find("handle=\"", at + 1))
        handles.push_back(listing.substr(at + 8, 7));
    for (const std::string& handle : handles) {
        // The first pair is spelled out because it fixes the list's type for the bare braces after
        // it.
        for (auto [kind, suffix] : {std::pair<uint32_t, const char*>{BIPOP_GET_IMAGE_PROPERTIES, ".xml"},
                                    {BIPOP_GET_IMAGE, ".jpg"}, {BIPOP_GET_LINKED_THUMBNAIL, "-thumb.jpg"}}) {
            request = BipRequest{};
            request.kind = kind;
            WireText(std::wstring(handle.begin(), handle.end()), request.params.handle, BIP_HANDLE_UNITS);
            get(request, out / (handle + suffix));
        }
    }
    Disconnect();
    host_tool::Print("result " + Code(reason) + (failed ? " failed" : ""));
    return failed ? 1 : 0;
}

// The stack, for the process's life, when BtStackService.exe serves the pipe named.
class StackSession {
public:
    StackSession()
    {
        // With no buffer, the call returns the size needed, which is 0 when the variable is not
        // set.
        if (!GetEnvironmentVariableW(L"VLT_STACK_PIPE", nullptr, 0))
            return;
        HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
        uint16_t (*startup)() = nullptr;
        // Startup is called only when both exports are found, so a started stack can also be
        // cleaned up.
        if (core && Bind(core, "BT_Startup", startup) && Bind(core, "BT_Cleanup", cleanup_))
            started_ = startup() == 0;
    }
    ~StackSession()
    {
        if (started_)
            cleanup_();
    }
    // cleanup_ is set only when both exports were bound, so this tells of a startup that was
    // called and refused. Without VLT_STACK_PIPE it is false.
    bool failed() const { return cleanup_ && !started_; }

private:
    template <typename F> static bool Bind(HMODULE module, const char* name, F& f)
    {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        return f != nullptr;
    }
    uint16_t (*cleanup_)() = nullptr;
    bool started_ = false;
};

} // namespace

// Apart from wmain so that its StackSession is destroyed, and the stack cleaned up, before the
// process is ended there.
int Run(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv)
{
    const int rc = Run(argc, argv);
    // GoepImage's thread may still be ending a link: the process ends here, without running
    // destructors under it
    std::fflush(stdout);
    // TerminateProcess does not flush the C runtime's streams, so output still buffered would be
    // lost.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(rc));
    return rc;
}

int Run(int argc, wchar_t** argv)
{
    // Made before a command runs and destroyed after it, so the stack outlasts the links made on
    // it.
    StackSession stack;
    if (stack.failed())
        return host_tool::Fail(kProgram, "the stack does not start (is BtStackService.exe running?)");
    // Without arguments the command is empty, matches nothing and ends in the usage text.
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"respond" && argc >= 3)
        return Respond(argv[2], argc > 3 && std::wstring(argv[3]) == L"--tcp");
    if ((command == L"push" || command == L"pull") && argc >= 4) {
        const std::string address(argv[2], argv[2] + wcslen(argv[2]));
        return command == L"push" ? Push(address.c_str(), argv[3]) : Pull(address.c_str(), argv[3]);
    }
    if (command == L"size" && argc >= 3) {
        int width = 0, height = 0;
        if (!GetPixelSize(argv[2], &width, &height))
            return host_tool::Fail(kProgram, "no size");
        host_tool::Print("size " + std::to_string(width) + " " + std::to_string(height));
        return 0;
    }
    if (command == L"thumb" && argc >= 4) {
        wchar_t* name = RetrieveThumbnail(argv[2], argv[3]);
        if (!name)
            return host_tool::Fail(kProgram, "no thumbnail");
        // Copied before the library's string is freed.
        const std::wstring text = name;
        LocalFree(name);
        host_tool::Print("thumb " + std::string(text.begin(), text.end()));
        return 0;
    }
    return host_tool::Fail(kProgram, "usage: ImagingHost respond FOLDER [--tcp] | push ADDRESS FILE | pull ADDRESS DIR | "
                                     "size FILE | thumb FILE DIR");
}
