#pragma once
// Menu pictures: a bitmap of the module with its key colour replaced, so the item shows it on
// the menu's background.

#include <windows.h>

namespace btshellmenu {

// A 32-bit copy of `source` where pixels of `key` become `fill`; nullptr on failure. The
// source is left as it was.
HBITMAP KeyColourCopy(HBITMAP source, COLORREF key, COLORREF fill);
// The copy of bitmap resource `id` of `module`; the loaded resource is freed at once.
HBITMAP LoadMenuPicture(HINSTANCE module, UINT id, COLORREF key);

constexpr COLORREF kMenuPictureFill = RGB(0xF1, 0xF1, 0xF1);

} // namespace btshellmenu
