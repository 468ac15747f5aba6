#include "ole_init.h"

#include "qx_resource_ids.h"
#include "qx_texts.h"
#include "seams/prompt.h"

BOOL InitOleOrWarn(const std::function<bool()>& init)
{
    if (init())
        return TRUE;
    const CString text = QXLoadString(IDS_OLE_INIT_FAILED);
    const CString caption = QXLoadString(IDS_HINT);
    seams::PromptMessageBox(::GetForegroundWindow(), text, caption, MB_TOPMOST | MB_ICONWARNING);
    return FALSE;
}
