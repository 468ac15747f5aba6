/*
 * Runs the identifier builder and an "MDL:" extraction into a five-byte buffer over raw input.
 */
#include "ieee1284_id.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char identifier[hcrp::kIdentifierBytes];
    char model[128];
    hcrp::MakeIdentifier(data, size, identifier, model);
    char small[5];
    hcrp::ExtractField(data, size, "MDL:", small, sizeof small);
    return 0;
}
