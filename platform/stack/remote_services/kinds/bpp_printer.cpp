// "bpp-printer FOLDER [--password P]": a Basic Printing printer over a folder below the
// scenario's folder, hosted for its job channel (0x1118) and its status channel (0x1123). A
// SimplePush, or CreateJob then SendDocument, is stored in the folder under its name when that
// is a plain file name, else under one of the printer's own ("document-N.bin"); CreateJob answers
// a JobId in its SOAP answer and its Application Parameters; GetJobAttributes,
// GetPrinterAttributes, CancelJob and GetEvent get small fixed SOAP answers. With a password a
// CONNECT is challenged (OBEX digest), and nothing else is served before it is answered.

#include "obex_channel_service.h"

#include "file_names.h"
#include "file_replace.h"
#include "obex/md5.h"
#include "obex/obex_server.h"
#include "whole_file.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

const uint8_t kBppJobIdTag = 0x03;
// Each of these headers carries a run of triplets: a tag byte, a length byte, then that many bytes
// of value.
const uint8_t kBppAppParams = 0x4C, kBppAuthChallenge = 0x4D, kBppAuthResponse = 0x4E;

struct BppPrinterSettings {
    fs::path folder;
    // Empty when the printer asks for none; CONNECT is then accepted at once.
    std::string password;
};

// "FOLDER" or "FOLDER --password P".
bool ParsePrinterArgument(std::string_view argument, std::string& folder, std::string& password)
{
    // The first blank ends the folder, so a folder name cannot contain one. Without a blank,
    // substr takes the whole argument.
    const size_t blank = argument.find(' ');
    folder = std::string(argument.substr(0, blank));
    password.clear();
    if (blank == std::string_view::npos)
        return true;
    std::string_view rest = argument.substr(blank + 1);
    const std::string_view option = "--password ";
    // Exactly one space may stand on either side of the option: "prints --password abc" gives
    // "prints" and "abc", and a second space before the password makes the argument invalid.
    if (rest.substr(0, option.size()) != option)
        return false;
    password = std::string(rest.substr(option.size()));
    return !password.empty() && password.find(' ') == std::string::npos;
}

const char* CheckPrinterArgument(std::string_view argument)
{
    std::string folder, password;
    if (!ParsePrinterArgument(argument, folder, password))
        return "must be FOLDER or FOLDER --password P";
    return CheckScenarioFolder(folder);
}

