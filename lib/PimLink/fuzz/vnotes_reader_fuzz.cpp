// The vNote reader on arbitrary text, and the writer on what it read.
#include "convert/vnote/vnotes.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    VNotes converter(text.c_str());
    NoteRecord note;
    converter.ReadVObject(&note);
    VNotes writer;
    writer.WriteVObject(&note);
    return 0;
}
