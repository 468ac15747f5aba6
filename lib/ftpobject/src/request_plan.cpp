#include "request_plan.h"

#include <cwctype>

namespace ftp {

namespace {

// Texts between backslashes; a trailing backslash ends the walk; an empty text is one
// empty component (the root).
std::vector<std::wstring> Components(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    size_t at = 0;
    for (;;) {
        size_t slash = text.find(L'\\', at);
        if (slash == std::wstring::npos) {
            parts.push_back(text.substr(at));
            return parts;
        }
        parts.push_back(text.substr(at, slash - at));
        if (slash + 1 >= text.size())
            return parts;
        at = slash + 1;
    }
}

void AddSetPaths(std::vector<Step>& steps, const std::wstring& text)
{
    for (const auto& c : Components(text))
        steps.push_back({c, TXTYPE_SETPATH});
}

void RootThenPath(std::vector<Step>& steps, const std::wstring& path)
{
    steps.push_back({L"", TXTYPE_SETPATH});
    AddSetPaths(steps, path.substr(1));
}

bool SameNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

} // namespace

void AddAtHead(RequestQueue& queue, std::initializer_list<Step> steps)
{
    for (auto it = steps.end(); it != steps.begin();) {
        --it;
        queue.push_front(*it);
    }
}

std::vector<Step> PlanSetCurrentFolder(const std::wstring& path, const std::wstring& remote)
{
    std::vector<Step> steps;
    if (path.empty() || path[0] != L'\\') {
        steps.push_back({path, TXTYPE_SETPATH});
        return steps;
    }
    if (path == remote)
        return steps;
    if (path.compare(0, remote.size(), remote) == 0) {
        if (path[remote.size()] == L'\\')
            AddSetPaths(steps, path.substr(remote.size() + 1));
        else
            RootThenPath(steps, path);
        return steps;
    }
    if (remote.compare(0, path.size(), path) == 0) {
        if (remote[path.size()] == L'\\') {
            for (size_t i = 0; i < Components(remote.substr(path.size() + 1)).size(); ++i)
                steps.push_back({L"..", TXTYPE_SETPATH});
        } else {
            RootThenPath(steps, path);
        }
        return steps;
    }
    RootThenPath(steps, path);
    return steps;
}

std::wstring FollowSetPath(const std::wstring& remote, const std::wstring& name)
{
    if (name == L"..") {
        size_t slash = remote.rfind(L'\\');
        return slash == std::wstring::npos ? std::wstring() : remote.substr(0, slash);
    }
    if (name.empty())
        return std::wstring();
    if (name == L".")
        return remote;
    return remote + L"\\" + name;
}

const FileInfo* FindEntry(const FileList& list, const std::wstring& name)
{
    for (const auto& e : list)
        if (e.displayName == name)
            return &e;
    return nullptr;
}

bool HasFolderEntry(const FileList& list, const std::wstring& name, bool ignoreCase)
{
    for (const auto& e : list)
        if (e.isFolder() && (ignoreCase ? SameNoCase(e.displayName, name) : e.displayName == name))
            return true;
    return false;
}

void PlanDeleteFile(const std::wstring& name, const FileList& list, RequestQueue& queue)
{
    if (HasFolderEntry(list, name)) {
        for (const Step& s : {Step{name, TXTYPE_SETPATH}, Step{L"", TXTYPE_FOLDERLISTING}, Step{name, TXTYPE_DELETECONTENTS},
                              Step{L"..", TXTYPE_SETPATH}, Step{L"", TXTYPE_FOLDERLISTING}, Step{name, TXTYPE_DELETE}})
            queue.push_back(s);
        return;
    }
    queue.push_back({name, TXTYPE_DELETE});
}

void PlanGetFolder(const std::wstring& name, RequestQueue& queue)
{
    for (const Step& s : {Step{L"", TXTYPE_RESETLOCALPATH}, Step{name, TXTYPE_SETPATH}, Step{L"", TXTYPE_FOLDERLISTING},
                          Step{name, TXTYPE_GETFOLDER}, Step{L"..", TXTYPE_PARENTFOLDER}})
        queue.push_back(s);
}

SendName SplitSendName(const std::wstring& name)
{
    SendName send;
    send.name = name;
    // a local path from a drive's root or a UNC path names the source itself: its folders are
    // the local disk's, never remote folders to enter
    const auto fullPath = [](const std::wstring& path) {
        return (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') || path.compare(0, 2, L"\\\\") == 0;
    };
    if (fullPath(name)) {
        send.isFullPath = true;
        return send;
    }
    // remote folders, then a full local path ("A\B\C:\d\a.txt"): the source is read from its
    // own folder and goes into A\B, so one request may send files of several local folders
    for (size_t at = name.find(L'\\', 1); at != std::wstring::npos; at = name.find(L'\\', at + 1)) {
        if (!fullPath(name.substr(at + 1)))
            continue;
        for (size_t from = 0; from < at;) {
            size_t next = name.find(L'\\', from);
            if (next == std::wstring::npos || next > at)
                next = at;
            if (next > from)
                send.levels.push_back(name.substr(from, next - from));
            from = next + 1;
        }
        send.name = name.substr(at + 1);
        send.isFullPath = true;
        return send;
    }
    // the directory part, by the shell's PathRemoveFileSpec rule
    std::wstring directory;
    size_t slash = name.rfind(L'\\');
    if (slash == std::wstring::npos)
        directory = name.size() >= 2 && name[1] == L':' ? name.substr(0, 2) : std::wstring();
    else if (slash == 0)
        directory = L"\\";
    else if (slash == 2 && name[1] == L':')
        directory = name.substr(0, 3);
    else
        directory = name.substr(0, slash);
    std::wstring rest = !directory.empty() && directory[0] == L'\\' ? directory.substr(1) : directory;
    size_t at = 0;
    while (at <= rest.size() && !rest.empty()) {
        size_t next = rest.find(L'\\', at);
        if (next == std::wstring::npos)
            next = rest.size();
        if (next > at)
            send.levels.push_back(rest.substr(at, next - at));
        at = next + 1;
    }
    if (!send.levels.empty())
        send.name = slash == std::wstring::npos ? name.substr(directory.size()) : name.substr(slash + 1);
    send.isFullPath = send.name.size() >= 2 && (send.name[1] == L':' || send.name[1] == L'\\');
    return send;
}

void PlanSend(const SendName& send, bool isFolder, RequestQueue& queue, int32_t& depth,
              const std::wstring& sourceFolder)
{
    queue.push_back({L"", TXTYPE_RESETLOCALPATH});
    if (!sourceFolder.empty())
        queue.push_back({sourceFolder, TXTYPE_SETLOCALDIR});
    if (isFolder) {
        for (const auto& level : send.levels) {
            ++depth;
            queue.push_back({level, TXTYPE_ENTERFOLDER});
            queue.push_back({L"", TXTYPE_FOLDERLISTING});
        }
        for (const Step& s : {Step{send.name, TXTYPE_ENSUREFOLDER}, Step{L"", TXTYPE_FOLDERLISTING},
                              Step{send.name, TXTYPE_SENDFOLDER}, Step{L"..", TXTYPE_PARENTFOLDER}})
            queue.push_back(s);
    } else {
        for (const auto& level : send.levels) {
            ++depth;
            queue.push_back({level, TXTYPE_SETPATH});
        }
        queue.push_back({send.name, TXTYPE_PUTFILE});
    }
    for (size_t i = 0; i < send.levels.size(); ++i)
        queue.push_back({L"..", TXTYPE_PARENTFOLDER});
}

void ExpandGetAll(const FileList& list, RequestQueue& queue, int32_t& depth)
{
    for (const auto& e : list) {
        if (e.isFolder() && (e.displayName == L".." || e.displayName == L".")) {
            ++depth;
        } else if (e.isFolder()) {
            AddAtHead(queue, {{e.displayName, TXTYPE_SETPATH}, {L"", TXTYPE_FOLDERLISTING},
                              {e.displayName, TXTYPE_GETFOLDER}, {L"..", TXTYPE_PARENTFOLDER}});
        } else {
            AddAtHead(queue, {{e.displayName, TXTYPE_GETFILE}});
        }
    }
}

void ExpandDeleteAll(const FileList& list, RequestQueue& queue)
{
    for (const auto& e : list) {
        if (e.isFolder() && (e.displayName == L".." || e.displayName == L"."))
            continue;
        if (e.isFolder())
            AddAtHead(queue, {{e.displayName, TXTYPE_SETPATH}, {L"", TXTYPE_FOLDERLISTING},
                              {e.displayName, TXTYPE_DELETECONTENTS}, {L"..", TXTYPE_SETPATH},
                              {e.displayName, TXTYPE_DELETE}});
        else
            AddAtHead(queue, {{e.displayName, TXTYPE_DELETE}});
    }
}

void ExpandSendFolder(const std::vector<LocalEntry>& entries, RequestQueue& queue)
{
    for (const auto& e : entries) {
        if (e.isFolder)
            AddAtHead(queue, {{e.name, TXTYPE_ENSUREFOLDER}, {L"", TXTYPE_FOLDERLISTING}, {e.name, TXTYPE_SENDFOLDER},
                              {L"..", TXTYPE_PARENTFOLDER}});
        else
            AddAtHead(queue, {{e.name, TXTYPE_PUTFILE}});
    }
}

} // namespace ftp