std::string LowerText(std::string text)
{
    // The cast matters for bytes above 0x7F: where char is signed they would be negative, which
    // std::tolower does not allow.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `inner` goes in as it stands, so it must already be well-formed XML. CONTENT-LENGTH counts the
// envelope alone, not the header lines before it.
std::string PrinterSoapAnswer(const std::string& action, const std::string& inner)
{
    const std::string envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:" + action +
                                 "Response xmlns:u=\"urn:schemas-bluetooth-org:service:Printer:1\">" + inner +
                                 "<OperationStatus>0x0000</OperationStatus></u:" + action + "Response></s:Body></s:Envelope>";
    return "CONTENT-LENGTH: " + std::to_string(envelope.size()) + "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n\r\n" +
           envelope;
}

// The JobId element's digits, 0 when none.
uint32_t SoapJobIdIn(const std::string& lowered)
{
    // The body must be lowered already, and the tag must stand without prefix or attributes, else
    // the result is 0.
    const size_t at = lowered.find("<jobid>");
    if (at == std::string::npos)
        return 0;
    uint64_t value = 0;
    // At most 16 characters are read, so the 64-bit sum cannot overflow. Blanks are skipped and
    // anything else ends the number: "<jobid> 12</jobid>" gives 12. A value beyond 32 bits counts
    // as none.
    for (size_t i = at + 7; i < lowered.size() && i < at + 7 + 16; ++i) {
        const char c = lowered[i];
        if (c >= '0' && c <= '9')
            value = value * 10 + uint64_t(c - '0');
        else if (c != ' ')
            break;
    }
    return value > 0xFFFFFFFFu ? 0 : uint32_t(value);
}

// Serves one request per call and keeps the state between them: CONNECT settles verified_,
// CreateJob fills jobs_, and a later PUT is checked against both.
class BppPrinterHandler : public obex::ServerSession::Handler {
public:
    explicit BppPrinterHandler(BppPrinterSettings settings) : settings_(std::move(settings)) {}

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        // Held for the whole request, so the private methods use the members without locking and
        // must not take lock_ themselves.
        std::lock_guard<std::mutex> guard(lock_);
        obex::ServerSession::Reply reply;
        if (request.opcode == obex::OP_CONNECT) {
            // With a password the first CONNECT fails here for want of a challenge to answer, and
            // gets one. The client then sends a second CONNECT with its digest; a wrong digest
            // brings a new challenge.
            verified_ = settings_.password.empty() || answered(request);
            if (!verified_) {
                challenge(reply);
                return reply;
            }
            return reply;
        }
        // Answered before the check of verified_, so a client that was never let in can still end
        // its session properly.
        if (request.opcode == obex::OP_DISCONNECT)
            return reply;
        if (!verified_) {
            reply.code = obex::RSP_UNAUTHORIZED;
            return reply;
        }
        // In OBEX a PUT without a body asks for a deletion, which this printer refuses.
        if (request.opcode == obex::OP_PUT)
            reply.code = request.hasBody ? store(request) : uint8_t(obex::RSP_FORBIDDEN);
        else if (request.opcode == obex::OP_GET)
            answerSoap(request, reply);
        else
            reply.code = obex::RSP_FORBIDDEN;
        return reply;
    }

private:
    void challenge(obex::ServerSession::Reply& reply)
    {
        const uint32_t count = ++challenges_;
        // The count makes the seed, and so the nonce, differ from one challenge to the next; an
        // answer worked out for an earlier nonce no longer matches.
        const std::string seed = std::to_string(count) + ":" + files::PathToUtf8(settings_.folder);
        nonce_ = obex::Md5(seed.data(), seed.size());
        // Tag 0x00 and length 16 precede the nonce, 18 bytes in all.
        obex::Bytes value{0x00, 16};
        value.insert(value.end(), nonce_.begin(), nonce_.end());
        reply.code = obex::RSP_UNAUTHORIZED;
        reply.headers.push_back(obex::Header::ByteSeq(kBppAuthChallenge, value.data(), value.size()));
    }

    // The answer's digest is MD5 of the last nonce, ':' and the password.
    bool answered(const obex::ServerSession::Request& request) const
    {
        const obex::Header* response = obex::Find(request.headers, kBppAuthResponse);
        // Before the first challenge there is no nonce to answer, so a response header by itself
        // is refused.
        if (!response || challenges_ == 0)
            return false;
        const obex::Bytes& value = response->value;
        // The first test must precede the second, which reads the length byte. A triplet that
        // claims more bytes than are left ends the loop; a lone 16-byte digest just fits, as 0 + 2
        // + 16 is 18.
        for (size_t at = 0; at + 2 <= value.size() && at + 2 + value[at + 1] <= value.size(); at += 2 + value[at + 1]) {
            if (value[at] != 0x00 || value[at + 1] != 16)
                continue;
            obex::Bytes text(nonce_.begin(), nonce_.end());
            text.push_back(':');
            text.insert(text.end(), settings_.password.begin(), settings_.password.end());
            const obex::Digest want = obex::Md5(text.data(), text.size());
            // The first 16-byte value with tag 0x00 decides; later ones are not tried.
            return std::equal(want.begin(), want.end(), value.begin() + long(at) + 2);
        }
        return false;
    }

    // A JobId is checked before anything is written, so a PUT for a job that was not created or
    // has been cancelled leaves no file. Without a JobId it is taken as a simple push.
    uint8_t store(const obex::ServerSession::Request& request)
    {
        if (const obex::Header* params = obex::Find(request.headers, kBppAppParams)) {
            const obex::Bytes& value = params->value;
            for (size_t at = 0; at + 2 <= value.size() && at + 2 + value[at + 1] <= value.size(); at += 2 + value[at + 1])
                if (value[at] == kBppJobIdTag && value[at + 1] == 4) {
                    // Big-endian: 00 00 00 03 is job 3. The loop's bound and the length of 4
                    // guarantee that these bytes are there.
                    const uint32_t id = uint32_t(value[at + 2]) << 24 | uint32_t(value[at + 3]) << 16 |
                                        uint32_t(value[at + 4]) << 8 | value[at + 5];
                    if (!jobs_.count(id))
                        return obex::RSP_UNAVAILABLE;
                }
        }
        const obex::Header* name = obex::Find(request.headers, obex::HI_NAME);
        std::wstring text = name ? obex::FromUtf16(name->unicodeText()) : std::wstring();
        // The name is joined to the folder below, and joining an absolute path would replace the
        // folder, so other names give way to the printer's own. The first of those is
        // "document-1.bin".
        if (!names::IsPlainFileName(text))
            text = L"document-" + std::to_wstring(++ownNames_) + L".bin";
        std::error_code error;
        // The error is not looked at; the result of the write decides the reply.
        fs::create_directories(settings_.folder, error);
        const std::string_view bytes(reinterpret_cast<const char*>(request.body.data()), request.body.size());
        return files::WriteWholeFile(settings_.folder / text, bytes) ? uint8_t(obex::RSP_SUCCESS)
                                                                     : uint8_t(obex::RSP_INTERNAL_ERROR);
    }

    // The action is found by searching the lowered body for its "#name", so letter case does not
    // matter. Success leaves the reply's code as constructed; only refusals set it.
    void answerSoap(const obex::ServerSession::Request& request, obex::ServerSession::Reply& reply)
    {
        const obex::Header* type = obex::Find(request.headers, obex::HI_TYPE);
        if (!type || LowerText(type->byteText()) != "x-obex/bt-soap") {
            reply.code = obex::RSP_BAD_REQUEST;
            return;
        }
        const std::string body = LowerText(std::string(request.body.begin(), request.body.end()));
        const uint32_t jobId = SoapJobIdIn(body);
        std::string answer;
        if (body.find("#createprecisejob") != std::string::npos) {
            reply.code = obex::RSP_NOT_IMPLEMENTED;
            return;
        } else if (body.find("#createjob") != std::string::npos) {
            // The first id is 1, which leaves 0 free as SoapJobIdIn's value for no id.
            const uint32_t id = ++nextJobId_;
            jobs_.insert(id);
            answer = PrinterSoapAnswer("CreateJob", "<JobId>" + std::to_string(id) + "</JobId>");
            // The same triplet that store reads back: for job 1 it is 03 04 00 00 00 01.
            const uint8_t params[6] = {kBppJobIdTag, 4, uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
            reply.headers.push_back(obex::Header::ByteSeq(kBppAppParams, params, sizeof params));
        } else if (body.find("#getjobattributes") != std::string::npos) {
            answer = PrinterSoapAnswer("GetJobAttributes",
                                "<JobId>" + std::to_string(jobId) + "</JobId><JobState>completed</JobState>");
        } else if (body.find("#getprinterattributes") != std::string::npos) {
            answer = PrinterSoapAnswer("GetPrinterAttributes", "<PrinterName>Printer</PrinterName><PrinterState>idle</PrinterState>");
        } else if (body.find("#canceljob") != std::string::npos) {
            // An unknown id erases nothing and gets the same answer. After a cancel, store turns
            // away documents for the job.
            jobs_.erase(jobId);
            answer = PrinterSoapAnswer("CancelJob", "<JobId>" + std::to_string(jobId) + "</JobId>");
        } else if (body.find("#getevent") != std::string::npos) {
            answer = PrinterSoapAnswer("GetEvent", "<JobId>" + std::to_string(jobId) +
                                                "</JobId><JobState>completed</JobState><PrinterState>idle</PrinterState>");
        } else {
            reply.code = obex::RSP_NOT_IMPLEMENTED;
            return;
        }
        // Counts the whole body, with the header lines that the CONTENT-LENGTH inside it leaves
        // out.
        reply.headers.push_back(obex::Header::Four(obex::HI_LENGTH, uint32_t(answer.size())));
        reply.body.assign(answer.begin(), answer.end());
    }

    BppPrinterSettings settings_;
    std::mutex lock_;
    bool verified_ = false;
    uint32_t challenges_ = 0;
    obex::Digest nonce_{};
    uint32_t ownNames_ = 0;
    uint32_t nextJobId_ = 0;
    // Jobs created and not cancelled. Storing a document does not remove its job, so one job can
    // take several.
    std::set<uint32_t> jobs_;
};

// The folder is only resolved here; store creates it when the first document arrives.
std::shared_ptr<RemoteRfcommService> MakeBppPrinter(const ServiceSite& site)
{
    std::string folder, password;
    if (!ParsePrinterArgument(site.service.argument, folder, password))
        return nullptr;
    BppPrinterSettings settings{files::PathFromUtf8(ScenarioPath(site.scenario, folder)), password};
    return std::make_shared<ObexChannelService<BppPrinterHandler>>(std::move(settings));
}

} // namespace

const RemoteServiceKind& bpp_printer()
{
    // A function-local static is built on the first call and stays, so the returned reference
    // remains valid. No maker of an audio peer is given, as this service runs over its RFCOMM
    // channel.
    static const RemoteServiceKind kind{"bpp-printer", CheckPrinterArgument, MakeBppPrinter};
    return kind;
}

} // namespace stacksim::kinds
