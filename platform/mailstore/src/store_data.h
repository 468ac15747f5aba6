#pragma once
// The stand-in's data: the store folder named by VLT_MAIL_STORE. Its "store.txt" holds the
// folders, fault rules and call log; each message is the file "NAME\ID.eml" of its folder
// (folder 0, the root, keeps its messages in the store folder itself) holding the message's
// exact bytes. Messages are read from the files at each call and written back whole
// (temporary file, then replace), so tests read what a store left in the files.
//
// store.txt (one directive a line, "#" starts a comment line):
//   log C:\path\calls.log        every member call appends its name to that file
//   fault MEMBER HRESULT [at N]  the member answers HRESULT, always or at its N-th call;
//                                "create" names the creation of a namespace object, and a
//                                success code such as S_FALSE is answered as it is
//   Read short N                 a stream's Read delivers at most N bytes a call
//   folder SFTYPE NAME           a direct sub-folder of the root: special-folder type (-1 for
//                                none) and a plain folder name; ids 1, 2, ... in file order
// HRESULTs are hexadecimal (0x80004005) or S_OK, S_FALSE, E_ABORT, E_FAIL, E_INVALIDARG,
// E_NOTIMPL, E_OUTOFMEMORY, E_POINTER.

#include "whole_file.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mailstandin {

struct FolderEntry {
    uint32_t id = 0;
    long specialType = -1;
    std::string name; // empty for the root
};

class StoreData {
public:
    // The data the living objects share, loaded from VLT_MAIL_STORE when no object holds it.
    static std::shared_ptr<StoreData> Acquire();

    std::recursive_mutex& Lock() { return lock_; }
    // S_OK, or why store.txt could not be read: then no namespace object is made.
    HRESULT Opened() const { return opened_; }

    // Counts the call, writes it to the call log and answers the fault rule that applies
    // (S_OK when none does).
    HRESULT Enter(const char* member);
    unsigned ReadLimit() const { return readLimit_; }

    const std::vector<FolderEntry>& SubFolders() const { return folders_; }
    const FolderEntry* FindFolder(uint32_t id) const;

    // The folder's message ids, ascending; false when its files cannot be listed (a folder
    // not there holds none), never no messages.
    bool MessageIds(const FolderEntry& folder, std::vector<uint32_t>& ids) const;
    bool HasMessage(const FolderEntry& folder, uint32_t id) const;
    // The message's bytes: Missing when the folder holds no such message, Unreadable when its
    // file is there but cannot be read (never an empty message).
    files::FileRead ReadMessage(const FolderEntry& folder, uint32_t id, std::string& bytes) const;
    bool WriteMessage(const FolderEntry& folder, uint32_t id, const std::string& bytes);
    bool DeleteMessage(const FolderEntry& folder, uint32_t id);

    // A new message id of the folder: the one after the highest (round past 0xFFFFFFFF),
    // neither held nor handed out before; it is kept until ReleaseId. False when the folder's
    // files cannot be listed: no id is told free that a message may hold.
    bool ReserveId(const FolderEntry& folder, uint32_t& id);
    bool IsReserved(const FolderEntry& folder, uint32_t id) const;
    void ReleaseId(const FolderEntry& folder, uint32_t id);

    // Enumeration handles, so that a stale or foreign handle is refused.
    void AddHandle(const void* handle) { handles_.insert(handle); }
    bool HasHandle(const void* handle) const { return handle && handles_.count(handle) != 0; }
    void RemoveHandle(const void* handle) { handles_.erase(handle); }

private:
    struct FaultRule {
        std::string member;
        HRESULT code = S_OK;
        unsigned at = 0; // 0: every call
    };

    void Load(const std::wstring& folder);
    std::wstring MessagePath(const FolderEntry& folder, uint32_t id) const;

    std::recursive_mutex lock_;
    std::wstring root_;
    HRESULT opened_ = S_OK;
    std::wstring logPath_;
    std::vector<FaultRule> faults_;
    std::map<std::string, unsigned> calls_;
    std::vector<FolderEntry> folders_;
    FolderEntry rootFolder_;
    std::map<uint32_t, std::set<uint32_t>> reserved_;
    std::set<const void*> handles_;
    unsigned readLimit_ = 0; // 0: no limit
};

} // namespace mailstandin
