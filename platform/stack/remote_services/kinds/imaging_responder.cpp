// "imaging-responder FOLDER": a device's Basic Imaging responder over a folder below the
// scenario's folder, written apart from BipApi. A PutImage is stored under its name when that
// is a plain file name no file has yet, else under a name of its own, and answered with
// Partial Content and an image handle, asking for the thumbnail; a PutLinkedThumbnail for a
// handle it gave is stored as "<handle>-thumb.jpg". GetCapabilities and GetImagesList are
// answered from the folder; anything else is refused with Bad Request.

#include "obex_channel_service.h"

#include "bip_vocabulary.h"
#include "file_names.h"
#include "file_replace.h"
#include "folder_listing.h"
#include "obex/obex_server.h"
#include "whole_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

// The fixed answer to GetCapabilities, the same whatever the folder holds. It is sent without its
// terminating zero, so its size is always taken as sizeof minus one.
const char kCapabilities[] =
    "<imaging-capabilities version=\"1.0\">\r\n"
    "<preferred-format encoding=\"JPEG\" pixel=\"640*480\"/>\r\n"
    "<image-formats encoding=\"JPEG\" pixel=\"160*120\" maxsize=\"20000\"/>\r\n"
    "<image-formats encoding=\"JPEG\" pixel=\"0*0-4000*3000\"/>\r\n"
    "</imaging-capabilities>";

