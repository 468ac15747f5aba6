// "irmc-phone STORE": a phone's IrMC synchronisation server over a store folder below the
// scenario's folder (pb/*.vcf, cal/*.vcs, nt/*.vnt; a file's name without its extension is
// the object's LUID). It keeps its own change counter and change log per object type while
// the simulator runs; a log asked from before its start is answered with a reset ("*").

#include "obex_channel_service.h"

#include "file_names.h"
#include "file_replace.h"
#include "obex/obex_server.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace stacksim::kinds {

namespace {

namespace fs = std::filesystem;

struct Kind {
    const char* folder; // below "telecom/" and in the store
    const char* whole;  // the full object's name below "telecom/"
    const char* extension;
};
const Kind kKinds[] = {{"pb", "pb.vcf", ".vcf"}, {"cal", "cal.vcs", ".vcs"}, {"nt", "nt.vnt", ".vnt"}};

struct Change {
    int counter;
    char state; // 'M' or 'D'
    std::string luid;
};

struct TypeState {
    int counter = 0;
    int logStart = 0; // changes up to here are not in the log
    std::vector<Change> log;
    int nextLuid = 1;
};

obex::Bytes Bytes(const std::string& text) { return obex::Bytes(text.begin(), text.end()); }

// The phone keeps its own LUIDs: a put object's LUID line (the sender's id) is dropped.
std::string WithoutLuid(std::string text)
{
    for (size_t at = text.find("X-IRMC-LUID:"); at != std::string::npos; at = text.find("X-IRMC-LUID:", at)) {
        size_t end = text.find('\n', at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return text;
}

// The phone's OBEX handler: requests by name, answered from the store folder.
class PhoneStore : public obex::ServerSession::Handler {
public:
    explicit PhoneStore(fs::path root) : root_(std::move(root)) {}

    obex::ServerSession::Reply onRequest(const obex::ServerSession::Request& request) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        obex::ServerSession::Reply reply;
        if (request.opcode == obex::OP_CONNECT || request.opcode == obex::OP_DISCONNECT)
            return reply;
        const obex::Header* nameHeader = obex::Find(request.headers, obex::HI_NAME);
        std::u16string wide = nameHeader ? nameHeader->unicodeText() : std::u16string();
        std::string name(wide.begin(), wide.end());
        for (char16_t c : wide)
            if (c > 0x7E) {
                reply.code = obex::RSP_NOT_FOUND;
                return reply;
            }
        if (request.opcode == obex::OP_GET)
            return get(name);
        if (request.opcode == obex::OP_PUT)
            return put(name, request);
        reply.code = obex::RSP_NOT_IMPLEMENTED;
        return reply;
    }

private:
    // The type a name is about: "telecom/pb..." and the like; -1 for none.
    static int TypeOf(const std::string& name, std::string& rest)
    {
        if (name.rfind("telecom/", 0) != 0)
            return -1;
        std::string tail = name.substr(8);
        for (int i = 0; i < 3; ++i) {
            std::string folder = std::string(kKinds[i].folder) + "/";
            if (tail == kKinds[i].whole) {
                rest = "";
                return i;
            }
            if (tail.rfind(folder, 0) == 0) {
                rest = tail.substr(folder.size());
                return i;
            }
        }
        return -1;
    }

    fs::path folderOf(int type) const { return root_ / kKinds[type].folder; }

    // The object's file, when the LUID makes a plain file name.
    bool fileOf(int type, const std::string& luid, fs::path& file) const
    {
        std::string leaf = luid + kKinds[type].extension;
        if (luid.empty() || !names::IsPlainFileName(files::PathFromUtf8(leaf).wstring()))
            return false;
        file = folderOf(type) / files::PathFromUtf8(leaf);
        return true;
    }

    std::vector<std::string> luids(int type) const
    {
        std::vector<std::string> out;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folderOf(type), error))
            if (entry.is_regular_file() && entry.path().extension() == kKinds[type].extension)
                out.push_back(entry.path().stem().u8string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string head(int type) const
    {
        return "SN:SIMPHONE0001\r\nDID:sim-" + std::string(kKinds[type].folder) + "-1\r\nTotal-Records:" +
               std::to_string(luids(type).size()) + "\r\nMaximum-Records:*\r\n";
    }

    std::string object(int type, const std::string& luid) const
    {
        fs::path file;
        std::string text;
        if (!fileOf(type, luid, file) || !files::ReadWholeFile(file, text))
            return "";
        if (text.find("X-IRMC-LUID:") == std::string::npos) {
            size_t end = text.rfind("END:");
            if (end != std::string::npos)
                text.insert(end, "X-IRMC-LUID:" + luid + "\r\n");
        }
        return text;
    }

    obex::ServerSession::Reply get(const std::string& name)
    {
        obex::ServerSession::Reply reply;
        std::string rest;
        if (name == "telecom/devinfo.txt") {
            reply.body = Bytes("MANU:SIMULATED\r\nMOD:PHONE\r\nSN:SIMPHONE0001\r\nIRMC-VERSION:1.1\r\n"
                               "PB-TYPE-TX:VCARD2.1\r\nCAL-TYPE-TX:VCAL1.0\r\nNOTE-TYPE-TX:VNOTE1.1\r\n");
            return reply;
        }
        int type = TypeOf(name, rest);
        if (type < 0) {
            reply.code = obex::RSP_NOT_FOUND;
            return reply;
        }
        TypeState& state = states_[type];
        if (name.size() == 8 + std::strlen(kKinds[type].whole) && rest.empty()) {
            std::string all;
            for (const std::string& luid : luids(type))
                all += object(type, luid);
            reply.body = Bytes(all);
        } else if (rest == "info.log") {
            reply.body = Bytes("Total-Records:" + std::to_string(luids(type).size()) +
                               "\r\nMaximum-Records:*\r\nDID:sim-" + kKinds[type].folder + "-1\r\nSAT:CC\r\n");
        } else if (rest == "luid/cc.log") {
            reply.body = Bytes(std::to_string(state.counter) + "\r\n");
        } else if (rest.rfind("luid/", 0) == 0 && rest.size() > 9 && rest.compare(rest.size() - 4, 4, ".log") == 0) {
            char* end = nullptr;
            std::string digits = rest.substr(5, rest.size() - 9);
            long since = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end) {
                reply.code = obex::RSP_BAD_REQUEST;
                return reply;
            }
            std::string log = head(type);
            if (since <= state.logStart || since > state.counter) {
                log += "*\r\n";
            } else {
                for (const Change& c : state.log)
                    if (c.counter > since)
                        log += std::string(1, c.state) + ":" + std::to_string(c.counter) + "::" + c.luid + "\r\n";
            }
            reply.body = Bytes(log);
        } else if (rest.rfind("luid/", 0) == 0) {
            std::string leaf = rest.substr(5);
            std::string ext = kKinds[type].extension;
            if (leaf.size() <= ext.size() || leaf.compare(leaf.size() - ext.size(), ext.size(), ext) != 0) {
                reply.code = obex::RSP_NOT_FOUND;
                return reply;
            }
            std::string text = object(type, leaf.substr(0, leaf.size() - ext.size()));
            if (text.empty())
                reply.code = obex::RSP_NOT_FOUND;
            reply.body = Bytes(text);
        } else {
            reply.code = obex::RSP_NOT_FOUND;
        }
        return reply;
    }

    obex::ServerSession::Reply put(const std::string& name, const obex::ServerSession::Request& request)
    {
        obex::ServerSession::Reply reply;
        std::string rest;
        int type = TypeOf(name, rest);
        std::string ext = type < 0 ? "" : kKinds[type].extension;
        if (type < 0 || rest.rfind("luid/", 0) != 0 || rest.size() < 5 + ext.size() ||
            rest.compare(rest.size() - ext.size(), ext.size(), ext) != 0) {
            reply.code = obex::RSP_FORBIDDEN;
            return reply;
        }
        TypeState& state = states_[type];
        std::string luid = rest.substr(5, rest.size() - 5 - ext.size());
        bool remove = !request.hasBody || request.body.empty();
        if (luid.empty()) {
            if (remove) {
                reply.code = obex::RSP_BAD_REQUEST;
                return reply;
            }
            do
                luid = "S" + std::to_string(state.nextLuid++);
            while (fs::exists(folderOf(type) / (luid + ext)));
        }
        fs::path file;
        if (!fileOf(type, luid, file)) {
            reply.code = obex::RSP_FORBIDDEN;
            return reply;
        }
        std::error_code error;
        if (remove) {
            if (!fs::remove(file, error)) {
                reply.code = obex::RSP_NOT_FOUND;
                return reply;
            }
        } else {
            fs::create_directories(folderOf(type), error);
            const std::string text = WithoutLuid(std::string(request.body.begin(), request.body.end()));
            if (!files::WriteWholeFile(file, text)) {
                reply.code = obex::RSP_INTERNAL_ERROR;
                return reply;
            }
        }
        ++state.counter;
        state.log.push_back({state.counter, remove ? 'D' : 'M', luid});
        std::string cc = std::to_string(state.counter);
        obex::Bytes params{0x01, uint8_t(luid.size() + 1)};
        params.insert(params.end(), luid.begin(), luid.end());
        params.push_back(0);
        params.push_back(0x02);
        params.push_back(uint8_t(cc.size() + 1));
        params.insert(params.end(), cc.begin(), cc.end());
        params.push_back(0);
        reply.headers.push_back(obex::Header::ByteSeq(obex::HI_APP_PARAMS, params.data(), params.size()));
        return reply;
    }

    fs::path root_;
    std::mutex lock_;
    TypeState states_[3];
};

std::shared_ptr<RemoteRfcommService> MakeIrmcPhone(const ServiceSite& site)
{
    // the store outlives the sessions: the change log lasts as long as the simulator
    return std::make_shared<ObexChannelService<PhoneStore>>(ScenarioFolder(site));
}

} // namespace

const RemoteServiceKind& irmc_phone()
{
    static const RemoteServiceKind kind{"irmc-phone", CheckScenarioFolder, MakeIrmcPhone};
    return kind;
}

} // namespace stacksim::kinds
