// The popup-notifier windows and the object-push progress notification.
#include "main_frame.h"

#include "discovery_resource_ids.h"
#include "qx_resource_ids.h"
#include "qx_settings.h"
#include "roles/owner_messages.h"
#include "transfers/opp_frame.h"

LRESULT CMainFrame::OnPopupNotifierNotify(WPARAM wParam, LPARAM lParam)
{
    m_popupNotifiers.OnNotify(wParam, lParam);
    return 1;
}

LRESULT CMainFrame::OnOppProgressPopup(WPARAM wParam, LPARAM lParam)
{
    // the text travels as the message's own payload: a made-up lParam shows nothing
    const auto text = qxroles::ClaimPosted<CString>(uintptr_t(lParam));
    if (!text)
        return 0;
    m_strPopupText = text->value;
    const bool server = wParam == kOppServerSide;
    const CString& title = server ? m_strOppServerInProgress : m_strOppInProgress;
    PostPopupNotification(&text->value, int(UINT(IDS_OPP_PROGRESS_BLANK) << 16 | 5000), title.GetString());
    // the side's completion takes it back
    Opp().ProgressPopupShown(server, text->value.GetString());
    return 0;
}

bool CMainFrame::KillPopupNotification(const CString& text, int stringId, bool force)
{
    CPrefQuaxMgrSettings* general = QXSettings().GetGeneralPage();
    if (!force && !(general && general->m_bAppMessages))
        return false;
    CString shown;
    if (stringId != -1)
        shown.LoadString(UINT(stringId));
    if (stringId == -1)
        shown = text;
    else if (!text.IsEmpty())
        shown = text + L" " + shown;
    return m_popupNotifiers.Close(shown);
}
