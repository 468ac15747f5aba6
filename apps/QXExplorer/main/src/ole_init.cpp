#include "ole_init.h"

#include "qx_resource_ids.h"
#include "seams/prompt.h"

#include <afxwin.h>

BOOL InitOleOrWarn(const std::function<bool()>& init)
{
    if (init())
        return TRUE;
    CString text, caption;
    text.LoadString(IDS_OLE_INIT_FAILED);
    caption.LoadString(IDS_HINT);
    seams::PromptMessageBox(::GetForegroundWindow(), text, caption, MB_TOPMOST | MB_ICONWARNING);
    return FALSE;
}
