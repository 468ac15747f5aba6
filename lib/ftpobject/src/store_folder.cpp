#include "store_folder.h"

#include <mutex>

namespace ftp {

namespace {

// Held over store calls only, never over one that takes the library's session: the library's
// thread takes it inside its events, under that session. A server store's failure is told on
// that thread inside its event, which then ends no other request before it returns; the same
// thread may still come back here through the library, and is let in.
std::recursive_mutex folderLock;

void (*waitHook)() = nullptr;

} // namespace

void SetFolderWaitHookForTests(void (*hook)()) { waitHook = hook; }

StoreFolderStep::StoreFolderStep(const ObexFileApi* lib, const std::wstring& folder, bool resetPath)
{
    if (waitHook)
        waitHook();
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