std::string Lower(std::string text)
{
    // The cast matters: std::tolower is undefined for a negative char, and UTF-8 file names have
    // bytes above 0x7F.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the header's text is lowered, so the type passed in must already be in lower case to match.
// A request with no Type header matches nothing.
bool IsType(const obex::Headers& headers, const char* type)
{
    const obex::Header* header = obex::Find(headers, obex::HI_TYPE);
    return header && Lower(header->byteText()) == type;
}

bool IsImageTarget(const obex::Header* target)
{
    // The length is checked first because memcmp reads 16 bytes from the header's value.
    if (!target || target->value.size() != 16)
        return false;
    for (const uint8_t* known : {bipwire::kImagePushTarget, bipwire::kImagePullTarget, bipwire::kRemoteCameraTarget})
        if (std::memcmp(target->value.data(), known, 16) == 0)
            return true;
    return false;
}

// Answers one request at a time: onRequest sorts by opcode and Type header, and the private
// methods work on the folder and fill in the reply. The map from handle to file name ties the
// operations together: putImage and listing add to it, putThumbnail only accepts handles found in
// it. It lives in memory only, so a new Responder numbers the same folder afresh.
class Responder : public obex::ServerSession::Handler {
public:
    explicit Responder(fs::path root) : root_(std::move(root)) {}

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        // Held for the whole request: choosing a free name and writing the file must not
        // interleave with another request, and the handle map and counter have no other guard.
        std::lock_guard<std::mutex> guard(lock_);
        obex::ServerSession::Reply reply;
        switch (request.opcode) {
        case obex::OP_CONNECT: {
            const obex::Header* target = obex::Find(request.headers, obex::HI_TARGET);
            if (!IsImageTarget(target)) {
                reply.code = obex::RSP_UNAVAILABLE;
                break;
            }
            // The id is the same for each connection, and no case here reads it back from later
            // requests.
            reply.headers.push_back(obex::Header::Four(obex::HI_CONNECTION_ID, 1));
            reply.headers.push_back(obex::Header::ByteSeq(obex::HI_WHO, target->value.data(), target->value.size()));
            break;
        }
        // Nothing is cleared, so handles given out before a disconnect still work after the next
        // connect.
        case obex::OP_DISCONNECT:
            break;
        case obex::OP_PUT:
            // A put without a body, which OBEX uses for deleting, matches neither branch and gets
            // Bad Request.
            if (request.hasBody && IsType(request.headers, bipwire::kTypeImage))
                putImage(request, reply);
            else if (request.hasBody && IsType(request.headers, bipwire::kTypeThumbnail))
                putThumbnail(request, reply);
            else
                reply.code = obex::RSP_BAD_REQUEST;
            break;
        case obex::OP_GET:
            if (IsType(request.headers, bipwire::kTypeCapabilities))
                reply.body.assign(kCapabilities, kCapabilities + sizeof kCapabilities - 1);
            else if (IsType(request.headers, bipwire::kTypeListing))
                listing(reply);
            else
                reply.code = obex::RSP_BAD_REQUEST;
            break;
        default:
            reply.code = obex::RSP_BAD_REQUEST;
            break;
        }
        return reply;
    }

private:
    // Counts up before formatting, so the first handle is "1000001". The modulo keeps the number
    // within seven digits, which with the terminating zero exactly fill the buffer.
    std::string newHandle()
    {
        char text[8];
        std::snprintf(text, sizeof text, "%07u", unsigned(++lastHandle_ % 10000000));
        return text;
    }

    // A plain name no file has, else one of our own.
    std::wstring nameFor(const obex::Headers& headers)
    {
        const obex::Header* header = obex::Find(headers, obex::HI_NAME);
        std::wstring name = header ? obex::FromUtf16(header->unicodeText()) : std::wstring();
        std::error_code error;
        // The plain-name test comes first, so a name holding a path is never joined to the folder.
        // A missing Name header leaves an empty name.
        if (names::IsPlainFileName(name) && !fs::exists(root_ / name, error))
            return name;
        // Takes the lowest free number: with image1.jpg and image2.jpg present and image3.jpg not,
        // the result is image3.jpg.
        for (unsigned n = 1;; ++n) {
            std::wstring own = L"image" + std::to_wstring(n) + L".jpg";
            if (!fs::exists(root_ / own, error))
                return own;
        }
    }

    void putImage(const obex::ServerSession::Request& request, obex::ServerSession::Reply& reply)
    {
        std::error_code error;
        fs::create_directories(root_, error);
        const std::wstring name = nameFor(request.headers);
        const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        if (!files::WriteWholeFile(root_ / name, body)) {
            reply.code = obex::RSP_INTERNAL_ERROR;
            return;
        }
        // Made only once the file is written, so a failed put uses up no number and leaves no
        // handle without an image.
        const std::string handle = newHandle();
        handles_[handle] = name;
        // the thumbnail, please
        reply.code = bipwire::RSP_PARTIAL_CONTENT;
        reply.headers.push_back(obex::Header::Unicode(bipwire::HI_IMG_HANDLE, std::u16string(handle.begin(), handle.end())));
    }

    void putThumbnail(const obex::ServerSession::Request& request, obex::ServerSession::Reply& reply)
    {
        const obex::Header* header = obex::Find(request.headers, bipwire::HI_IMG_HANDLE);
        const std::u16string text = header ? header->unicodeText() : std::u16string();
        const std::string handle(text.begin(), text.end());
        // A missing header gives an empty handle, refused here too. The file name below is
        // therefore built only from a handle this object issued.
        if (handle.size() != bipwire::HANDLE_DIGITS || !handles_.count(handle)) {
            reply.code = obex::RSP_BAD_REQUEST;
            return;
        }
        const std::string_view body(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        if (!files::WriteWholeFile(root_ / (handle + "-thumb.jpg"), body))
            reply.code = obex::RSP_INTERNAL_ERROR;
    }

    void listing(obex::ServerSession::Reply& reply)
    {
        // a folder not made yet holds no images; one that cannot be listed is refused, as a
        // phone refuses it, never listed empty or in part
        std::vector<files::ListedEntry> entries;
        const files::Listing listed = files::ListFolder(root_.wstring(), entries);
        if (listed == files::Listing::Denied || listed == files::Listing::Failed) {
            reply.code = obex::ListingRefusal(listed);
            return;
        }
        std::string document = "<images-listing version=\"1.0\">\r\n";
        unsigned count = 0;
        for (const files::ListedEntry& entry : entries) {
            const std::wstring& name = entry.name;
            // Lowered for the tests only, so PHOTO.JPG is listed as well; the map keeps the name
            // as the folder spells it.
            const std::string lower = Lower(files::PathToUtf8(files::PathFromWide(name)));
            // The size test must precede the compare, since size() - 4 would wrap round for a
            // shorter name. Stored thumbnails are left out, as they belong to an image and are not
            // images of their own.
            if (entry.isFolder() || lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".jpg") != 0 ||
                lower.find("-thumb.") != std::string::npos)
                continue;
            // Searched by name so that a file keeps its handle from one listing to the next, and
            // an image that was put keeps the one its sender got. Files that were in the folder
            // already get a handle at their first listing.
            auto known = std::find_if(handles_.begin(), handles_.end(), [&](const auto& h) { return h.second == name; });
            const std::string handle = known != handles_.end() ? known->first : newHandle();
            handles_[handle] = name;
            document += "<image handle=\"" + handle + "\"/>\r\n";
            ++count;
        }
        document += "</images-listing>";
        // Tag, length, then the count in two bytes, high byte first: 300 images give 1 and 44.
        const uint8_t params[4] = {bipwire::TAG_NB_RETURNED_HANDLES, 2, uint8_t(count >> 8), uint8_t(count)};
        reply.headers.push_back(obex::Header::ByteSeq(obex::HI_APP_PARAMS, params, sizeof params));
        reply.body.assign(document.begin(), document.end());
    }

    fs::path root_;
    std::mutex lock_;
    std::map<std::string, std::wstring> handles_;
    unsigned lastHandle_ = 1000000;
};

std::shared_ptr<RemoteRfcommService> MakeImagingResponder(const ServiceSite& site)
{
    return std::make_shared<ObexChannelService<Responder>>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& imaging_responder()
{
    // No audio peer maker is given, unlike the headset kinds: this service is reached over an
    // RFCOMM channel.
    static const RemoteServiceKind kind{"imaging-responder", CheckScenarioFolder, MakeImagingResponder};
    return kind;
}

} // namespace stacksim::kinds
