#include "store_folder.h"

#include <mutex>

namespace ftp {

namespace {

// recursive: a DELETE done in a step completes on the same thread, whose completion sets the
// folder again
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
