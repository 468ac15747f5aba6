#include "seams/drag_drop.h"

#include <mutex>
#include <utility>

namespace seams {

namespace {

std::mutex g_lock;
DragScript g_script;

} // namespace

void SetDragScript(DragScript script)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_script = std::move(script);
}

HRESULT StartDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect)
{
    DragScript script;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        script = g_script;
    }
    // the drag's modal loop runs without the lock
    if (script)
        return script(data, source, allowed, effect);
    return DoDragDrop(data, source, allowed, effect);
}

} // namespace seams
