#include "avrcp/panel_logic.h"

#include "bt_avrcp_layout.h"

#include <atomic>
#include <cmath>

namespace qxavrcp {

long VolumeForSliderPosition(int position)
{
    return long(5000.0 * std::log10(position / 100.0 * 0.99 + 0.01));
}

int SliderPositionForVolume(long volume, int minimum, int maximum)
{
    const int position = int((std::pow(10.0, volume / 5000.0) - 0.01) / 0.99 * 100.0);
    if (position < minimum)
        return minimum;
    return position > maximum - 1 ? maximum - 1 : position;
}

int BannerSpeedFor(const std::wstring& text) { return text.size() > 21 ? 100 : 0; }

PanelTexts::Change PanelTexts::Show(uint8_t attribute, const std::wstring& text)
{
    if (attribute < AVRCP_MEDIA_TITLE || attribute > AVRCP_MEDIA_ALBUM)
        return Change::None;
    texts_[attribute - 1] = text;
    if (!text.empty() && compact_) {
        compact_ = false;
        return Change::Expand;
    }
    if (attribute == AVRCP_MEDIA_ALBUM && !compact_ && texts_[0].empty() && texts_[1].empty() && texts_[2].empty()) {
        compact_ = true;
        return Change::Compact;
    }
    return Change::None;
}

uint16_t PlayPauseKey(bool metadataAnswered, bool playLook)
{
    static std::atomic<bool> paused{false};
    if (metadataAnswered)
        return playLook ? AVRCP_PANEL_PLAY : AVRCP_PANEL_PAUSE;
    return paused.exchange(!paused.load()) ? AVRCP_PANEL_PLAY : AVRCP_PANEL_PAUSE;
}

} // namespace qxavrcp
