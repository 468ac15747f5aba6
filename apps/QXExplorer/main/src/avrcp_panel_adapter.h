#pragma once
// What the AV remote control panel's buttons ask of the frame: keys and player settings go to
// the role's controller channel. The A2DP sink capture graph joins with the frame's audio
// handling; until then volume and mute change only the panel and the registry.

#include "avrcp/av_remote_control_dlg.h"

class AvrcpPanelAdapter : public qxavrcp::AvrcpPanelActions {
public:
    explicit AvrcpPanelAdapter(qxavrcp::CQXAVRCProfile& role) : role_(role) {}
    void PressKey(uint16_t key, bool pressed) override { role_.SetPanelKey(key, pressed); }
    void SetPlayerSetting(const qxavrcp::PlayerSettings& settings) override { role_.SetPlayerSetting(settings); }
    bool MetadataAnswered() override { return qxavrcp::CQXAVRCProfile::MetadataAnswered(); }
    bool ApplyVolume(long) override { return false; }

private:
    qxavrcp::CQXAVRCProfile& role_;
};
