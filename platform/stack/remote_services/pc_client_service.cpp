/*
 * Runs an OBEX client session on a second channel when the PC opens the first one, the trigger.
 * Opened() calls Begin() and opens the PC's server channel with a Leg; once that is open,
 * LegOpened() builds the link and session and sends the connect. Arriving bytes go through the Leg
 * to the link, and the derived class acts on the session's callbacks until it calls Finish() or
 * Fail(). A non-null trigger_ also serves as the mark of a running session.
 */
#include "pc_client_service.h"

#include "folder_listing.h"
#include "whole_file.h"

#include <algorithm>

namespace stacksim::kinds {

namespace fs = std::filesystem;

// The phone's end of the channel to the PC's server.
class PcClientService::Leg : public RemoteRfcommService {
public:
    explicit Leg(PcClientService& owner) : owner_(owner) {}
    void Opened(RfcommPeer& peer) override
    {
        open_ = true;
        owner_.LegOpened(std::make_unique<ChannelLink>(peer));
    }
    void Received(RfcommPeer&, const uint8_t* data, size_t size) override
    {
        if (open_)
            owner_.link_->received(data, size);
    }
    void Closed() override
    {
        // CloseLeg() clears open_ before it closes the link, so a close made from this side stops
        // here and is not reported a second time.
        if (!open_)
            return;
        open_ = false;
        owner_.link_->closed();
        owner_.LegClosed();
    }
    bool open_ = false;

private:
    PcClientService& owner_;
};

void PcClientService::Opened(RfcommPeer& peer)
{
    if (trigger_) { // a session runs
        peer.Close();
        return;
    }
    trigger_ = &peer;
    const std::string refused = Begin();
    if (!refused.empty()) {
        End("failed: " + refused);
        return;
    }
    leg_ = std::make_shared<Leg>(*this);
    if (!peer.OpenLocal(serverClass_, leg_))
        End(std::string("failed: ") + noServer_);
}

void PcClientService::LegOpened(std::unique_ptr<ChannelLink> link)
{
    // The old session refers to the old link, so it has to go before the link is replaced.
    session_.reset();
    link_ = std::move(link);
    session_ = std::make_unique<obex::ClientSession>(*link_, *this);
    // If the trigger closed while the server channel was opening, Fail() still closes the leg, and
    // End() finds no one to report to.
    if (!trigger_ || !session_->connect(ConnectHeaders()))
        Fail("connect not sent");
}

void PcClientService::LegClosed()
{
    if (trigger_)
        End("failed: the PC closed the channel");
}

void PcClientService::Fail(const std::string& why)
{
    Finish("failed: " + why);
}

void PcClientService::FailAnswer(uint8_t request, uint8_t response)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Each byte is split into two hex digits: request 0x80 and response 0xC3 give "request 0x80
    // answered 0xC3".
    Fail(std::string("request 0x") + kDigits[request >> 4] + kDigits[request & 15] + " answered 0x" +
         kDigits[response >> 4] + kDigits[response & 15]);
}

void PcClientService::Finish(const std::string& report)
{
    CloseLeg();
    End(report);
}

void PcClientService::CloseLeg()
{
    // the peer goes with the channel; the link and session stay until the next session
    if (leg_ && leg_->open_) {
        leg_->open_ = false;
        link_->close();
    }
}

void PcClientService::End(const std::string& report)
{
    // Cleared before the calls below, so a LegClosed() or second End() reached from them finds the
    // session already over and sends nothing.
    RfcommPeer* trigger = trigger_;
    trigger_ = nullptr;
    Ended();
    if (!trigger)
        return;
    const std::string line = report + "\r\n";
    trigger->Send(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    trigger->Close();
}

bool PcClientService::SortedFiles(const fs::path& folder, const std::function<bool(const fs::path&)>& take,
                                  std::vector<fs::path>& found)
{
    found.clear();
    std::vector<files::ListedEntry> entries;
    const files::Listing listing = files::ListFolder(folder.wstring(), entries);
    if (listing == files::Listing::Denied || listing == files::Listing::Failed)
        return false;
    for (const files::ListedEntry& entry : entries) {
        const fs::path path = folder / files::PathFromWide(entry.name);
        if (!entry.isFolder() && take(path))
            found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return true;
}

size_t PcClientService::ReadPart(const std::string& body, size_t& at, uint8_t* buffer, size_t max)
{
    // at must not exceed body.size(), or the subtraction wraps. With 10 bytes and max 4,
    // successive calls return 4, 4, 2 and then 0.
    const size_t n = std::min(max, body.size() - at);
    std::copy_n(body.data() + at, n, buffer);
    at += n;
    return n;
}

} // namespace stacksim::kinds
