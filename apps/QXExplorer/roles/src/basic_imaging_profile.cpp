/*
 * Sends one picture at a time through a bound Bluetooth imaging library and tells a window about
 * incoming connections. SendImage numbers the push, lets the user choose a file and starts
 * connecting; the library then calls OnInitiatorEvent, which feeds it file blocks and posts
 * messages to the initiator window. The picture and its thumbnail go out through separate calls,
 * SendImageRequest and SendThumbnailRequest. push_ holds the push under way and linkPush_ the push
 * that owns the library's connection, which can outlast it. fileLock_ guards the open file against
 * the library's thread.
 */
#include "roles/basic_imaging_profile.h"

#include "bip_vocabulary.h"
#include "roles/front_end_host.h"
#include "roles/role_log.h"
#include "seams/clock.h"
#include "text_convert.h"
#include "whole_file.h"

#include <cstring>
#include <filesystem>

namespace qxroles {
namespace fs = std::filesystem;
namespace {

// A borrowed pointer that is not freed here; null means imaging is off. Methods load it into a
// local so that the null check and the call after it use the same pointer.
std::atomic<const ImagingLibrary*> imagingLibrary{nullptr};

const wchar_t kImageFilter[] = L"jpg Files (*.jpg)|*.jpg|bmp Files (*.bmp)|*.bmp|tga Files (*.tga)|*.tga|All Files (*.*)|*.*||";

// Names in a BipRequest are in the wire's byte order.
void ImageNameText(const std::wstring& text, uint16_t* units, size_t capacity)
{
    // The capacity counts 16-bit units, hence the factor 2. The zero fill supplies the terminator,
    // and the loop's k + 1 < capacity keeps the last unit free for it.
    std::memset(units, 0, capacity * 2);
    for (size_t k = 0; k < text.size() && k + 1 < capacity; ++k) {
        // The high byte goes first whatever the machine's own order: 'A' (0x0041) is stored as the
        // bytes 00 41.
        const uint8_t bytes[2] = {uint8_t(text[k] >> 8), uint8_t(text[k])};
        std::memcpy(&units[k], bytes, 2);
    }
}

std::wstring FirstLineText(uint32_t id, const wchar_t* fallback)
{
    std::wstring text = FrontText(id, fallback);
    // Cuts at the first line break, so "Cannot open\r\nTry again" gives "Cannot open"; text
    // without a break is returned whole.
    const size_t end = text.find_first_of(L"\r\n");
    return end == std::wstring::npos ? text : text.substr(0, end);
}

} // namespace

void SetImagingLibrary(const ImagingLibrary* bound) { imagingLibrary = bound; }
const ImagingLibrary* BoundImagingLibrary() { return imagingLibrary.load(); }

bool ImagingConnectionUp()
{
    const ImagingLibrary* library = imagingLibrary.load();
    // The table can be bound with an empty IsConnected entry, so the entry is tested before it is
    // called.
    return library && library->IsConnected && library->IsConnected() != 0;
}

const char* ObexStatusName(unsigned status)
{
    // A number without a case, such as 5, gives "UNKNOWN" and not null, so the result can go
    // straight into a %s log.
    switch (status) {
    case 0: return "Success";
    case 1: return "Failed";
    case 2: return "Pending";
    case 3: return "Disconnect";
    case 4: return "No Connection";
    case 6: return "Media Busy";
    case 11: return "Status Busy";
    case 12: return "Out of Resources";
    case 18: return "Invalid Parameter";
    case 19: return "In Progress";
    case 30: return "Invalid Handle";
    case 31: return "Packet Too Small";
    case 32: return "No Session";
    default: return "UNKNOWN";
    }
}

const char* BipRequestKindName(uint32_t kind)
{
    // Each kind is a single bit but is matched as a whole value, so a combination such as 3 gives
    // "UNKNOWN".
    switch (kind) {
    case 1: return "PutImage Op";
    case 2: return "PutLinkedAttachment Op";
    case 4: return "PutLinkedThumbnail Op";
    case 16: return "GetImagesList XML";
    case 32: return "GetImageProperties XML";
    case 64: return "GetImage Op";
    case 128: return "GetLinkedThumbnail Op";
    case 256: return "GetLinkedAttachment Op";
    case 8192: return "GetMonitoringImage Op";
    case 0x80000000u: return "GetCapabilities XML";
    default: return "UNKNOWN";
    }
}

const char* ObexResponseName(unsigned reason)
{
    // The cases are decimal: 64 is 0x40, the OBEX code for Bad Request without its final bit.
    switch (reason) {
    case 64: return "Bad Request";
    case 65: return "Unauthorized";
    case 67: return "Forbidden";
    case 68: return "Not Found";
    case 73: return "Conflict";
    case 80: return "Internal Server Error";
    case 81: return "Not Implemented";
    case 83: return "Service Unavailable";
    case 128: return "Link Disconnected";
    case 129: return "Read/Write Error";
    case 130: return "User Abort";
    default: return "UNKNOWN";
    }
}

static const char* ReceivedObjectName(unsigned kind)
{
    // Covers 4 to 8, the same range OnInitiatorEvent tests before it calls this; a new kind has to
    // be added in both places.
    switch (kind) {
    case 4: return "GetCapabilities XML";
    case 5: return "GetImagesList XML";
    case 6: return "GetImageProperties XML";
    case 7: return "XML-HandlesDescriptor";
    case 8: return "XML-ImageDescriptor";
    default: return "UNKNOWN";
    }
}

CQXBasicImagingProfile& CQXBasicImagingProfile::Profile()
{
    // Built on the first call. The library's callbacks are static functions without an object
    // pointer, so they find their state through this one instance.
    static CQXBasicImagingProfile profile;
    return profile;
}

CQXBasicImagingProfile::~CQXBasicImagingProfile()
{
    // The window is cleared before deregistering, the reverse of EnableImageReceive, so a
    // connection that ends here is not reported to it.
    responderWindow_ = 0;
    imageFolder_.clear();
    if (const ImagingLibrary* api = imagingLibrary.load())
        (void)api->DeregisterAppCallback();
    CloseImage();
}

int CQXBasicImagingProfile::EnableImageReceive(OwnerWindow window, bool enable, const std::wstring& folder)
{
    const ImagingLibrary* api = imagingLibrary.load();
    if (enable) {
        // Stored before registering, because OnBipResponderEvent drops any event that arrives
        // while the window is 0.
        responderWindow_ = window;
        imageFolder_ = folder;
        if (api)
            (void)api->RegisterAppCallback(&CQXBasicImagingProfile::OnBipResponderEvent, imageFolder_.c_str());
    } else {
        // the window hears of the connection the deregistration ends before it is let go
        if (api)
            (void)api->DeregisterAppCallback();
        responderWindow_ = 0;
        imageFolder_.clear();
    }
    // The result is 1 in every case, also with no library bound or a failed registration, so it
    // says nothing about success.
    return 1;
}

bool CQXBasicImagingProfile::RegisterInitiator()
{
    const ImagingLibrary* api = imagingLibrary.load();
    if (!api) {
        RoleLog("BipApi is not loaded: imaging is off\n");
        return false;
    }
    // Only status 0 counts as registered; the flag later decides whether DeregisterInitiator is
    // called.
    registered_ = api->RegisterInitiator(&initiator_, &CQXBasicImagingProfile::QXBIPInitiatorCallback) == 0;
    return registered_;
}

void CQXBasicImagingProfile::AbortAndDeregisterInitiator()
{
    const ImagingLibrary* api = imagingLibrary.load();
    if (!api)
        return;
    // Has to come before ToIdle: Abort acts for the client only while connected_ is set, and
    // ToIdle clears it.
    Abort(ImagingSide::Client);
    if (registered_)
        (void)api->DeregisterInitiator(&initiator_);
    registered_ = false;
    // a deregistered initiator reports nothing more of its connection
    linkPush_ = 0;
    // The overload without a number ends whatever push is under way. A ChooseAndConnect still
    // waiting in its chooser then fails IsCurrent and stops.
    ToIdle();
}

bool CQXBasicImagingProfile::OpenImageFile(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(fileLock_);
    if (image_)
        std::fclose(image_);
    // release() takes the file out of its owning stream, so from here image_ must be closed by
    // hand, by CloseImage or by the next open.
    image_ = OpenStream(files::PathFromWide(path), "rb").release();
    request_.file = image_;
    request_.done = 0;
    request_.chunkLength = 0;
    const long long size = MeasureStream(image_);
    // The total is a 32-bit field. An empty file, one that cannot be measured or one above
    // 0xFFFFFFFF bytes gives 0 and so false; the file may still be open then, and the caller's
    // ToIdle closes it.
    request_.total = size > 0 && size <= 0xFFFFFFFFll ? uint32_t(size) : 0;
    return request_.total > 0;
}

void CQXBasicImagingProfile::CloseImage()
{
    std::lock_guard<std::mutex> guard(fileLock_);
    if (image_)
        std::fclose(image_);
    // Nulled under the lock, so a data event that comes later sees no file and answers with a zero
    // length instead of reading a closed one.
    image_ = nullptr;
    request_.file = nullptr;
}

void CQXBasicImagingProfile::FreeDescriptor()
{
    // Swapping with an empty vector gives the memory back, which clear() would not. The request
    // points into this memory, so its pointer and length are reset along with it.
    std::vector<uint8_t>().swap(descriptor_);
    request_.imageDescriptor = nullptr;
    request_.imageDescriptorLength = 0;
}

void CQXBasicImagingProfile::ToIdle()
{
    connecting_ = false;
    connected_ = false;
    push_ = 0;
    CloseImage();
}

// 0 means no push, so an event that arrives while linkPush_ is 0 matches nothing, even when push_
// is 0 too.
bool CQXBasicImagingProfile::IsCurrent(uint32_t push) const { return push != 0 && push_.load() == push; }

void CQXBasicImagingProfile::ToIdle(uint32_t push)
{
    if (!IsCurrent(push))
        return;
    // the picture and the flags go before the number: a next push starts only once both flags
    // are down, and its number is not taken back
    CloseImage();
    FreeDescriptor();
    connecting_ = false;
    connected_ = false;
    // Clears the number only if it is still this push's. A failed exchange writes into push, which
    // is just the local parameter.
    push_.compare_exchange_strong(push, 0);
}

int CQXBasicImagingProfile::SendImage(_BD_ADDR target, OwnerWindow initiatorWindow)
{
    if (!imagingLibrary.load()) {
        RoleLog("BipApi is not loaded: imaging is off\n");
        return 0;
    }
    FrontEndHost& host = FrontHost();
    const std::wstring caption = FrontText(61314, L"Hint");
    if (connected_) {
        host.ShowBox(initiatorWindow, FrontText(61273, L"A image is being sent, please wait it complete or cancel it."),
                     caption, kBoxOk);
        return 0;
    }
    // a push refused or aborted is idle at once, but its connection is the library's until the
    // transport ends: the next push could not connect, so it is refused before the user chooses
    if (connecting_ || linkPush_.load() != 0) {
        host.ShowBox(initiatorWindow, FrontText(61313, L"Basic Imaging Profile is connecting with remote device."),
                     caption, kBoxTopmost);
        return 0;
    }
    connecting_ = true;
    // Every push gets a fresh number, so a late event of push 4 fails IsCurrent(4) once push 5 is
    // under way and leaves its file and flags alone.
    const uint32_t push = ++lastPush_;
    push_ = push;
    initiatorWindow_ = initiatorWindow;
    // the busy mark goes back on every way out but a pending connection, a throw included
    try {
        return ChooseAndConnect(target, initiatorWindow, push);
    } catch (...) {
        RoleLog("Send image failed on the chosen file\r\n");
        ToIdle(push);
        FileErrorBox(initiatorWindow);
        return 0;
    }
}

// Returns 1 only when a connection is pending; from there the push goes on through
// OnInitiatorEvent. The ways out with 0 return the push to idle, unless a tear-down has already
// ended it.
int CQXBasicImagingProfile::ChooseAndConnect(const _BD_ADDR& target, OwnerWindow initiatorWindow, uint32_t push)
{
    FrontEndHost& host = FrontHost();
    FileChoice choice;
    choice.filter = kImageFilter;
    choice.extension = L"jpg";
    std::wstring path;
    const bool chosen = host.ChooseFile(host.RegisteredClientWindow(), choice, path);
    // the chooser's modal loop runs the adapter's messages: a tear-down there ended this push
    if (!IsCurrent(push)) {
        RoleLog("Send image: imaging was stopped while the picture was chosen\r\n");
        return 0;
    }
    if (!chosen) {
        ToIdle(push);
        return 0;
    }
    RoleLog("Open dialog to select file %s\r\n", text::WideToUtf8(path).c_str());
    // the full path: the dialog need not have changed the current folder
    if (!OpenImageFile(path)) {
        ToIdle(push);
        FileErrorBox(initiatorWindow);
        return 0;
    }
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. "C:\pics\a.jpg" gives "a.jpg".
    const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    ImageNameText(name.substr(0, BIP_NAME_UNITS - 1), request_.nameArea.name, BIP_NAME_UNITS);
    RoleLog("Open file %s successfully!\r\n", text::WideToUtf8(path).c_str());
    if (!Connect(target)) {
        ToIdle(push);
        RoleLog("Out-going BIP initiator connection fails.\r\n");
        return 0;
    }
    return 1;
}

void CQXBasicImagingProfile::FileErrorBox(OwnerWindow window)
{
    FrontHost().ShowBox(window, FirstLineText(50212, L"An error occurred opening the file."), FrontText(61314, L"Hint"),
                        kBoxExclamation | kBoxTopmost);
}

int CQXBasicImagingProfile::Connect(const _BD_ADDR& target)
{
    const ImagingLibrary* api = imagingLibrary.load();
    // the library's connection is this push's from here to its end; one still going down for
    // an earlier push is not taken over (the library would refuse it too)
    uint32_t free = 0;
    const uint32_t push = push_.load();
    if (push == 0) {
        RoleLog("BIP_Connect: no push is under way\n");
        return 0;
    }
    // Succeeds only while linkPush_ is 0. If push 4 still holds the connection, push 5 fails here
    // and free receives 4 for the log.
    if (!linkPush_.compare_exchange_strong(free, push)) {
        RoleLog("BIP_Connect: the connection of push %u is still going down\n", unsigned(free));
        return 0;
    }
    // Set only once the connection is claimed, because Post copies target_ into the notes about
    // that connection.
    target_ = target;
    ObexTransportAddress address{};
    address.kind = GOEP_TRANSPORT_BLUETOOTH;
    std::memcpy(address.address, target.addr, 6);
    // With no library the status is 1 (Failed). Only 2 (Pending) counts as started; any other
    // value gives the claim back below.
    const BtStatus status = api ? api->Connect(&initiator_, &address, BIP_SERVICE_PUSH) : BtStatus(1);
    if (status == 2) {
        RoleLog("BIP_Connect returned OB_STATUS_PENDING\n");
        return 1;
    }
    RoleLog("BIP_Connect returned %s\n", ObexStatusName(status));
    // A copy, because a failed exchange overwrites its first argument. The claim is dropped only
    // if it is still this push's, as a tear-down may have cleared it meanwhile.
    uint32_t mine = push;
    linkPush_.compare_exchange_strong(mine, 0);
    return 0;
}

int CQXBasicImagingProfile::PrepareRequest(BipRequest* request, uint32_t kind)
{
    request->kind = kind;
    if (kind == BIPOP_PUT_LINKED_THUMBNAIL) {
        // The handle saved by OnComplete is used once: it moves into the request and is then
        // wiped.
        std::memcpy(request->params.handle, thumbnailHandle_, sizeof thumbnailHandle_);
        std::memset(thumbnailHandle_, 0, sizeof thumbnailHandle_);
        return 1;
    }
    if (kind != BIPOP_PUT_IMAGE)
        return 0;
    const fs::path file = FrontHost().ProgramFolder() / "xml" / "PutImageDescriptor.xml";
    Stream descriptor = OpenStream(file, "rb");
    const long long size = MeasureStream(descriptor.get());
    // The descriptor length is a 16-bit field, so 65535 bytes is the largest file accepted.
    if (size <= 0 || size > 0xFFFF)
        return 0;
    FreeDescriptor();
    descriptor_.resize(size_t(size));
    if (std::fread(descriptor_.data(), 1, descriptor_.size(), descriptor.get()) != descriptor_.size()) {
        FreeDescriptor();
        return 0;
    }
    // The request borrows descriptor_'s memory, so the vector must not be resized until
    // FreeDescriptor has reset the pointer.
    request->imageDescriptor = descriptor_.data();
    request->imageDescriptorLength = uint16_t(size);
    return 1;
}

int CQXBasicImagingProfile::SendImageRequest()
{
    const ImagingLibrary* api = imagingLibrary.load();
    if (!api || !PrepareRequest(&request_, BIPOP_PUT_IMAGE))
        return 0;
    const BtStatus status = api->SendRequest(&initiator_, &request_);
    // Both 0 (Success) and 2 (Pending) mean the library took the request; OnComplete handles its
    // end.
    return status == 0 || status == 2;
}

int CQXBasicImagingProfile::SendThumbnailRequest()
{
    const ImagingLibrary* api = imagingLibrary.load();
    if (!api)
        return 0;
    {
        std::lock_guard<std::mutex> guard(fileLock_);
        if (!image_)
            return 0;
        // The thumbnail is sent from the same file, so reading starts again at the first byte and
        // progress at 0. The lock ends before SendRequest, so a data event raised inside that call
        // can take it.
        std::rewind(image_);
        request_.done = 0;
    }
    PrepareRequest(&request_, BIPOP_PUT_LINKED_THUMBNAIL);
    const BtStatus status = api->SendRequest(&initiator_, &request_);
    RoleLog("SendRequest complete\n");
    return status == 0 || status == 2;
}

bool CQXBasicImagingProfile::ResponderBusy() const
{
    const ImagingLibrary* api = imagingLibrary.load();
    const BipAppBlock* responder = api ? api->GetResp() : nullptr;
    return responder && responder->operationActive;
}

int CQXBasicImagingProfile::Abort(ImagingSide side)
{
    const ImagingLibrary* api = imagingLibrary.load();
    if (!api)
        return 1;
    // While the client is still connecting nothing is aborted, yet the result is 1 all the same.
    if (side == ImagingSide::Client && connected_) {
        RoleLog("[BIP ABORT] %s IsConnected = %d", "CQXBasicImagingProfile::Abort", 1);
        (void)api->Abort(&initiator_, BIP_ABORT_INITIATOR);
    }
    if (side == ImagingSide::Server && ResponderBusy())
        (void)api->Abort(&api->GetResp()->responder, BIP_ABORT_RESPONDER);
    return 1;
}

void CQXBasicImagingProfile::ClientForceDisconnect(ImagingSide side)
{
    if (side == ImagingSide::Server) {
        Abort(side);
        return;
    }
    // a client already idle (its push ended on the library's thread) has nothing to end
    const ImagingLibrary* api = imagingLibrary.load();
    if (api && connected_) {
        RoleLog("%s\n", "CQXBasicImagingProfile::ClientForceDisconnect");
        (void)api->ForceDisconnect(&initiator_);
    }
}

void CQXBasicImagingProfile::Disconnect()
{
    // Only asks for the end. push_ and linkPush_ stay as they are until OnComplete sees the
    // connection end with status 3.
    if (const ImagingLibrary* api = imagingLibrary.load())
        (void)api->Disconnect(&initiator_);
}

void CQXBasicImagingProfile::Post(regmsg::Id message, uintptr_t wParam, uint32_t push)
{
    // The note carries the push number, so the window can tell a message about an earlier push
    // from one about the current push.
    PostToOwner(initiatorWindow_.load(), message, wParam, std::make_unique<Posted<ImagingNote>>(ImagingNote{target_, push}));
}

void CQXBasicImagingProfile::QXBIPInitiatorCallback(BipInitiatorEvent* event)
{
    // OnInitiatorEvent dereferences the request at once, so events without one are dropped here.
    if (event && event->request)
        Profile().OnInitiatorEvent(*event);
}

void CQXBasicImagingProfile::OnInitiatorEvent(BipInitiatorEvent& event)
{
    BipRequest& request = *event.request;
    const ImagingLibrary* api = imagingLibrary.load();
    // the push whose connection this event is of: a late end of an earlier push's connection
    // ends nothing of the push under way
    const uint32_t push = linkPush_.load();
    switch (event.event) {
    case BIPEV_DATA_WANTED: {
        // Held through the read, so CloseImage on another thread cannot close the file halfway.
        std::lock_guard<std::mutex> guard(fileLock_);
        if (!image_) {
            RoleLog("Initiator error writing image, channel = %x", unsigned(event.role));
            request.chunkLength = 0;
            return;
        }
        uint8_t* buffer = request.kind == BIPOP_PUT_LINKED_THUMBNAIL ? request.nameArea.buffer : request.imageBuffer;
        // chunkLength comes in as the bytes wanted and goes out as the bytes read: with 1000
        // wanted and 300 left it becomes 300.
        request.chunkLength = buffer ? uint32_t(std::fread(buffer, 1, request.chunkLength, image_)) : 0;
        // done is not advanced here, so this block is added for the report: 2000 done plus 300
        // read shows 2300 of the total.
        ImagingProgress progress{request.done + request.chunkLength, request.total};
        PostToOwner(initiatorWindow_.load(), regmsg::Id::WM_BIP_INITIATOR_UPDATE, 0,
                    std::make_unique<Posted<ImagingProgress>>(progress));
        return;
    }
    case BIPEV_DATA_RECEIVED: {
        if (request.dataKind == BIPDATA_LISTING)
            RoleLog("NbReturnedHandles = %d", int(request.receivedArea.received.nbReturnedHandles));
        if (request.dataKind == BIPDATA_IMAGE || request.dataKind == BIPDATA_THUMBNAIL) {
            std::lock_guard<std::mutex> guard(fileLock_);
            const uint8_t* block =
                request.dataKind == BIPDATA_IMAGE ? request.body : request.receivedArea.received.data;
            if (!image_ || !block) {
                RoleLog("Initiator error writing image, channel = %x", unsigned(event.role));
                request.chunkLength = 0;
                return;
            }
            request.chunkLength = uint32_t(std::fwrite(block, 1, request.chunkLength, image_));
        } else if (request.dataKind >= 4 && request.dataKind <= 8) {
            RoleLog("Initiator received %s", ReceivedObjectName(request.dataKind));
        }
        return;
    }
    case BIPEV_ACCEPT:
        // An accept event for either put kind is answered with an abort; for other kinds nothing
        // is done.
        if (api && (request.kind == BIPOP_PUT_IMAGE || request.kind == BIPOP_PUT_LINKED_THUMBNAIL))
            (void)api->Abort(&initiator_, event.role);
        return;
    case BIPEV_COMPLETE:
        OnComplete(event, push);
        return;
    case BIPEV_CONNECT_FAILED: // the link failed
        RoleLog("Initiator Session Failed status = %s", ObexStatusName(event.status));
        // Idle comes before the message, so a window that reacts with SendImage finds both flags
        // down.
        ToIdle(push);
        // a link that never came up is over; one that went down is over at its disconnect's end
        if (event.status != 3)
            EndLink(push);
        Post(regmsg::Id::WM_BIP_INITIATOR_ABORT, 0, push);
        return;
    case BIPEV_ABORTED:
        RoleLog("Initiator Aborted status = %s, channel = %d", ObexStatusName(event.status), int(event.role));
        RoleLog("[BIP ABORT] reason %s", ObexResponseName(event.reason));
        if (api)
            (void)api->Disconnect(&initiator_);
        // linkPush_ is left set: the connection is still closing, and SendImage refuses a new push
        // until its end is reported.
        ToIdle(push);
        Post(regmsg::Id::WM_BIP_INITIATOR_ABORT, event.reason, push);
        return;
    case BIPEV_REFUSED: // the connection failed
        ToIdle(push);
        PostValueToOwner(initiatorWindow_.load(), regmsg::Id::WM_BIP_INITIATOR_CONNECT_FAILED, 0, 0);
        return;
    default:
        return;
    }
}

void CQXBasicImagingProfile::OnComplete(BipInitiatorEvent& event, uint32_t push)
{
    BipRequest& request = *event.request;
    // Copied first, because the window may answer the thumbnail message with SendThumbnailRequest,
    // which changes the kind in the request while this method is still running.
    const uint32_t kind = request.kind;
    // Partial content means the other side also wants a thumbnail. The file stays open for
    // SendThumbnailRequest, and the window is asked to call for it.
    if (kind == BIPOP_PUT_IMAGE && event.reason == bipwire::RSP_PARTIAL_CONTENT) {
        // Copies all units but the last, two bytes each; the last is set to 0 to end the handle.
        std::memcpy(thumbnailHandle_, request.receivedArea.handle, (BIP_HANDLE_UNITS - 1) * 2);
        thumbnailHandle_[BIP_HANDLE_UNITS - 1] = 0;
        Post(regmsg::Id::WM_BIP_INITIATOR_SENDTHUMBNAIL, 0, push);
    } else if (kind == BIPOP_PUT_IMAGE || kind == BIPOP_PUT_LINKED_THUMBNAIL) {
        if (IsCurrent(push)) {
            // The file is finished with but the connection is not: connected_ stays set, so
            // SendImage refuses another picture until the disconnect.
            CloseImage();
            connecting_ = false;
        }
        RoleLog("%s Complete status = %s", BipRequestKindName(kind), ObexStatusName(event.status));
        Post(regmsg::Id::WM_BIP_INITIATOR_SENDFILE_COMPLETE, 0, push);
    } else if (kind == BIPOP_CONNECTION) {
        // One kind reports both ends of a connection: status 0 is its start, 3 its end, and
        // anything else a failed attempt.
        if (event.status == 0) {
            if (IsCurrent(push)) {
                connecting_ = false;
                connected_ = true;
            }
            Post(regmsg::Id::WM_BIP_INITIATOR_CONNECTED, 0, push);
            // Runs after the message is posted, so the one-second wait holds up the library's
            // callback and not the window's notice.
            seams::SleepMs(1000);
            RoleLog("Initiator Connect Complete, channel = %x", unsigned(event.role));
        } else if (event.status == 3) {
            ToIdle(push);
            // The connection is truly over here, so the claim is released and the next Connect can
            // succeed.
            EndLink(push);
            Post(regmsg::Id::WM_BIP_INITIATOR_DISCONNECTED, 0, push);
            RoleLog("Initiator Disconnect Complete, channel = %x", unsigned(event.role));
        } else {
            ToIdle(push);
            RoleLog("Initiator Connect Failed, reason = %s", ObexResponseName(event.reason));
        }
    } else {
        RoleLog("Initiator Operation Complete status = %s", ObexStatusName(event.status));
    }
    // The descriptor belongs to the picture request alone, so it is freed even when a thumbnail is
    // to follow.
    if (kind == BIPOP_PUT_IMAGE && IsCurrent(push))
        FreeDescriptor();
}

// Releases the claim only if this push still holds it, so a late event cannot free a newer push's
// connection.
void CQXBasicImagingProfile::EndLink(uint32_t push) { linkPush_.compare_exchange_strong(push, 0); }

void CQXBasicImagingProfile::OnBipResponderEvent(BipAppEvent* event)
{
    CQXBasicImagingProfile& self = Profile();
    // Read once, so the window that is checked is also the one posted to, even if
    // EnableImageReceive clears it in between.
    const OwnerWindow window = self.responderWindow_.load();
    if (!event || !window || !event->address)
        return;
    _BD_ADDR address{};
    // The message is handled after this callback has returned, so it carries its own copy of the
    // six address bytes.
    std::memcpy(address.addr, event->address, 6);
    if (event->event == BIPAPP_CONNECTED)
        PostToOwner(window, regmsg::Id::WM_BIP_RESPONDER_CONNECTED, event->status,
                    std::make_unique<Posted<_BD_ADDR>>(address));
    else if (event->event == BIPAPP_DISCONNECTED)
        PostToOwner(window, regmsg::Id::WM_BIP_RESPONDER_DISCONNECTED, event->status,
                    std::make_unique<Posted<_BD_ADDR>>(address));
}

} // namespace qxroles
