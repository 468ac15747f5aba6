// The MIME reader on arbitrary bytes. Attachments go to a folder that does not exist, so
// the reader runs to the file error without filling the disk.
#include "convert/mime/attachment_files.h"
#include "convert/mime/mime.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    attachfiles::PinAttachmentFolder(L"/nonexistent/pimlink-fuzz");
    MessageRecord record;
    try {
        ParseMimeMessage(record, reinterpret_cast<const char*>(data), size);
    } catch (const AttachmentFileError&) {
    }
    return 0;
}
