#pragma once
// ObexFileLib keeps one current folder for the whole process, and the client and the server
// both make, open and delete their stores in it. Each engine sets the folder and does what
// depends on it in one step under this lock, so the other engine cannot move the folder in
// between. The lock is held over store calls only, never over an event for the host. The
// library's thread takes it inside its events, under the library's session, so a store call
// under it never takes that session: the library answers a request only for a store made for
// that request, so a client store's failure reaches no request (and a server store's is told
// on the thread already inside the session).

#include "obex_file_binding.h"

#include <string>

namespace ftp {

class StoreFolderStep {
public:
    // Sets `folder` (and, with resetPath, no folder levels below it) and holds it.
    StoreFolderStep(const ObexFileApi* lib, const std::wstring& folder, bool resetPath = true);
    ~StoreFolderStep();
    StoreFolderStep(const StoreFolderStep&) = delete;
    StoreFolderStep& operator=(const StoreFolderStep&) = delete;
};

// Sets the folder under the same lock, for what only needs it set.
void SetStoreFolder(const ObexFileApi* lib, const std::wstring& folder, bool resetPath = false);

// Tests: called by each thread about to wait for the lock.
void SetFolderWaitHookForTests(void (*hook)());

} // namespace ftp
