#pragma once
// The task pane strip's arithmetic, apart from its window: where headers and bodies sit, how
// far a scroll or wheel step moves, the eased height of a moving panel and the title band's
// gradient.

#include <cstdint>
#include <vector>

namespace btfolder {

struct StripMetrics {
    int marginX = 10;
    int marginY = 12;
    int panelGap = 8;
    int bandHeight = 12;
    int headerHeight = 12;
    int animationTime = 250;
};

struct PaneRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// What the layout needs of one entry.
struct EntryShape {
    bool hasImage = false;
    int currentHeight = 0;
};

struct EntryPlace {
    PaneRect band;   // the title band: what a click hits
    PaneRect header; // the header: what is painted
    PaneRect body;   // the panel window
};

// The places of the entries in a client area of the given size scrolled by scroll.
std::vector<EntryPlace> PlaceEntries(const std::vector<EntryShape>& entries, const StripMetrics& m, int clientWidth,
                                     int clientHeight, int scroll);

// bandHeight and headerHeight after a width change: text height tmHeight, image height.
void UpdateTitleHeights(StripMetrics& m, int textHeight, int imageHeight);

// The scroll range's maximum: marginY + the bottom of the last body + scroll (marginY + scroll
// without entries).
int ScrollMaximum(const std::vector<EntryPlace>& places, const StripMetrics& m, int scroll);

// The position a WM_VSCROLL code asks for (before the system clamps it).
int64_t ScrollTarget(unsigned code, int position, int minimum, int maximum, unsigned page, int track);

// How many line steps a wheel delta means: (|delta| - 1) / 40 + 1, 0 for no delta; counted in
// 64 bits (a delta of -2147483648 has no 32-bit absolute value).
uint64_t WheelLineSteps(int64_t delta);

// The body height of a moving entry at now; end is the tick its movement ends.
int EasedHeight(int fullHeight, bool expanded, uint64_t now, uint64_t end, int animationTime);

// Colour k (0 to 63) of the title band, from fill at the left to edge at the right (COLORREF).
uint32_t BandColour(int k, uint32_t fill, uint32_t edge);
// Where strip k of a band w wide begins: w * k / 64.
int BandStripLeft(int width, int k);

// Where the view puts its pane (220 wide, or 0 while Explorer's side bar shows) and its list:
// the pane at the right edge in a right-to-left language, else at the left.
struct PaneAndList {
    int paneX = 0;
    int listX = 0;
    int listWidth = 0;
};
PaneAndList PlacePaneAndList(int width, int paneWidth, bool rightToLeft);
// The list's columns of 250 pixels: 1 to 4, a negative width counting as 4.
int ListColumnCount(int listClientWidth);

} // namespace btfolder
