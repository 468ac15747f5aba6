// "obex-inbox FOLDER": a device's Object Push inbox over a folder below the scenario's folder.
// A pushed object is stored there under its name, whole or not at all, when that is a plain
// file name; an unnamed GET of TYPE "text/x-vcard" is answered with the folder's default
// card, "mycard.vcf"; every other request is refused.

#include "obex_channel_service.h"

#include "file_names.h"
#include "file_replace.h"
#include "obex/obex_server.h"
#include "whole_file.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

const char kDefaultCard[] = "mycard.vcf";

// A missing TYPE header counts as no match, so an unnamed GET without one is refused. Case is
// folded first: "Text/X-vCard" becomes "text/x-vcard" and matches.
bool IsCardType(const obex::Header* type)
{
    if (!type)
        return false;
    std::string text = type->byteText();
    for (auto& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text == "text/x-vcard";
}

// ObexChannelService holds this as a member and hands it to each new session, so it carries
// nothing from one connection to the next but the folder and the lock.
class Inbox : public obex::ServerSession::Handler {
public:
    explicit Inbox(fs::path root) : root_(std::move(root)) {}

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        // Held across the file access too, so a GET cannot read the card through this object while
        // a PUT is replacing it.
        std::lock_guard<std::mutex> guard(lock_);
        obex::ServerSession::Reply reply;
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        std::wstring text = name ? obex::FromUtf16(name->unicodeText()) : std::wstring();
        switch (request.opcode) {
        case obex::OP_CONNECT:
        case obex::OP_DISCONNECT:
            break;
        case obex::OP_PUT:
            // OBEX uses a PUT without a body to delete the named object; here it is refused before
            // store() runs, so nothing in the folder changes.
            reply.code = request.hasBody ? store(text, request.body) : uint8_t(obex::RSP_FORBIDDEN);
            break;
        case obex::OP_GET: {
            // An absent NAME and an empty one both leave text empty and pass; any other name is
            // refused without looking at TYPE.
            if (!text.empty() || !IsCardType(obex::Find(request.headers, obex::HI_TYPE))) {
                reply.code = obex::RSP_FORBIDDEN;
                break;
            }
            std::string card;
            if (!files::ReadWholeFile(root_ / kDefaultCard, card)) {
                reply.code = obex::RSP_NOT_FOUND;
                break;
            }
            reply.headers.push_back(obex::Header::Unicode(obex::HI_NAME, u"mycard.vcf"));
            reply.headers.push_back(obex::Header::Four(obex::HI_LENGTH, uint32_t(card.size())));
            reply.body.assign(card.begin(), card.end());
            break;
        }
        default:
            reply.code = obex::RSP_FORBIDDEN;
            break;
        }
        return reply;
    }

private:
    uint8_t store(const std::wstring& name, const obex::Bytes& body)
    {
        // This must come before the join below: an absolute name would replace root_ in root_ /
        // name, and one with ".." would climb out of it.
        if (!names::IsPlainFileName(name))
            return obex::RSP_BAD_REQUEST;
        std::error_code error;
        fs::create_directories(root_, error);
        const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
        if (!files::WriteWholeFile(root_ / name, bytes))
            return obex::RSP_INTERNAL_ERROR;
        return obex::RSP_SUCCESS;
    }

    fs::path root_;
    std::mutex lock_;
};

std::shared_ptr<RemoteRfcommService> MakeObexInbox(const ServiceSite& site)
{
    return std::make_shared<ObexChannelService<Inbox>>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& obex_inbox()
{
    static const RemoteServiceKind kind{"obex-inbox", CheckScenarioFolder, MakeObexInbox};
    return kind;
}

} // namespace stacksim::kinds
