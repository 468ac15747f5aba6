#include "qx_pref_page_host.h"

#include "pref_page_ids.h"
#include "pref_page_support.h"
#include "seams/prompt.h"

namespace {
PrefPageHost g_noPrefHost;
PrefPageHost* g_prefHost = nullptr;
} // namespace

void SetPrefPageHost(PrefPageHost* host) { g_prefHost = host; }

PrefPageHost& CurrentPrefPageHost() { return g_prefHost ? *g_prefHost : g_noPrefHost; }

int PrefHintMessage(CWnd* owner, UINT textId, UINT type)
{
    CString text, caption;
    text.LoadString(textId);
    caption.LoadString(IDS_HINT);
    return seams::PromptMessageBox(owner ? owner->GetSafeHwnd() : nullptr, text, caption, type);
}

void BringHostWindowToTop()
{
    HWND view = CurrentPrefPageHost().RegisteredClientWindow();
    if (!view || !::IsWindow(view))
        return;
    if (HWND host = ::GetParent(view)) {
        ::SetWindowPos(host, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        ::SetFocus(host);
    }
}
