#include "qx_pref_pages.h"

#include <utility>

BOOL CPrefPage::OnInitDialog()
{
    m_bLoadingControls = TRUE;
    const BOOL result = CResizablePage::OnInitDialog();
    m_bLoadingControls = FALSE;
    return result;
}

BOOL CPrefPage::OnSetActive()
{
    m_bLoadingControls = TRUE;
    const BOOL result = CResizablePage::OnSetActive();
    m_bLoadingControls = FALSE;
    NoteValuesAtOpen();
    return result;
}

void CPrefPage::NoteValuesAtOpen()
{
    if (m_onFirstShown)
        std::exchange(m_onFirstShown, nullptr)(*this);
}

void CPrefPage::LoadControls()
{
    m_bLoadingControls = TRUE;
    UpdateData(FALSE);
    m_bLoadingControls = FALSE;
}

BOOL CPrefPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (m_bLoadingControls && HIWORD(wParam) == EN_CHANGE)
        return TRUE;
    return CResizablePage::OnCommand(wParam, lParam);
}
