// The vCard reader on arbitrary text: loading, unfolding, charset and quoted-printable
// decoding and every field rule.
#include "convert/vcard/vcard.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    VCard converter(text.c_str());
    ContactRecord record;
    converter.ReadVObject(&record);
    VCard writer;
    writer.WriteVObject(&record);
    return 0;
}
