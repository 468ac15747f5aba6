// The message store's part-header walker and rewrites, the phone's message put over a stored
// one, the name search, the Date cut and the id text on arbitrary bytes; the address-book store's id cut and renumbering on the same
// bytes taken as UTF-16.
#include "text/text_helpers.h"
#include "windowsmail/contact_id_text.h"
#include "windowsmail/mail_date.h"
#include "windowsmail/message_id_text.h"
#include "windowsmail/message_merge.h"
#include "windowsmail/message_part_rewrite.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    // the bytes cut in two: the phone's text and the stored message, each way round
    const std::string first = input.substr(0, size / 2), second = input.substr(size / 2);
    MessageOverStored(first, second);
    MessageOverStored(second, first);
    MessageOverStored(input, input);
    FindQuotedName(text.c_str());
    ParseMailDate(text.c_str());
    ParseMailDateUtc(text.c_str());
    uint32_t id;
    ParseMessageIdText(text.c_str(), id);

    std::wstring wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide += wchar_t(data[i] | (data[i + 1] << 8));
    const std::wstring cut = abcontact::CutEntryId(wide);
    if (WideToNarrow(cut).size() > abcontact::kEntryIdNarrowLimit || wide.substr(0, cut.size()) != cut ||
        (cut.empty() && !wide.empty() && wide[0] != 0))
        abort();
    const std::wstring renamed = abcontact::RenumberDisplayName(wide, size);
    if (renamed == wide)
        abort();
    return 0;
}
