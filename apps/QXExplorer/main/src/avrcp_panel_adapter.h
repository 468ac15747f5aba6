#pragma once
// What the AV remote control panel's buttons ask of the frame: keys and player settings go to
// the role's controller channel; volume and mute go to the A2DP sink capture graph that the
// frame runs for the phone's stream.

#include "avrcp/av_remote_control_dlg.h"

class CFrameStack;

class AvrcpPanelAdapter : public qxavrcp::AvrcpPanelActions {
public:
    AvrcpPanelAdapter(CFrameStack& stack, qxavrcp::CQXAVRCProfile& role) : stack_(stack), role_(role) {}
    void PressKey(uint16_t key, bool pressed) override { role_.SetPanelKey(key, pressed); }
    void SetPlayerSetting(const qxavrcp::PlayerSettings& settings) override { role_.SetPlayerSetting(settings); }
    bool MetadataAnswered() override { return qxavrcp::CQXAVRCProfile::MetadataAnswered(); }
    bool ApplyVolume(long volume) override;

private:
    CFrameStack& stack_;
    qxavrcp::CQXAVRCProfile& role_;
};
