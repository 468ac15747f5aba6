// The responder's application layer: the library's own responder over an image folder. Pushed
// images are stored there under their plain names, made unique; pulls are answered from the
// folder's list of JPEG images, with thumbnails made on demand by the Imaging library into the
// "thumbs" subfolder and deleted once sent.

#include "bip_module.h"
#include "bip_targets.h"
#include "image_documents.h"
#include "image_store.h"
#include "outside_libraries.h"

#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "file_replace.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>

namespace bip {
namespace {

namespace fs = std::filesystem;

// The longest stored path, in characters: the folder, a backslash and the name.
enum : size_t { kMaxStoredPath = 259 };

BipAppBlock g_block;

// What the response record's file holds, by its kind: a put's sink, a pulled file or a document.
struct Open {
    std::unique_ptr<files::FileReplacement> sink;
    fs::path reserved; // the put's name, held by an empty file until its content takes its place
    // the put's listing entry: listed only once its content has taken its name, so an ended or
    // failed put leaves no handle naming a file that is not there
    std::optional<BipImageList::Entry> entry;
    std::FILE* file = nullptr;
    std::string document;
    fs::path thumbnail; // a made thumbnail, deleted when the operation ends
};
Open g_open;
// GOEP's thread reads and writes the open file while the main program may end the operation
// and close it; never held across a call out
std::mutex g_openLock;

fs::path Folder() { return g_block.folder ? fs::path(g_block.folder) : fs::path(); }
fs::path ThumbsFolder() { return g_block.thumbsFolder ? fs::path(g_block.thumbsFolder) : fs::path(); }

wchar_t* CopyText(const std::wstring& text)
{
    auto* copy = new wchar_t[text.size() + 1];
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void FreeText(wchar_t*& text)
{
    delete[] text;
    text = nullptr;
}

std::FILE* OpenForReading(const fs::path& path)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

void Notify(uint16_t status, uint8_t reason, uint8_t event, const uint8_t* address)
{
    BipAppEvent record{status, reason, event, address};
    if (bip_app_callback callback = g_block.callback)
        CallApplication(event, [&] { callback(&record); });
}

// Under g_openLock: the put's content takes the place of the empty file that held its name
// and its entry is listed (keep), or both files go. False when it was to be kept and could not
// take its name; true when no put is open.
bool EndPut(bool keep)
{
    if (!g_open.sink)
        return true;
    const bool kept = keep && g_open.sink->commit();
    if (!kept) {
        g_open.sink->abandon();
        std::error_code error;
        fs::remove(g_open.reserved, error);
    } else if (g_open.entry) {
        g_block.images->entries.push_back(*g_open.entry);
    }
    g_open.sink.reset();
    g_open.reserved.clear();
    g_open.entry.reset();
    return kept;
}

// Closes what the operation opened; a put's file still open is kept only when the put
// completed. False when a completed put's content could not take its name (and so was not kept).
bool CloseOpen(bool completed)
{
    std::lock_guard<std::mutex> guard(g_openLock);
    const bool kept = EndPut(completed);
    if (g_open.file) {
        std::fclose(g_open.file);
        g_open.file = nullptr;
    }
    if (!g_open.thumbnail.empty()) {
        std::error_code error;
        fs::remove(g_open.thumbnail, error);
        g_open.thumbnail.clear();
        if (g_block.thumbnailName) {
            if (const ImagingApi* imaging = Imaging(); imaging && imaging->freeName)
                imaging->freeName(g_block.thumbnailName);
            g_block.thumbnailName = nullptr;
        }
    }
    g_open.document.clear();
    g_open.document.shrink_to_fit();
    g_block.response.file = nullptr;
    g_block.response.total = 0;
    g_block.responseLength = 0;
    return kept;
}

void Refuse(uint8_t code) { BIP_ServerAccept(&g_block.responder, code, &g_block.responder.request); }

// The put's body is all here and its answer not yet given: the picture is kept now, so that
// the peer hears Success only for a picture that is in the folder under the name listed. One
// that cannot take its name is refused with 0x50 and ends as a failure.
void OnStore()
{
    bool kept;
    {
        std::lock_guard<std::mutex> guard(g_openLock);
        kept = EndPut(true);
    }
    if (!kept)
        Refuse(obex::RSP_INTERNAL_ERROR);
}

std::wstring ReceivedName(const BipRequest& request)
{
    uint16_t native[BIP_NAME_UNITS] = {};
    FromWireOrder(request.nameArea.name, native, BIP_NAME_UNITS - 1);
    std::wstring name;
    for (size_t i = 0; i < BIP_NAME_UNITS - 1 && native[i]; ++i)
        name.push_back(wchar_t(native[i]));
    const size_t slash = name.find_last_of(L"\\/");
    return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

// A put's file: its name held by an empty file made now (never replacing one), its content
// written beside it and put in its place when the put completes. Null when either cannot be made.
std::unique_ptr<files::FileReplacement> Reserve(const fs::path& path)
{
    if (!CreateNewFile(path))
        return nullptr;
    auto sink = std::make_unique<files::FileReplacement>(path);
    if (!sink->isOpen()) {
        std::error_code error;
        fs::remove(path, error);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_openLock);
    g_open.reserved = path;
    return sink;
}

void AcceptPutImage(BipRequest& request)
{
    const std::wstring received = ReceivedName(request);
    if (!names::IsPlainFileName(received)) {
        Refuse(obex::RSP_BAD_REQUEST);
        return;
    }
    const fs::path folder = Folder();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        BIP_Abort(&g_block.responder, BIP_ABORT_RESPONDER);
        return;
    }
    unsigned long checkError = 0;
    const int writable = CanWriteFolder(folder, checkError);
    if (writable < 0)
        AppDebugTraceA("AccessCheck: %d\n", int(checkError));
    if (writable == 0) {
        Refuse(obex::RSP_UNAUTHORIZED);
        return;
    }
    const std::wstring name = UniqueName(folder, received);
    if (NameOf(folder).size() + 1 + name.size() > kMaxStoredPath) {
        Refuse(obex::RSP_FORBIDDEN);
        return;
    }
    std::optional<std::string> handle = NextHandle(g_block.handleState, *g_block.images);
    if (!handle) {
        Refuse(obex::RSP_INTERNAL_ERROR);
        return;
    }
    std::unique_ptr<files::FileReplacement> sink = Reserve(folder / PathOf(name));
    if (!sink) {
        Refuse(obex::RSP_INTERNAL_ERROR);
        return;
    }
    uint16_t native[BIP_NAME_UNITS] = {};
    for (size_t i = 0; i < name.size() && i < BIP_NAME_UNITS - 1; ++i)
        native[i] = uint16_t(name[i]);
    ToWireOrder(native, request.nameArea.name, BIP_NAME_UNITS);
    WireHandle(*handle, request.params.handle);
    {
        std::lock_guard<std::mutex> guard(g_openLock);
        g_open.sink = std::move(sink);
        g_open.entry = BipImageList::Entry{*handle, name};
        request.file = g_open.sink.get();
    }
    g_block.response.kind = BIPOP_PUT_IMAGE;
    BIP_ServerAccept(&g_block.responder, BIP_RSP_ACCEPTED, &request);
}

void AcceptPutThumbnail(BipRequest& request)
{
    const fs::path folder = Folder();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        BIP_Abort(&g_block.responder, BIP_ABORT_RESPONDER);
        return;
    }
    // the handle names a file: seven digits and nothing else
    std::optional<std::string> handle = HandleText(request.params.handle);
    if (!handle) {
        Refuse(obex::RSP_BAD_REQUEST);
        return;
    }
    const std::wstring name(handle->begin(), handle->end());
    const std::wstring file = name + L".jpg";
    if (fs::exists(folder / PathOf(file), error)) {
        Refuse(obex::RSP_FORBIDDEN);
        return;
    }
    std::unique_ptr<files::FileReplacement> sink = Reserve(folder / PathOf(file));
    if (!sink) {
        Refuse(obex::RSP_INTERNAL_ERROR);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_openLock);
        g_open.sink = std::move(sink);
        if (!g_block.images->byName(file))
            g_open.entry = BipImageList::Entry{*handle, file};
        request.file = g_open.sink.get();
    }
    g_block.response.kind = BIPOP_PUT_LINKED_THUMBNAIL;
    BIP_ServerAccept(&g_block.responder, BIP_RSP_ACCEPTED, &request);
}

// What Imaging is given: the image's full path as the platform's wide text.
std::wstring FullName(const fs::path& folder, const std::wstring& name) { return NameOf(folder / PathOf(name)); }

const BipImageList::Entry* EntryOf(const BipRequest& request)
{
    std::optional<std::string> handle = HandleText(request.params.handle);
    return handle ? g_block.images->byHandle(*handle) : nullptr;
}

bool OpenFile(const fs::path& path)
{
    FileFacts facts;
    if (!ExamineFile(path, facts) || facts.size == 0 || facts.size > 0xFFFFFFFFull)
        return false;
    std::lock_guard<std::mutex> guard(g_openLock);
    g_open.file = OpenForReading(path);
    if (!g_open.file)
        return false;
    g_block.response.file = g_open.file;
    g_block.response.total = uint32_t(facts.size);
    return true;
}

void UseDocument(std::string document)
{
    std::lock_guard<std::mutex> guard(g_openLock);
    g_open.document = std::move(document);
    g_block.response.file = &g_open.document;
    g_block.response.total = uint32_t(g_open.document.size());
}

// The response of a pull into the response record; false when there is none.
bool PrepareResponse(const BipRequest& request)
{
    BipRequest& response = g_block.response;
    std::memset(&response, 0, sizeof response);
    response.kind = request.kind;
    const fs::path folder = Folder();
    switch (request.kind) {
    case BIPOP_GET_IMAGES_LIST: {
        std::vector<ListedImage> images;
        for (const auto& entry : g_block.images->entries) {
            FileFacts facts;
            ListedImage image;
            image.handle = entry.handle;
            image.examined = ExamineFile(folder / PathOf(entry.name), facts);
            image.created = facts.created;
            image.modified = facts.modified;
            images.push_back(image);
        }
        const BipListParams& list = request.params.list;
        uint16_t returned = 0;
        UseDocument(ImagesListing(images, list.nbReturnedHandles, list.listStartOffset, list.latestCapturedImages, returned));
        response.params.list.nbReturnedHandles = returned;
        response.params.list.handlesDescriptor = reinterpret_cast<const uint8_t*>(HandlesDescriptor().data());
        response.nameArea.descriptorLength = uint16_t(HandlesDescriptor().size());
        break;
    }
    case BIPOP_GET_IMAGE_PROPERTIES: {
        const BipImageList::Entry* entry = EntryOf(request);
        FileFacts facts;
        const ImagingApi* imaging = Imaging();
        int width = 0, height = 0;
        if (!entry || !ExamineFile(folder / PathOf(entry->name), facts) || !imaging ||
            !imaging->getPixelSize(FullName(folder, entry->name).c_str(), &width, &height))
            return false;
        UseDocument(ImageProperties(entry->handle, width, height, facts.size));
        break;
    }
    case BIPOP_GET_IMAGE: {
        const BipImageList::Entry* entry = EntryOf(request);
        if (!entry || !OpenFile(folder / PathOf(entry->name)))
            return false;
        break;
    }
    case BIPOP_GET_LINKED_THUMBNAIL: {
        const BipImageList::Entry* entry = EntryOf(request);
        const ImagingApi* imaging = Imaging();
        if (!entry || !imaging)
            return false;
        g_block.thumbnailName = imaging->retrieveThumbnail(FullName(folder, entry->name).c_str(), g_block.thumbsFolder);
        if (!g_block.thumbnailName)
            return false;
        const std::wstring name = g_block.thumbnailName;
        if (!names::IsPlainFileName(name)) {
            if (imaging->freeName)
                imaging->freeName(g_block.thumbnailName);
            g_block.thumbnailName = nullptr;
            return false;
        }
        const fs::path thumbnail = ThumbsFolder() / PathOf(name);
        {
            std::lock_guard<std::mutex> guard(g_openLock);
            g_open.thumbnail = thumbnail;
        }
        if (!OpenFile(thumbnail))
            return false;
        break;
    }
    case BIPOP_GET_CAPABILITIES:
        UseDocument(CapabilitiesDocument());
        break;
    default:
        return false;
    }
    g_block.responseLength = response.total;
    return response.total != 0;
}

void OnAccept(BipRequest& request)
{
    g_block.operationActive = 1;
    switch (request.kind) {
    case BIPOP_PUT_IMAGE: AcceptPutImage(request); break;
    case BIPOP_PUT_LINKED_THUMBNAIL: AcceptPutThumbnail(request); break;
    case BIPOP_GET_IMAGES_LIST: case BIPOP_GET_IMAGE_PROPERTIES: case BIPOP_GET_IMAGE: case BIPOP_GET_LINKED_THUMBNAIL:
    case BIPOP_GET_CAPABILITIES:
        // a folder that could not be listed is no folder without images
        if (request.kind == BIPOP_GET_IMAGES_LIST && g_block.images->listed != files::Listing::Listed) {
            Refuse(obex::ListingRefusal(g_block.images->listed));
            break;
        }
        if (!PrepareResponse(request) || BIP_SendResponse(&g_block.responder, &g_block.response) != BT_STATUS_SUCCESS) {
            CloseOpen(false);
            BIP_Abort(&g_block.responder, BIP_ABORT_RESPONDER);
        }
        break;
    default:
        BIP_Abort(&g_block.responder, BIP_ABORT_RESPONDER);
        break;
    }
}

void OnResponseWanted(BipRequest& request)
{
    std::lock_guard<std::mutex> guard(g_openLock);
    switch (g_block.response.kind) {
    case BIPOP_GET_IMAGE: case BIPOP_GET_LINKED_THUMBNAIL: case BIPOP_GET_MONITORING_IMAGE: {
        uint8_t* buffer = g_block.response.kind == BIPOP_GET_LINKED_THUMBNAIL ? request.nameArea.buffer : request.imageBuffer;
        request.chunkLength = g_open.file && buffer ? uint32_t(std::fread(buffer, 1, request.chunkLength, g_open.file)) : 0;
        break;
    }
    case BIPOP_GET_IMAGES_LIST: case BIPOP_GET_IMAGE_PROPERTIES: case BIPOP_GET_CAPABILITIES: {
        uint8_t* buffer = g_block.response.kind == BIPOP_GET_IMAGE_PROPERTIES ? request.nameArea.buffer
                                                                              : request.params.responseBuffer;
        const std::string& document = g_open.document;
        if (!buffer || request.done > document.size() || request.chunkLength > document.size() - request.done) {
            request.chunkLength = 0;
            break;
        }
        std::memcpy(buffer, document.data() + request.done, request.chunkLength);
        break;
    }
    default:
        request.chunkLength = 0;
        break;
    }
}

void OnRequestData(BipRequest& request)
{
    switch (request.dataKind) {
    case BIPDATA_IMAGE:
    case BIPDATA_THUMBNAIL: {
        std::lock_guard<std::mutex> guard(g_openLock);
        // the operation was ended and its file closed meanwhile: the part is dropped
        if (!g_open.sink) {
            request.chunkLength = 0;
            break;
        }
        if (g_beforePutWrite)
            g_beforePutWrite();
        if (request.body && !g_open.sink->write(request.body, request.chunkLength))
            request.chunkLength = 0;
        break;
    }
    case BIPDATA_HANDLES_DESCRIPTOR:
    case BIPDATA_IMAGE_DESCRIPTOR:
        break;
    default:
        BIP_Abort(&g_block.responder, BIP_ABORT_RESPONDER);
        break;
    }
}

void OnComplete(const BipResponderEvent& event)
{
    if (event.request->kind == BIPOP_CONNECTION) {
        if (event.status == 0) {
            RebuildImageList(*g_block.images, g_block.handleState, Folder());
            const GoepApi* goep = Goep();
            g_block.connected = goep && goep->getConnectionInfo(&g_block.responder.server, g_block.connectionInfo) ? 1 : 0;
            Notify(0, 0, BIPAPP_CONNECTED, g_block.connected ? g_block.connectionInfo + goep::CONN_INFO_ADDRESS : nullptr);
        } else if (event.status == 3) {
            CloseOpen(false);
            g_block.images->entries.clear();
            g_block.operationActive = 0;
            // cleared first: whoever hears of the end finds the library disconnected
            const bool was = g_block.connected != 0;
            g_block.connected = 0;
            Notify(event.status, 0, BIPAPP_DISCONNECTED, was ? g_block.connectionInfo + goep::CONN_INFO_ADDRESS : nullptr);
        } else {
            g_block.connected = 0;
            Notify(event.status, 0, BIPAPP_CONNECTED, nullptr);
        }
        return;
    }
    // kept when its body was all here; one whose content could not take its name was not received
    const bool kept = CloseOpen(true);
    g_block.operationActive = 0;
    Notify(kept ? event.status : uint16_t(BT_STATUS_FAILED), 0, BIPAPP_OPERATION_ENDED, nullptr);
}

void OnResponderEvent(BipResponderEvent* event)
{
    if (!event || !event->request)
        return;
    switch (event->event) {
    case BIPEV_RESPONSE_WANTED: OnResponseWanted(*event->request); break;
    case BIPEV_REQUEST_DATA: OnRequestData(*event->request); break;
    case BIPEV_SERVER_ACCEPT: OnAccept(*event->request); break;
    case BIPEV_SERVER_COMPLETE: OnComplete(*event); break;
    case BIPEV_SERVER_ABORTED:
        CloseOpen(false);
        g_block.operationActive = 0;
        Notify(event->status, event->reason, BIPAPP_OPERATION_ENDED, nullptr);
        break;
    case BIPEV_SERVER_CONTINUE: BIP_ServerContinue(&g_block.responder); break;
    case BIPEV_SERVER_STORE: OnStore(); break;
    default: break;
    }
}

} // namespace

