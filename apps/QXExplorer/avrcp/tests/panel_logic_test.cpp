#include "avrcp/panel_logic.h"

#include "bt_avrcp_layout.h"

#include <gtest/gtest.h>

namespace {

using qxavrcp::PanelTexts;

TEST(PanelLogic, VolumeScaleMatchesPython)
{
    // python3: int(5000 * math.log10(p / 100 * 0.99 + 0.01))
    const struct {
        int position;
        long volume;
    } toVolume[] = {{0, -10000}, {1, -8505}, {5, -6127}, {10, -4812}, {30, -2564},
                    {50, -1483}, {75, -617},  {99, -21},  {100, 0}};
    for (const auto& row : toVolume)
        EXPECT_EQ(qxavrcp::VolumeForSliderPosition(row.position), row.volume) << row.position;
    // python3: int((10 ** (v / 5000) - 0.01) / 0.99 * 100), kept within 0 .. 99
    const struct {
        long volume;
        int position;
    } toPosition[] = {{-10000, 0}, {-9000, 0},  {-5000, 9}, {-2564, 30}, {-1483, 50},
                      {-500, 79},  {-21, 99},   {-1, 99},   {0, 99}};
    for (const auto& row : toPosition)
        EXPECT_EQ(qxavrcp::SliderPositionForVolume(row.volume, 0, 100), row.position) << row.volume;
}

TEST(PanelLogic, LongTextsScrollAndEmptyTextsMakeThePanelCompact)
{
    EXPECT_EQ(qxavrcp::BannerSpeedFor(std::wstring(22, L'x')), 100);
    EXPECT_EQ(qxavrcp::BannerSpeedFor(std::wstring(21, L'x')), 0);
    EXPECT_EQ(qxavrcp::BannerSpeedFor(L""), 0);

    PanelTexts texts;
    const struct {
        uint8_t attribute;
        const wchar_t* text;
        PanelTexts::Change change;
    } steps[] = {
        {AVRCP_MEDIA_TITLE, L"", PanelTexts::Change::None},
        {AVRCP_MEDIA_ARTIST, L"", PanelTexts::Change::None},
        {AVRCP_MEDIA_ALBUM, L"", PanelTexts::Change::Compact},
        {AVRCP_MEDIA_GENRE, L"Test", PanelTexts::Change::None},        // not shown
        {AVRCP_MEDIA_ALBUM, L"", PanelTexts::Change::None},            // compact already
        {AVRCP_MEDIA_TITLE, L"Test Track One", PanelTexts::Change::Expand},
        {AVRCP_MEDIA_ALBUM, L"", PanelTexts::Change::None},            // the title stays
        {AVRCP_MEDIA_TITLE, L"", PanelTexts::Change::None},
        {AVRCP_MEDIA_ALBUM, L"", PanelTexts::Change::Compact},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texts.Show(steps[i].attribute, steps[i].text), steps[i].change);
    }
    EXPECT_TRUE(texts.IsCompact());
}

TEST(PanelLogic, PlayPauseAlternatesUntilTheRemoteAnswers)
{
    // without an answer to the capabilities request: pause, play, pause whatever the look
    EXPECT_EQ(qxavrcp::PlayPauseKey(false, true), AVRCP_PANEL_PAUSE);
    EXPECT_EQ(qxavrcp::PlayPauseKey(false, true), AVRCP_PANEL_PLAY);
    EXPECT_EQ(qxavrcp::PlayPauseKey(false, false), AVRCP_PANEL_PAUSE);
    // with one: the key the button shows
    EXPECT_EQ(qxavrcp::PlayPauseKey(true, true), AVRCP_PANEL_PLAY);
    EXPECT_EQ(qxavrcp::PlayPauseKey(true, false), AVRCP_PANEL_PAUSE);
    EXPECT_EQ(qxavrcp::PlayPauseKey(false, false), AVRCP_PANEL_PLAY); // the flag went on where it was
}

} // namespace
