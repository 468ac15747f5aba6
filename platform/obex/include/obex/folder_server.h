#pragma once
// An OBEX Folder Browsing service over one local folder: what a simulated phone or a test
// peer offers. Names from the client are plain file names or refused, so nothing the client
// sends reaches outside the root folder. Files are read and written as their packets go, so
// an object's size is not bounded by memory; a put replaces its file only when complete.

#include "folder_listing.h"
#include "obex/obex_server.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace obex {

class FolderServer : public ServerSession::Handler {
public:
    // The folder-listing document of a folder; the default writes names, sizes and
    // permissions.
    using ListingWriter = std::function<std::string(const std::filesystem::path& folder, bool isRoot)>;

    explicit FolderServer(std::filesystem::path root, ListingWriter writer = {});

    ServerSession::Reply onRequest(const ServerSession::Request& request) override;
    // A file's body goes to disk as it comes: objects of any size, little memory.
    std::shared_ptr<ServerSession::BodySink> openBodySink(const ServerSession::Request& request) override;

    // The current folder below the root, each level preceded by a backslash.
    std::wstring currentPath() const;

    // The default document of a folder, or why the folder could not be listed (`doc` is then
    // empty): a listing cut short is never written as the whole folder.
    static files::Listing WriteListing(const std::filesystem::path& folder, bool isRoot, std::string& doc);
    // The default document; empty when the folder could not be listed.
    static std::string DefaultListing(const std::filesystem::path& folder, bool isRoot);

private:
    using Lister = std::function<files::Listing(const std::filesystem::path& folder, bool isRoot, std::string& doc)>;

    std::filesystem::path current() const;
    ServerSession::Reply connect(const ServerSession::Request& request);
    ServerSession::Reply setPath(const ServerSession::Request& request);
    ServerSession::Reply get(const ServerSession::Request& request);
    ServerSession::Reply put(const ServerSession::Request& request);

    std::filesystem::path root_;
    Lister lister_;
    std::vector<std::wstring> levels_;
    uint32_t connectionId_ = 0;
};

} // namespace obex
