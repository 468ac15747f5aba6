// Device snapshots as another process sends them.
#include "btfolder/snapshot_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    btfolder::CQXExplorerDoc doc;
    btfolder::ReadDeviceSnapshot(data, size, doc);
    return 0;
}
