#pragma once
// What the library calls of PimLink, as a table: the DLL binds PimLink.dll's exports by
// name at run time; tests put the engine linked into them here.

#include <cstdint>

namespace irmc {

struct PimApi {
    int (*setAbortFlag)(int value);
    int (*setIsClient)(int value);
    int (*getFavoriteClient)(uint32_t itemType, int isClient);
    int (*getTemplatePath)(int isClient, char* buffer);
};

// The table in use; its entries are null when PimLink cannot be bound.
const PimApi& Pim();
void SetPimApi(const PimApi& api);

} // namespace irmc
