// "obex-push-to-pc FOLDER": a phone that pushes files to the PC's object-push inbox. When the
// PC opens this service's channel, the phone opens the PC's channel that the local Object Push
// record (0x1105) names, connects, puts each regular file of FOLDER in name order (NAME,
// LENGTH, TYPE "text/x-vcard" for a .vcf, the body), disconnects, and reports on the PC's
// channel ("pushed N refused M\r\n", or "failed: ...\r\n") before closing it. A refused put
// counts and the next file follows. One session at a time. Written apart from PushObject.

#include "obex_channel_service.h"

#include "obex/obex_client.h"
#include "whole_file.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

enum : uint16_t { OBJECT_PUSH_CLASS = 0x1105 };

class PushToPcService;

// The phone's end of the channel to the PC's inbox.
class InboxLeg : public RemoteRfcommService {
public:
    explicit InboxLeg(PushToPcService& owner) : owner_(owner) {}
    void Opened(RfcommPeer& peer) override;
    void Received(RfcommPeer&, const uint8_t* data, size_t size) override
    {
        if (open_)
            link_->received(data, size);
    }
    void Closed() override;
    // The link outlives its channel (the session refers to it) but is not used once closed.
    std::unique_ptr<ChannelLink> link_;
    std::unique_ptr<obex::ClientSession> session_;
    bool open_ = false;

private:
    PushToPcService& owner_;
};

class PushToPcService : public RemoteRfcommService, public obex::ClientSession::Listener {
public:
    explicit PushToPcService(fs::path folder) : folder_(std::move(folder)) {}

    void Opened(RfcommPeer& peer) override
    {
        if (trigger_) { // a session runs
            peer.Close();
            return;
        }
        trigger_ = &peer;
        pushed_ = refused_ = 0;
        toPush_.clear();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error))
            if (entry.is_regular_file())
                toPush_.push_back(entry.path());
        std::sort(toPush_.begin(), toPush_.end());
        leg_ = std::make_shared<InboxLeg>(*this);
        if (!peer.OpenLocal(OBJECT_PUSH_CLASS, leg_))
            End("failed: the PC offers no object push");
    }
    void Received(RfcommPeer&, const uint8_t*, size_t) override {}
    void Closed() override { trigger_ = nullptr; }

    void LegOpened()
    {
        if (!trigger_ || !leg_->session_->connect({}))
            Fail("connect not sent");
    }
    void LegClosed()
    {
        if (trigger_)
            End("failed: the PC closed the channel");
    }

    // obex::ClientSession::Listener, inside the leg's Received
    void onHeader(const obex::Header&) override {}
    void onBody(const uint8_t*, size_t) override {}
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        const size_t n = std::min(max, body_.size() - at_);
        std::copy_n(body_.data() + at_, n, buffer);
        at_ += n;
        return n;
    }
    void onDone(uint8_t request, uint8_t response) override
    {
        if (request == obex::OP_PUT) {
            // the PC may refuse an object; the next one follows
            ++(response == obex::RSP_SUCCESS ? pushed_ : refused_);
        } else if (response != obex::RSP_SUCCESS) {
            Fail("request 0x" + Hex(request) + " answered 0x" + Hex(response));
            return;
        }
        if (request == obex::OP_DISCONNECT) {
            CloseLeg();
            End("pushed " + std::to_string(pushed_) + " refused " + std::to_string(refused_));
            return;
        }
        Next();
    }
    void onLinkClosed() override {}

private:
    static std::string Hex(uint8_t value)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        return {kDigits[value >> 4], kDigits[value & 15]};
    }

    void Next()
    {
        obex::ClientSession& session = *leg_->session_;
        if (toPush_.empty()) {
            if (!session.disconnect({}))
                Fail("disconnect not sent");
            return;
        }
        const fs::path file = toPush_.front();
        toPush_.erase(toPush_.begin());
        body_.clear();
        at_ = 0;
        if (!files::ReadWholeFile(file, body_)) {
            Fail("cannot read " + file.filename().u8string());
            return;
        }
        obex::Headers headers = {obex::Header::Unicode(obex::HI_NAME, obex::ToUtf16(file.filename().wstring())),
                                 obex::Header::Four(obex::HI_LENGTH, uint32_t(body_.size()))};
        if (file.extension() == ".vcf")
            headers.push_back(obex::Header::Text(obex::HI_TYPE, "text/x-vcard"));
        if (!session.put(headers, true))
            Fail("put not sent");
    }
    void Fail(const std::string& why)
    {
        CloseLeg();
        End("failed: " + why);
    }
    void CloseLeg()
    {
        if (leg_ && leg_->open_) {
            leg_->open_ = false;
            leg_->link_->close();
        }
    }
    void End(const std::string& report)
    {
        RfcommPeer* trigger = trigger_;
        trigger_ = nullptr;
        if (!trigger)
            return;
        const std::string line = report + "\r\n";
        trigger->Send(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        trigger->Close();
    }

    fs::path folder_;
    RfcommPeer* trigger_ = nullptr;
    std::shared_ptr<InboxLeg> leg_;
    std::vector<fs::path> toPush_;
    std::string body_;
    size_t at_ = 0;
    int pushed_ = 0;
    int refused_ = 0;
};

void InboxLeg::Opened(RfcommPeer& peer)
{
    link_ = std::make_unique<ChannelLink>(peer);
    session_ = std::make_unique<obex::ClientSession>(*link_, owner_);
    open_ = true;
    owner_.LegOpened();
}

void InboxLeg::Closed()
{
    if (!open_)
        return;
    open_ = false;
    link_->closed();
    owner_.LegClosed();
}

std::shared_ptr<RemoteRfcommService> MakePushToPc(const ServiceSite& site)
{
    return std::make_shared<PushToPcService>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& obex_push_to_pc()
{
    static const RemoteServiceKind kind{"obex-push-to-pc", CheckScenarioFolder, MakePushToPc};
    return kind;
}

} // namespace stacksim::kinds
