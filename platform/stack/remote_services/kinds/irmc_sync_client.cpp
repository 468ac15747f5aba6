// "irmc-sync-client STORE": a phone that synchronises its phone book with the PC's IrMC server
// as an IrMC client. When the PC opens this service's channel, the phone opens the PC's server
// channel that the local IrMC synchronisation record (0x1104) names, pushes each card of
// STORE/pb that the PC has not given an id yet (as a new object, telecom/pb/luid/.vcf; the
// file then takes the LUID the PC answers), pulls the PC's whole phone book (telecom/pb.vcf)
// into STORE/pb, one file per card named by its LUID, disconnects, and reports on the PC's
// channel ("pushed N pulled M\r\n", or "failed: ...\r\n") before closing it. LUIDs reach
// files only through names::IsPlainFileName. One session at a time. Written apart from the
// sync library's client.

#include "obex_channel_service.h"

#include "file_names.h"
#include "file_replace.h"
#include "obex/obex_client.h"
#include "whole_file.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

enum : uint16_t { IRMC_SYNC_CLASS = 0x1104 };
const char kLuidProperty[] = "X-IRMC-LUID:";

// The card's file in the store when the LUID makes a plain file name.
bool CardFile(const fs::path& folder, const std::string& luid, fs::path& file)
{
    const std::string leaf = luid + ".vcf";
    if (luid.empty() || !names::IsPlainFileName(files::PathFromUtf8(leaf).wstring()))
        return false;
    file = folder / files::PathFromUtf8(leaf);
    return true;
}

// The LUID of a put's answer: the first Application Parameters triple (tag 1, text).
std::string AnsweredLuid(const obex::Bytes& params)
{
    if (params.size() < 2 || params[0] != 0x01 || size_t(params[1]) + 2 > params.size())
        return std::string();
    std::string luid(params.begin() + 2, params.begin() + 2 + params[1]);
    luid.erase(std::find(luid.begin(), luid.end(), '\0'), luid.end());
    return luid;
}

// The cards of a whole phone book, each with the LUID its property line gives (the line
// itself left out of the stored card: the phone keeps ids apart from its cards).
struct PulledCard {
    std::string luid;
    std::string text;
};
std::vector<PulledCard> SplitCards(const std::string& book)
{
    std::vector<PulledCard> cards;
    const std::string begin = "BEGIN:VCARD", end = "END:VCARD";
    for (size_t at = book.find(begin); at != std::string::npos; at = book.find(begin, at)) {
        size_t stop = book.find(end, at);
        if (stop == std::string::npos)
            break;
        stop = book.find('\n', stop);
        stop = stop == std::string::npos ? book.size() : stop + 1;
        PulledCard card{std::string(), book.substr(at, stop - at)};
        const size_t line = card.text.find(kLuidProperty);
        if (line != std::string::npos) {
            size_t lineEnd = card.text.find('\n', line);
            lineEnd = lineEnd == std::string::npos ? card.text.size() : lineEnd + 1;
            card.luid = card.text.substr(line + sizeof kLuidProperty - 1, lineEnd - line - (sizeof kLuidProperty - 1));
            while (!card.luid.empty() && (card.luid.back() == '\n' || card.luid.back() == '\r'))
                card.luid.pop_back();
            card.text.erase(line, lineEnd - line);
        }
        cards.push_back(std::move(card));
        at = stop;
    }
    return cards;
}

class SyncClientService;

// The phone's end of the channel to the PC's IrMC server.
class ServerLeg : public RemoteRfcommService {
public:
    explicit ServerLeg(SyncClientService& owner) : owner_(owner) {}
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
    SyncClientService& owner_;
};

class SyncClientService : public RemoteRfcommService, public obex::ClientSession::Listener {
public:
    explicit SyncClientService(fs::path store) : folder_(std::move(store) / "pb") {}

