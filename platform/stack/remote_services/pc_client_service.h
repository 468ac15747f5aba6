#pragma once
// What the kinds of phones that act as an OBEX client of one of the PC's servers share. The PC
// opens the service's channel (the trigger); the phone opens the PC's channel that a local
// record of the given class names, connects, runs its requests and reports on the trigger
// ("...\r\n", or "failed: ...\r\n") before closing it. One session at a time.

#include "stack_sim/channel_link.h"
#include "stack_sim/remote_services.h"

#include "obex/obex_client.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stacksim::kinds {

class PcClientService : public RemoteRfcommService, public obex::ClientSession::Listener {
public:
    void Opened(RfcommPeer& peer) final;
    void Received(RfcommPeer&, const uint8_t*, size_t) final {}
    void Closed() final { trigger_ = nullptr; }

    // The leg to the PC's server opened or closed.
    void LegOpened(std::unique_ptr<ChannelLink> link);
    void LegClosed();

    void onLinkClosed() override {}

protected:
    PcClientService(uint16_t serverClass, const char* noServer) : serverClass_(serverClass), noServer_(noServer) {}

    // A new session starts: counts reset, the objects to send listed; empty, or why the session
    // cannot start (it then ends with that failure).
    virtual std::string Begin() = 0;
    virtual obex::Headers ConnectHeaders() const { return {}; }
    // The session ended, whichever way.
    virtual void Ended() {}

    obex::ClientSession& Session() { return *session_; }
    void Fail(const std::string& why);
    void FailAnswer(uint8_t request, uint8_t response);
    // Closes the leg and reports on the trigger; the session is over.
    void Finish(const std::string& report);

    // The files of a folder that `take` accepts, in name order (none when the folder is not
    // there); false when the folder cannot be listed.
    static bool SortedFiles(const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& take,
                            std::vector<std::filesystem::path>& found);
    // The next part of an object being put.
    static size_t ReadPart(const std::string& body, size_t& at, uint8_t* buffer, size_t max);

private:
    class Leg;
    void CloseLeg();
    void End(const std::string& report);

    const uint16_t serverClass_;
    const char* const noServer_;
    RfcommPeer* trigger_ = nullptr;
    std::shared_ptr<Leg> leg_;
    // The link outlives its channel (the session refers to it) but is not used once closed.
    std::unique_ptr<ChannelLink> link_;
    std::unique_ptr<obex::ClientSession> session_;
};

} // namespace stacksim::kinds
