#include "avrcp_panel_adapter.h"

#include "frame_stack.h"

bool AvrcpPanelAdapter::ApplyVolume(long volume)
{
    qxprofiles::CProfileFlow* profiles = stack_.Profiles();
    return profiles && profiles->Switching().Capture().SetVolume(volume);
}
