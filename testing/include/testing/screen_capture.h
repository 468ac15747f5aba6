#pragma once
// What a window shows on the test's display, as Xvfb draws it: its pixels read from the screen
// and written as a PNG artifact for people to look at.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ScreenPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom

    size_t Count(uint32_t colour) const;
};

// The screen's pixels under the window's client area; empty when unreadable. (Without a window
// manager Wine draws no frame, so the client area is what shows.)
ScreenPixels CaptureClientArea(HWND window);
// The same for the whole window (caption and borders as drawn).
ScreenPixels CaptureWindowArea(HWND window);
// The client area once it shows and is painted: redrawn and captured until two captures agree
// (the deadline is reached only by a fault; then the last capture, empty when it never showed).
ScreenPixels CapturePaintedClientArea(HWND window, DWORD deadlineMs = 30000);
// The pixels as an uncompressed PNG.
std::string EncodePng(const ScreenPixels& pixels);

} // namespace testing_support
