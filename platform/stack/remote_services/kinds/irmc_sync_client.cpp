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
#include "pc_client_service.h"

#include "file_names.h"
#include "file_replace.h"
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

class SyncClientService : public PcClientService {
public:
    explicit SyncClientService(fs::path store)
        : PcClientService(IRMC_SYNC_CLASS, "the PC offers no IrMC synchronisation"), folder_(std::move(store) / "pb")
    {
    }

private:
    // The trigger opened: the cards the PC has no id for yet are pushed first.
    std::string Begin() override
    {
        pushed_ = pulled_ = 0;
        const bool listed = SortedFiles(
            folder_,
            [this](const fs::path& file) { return file.extension() == ".vcf" && !known_.count(files::PathToUtf8(file.stem())); },
            toPush_);
        return listed ? "" : "cannot list the phone book";
    }
    obex::Headers ConnectHeaders() const override
    {
        return {obex::Header::ByteSeq(obex::HI_TARGET, obex::kIrmcSyncTarget, sizeof obex::kIrmcSyncTarget)};
    }
    void Ended() override { pullDone_ = false; }

    // obex::ClientSession::Listener, inside the leg's Received
    void onHeader(const obex::Header& header) override
    {
        if (header.id == obex::HI_APP_PARAMS)
            answer_ = header.value;
    }
    void onBody(const uint8_t* data, size_t size) override { body_.append(reinterpret_cast<const char*>(data), size); }
    size_t readBody(uint8_t* buffer, size_t max) override { return ReadPart(putBody_, putAt_, buffer, max); }
    void onDone(uint8_t request, uint8_t response) override
    {
        if (response != obex::RSP_SUCCESS) {
            FailAnswer(request, response);
            return;
        }
        if (request == obex::OP_PUT)
            Pushed();
        else if (request == obex::OP_GET)
            Pulled();
        if (request == obex::OP_DISCONNECT) {
            Finish("pushed " + std::to_string(pushed_) + " pulled " + std::to_string(pulled_));
            return;
        }
        Next();
    }

    // Pushes the next card of the phone's own, then pulls the whole book, then disconnects.
    void Next()
    {
        obex::ClientSession& session = Session();
        if (!toPush_.empty()) {
            current_ = toPush_.front();
            toPush_.erase(toPush_.begin());
            putBody_.clear();
            putAt_ = 0;
            answer_.clear();
            // a card that cannot be read is never pushed as an empty one
            if (!files::ReadWholeFile(current_, putBody_)) {
                Fail("cannot read " + files::PathToUtf8(current_.filename()));
                return;
            }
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

    fs::path folder_;
    std::set<std::string> known_; // the LUIDs the PC has for the phone's cards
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
