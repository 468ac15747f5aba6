#include "store_folder.h"

#include <mutex>

namespace ftp {

namespace {

// Held over store calls only, never over one that takes the library's session: the library's
// thread takes it inside its events, under that session. A store call may raise such an event
// on its own thread (a client store's failure refusing the server's waiting request), which
// sets the folder again: the same thread takes it again.
std::recursive_mutex folderLock;

} // namespace

StoreFolderStep::StoreFolderStep(const ObexFileApi* lib, const std::wstring& folder, bool resetPath)
{
    folderLock.lock();
    lib->SetLocalDir(folder.c_str());
    if (resetPath)
        lib->ResetPath();
}

StoreFolderStep::~StoreFolderStep() { folderLock.unlock(); }

void SetStoreFolder(const ObexFileApi* lib, const std::wstring& folder, bool resetPath)
{
    if (lib)
        StoreFolderStep step(lib, folder, resetPath);
}

} // namespace ftp
