/*
 * Loads a bitmap resource and makes a 32-bit copy in which one colour is replaced, using a
 * monochrome mask and three raster operations. The caller owns the returned bitmap and must delete
 * it.
 */
#include "menu_pictures.h"

namespace btshellmenu {

HBITMAP KeyColourCopy(HBITMAP source, COLORREF key, COLORREF fill)
{
    BITMAP shape = {};
    // Serves as the validity check too: a handle that is no bitmap yields no size and ends here.
    if (!source || !GetObjectW(source, sizeof shape, &shape))
        return nullptr;
    const int width = shape.bmWidth, height = shape.bmHeight;

    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP result = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HDC maskDc = CreateCompatibleDC(nullptr);
    HDC resultDc = CreateCompatibleDC(nullptr);
    bool done = false;
    if (result && mask && sourceDc && maskDc && resultDc) {
        HGDIOBJ oldSource = SelectObject(sourceDc, source);
        HGDIOBJ oldMask = SelectObject(maskDc, mask);
        HGDIOBJ oldResult = SelectObject(resultDc, result);

        // the mask is set where the source has the key colour
        SetBkColor(sourceDc, key);
        // Copying colour to monochrome sets a bit where the pixel equals the source DC's
        // background colour, which is why the key was set as that colour.
        BitBlt(maskDc, 0, 0, width, height, sourceDc, 0, 0, SRCCOPY);

        HBRUSH brush = CreateSolidBrush(fill);
        RECT all = {0, 0, width, height};
        FillRect(resultDc, &all, brush);
        DeleteObject(brush);

        // fill ^ source, kept only under the mask, ^ source: key pixels end as the fill
        SetBkColor(resultDc, RGB(255, 255, 255));
        SetTextColor(resultDc, RGB(0, 0, 0));
        // White and black make the monochrome mask act as all ones and all zeros in the AND. Per
        // channel with fill F1: a key pixel 00 goes F1, F1, F1; another pixel 80 goes 71, 00, 80
        // and so keeps its value.
        BitBlt(resultDc, 0, 0, width, height, sourceDc, 0, 0, SRCINVERT);
        BitBlt(resultDc, 0, 0, width, height, maskDc, 0, 0, SRCAND);
        BitBlt(resultDc, 0, 0, width, height, sourceDc, 0, 0, SRCINVERT);
        // GDI may batch drawing calls; the flush completes them before the bitmap's bits are used.
        GdiFlush();

        // The bitmaps must leave their DCs before the clean-up: a bitmap still selected cannot be
        // deleted, nor selected into another DC.
        SelectObject(sourceDc, oldSource);
        SelectObject(maskDc, oldMask);
        SelectObject(resultDc, oldResult);
        done = true;
    }
    if (resultDc)
        DeleteDC(resultDc);
    if (maskDc)
        DeleteDC(maskDc);
    if (sourceDc)
        DeleteDC(sourceDc);
    if (mask)
        DeleteObject(mask);
    if (!done && result) {
        DeleteObject(result);
        result = nullptr;
    }
    return result;
}

HBITMAP LoadMenuPicture(HINSTANCE module, UINT id, COLORREF key)
{
    HBITMAP loaded = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (!loaded)
        return nullptr;
    HBITMAP copy = KeyColourCopy(loaded, key, kMenuPictureFill);
    DeleteObject(loaded);
    return copy;
}

} // namespace btshellmenu
