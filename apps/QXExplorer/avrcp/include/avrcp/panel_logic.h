#pragma once
// What the AV remote control panel decides, apart from its window: the volume slider's scale,
// the banners' scrolling and the compact form, the play/pause key, and its registry values.

#include <cstdint>
#include <string>

namespace qxavrcp {

constexpr long kSilentVolume = -10000;   // IBasicAudio: hundredths of a dB, -100 dB to 0

// Slider position 0..100 to volume: 5000 x log10(p / 100 x 0.99 + 0.01), truncated.
long VolumeForSliderPosition(int position);
// The reverse, truncated and kept below the slider's maximum: a stored 0 places the slider
// one below it.
int SliderPositionForVolume(long volume, int minimum, int maximum);
// A banner scrolls (speed 100) only when its text is longer than 21 characters.
int BannerSpeedFor(const std::wstring& text);

// The three banners' texts (title, artist, album) and the compact form without them.
class PanelTexts {
public:
    enum class Change { None, Expand, Compact };
    // A text for attribute 1 to 3 (others are ignored): a non-empty text expands a compact
    // panel first; after the album, three empty texts make an expanded panel compact.
    Change Show(uint8_t attribute, const std::wstring& text);
    bool IsCompact() const { return compact_; }

private:
    std::wstring texts_[3];
    bool compact_ = false;
};

// The key a play/pause click sends: the one its look shows while the remote answered the
// capabilities request, else pause and play in turn from one flag for the whole program.
uint16_t PlayPauseKey(bool metadataAnswered, bool playLook);

#ifdef _WIN32
// HKLM "Software\Veltora\XP\AVRCP": "AVPanelVolume" and "AVPanelMute", 4 bytes of REG_BINARY.
// Read with query access only, written with set-value access only, so that a standard user
// reads them; a failed write is traced.
enum class PanelKeyAccess { Query, SetValue };
constexpr wchar_t kAvrcpKey[] = L"Software\\Veltora\\XP\\AVRCP";
constexpr wchar_t kPanelVolumeValue[] = L"AVPanelVolume";
constexpr wchar_t kPanelMuteValue[] = L"AVPanelMute";
// The stored volume; a missing value counts as 0.
long ReadPanelVolume();
bool WritePanelValue(const wchar_t* name, uint32_t value);
// Opens the panel's key as asked (HKLM, created for SetValue); tests redirect it.
using PanelKeyOpener = long (*)(PanelKeyAccess access, void** key);
void SetPanelKeyOpener(PanelKeyOpener opener);
#endif

} // namespace qxavrcp
