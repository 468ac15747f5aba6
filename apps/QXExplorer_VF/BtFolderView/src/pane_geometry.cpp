#include "btfolder/pane_geometry.h"

#include <algorithm>
#include <cmath>

namespace btfolder {

namespace {

// the scroll codes of WM_VSCROLL
enum : unsigned {
    kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbTrack = 5, kTop = 6, kBottom = 7
};

} // namespace

std::vector<EntryPlace> PlaceEntries(const std::vector<EntryShape>& entries, const StripMetrics& m, int clientWidth,
                                     int clientHeight, int scroll)
{
    const PaneRect inner{m.marginX, m.marginY - scroll, clientWidth - m.marginX, clientHeight - scroll - m.marginY};
    std::vector<EntryPlace> places;
    places.reserve(entries.size());
    int y = inner.top;
    for (const EntryShape& e : entries) {
        const int bodyTop = y + (e.hasImage ? m.headerHeight : m.bandHeight);
        EntryPlace p;
        p.band = {inner.left, bodyTop - m.bandHeight, inner.right, bodyTop};
        p.header = {inner.left, bodyTop - m.headerHeight, inner.right, bodyTop};
        p.body = {inner.left, bodyTop, inner.right, bodyTop + e.currentHeight};
        places.push_back(p);
        y = p.body.bottom + m.panelGap;
    }
    return places;
}

void UpdateTitleHeights(StripMetrics& m, int textHeight, int imageHeight)
{
    m.bandHeight = std::max(22, textHeight + 6);
    m.headerHeight = std::max(m.bandHeight, imageHeight + 5);
}

int ScrollMaximum(const std::vector<EntryPlace>& places, const StripMetrics& m, int scroll)
{
    return m.marginY + (places.empty() ? 0 : places.back().body.bottom) + scroll;
}

int64_t ScrollTarget(unsigned code, int position, int minimum, int maximum, unsigned page, int track)
{
    switch (code) {
    case kLineUp:
        return int64_t(position) - maximum / 10;
    case kLineDown:
        return int64_t(position) + maximum / 10;
    case kPageUp:
        return int64_t(position) - int64_t(page);
    case kPageDown:
        return int64_t(position) + int64_t(page);
    case kThumbTrack:
        return track;
    case kTop:
        return minimum;
    case kBottom:
        return maximum;
    default:
        return position;
    }
}

uint64_t WheelLineSteps(int64_t delta)
{
    if (delta == 0)
        return 0;
    const uint64_t magnitude = delta < 0 ? uint64_t(0) - uint64_t(delta) : uint64_t(delta);
    return (magnitude - 1) / 40 + 1;
}

int EasedHeight(int fullHeight, bool expanded, uint64_t now, uint64_t end, int animationTime)
{
    const double t = animationTime == 0 ? 1.0 : double(int64_t(end - now)) / animationTime;
    const double f = (1 - std::cos(t * 3.14159265358979323846)) * 0.5;
    const int v = int(fullHeight * f);
    return expanded ? fullHeight - v : v;
}

uint32_t BandColour(int k, uint32_t fill, uint32_t edge)
{
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t a = (fill >> shift) & 0xFF, b = (edge >> shift) & 0xFF;
        colour |= (((64 - uint32_t(k)) * a + uint32_t(k) * b) / 64) << shift;
    }
    return colour;
}

int BandStripLeft(int width, int k) { return width * k / 64; }

PaneAndList PlacePaneAndList(int width, int paneWidth, bool rightToLeft)
{
    PaneAndList p;
    p.paneX = rightToLeft ? width - paneWidth : 0;
    p.listX = rightToLeft ? 0 : paneWidth;
    p.listWidth = width - paneWidth;
    return p;
}

int ListColumnCount(int listClientWidth)
{
    const int count = listClientWidth / 250;
    if (count < 0)
        return 4;
    return std::clamp(count, 1, 4);
}

} // namespace btfolder
