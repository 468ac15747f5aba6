// "obex-folder FOLDER": OBEX Folder Browsing over a folder below the scenario's folder, one
// session per open channel.

#include "obex_channel_service.h"

#include "obex/folder_server.h"

#include <filesystem>

namespace stacksim::kinds {

namespace {

class ObexFolderService : public RemoteRfcommService {
public:
    explicit ObexFolderService(std::filesystem::path root) : root_(std::move(root)) {}

    void Opened(RfcommPeer& peer) override;
    void Received(RfcommPeer& peer, const uint8_t* data, size_t size) override;
    void Closed() override;

private:
    struct Session;
    std::filesystem::path root_;
    std::unique_ptr<Session> session_;
};

struct ObexFolderService::Session {
    Session(RfcommPeer& peer, const std::filesystem::path& root) : link(peer), folder(root), server(link, folder) {}
    ChannelLink link;
    obex::FolderServer folder;
    obex::ServerSession server;
};

void ObexFolderService::Opened(RfcommPeer& peer) { session_ = std::make_unique<Session>(peer, root_); }

void ObexFolderService::Received(RfcommPeer& peer, const uint8_t* data, size_t size)
{
    if (session_ && &session_->link.peer() == &peer)
        session_->link.received(data, size);
}

void ObexFolderService::Closed()
{
    if (session_)
        session_->link.closed();
    session_.reset();
}

std::shared_ptr<RemoteRfcommService> MakeObexFolder(const ServiceSite& site)
{
    return std::make_shared<ObexFolderService>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& obex_folder()
{
    static const RemoteServiceKind kind{"obex-folder", CheckScenarioFolder, MakeObexFolder};
    return kind;
}

} // namespace stacksim::kinds
