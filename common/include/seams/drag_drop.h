#pragma once
// Every drag this suite starts goes through here: DoDragDrop runs a modal loop that follows the
// mouse, which a test replaces with a script that plays the drop (or records that a drag began).

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>

#include <functional>

namespace seams {

// Takes the data object, its drop source and the effects allowed; answers as DoDragDrop does.
using DragScript = std::function<HRESULT(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect)>;

// Installs a script for the whole process; an empty one goes back to DoDragDrop.
void SetDragScript(DragScript script);

// DoDragDrop, or the installed script.
HRESULT StartDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect);

} // namespace seams
#endif
