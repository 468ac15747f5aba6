#include "obex/folder_server.h"

#include "file_names.h"
#include "file_replace.h"
#include "text_convert.h"
#include "whole_file.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace obex {

namespace {

using Reply = ServerSession::Reply;

Reply Code(uint8_t code)
{
    Reply r;
    r.code = code;
    return r;
}

// Either no name (the current folder) or a plain one.
bool NameOf(const Headers& headers, std::wstring& name, bool& present)
{
    const Header* h = Find(headers, HI_NAME);
    present = h && !h->value.empty();
    name = present ? FromUtf16(h->unicodeText()) : std::wstring();
    return !present || names::IsPlainFileName(name);
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// A put's body, written beside its target until the put completes.
struct FileSink : ServerSession::BodySink {
    explicit FileSink(fs::path target) : out(std::move(target)) {}
    bool write(const uint8_t* data, size_t size) override { return out.write(data, size); }
    files::FileReplacement out;
};

struct FileSource : ServerSession::BodySource {
    std::ifstream in;
    size_t read(uint8_t* data, size_t size) override
    {
        in.read(reinterpret_cast<char*>(data), std::streamsize(size));
        return size_t(in.gcount());
    }
};

} // namespace

FolderServer::FolderServer(fs::path root, ListingWriter writer) : root_(std::move(root)), lister_(WriteListing)
{
    // a writer of the caller's answers every folder
    if (writer)
        lister_ = [writer = std::move(writer)](const fs::path& folder, bool isRoot, std::string& doc) {
            doc = writer(folder, isRoot);
            return files::Listing::Listed;
        };
}

fs::path FolderServer::current() const
{
    fs::path p = root_;
    for (const auto& level : levels_)
        p /= level;
    return p;
}

std::wstring FolderServer::currentPath() const
{
    std::wstring path;
    for (const auto& level : levels_)
        path += L"\\" + level;
    return path;
}

files::Listing FolderServer::WriteListing(const fs::path& folder, bool isRoot, std::string& doc)
{
    doc.clear();
    std::vector<files::ListedEntry> entries;
    const files::Listing listing = files::ListFolder(folder.wstring(), entries);
    if (listing != files::Listing::Listed)
        return listing;
    doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n"
          "<folder-listing version=\"1.0\">\n";
    if (!isRoot)
        doc += "<parent-folder/>\n";
    for (const files::ListedEntry& entry : entries) {
        const std::string name = text::WideToUtf8(entry.name);
        if (entry.isFolder())
            doc += "<folder name=\"" + Escape(name) + "\" user-perm=\"RWD\"/>\n";
        else
            doc += "<file name=\"" + Escape(name) + "\" size=\"" + std::to_string(entry.size) + "\" user-perm=\"RWD\"/>\n";
    }
    doc += "</folder-listing>\n";
    return listing;
}

std::string FolderServer::DefaultListing(const fs::path& folder, bool isRoot)
{
    std::string doc;
    (void)WriteListing(folder, isRoot, doc);
    return doc;
}

ServerSession::Reply FolderServer::onRequest(const ServerSession::Request& request)
{
    switch (request.opcode) {
    case OP_CONNECT: return connect(request);
    case OP_DISCONNECT: return Code(RSP_SUCCESS);
    case OP_SETPATH: return setPath(request);
    case OP_GET: return get(request);
    case OP_PUT: return put(request);
    default: return Code(RSP_NOT_IMPLEMENTED);
    }
}

ServerSession::Reply FolderServer::connect(const ServerSession::Request& request)
{
    const Header* target = Find(request.headers, HI_TARGET);
    if (!target || target->value.size() != 16 || std::memcmp(target->value.data(), kFolderBrowsingUuid, 16) != 0)
        return Code(RSP_UNAVAILABLE);
    levels_.clear();
    Reply r;
    r.headers.push_back(Header::Four(HI_CONNECTION_ID, ++connectionId_));
    r.headers.push_back(Header::ByteSeq(HI_WHO, kFolderBrowsingUuid, 16));
    return r;
}

ServerSession::Reply FolderServer::setPath(const ServerSession::Request& request)
{
    std::wstring name;
    bool present = false;
    const Header* raw = Find(request.headers, HI_NAME);
    // "." is the folder itself
    if (raw && raw->unicodeText() == u"." && !(request.flags & SETPATH_BACK_UP))
        return Code(RSP_SUCCESS);
    if (!NameOf(request.headers, name, present))
        return Code(RSP_BAD_REQUEST);
    bool backUp = request.flags & SETPATH_BACK_UP;
    bool mayCreate = !(request.flags & SETPATH_NO_CREATE);
    // a refused SETPATH leaves the client where it was, a back-up at its start undone
    const std::vector<std::wstring> before = levels_;
    const auto refuse = [&](uint8_t code) {
        levels_ = before;
        return Code(code);
    };
    if (backUp) {
        if (levels_.empty())
            return Code(RSP_NOT_FOUND);
        levels_.pop_back();
        if (!present)
            return Code(RSP_SUCCESS);
    }
    if (!present) {
        // an empty or missing name without backing up returns to the root
        levels_.clear();
        return Code(RSP_SUCCESS);
    }
    fs::path target = current() / name;
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
        if (!mayCreate || fs::exists(target, ec))
            return refuse(RSP_NOT_FOUND);
        if (!fs::create_directory(target, ec))
            return refuse(RSP_FORBIDDEN);
    }
    levels_.push_back(name);
    return Code(RSP_SUCCESS);
}

