#pragma once
// What the OBEX-serving kinds of services share: a service that runs one OBEX server session
// per open channel over a handler of its own, and the folder argument below the scenario's
// folder that they serve.

#include "stack_sim/channel_link.h"
#include "stack_sim/remote_services.h"

#include "obex/obex_server.h"
#include "whole_file.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace stacksim::kinds {

// One OBEX server session on the channel open at the time; the handler outlives the sessions.
template <typename Handler> class ObexChannelService : public RemoteRfcommService {
public:
    template <typename... Args> explicit ObexChannelService(Args&&... args) : handler_(std::forward<Args>(args)...) {}

    void Opened(RfcommPeer& peer) override
    {
        session_.reset();
        link_ = std::make_unique<ChannelLink>(peer);
        session_ = std::make_unique<obex::ServerSession>(*link_, handler_);
    }
    void Received(RfcommPeer& peer, const uint8_t* data, size_t size) override
    {
        if (link_ && &link_->peer() == &peer)
            link_->received(data, size);
    }
    void Closed() override
    {
        if (link_)
            link_->closed();
        session_.reset();
        link_.reset();
    }

private:
    Handler handler_;
    std::unique_ptr<ChannelLink> link_;
    std::unique_ptr<obex::ServerSession> session_;
};

// The check of a kind whose argument is a folder below the scenario's folder.
inline const char* CheckScenarioFolder(std::string_view argument)
{
    return StaysInside(argument) ? nullptr : "must be a folder below the scenario's folder";
}

// That folder of the service the site describes.
inline std::filesystem::path ScenarioFolder(const ServiceSite& site)
{
    return files::PathFromUtf8(ScenarioPath(site.scenario, site.service.argument));
}

} // namespace stacksim::kinds
