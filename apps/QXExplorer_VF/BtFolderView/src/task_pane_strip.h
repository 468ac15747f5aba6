#pragma once
// The task pane's strip: a scrollable column of panel windows under drawn title bands. A click
// on a band opens or closes its panel with an eased movement on timer 22; the parent hears
// WM_COMMAND code 1 when a movement starts and 2 when it ends. Ticks come from the clock seam.

#include "btfolder/pane_geometry.h"

#include "atl/window.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace btfolder {

constexpr UINT_PTR kStripTimer = 22;
constexpr WORD kStripMoveStarted = 1;
constexpr WORD kStripMoveEnded = 2;

struct StripPalette {
    COLORREF background = RGB(109, 137, 221);
    COLORREF titleText = RGB(34, 93, 219);
    COLORREF bandFill = RGB(255, 255, 255);
    COLORREF bandEdge = RGB(198, 211, 246);
};

struct PanelEntry {
    HWND window = nullptr;
    int imageIndex = -1;
    bool expanded = true;
    std::wstring title;
    HBITMAP titleBitmap = nullptr;
    int fullHeight = 0;
    uint64_t animationEnd = 0;
    int currentHeight = 0;
};

class CCollapsiblePanelImpl : public atl::CWindowImplBase {
public:
    ~CCollapsiblePanelImpl() override;
    // The strip window in (left, top, right, bottom) of parent; icons from iconInstance,
    // images from resources.
    HWND CreateStrip(HINSTANCE iconInstance, HINSTANCE resources, HWND parent, const RECT& rect, int expandedIconId,
                     int collapsedIconId);

    int AppendPanelEntry(HWND window, const wchar_t* title, int imageIndex);
    void RemovePanelEntry(HWND window);
    void SetEntryHeight(HWND window, int height);
    void ResyncPanelStates();
    void ClearPanelEntries();
    // a title click's movement, as WM_LBUTTONDOWN on the band starts it
    void ToggleAnimated(size_t index);

    const std::vector<PanelEntry>& Entries() const { return entries_; }
    const StripMetrics& Metrics() const { return metrics_; }
    const StripPalette& Palette() const { return palette_; }
    UINT WheelMessage() const { return wheelMessage_; }
    std::vector<EntryPlace> Places() const;

protected:
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void InitStrip();
    void UpdateTitleMetrics();
    void PositionPanels();
    void UpdateScrollBar();
    void AnimationStep();
    void ToggleAtOnce(size_t index);
    void Notify(WORD code);
    void Scroll(unsigned code);
    void Wheel(int64_t delta);
    void TitleClick(int x, int y);
    void PanelFocus();
    void PaintStrip(HDC dc, const RECT& area);
    HBITMAP DrawTitleBand(HDC reference, int width, int height);
    int ScrollPosition() const;
    void DropTitleBitmaps();

    HINSTANCE iconInstance_ = nullptr;
    HINSTANCE resources_ = nullptr;
    int expandedIconId_ = 0;
    int collapsedIconId_ = 0;
    std::vector<PanelEntry> entries_;
    int focusIndex_ = -1;
    HFONT titleFont_ = nullptr;
    StripMetrics metrics_;
    StripPalette palette_;
    int cornerDiameter_ = 10;
    HICON expandedIcon_ = nullptr;
    HICON collapsedIcon_ = nullptr;
    HIMAGELIST imageList_ = nullptr;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    UINT wheelMessage_ = 0;
};

} // namespace btfolder
