// "obex-push-to-pc FOLDER": a phone that pushes files to the PC's object-push inbox. When the
// PC opens this service's channel, the phone opens the PC's channel that the local Object Push
// record (0x1105) names, connects, puts each regular file of FOLDER in name order (NAME,
// LENGTH, TYPE "text/x-vcard" for a .vcf, the body), disconnects, and reports on the PC's
// channel ("pushed N refused M\r\n", or "failed: ...\r\n") before closing it. A refused put
// counts and the next file follows. One session at a time. Written apart from PushObject.

#include "obex_channel_service.h"
#include "pc_client_service.h"

#include "whole_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

enum : uint16_t { OBJECT_PUSH_CLASS = 0x1105 };

class PushToPcService : public PcClientService {
public:
    explicit PushToPcService(fs::path folder)
        : PcClientService(OBJECT_PUSH_CLASS, "the PC offers no object push"), folder_(std::move(folder))
    {
    }

private:
    std::string Begin() override
    {
        pushed_ = refused_ = 0;
        return SortedFiles(folder_, [](const fs::path&) { return true; }, toPush_) ? "" : "cannot list the folder";
    }

    // obex::ClientSession::Listener, inside the leg's Received
    void onHeader(const obex::Header&) override {}
    void onBody(const uint8_t*, size_t) override {}
    size_t readBody(uint8_t* buffer, size_t max) override { return ReadPart(body_, at_, buffer, max); }
    void onDone(uint8_t request, uint8_t response) override
    {
        if (request == obex::OP_PUT) {
            // the PC may refuse an object; the next one follows
            ++(response == obex::RSP_SUCCESS ? pushed_ : refused_);
        } else if (response != obex::RSP_SUCCESS) {
            FailAnswer(request, response);
            return;
        }
        if (request == obex::OP_DISCONNECT) {
            Finish("pushed " + std::to_string(pushed_) + " refused " + std::to_string(refused_));
            return;
        }
        Next();
    }

    void Next()
    {
        obex::ClientSession& session = Session();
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
            Fail("cannot read " + files::PathToUtf8(file.filename()));
            return;
        }
        obex::Headers headers = {obex::Header::Unicode(obex::HI_NAME, obex::ToUtf16(file.filename().wstring())),
                                 obex::Header::Four(obex::HI_LENGTH, uint32_t(body_.size()))};
        if (file.extension() == ".vcf")
            headers.push_back(obex::Header::Text(obex::HI_TYPE, "text/x-vcard"));
        if (!session.put(headers, true))
            Fail("put not sent");
    }

    fs::path folder_;
    std::vector<fs::path> toPush_;
    std::string body_;
    size_t at_ = 0;
    int pushed_ = 0;
    int refused_ = 0;
};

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
