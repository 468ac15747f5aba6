#pragma once
// The stand-in's COM objects: the root, the contacts folder, its item collection (which
// creates contacts too) and the items, contacts and groups, over the shared BookState.

#include <windows.h>
#include <unknwn.h>

namespace abstandin {

HRESULT CreateRoot(IUnknown* outer, REFIID iid, void** object);

} // namespace abstandin