    // The PC opened the trigger channel: the phone opens the PC's IrMC server.
    void Opened(RfcommPeer& peer) override
    {
        if (trigger_) { // a session runs
            peer.Close();
            return;
        }
        trigger_ = &peer;
        pushed_ = pulled_ = 0;
        toPush_.clear();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error))
            if (entry.is_regular_file() && entry.path().extension() == ".vcf" &&
                !known_.count(entry.path().stem().u8string()))
                toPush_.push_back(entry.path());
        std::sort(toPush_.begin(), toPush_.end());
        leg_ = std::make_shared<ServerLeg>(*this);
        if (!peer.OpenLocal(IRMC_SYNC_CLASS, leg_))
            End("failed: the PC offers no IrMC synchronisation");
    }
    void Received(RfcommPeer&, const uint8_t*, size_t) override {}
    void Closed() override { trigger_ = nullptr; }

    // The channel to the PC's server is open: connect to IRMC-SYNC.
    void LegOpened()
    {
        const auto target = obex::Header::ByteSeq(obex::HI_TARGET, obex::kIrmcSyncTarget, sizeof obex::kIrmcSyncTarget);
        if (!trigger_ || !leg_->session_->connect({target}))
            Fail("connect not sent");
    }
    void LegClosed()
    {
        if (trigger_)
            End("failed: the PC closed the channel");
    }

    // obex::ClientSession::Listener, inside the leg's Received
    void onHeader(const obex::Header& header) override
    {
        if (header.id == obex::HI_APP_PARAMS)
            answer_ = header.value;
    }
    void onBody(const uint8_t* data, size_t size) override { body_.append(reinterpret_cast<const char*>(data), size); }
    size_t readBody(uint8_t* buffer, size_t max) override
    {
        const size_t n = std::min(max, putBody_.size() - putAt_);
        std::copy_n(putBody_.data() + putAt_, n, buffer);
        putAt_ += n;
        return n;
    }
    void onDone(uint8_t request, uint8_t response) override
    {
        if (response != obex::RSP_SUCCESS) {
            Fail("request 0x" + Hex(request) + " answered 0x" + Hex(response));
            return;
        }
        if (request == obex::OP_PUT)
            Pushed();
        else if (request == obex::OP_GET)
            Pulled();
        if (request == obex::OP_DISCONNECT) {
            CloseLeg();
            End("pushed " + std::to_string(pushed_) + " pulled " + std::to_string(pulled_));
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

    // Pushes the next card of the phone's own, then pulls the whole book, then disconnects.
    void Next()
    {
        obex::ClientSession& session = *leg_->session_;
        if (!toPush_.empty()) {
            current_ = toPush_.front();
            toPush_.erase(toPush_.begin());
            putBody_.clear();
            putAt_ = 0;
            answer_.clear();
            files::ReadWholeFile(current_, putBody_);
            const std::string counter = std::to_string(pushed_ + 1);
            obex::Bytes params{0x11, uint8_t(counter.size())};
            params.insert(params.end(), counter.begin(), counter.end());
            if (!session.put({obex::Header::Unicode(obex::HI_NAME, u"telecom/pb/luid/.vcf"),
                              obex::Header::Four(obex::HI_LENGTH, uint32_t(putBody_.size())),
                              obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size())},
                             true))
                Fail("put not sent");
            return;
        }
        if (!pullDone_) {
            body_.clear();
            if (!session.get({obex::Header::Unicode(obex::HI_NAME, u"telecom/pb.vcf")}))
                Fail("get not sent");
            return;
        }
        if (!session.disconnect({}))
            Fail("disconnect not sent");
    }

    // The pushed card's file takes the LUID the PC gave it.
    void Pushed()
    {
        ++pushed_;
        fs::path renamed;
        const std::string luid = AnsweredLuid(answer_);
        if (!CardFile(folder_, luid, renamed))
            return;
        std::error_code error;
        fs::rename(current_, renamed, error);
        if (!error)
            known_.insert(luid);
    }

    void Pulled()
    {
        pullDone_ = true;
        for (const PulledCard& card : SplitCards(body_)) {
            fs::path file;
            if (!CardFile(folder_, card.luid, file))
                continue; // an id that names no plain file
            if (!files::WriteWholeFile(file, card.text))
                continue;
            known_.insert(card.luid);
            ++pulled_;
        }
    }

    void Fail(const std::string& why)
    {
        CloseLeg();
        End("failed: " + why);
    }
    void CloseLeg()
    {
        // the peer goes with the channel; the link and session stay until the next session
        if (leg_ && leg_->open_) {
            leg_->open_ = false;
            leg_->link_->close();
        }
    }
    // Reports on the trigger channel and closes it; the session is over.
    void End(const std::string& report)
    {
        RfcommPeer* trigger = trigger_;
        trigger_ = nullptr;
        pullDone_ = false;
        if (!trigger)
            return;
        const std::string line = report + "\r\n";
        trigger->Send(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        trigger->Close();
    }

    friend class ServerLeg;
    fs::path folder_;
    std::set<std::string> known_; // the LUIDs the PC has for the phone's cards
    RfcommPeer* trigger_ = nullptr;
    std::shared_ptr<ServerLeg> leg_;
    std::vector<fs::path> toPush_;
    fs::path current_;
    std::string putBody_;
    size_t putAt_ = 0;
    obex::Bytes answer_;
    std::string body_;
    bool pullDone_ = false;
    int pushed_ = 0;
    int pulled_ = 0;
};

void ServerLeg::Opened(RfcommPeer& peer)
{
    link_ = std::make_unique<ChannelLink>(peer);
    session_ = std::make_unique<obex::ClientSession>(*link_, owner_);
    open_ = true;
    owner_.LegOpened();
}

void ServerLeg::Closed()
{
    if (!open_)
        return;
    open_ = false;
    link_->closed();
    owner_.LegClosed();
}

std::shared_ptr<RemoteRfcommService> MakeIrmcSyncClient(const ServiceSite& site)
{
    return std::make_shared<SyncClientService>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& irmc_sync_client()
{
    static const RemoteServiceKind kind{"irmc-sync-client", CheckScenarioFolder, MakeIrmcSyncClient};
    return kind;
}

} // namespace stacksim::kinds
