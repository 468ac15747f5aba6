// The main window's answers as another process sends them: statuses, texts and listings.
#include "btfolder/link_records.h"
#include "btfolder/remote_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)btfolder::ReadStatusCode(data, size);
    (void)btfolder::ReadPayloadText(data, size);
    const btfolder::RemoteListing listing = btfolder::ReadRemoteListing(data, size);
    // a listed name always names itself back alone
    for (const btfolder::RemoteEntry& entry : listing)
        if (btfolder::JoinNames({entry.name}).find(L'*') != entry.name.size())
            __builtin_trap();
    return 0;
}
