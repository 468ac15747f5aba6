/*
 * Fills the document from a snapshot file, only when VLT_TESTING is exactly "1" and
 * VLT_SHELL_SNAPSHOT is not empty; if the file cannot be read, the document is left as it was.
 */
#include "btfolder/snapshot_reader.h"
#include "folder_startup.h"

#include "whole_file.h"

#include <cstdlib>
#include <cstring>

namespace btfolder {

void LoadTestSnapshot(CQXExplorerDoc& doc)
{
    const char* testing = std::getenv("VLT_TESTING");
    const wchar_t* path = _wgetenv(L"VLT_SHELL_SNAPSHOT");
    if (!testing || std::strcmp(testing, "1") != 0 || !path || !*path)
        return;
    std::string bytes;
    if (files::ReadWholeFile(std::filesystem::path(path), bytes))
        ReadDeviceSnapshot(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), doc);
}

} // namespace btfolder
