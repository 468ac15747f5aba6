// The vMessage reader in both modes on arbitrary text, and the writer on what it read.
#include "convert/vmsg/vmsg.h"
#include "convert/mime/attachment_files.h"
#include "convert/mime/mime.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    attachfiles::PinAttachmentFolder(L"/nonexistent/pimlink-fuzz");
    std::string text(reinterpret_cast<const char*>(data), size);
    for (int mode : {1, 2}) {
        VMsg converter(text.c_str());
        MessageRecord record;
        record.conversionMode = mode;
        record.messageDate = 40242;
        try {
            converter.ReadVObject(&record);
            record.attachments.RemoveAll();
            VMsg writer;
            writer.WriteVObject(&record);
        } catch (const AttachmentFileError&) {
        }
    }
    return 0;
}