void (*g_beforePutWrite)() = nullptr;

} // namespace bip

using namespace bip;

extern "C" {

BtStatus BIP_RegisterAppCallback(bip_app_callback callback, const wchar_t* folder)
{
    if (!callback || !folder || !*folder)
        return BT_STATUS_INVALID_PARM;
    if (g_block.callback)
        BIP_DeregisterAppCallback();
    BtStatus status = BIP_RegisterResponder(&g_block.responder, OnResponderEvent);
    if (status != BT_STATUS_SUCCESS)
        return status;
    g_block.callback = callback;
    g_block.folder = CopyText(folder);
    g_block.thumbsFolder = CopyText((fs::path(folder) / L"thumbs").wstring());
    if (!g_block.images)
        g_block.images = new BipImageList;
    std::error_code error;
    fs::create_directory(ThumbsFolder(), error);
    return BT_STATUS_SUCCESS;
}

BtStatus BIP_DeregisterAppCallback()
{
    if (!g_block.callback)
        return BT_STATUS_FAILED;
    BtStatus status = BIP_DeregisterResponder(&g_block.responder);
    CloseOpen(false);
    g_block.callback = nullptr;
    g_block.connected = 0;
    g_block.operationActive = 0;
    std::error_code error;
    fs::remove(ThumbsFolder(), error); // only an empty folder goes
    FreeText(g_block.folder);
    FreeText(g_block.thumbsFolder);
    if (g_block.images)
        g_block.images->entries.clear();
    return status;
}

int BIP_IsConnected() { return int(g_block.connected); }

BipAppBlock* BIP_GetResp() { return &g_block; }

} // extern "C"
