#include "avrcp/panel_controls.h"

#include "bt_avrcp_layout.h"

void CxSkinButtonVolume::OnButtonPressed()
{
    if (m_send)
        m_send(m_bUp ? AVRCP_PANEL_VOLUME_UP : AVRCP_PANEL_VOLUME_DOWN, true);
}

void CxSkinButtonVolume::OnButtonReleased()
{
    if (m_send)
        m_send(m_bUp ? AVRCP_PANEL_VOLUME_UP : AVRCP_PANEL_VOLUME_DOWN, false);
}
