#pragma once
// The request kinds of the file-transfer client, its queue of steps, and the plans that turn
// user operations and folder listings into steps. Platform-free.

#include "file_info.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ftp {

enum TxType : uint8_t {
    TXTYPE_PUTFILE = 0,
    TXTYPE_GETFILE = 1,
    TXTYPE_DELETE = 2,
    TXTYPE_SETPATH = 3,
    TXTYPE_FOLDERLISTING = 4,
    TXTYPE_CREATEFOLDER = 5,
    TXTYPE_SENDFOLDER = 6,
    TXTYPE_GETFOLDER = 7,
    TXTYPE_PARENTFOLDER = 8,
    TXTYPE_DELETECONTENTS = 9,
    TXTYPE_RESETLOCALPATH = 10,
    TXTYPE_SETLOCALDIR = 11,
    TXTYPE_ENTERFOLDER = 12,
    TXTYPE_ENSUREFOLDER = 13,
};

struct Step {
    std::wstring name;
    uint8_t kind;
    bool operator==(const Step& o) const { return name == o.name && kind == o.kind; }
};

using RequestQueue = std::deque<Step>;

// Adds steps so that they run first, in the order given.
void AddAtHead(RequestQueue& queue, std::initializer_list<Step> steps);

// The set-path steps that move the device from remote path R to path P.
std::vector<Step> PlanSetCurrentFolder(const std::wstring& path, const std::wstring& remote);
// The remote path after a completed set-path step with this name.
std::wstring FollowSetPath(const std::wstring& remote, const std::wstring& name);

const FileInfo* FindEntry(const FileList& list, const std::wstring& name);
bool HasFolderEntry(const FileList& list, const std::wstring& name, bool ignoreCase = false);

// DeleteFile: a listed folder is emptied first, then deleted.
void PlanDeleteFile(const std::wstring& name, const FileList& list, RequestQueue& queue);
// GetFile of a listed folder.
void PlanGetFolder(const std::wstring& name, RequestQueue& queue);

// SendFile: the remote destination levels of a name and the name reduced to its last element.
struct SendName {
    std::vector<std::wstring> levels;
    std::wstring name;
    // a local path from a drive's root, or a UNC path, after the remote levels if any
    bool isFullPath = false;
};
SendName SplitSendName(const std::wstring& name);
// The steps of sending a local folder or file; depth counts the remote levels entered. A
// source outside the transfer directory names its own folder, which the send then reads from.
void PlanSend(const SendName& send, bool isFolder, RequestQueue& queue, int32_t& depth,
              const std::wstring& sourceFolder = std::wstring());

// The folder recursions, adding at the head of the queue.
void ExpandGetAll(const FileList& list, RequestQueue& queue, int32_t& depth);
void ExpandDeleteAll(const FileList& list, RequestQueue& queue);
struct LocalEntry {
    std::wstring name;
    bool isFolder;
};
void ExpandSendFolder(const std::vector<LocalEntry>& entries, RequestQueue& queue);

} // namespace ftp