ServerSession::Reply FolderServer::get(const ServerSession::Request& request)
{
    std::wstring name;
    bool present = false;
    if (!NameOf(request.headers, name, present))
        return Code(RSP_BAD_REQUEST);
    const Header* type = Find(request.headers, HI_TYPE);
    std::error_code ec;
    if (type && type->byteText() == kFolderListingType) {
        fs::path folder = present ? current() / name : current();
        if (!fs::is_directory(folder, ec))
            return Code(RSP_NOT_FOUND);
        std::string doc;
        const files::Listing listing = lister_(folder, levels_.empty() && !present, doc);
        if (listing != files::Listing::Listed)
            return Code(ListingRefusal(listing));
        Reply r;
        r.body.assign(doc.begin(), doc.end());
        r.headers.push_back(Header::Four(HI_LENGTH, uint32_t(r.body.size())));
        return r;
    }
    if (!present)
        return Code(RSP_NOT_FOUND);
    fs::path file = current() / name;
    if (!fs::is_regular_file(file, ec))
        return Code(RSP_NOT_FOUND);
    const uint64_t size = fs::file_size(file, ec);
    auto source = std::make_shared<FileSource>();
    source->in.open(file, std::ios::binary);
    if (ec || !source->in)
        return Code(RSP_FORBIDDEN);
    Reply r;
    r.source = std::move(source);
    r.sourceLength = size;
    // Length counts 32 bits: a larger object goes without it
    if (size <= 0xFFFFFFFFu)
        r.headers.push_back(Header::Four(HI_LENGTH, uint32_t(size)));
    return r;
}

std::shared_ptr<ServerSession::BodySink> FolderServer::openBodySink(const ServerSession::Request& request)
{
    std::wstring name;
    bool present = false;
    std::error_code ec;
    if (!NameOf(request.headers, name, present) || !present || fs::is_directory(current() / name, ec))
        return nullptr; // refused when the request completes
    auto sink = std::make_shared<FileSink>(current() / name);
    return sink->out.isOpen() ? sink : nullptr;
}

ServerSession::Reply FolderServer::put(const ServerSession::Request& request)
{
    std::wstring name;
    bool present = false;
    if (!NameOf(request.headers, name, present) || !present)
        return Code(RSP_BAD_REQUEST);
    fs::path target = current() / name;
    std::error_code ec;
    if (!request.hasBody) {
        if (!fs::exists(target, ec))
            return Code(RSP_NOT_FOUND);
        // a folder goes only when it is empty
        return fs::remove(target, ec) ? Code(RSP_SUCCESS) : Code(RSP_FORBIDDEN);
    }
    if (fs::is_directory(target, ec))
        return Code(RSP_FORBIDDEN);
    if (request.sink) {
        // the sink this server opened; the old file stays whole until it commits
        auto& sink = static_cast<FileSink&>(*request.sink);
        return sink.out.commit() ? Code(RSP_SUCCESS) : Code(RSP_INTERNAL_ERROR);
    }
    files::FileReplacement out(target);
    if (!out.isOpen())
        return Code(RSP_FORBIDDEN);
    return out.write(request.body.data(), request.body.size()) && out.commit() ? Code(RSP_SUCCESS)
                                                                               : Code(RSP_INTERNAL_ERROR);
}

} // namespace obex
