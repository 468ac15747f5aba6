// The strip's arithmetic: stacking, scroll targets, wheel steps, the eased heights and the
// band's gradient.
#include "btfolder/pane_geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace btfolder;

TEST(PaneGeometry, EntriesStackUnderTheirBandsWithTheGap)
{
    StripMetrics m;
    UpdateTitleHeights(m, 13, 0); // a text 13 high: bands of 22
    EXPECT_EQ(m.bandHeight, 22);
    EXPECT_EQ(m.headerHeight, 22);
    const auto places = PlaceEntries({{false, 100}, {true, 0}, {false, 40}}, m, 240, 560, 0);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].band.top, 12);
    EXPECT_EQ(places[0].body.top, 34);
    EXPECT_EQ(places[0].body.bottom, 134);
    EXPECT_EQ(places[0].body.left, 10);
    EXPECT_EQ(places[0].body.right, 230);
    EXPECT_EQ(places[1].body.top, 134 + 8 + 22); // a closed panel keeps its band
    EXPECT_EQ(places[2].body.top, places[1].body.bottom + 8 + 22);
    EXPECT_EQ(ScrollMaximum(places, m, 0), 12 + places[2].body.bottom);

    // scrolled by 30: everything moves up, the range stays
    const auto scrolled = PlaceEntries({{false, 100}, {true, 0}, {false, 40}}, m, 240, 560, 30);
    EXPECT_EQ(scrolled[2].body.bottom, places[2].body.bottom - 30);
    EXPECT_EQ(ScrollMaximum(scrolled, m, 30), ScrollMaximum(places, m, 0));
    // no entries: marginY plus the position
    EXPECT_EQ(ScrollMaximum({}, m, 7), 19);

    // a tall text or image grows the bands and headers
    UpdateTitleHeights(m, 30, 40);
    EXPECT_EQ(m.bandHeight, 36);
    EXPECT_EQ(m.headerHeight, 45);
}

TEST(PaneGeometry, ScrollTargets)
{
    struct Case {
        unsigned code;
        int64_t expected;
    } cases[] = {
        {0, 50 - 39}, {1, 50 + 39}, {2, 50 - 100}, {3, 50 + 100}, {4, 50}, {5, 77}, {6, 0}, {7, 399}, {8, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollTarget(c.code, 50, 0, 399, 100, 77), c.expected) << c.code;
    // no overflow at the ends of int
    EXPECT_EQ(ScrollTarget(1, INT_MAX, 0, INT_MAX, 0, 0), int64_t(INT_MAX) + INT_MAX / 10);
}

TEST(PaneGeometry, WheelStepsCountIn64Bits)
{
    struct Case {
        int64_t delta;
        uint64_t steps;
    } cases[] = {{0, 0}, {1, 1}, {40, 1}, {41, 2}, {120, 3}, {-120, 3}, {-1, 1},
                 {INT32_MIN, 53687092}, {INT32_MAX, 53687092}};
    for (const Case& c : cases)
        EXPECT_EQ(WheelLineSteps(c.delta), c.steps) << c.delta;
}

TEST(PaneGeometry, EasedHeightsOpeningAndClosing)
{
    // at the start of a movement, half-way and at its end
    EXPECT_EQ(EasedHeight(100, true, 1000, 1250, 250), 0);
    EXPECT_EQ(EasedHeight(100, false, 1000, 1250, 250), 100);
    // half-way f is a hair under 0.5 and v is truncated
    EXPECT_EQ(EasedHeight(100, true, 1125, 1250, 250), 51);
    EXPECT_EQ(EasedHeight(100, false, 1125, 1250, 250), 49);
    EXPECT_EQ(EasedHeight(100, true, 1250, 1250, 250), 100);
    EXPECT_EQ(EasedHeight(100, false, 1250, 1250, 250), 0);
    // a quarter in: the cosine ease has moved 14.4 %
    EXPECT_EQ(EasedHeight(100, true, 1000 + 62, 1250, 250), 15);
    // no animation time: the start value
    EXPECT_EQ(EasedHeight(100, true, 0, 10, 0), 0);
}

TEST(PaneGeometry, BandRunsFromFillToEdge)
{
    const uint32_t fill = 0xFFFFFF, edge = 0xF6D3C6;
    EXPECT_EQ(BandColour(0, fill, edge), fill);
    // per channel ((64 - k) * fill + k * edge) / 64
    EXPECT_EQ(BandColour(32, fill, edge), uint32_t(((255 + 0xF6) / 2) << 16 | ((255 + 0xD3) / 2) << 8 | (255 + 0xC6) / 2));
    EXPECT_EQ(BandColour(63, fill, edge) & 0xFF, uint32_t((255 + 63 * 0xC6) / 64));
    EXPECT_EQ(BandStripLeft(200, 0), 0);
    EXPECT_EQ(BandStripLeft(200, 1), 3);
    EXPECT_EQ(BandStripLeft(200, 64), 200);
    // narrower than 64: some strips are empty
    EXPECT_EQ(BandStripLeft(10, 1), BandStripLeft(10, 2));
}

TEST(PaneGeometry, PaneAndListPlacesAndColumns)
{
    struct Case {
        int width, pane;
        bool rtl;
        int paneX, listX, listWidth;
    } cases[] = {
        {800, 220, false, 0, 220, 580},
        {800, 220, true, 580, 0, 580},
        {800, 0, false, 0, 0, 800},
        {800, 0, true, 800, 0, 800},
        {100, 220, false, 0, 220, -120},
    };
    for (const Case& c : cases) {
        const PaneAndList p = PlacePaneAndList(c.width, c.pane, c.rtl);
        EXPECT_EQ(p.paneX, c.paneX) << c.width << c.rtl;
        EXPECT_EQ(p.listX, c.listX);
        EXPECT_EQ(p.listWidth, c.listWidth);
    }
    struct Columns {
        int width, count;
    } columns[] = {{-1000, 4}, {-1, 1}, {0, 1}, {249, 1}, {250, 1}, {500, 2}, {999, 3}, {1000, 4}, {5000, 4}};
    for (const Columns& c : columns)
        EXPECT_EQ(ListColumnCount(c.width), c.count) << c.width;
}

} // namespace
