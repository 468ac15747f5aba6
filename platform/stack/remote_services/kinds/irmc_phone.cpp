// "irmc-phone STORE": a phone's IrMC synchronisation server over a store folder below the
// scenario's folder (pb/*.vcf, cal/*.vcs, nt/*.vnt; a file's name without its extension is
// the object's LUID). It keeps its own change counter and change log per object type while
// the simulator runs; a log asked from before its start is answered with a reset ("*").
// The files are read when the service is made (the phone is switched on): the phone then holds
// its objects and writes each change through to its file, so no request waits for the reading.

#include "obex_channel_service.h"

#include "file_names.h"
#include "file_replace.h"
#include "folder_listing.h"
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
    std::map<std::string, std::string> objects; // by LUID, as the files hold them
    // the folder or one of its objects could not be read: the kind's requests are refused,
    // never answered from a store that lacks them
    bool unreadable = false;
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
    explicit PhoneStore(fs::path root) : root_(std::move(root))
    {
        for (int type = 0; type < 3; ++type)
            load(type);
    }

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

    // A folder not there holds no objects of the kind.
    void load(int type)
    {
        std::vector<files::ListedEntry> entries;
        const files::Listing listing = files::ListFolder(folderOf(type).wstring(), entries);
        states_[type].unreadable = listing == files::Listing::Denied || listing == files::Listing::Failed;
        for (const files::ListedEntry& entry : entries) {
            const fs::path path = folderOf(type) / files::PathFromWide(entry.name);
            if (entry.isFolder() || path.extension() != kKinds[type].extension)
                continue;
            std::string text;
            if (!files::ReadWholeFile(path, text))
                states_[type].unreadable = true;
            states_[type].objects[files::PathToUtf8(path.stem())] = std::move(text);
        }
    }

    std::map<std::string, std::string>& objects(int type) { return states_[type].objects; }

    std::string head(int type)
    {
        return "SN:SIMPHONE0001\r\nDID:sim-" + std::string(kKinds[type].folder) + "-1\r\nTotal-Records:" +
               std::to_string(objects(type).size()) + "\r\nMaximum-Records:*\r\n";
    }

    // An object as sent: with its LUID line.
    static void AppendObject(std::string& out, const std::string& luid, const std::string& stored)
    {
        const size_t end = stored.find("X-IRMC-LUID:") == std::string::npos ? stored.rfind("END:") : std::string::npos;
        if (end == std::string::npos) {
            out += stored;
            return;
        }
        out.append(stored, 0, end);
        out += "X-IRMC-LUID:" + luid + "\r\n";
        out.append(stored, end, std::string::npos);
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
        if (state.unreadable) {
            reply.code = obex::RSP_INTERNAL_ERROR;
            return reply;
        }
        if (name.size() == 8 + std::strlen(kKinds[type].whole) && rest.empty()) {
            const auto& all = objects(type);
            size_t size = 0;
            for (const auto& object : all)
                size += object.second.size() + object.first.size() + 14;
            std::string text;
            text.reserve(size);
            for (const auto& object : all)
                AppendObject(text, object.first, object.second);
            reply.body = Bytes(text);
        } else if (rest == "info.log") {
            reply.body = Bytes("Total-Records:" + std::to_string(objects(type).size()) +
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
            const auto& all = objects(type);
            const auto found = all.find(leaf.substr(0, leaf.size() - ext.size()));
            std::string text;
            if (found != all.end())
                AppendObject(text, found->first, found->second);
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
        if (state.unreadable) {
            reply.code = obex::RSP_INTERNAL_ERROR;
            return reply;
        }
        std::string luid = rest.substr(5, rest.size() - 5 - ext.size());
        bool remove = !request.hasBody || request.body.empty();
        if (luid.empty()) {
            if (remove) {
                reply.code = obex::RSP_BAD_REQUEST;
                return reply;
            }
            do
                luid = "S" + std::to_string(state.nextLuid++);
            while (objects(type).count(luid) || fs::exists(folderOf(type) / (luid + ext)));
        }
        fs::path file;
        if (!fileOf(type, luid, file)) {
            reply.code = obex::RSP_FORBIDDEN;
            return reply;
        }
        std::error_code error;
        auto& all = objects(type);
        if (remove) {
            if (!fs::remove(file, error)) {
                reply.code = obex::RSP_NOT_FOUND;
                return reply;
            }
            all.erase(luid);
        } else {
            fs::create_directories(folderOf(type), error);
            std::string text = WithoutLuid(std::string(request.body.begin(), request.body.end()));
            if (!files::WriteWholeFile(file, text)) {
                reply.code = obex::RSP_INTERNAL_ERROR;
                return reply;
            }
            all[luid] = std::move(text);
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
