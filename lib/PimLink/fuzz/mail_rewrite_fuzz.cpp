// The message store's part-header walker and rewrites, the name search, the Date cut and the
// id text on arbitrary bytes.
#include "windowsmail/mail_date.h"
#include "windowsmail/message_id_text.h"
#include "windowsmail/message_part_rewrite.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string read = input;
    RewritePartHeaders(read, RewritePartHeaderForRead);
    RewritePartHeaders(read, RewritePartHeaderForWrite);
    std::string written = input;
    RewritePartHeaders(written, RewritePartHeaderForWrite);
    const std::string text = input.c_str(); // up to the first NUL, as the store holds text
    FindQuotedName(text.c_str());
    ParseMailDate(text.c_str());
    uint32_t id;
    ParseMessageIdText(text.c_str(), id);
    return 0;
}
