/*
 * Copies a rectangle of the screen into a 32-bit bitmap, hands its pixels out as 0xRRGGBB values
 * and can write them as a PNG without a compression library. The client and window captures differ
 * only in how they find their rectangle. The painted capture repeats the client one until the
 * picture holds still. The encoder builds the filtered rows, wraps them in a zlib stream and puts
 * that into checksummed chunks.
 */
#include "testing/screen_capture.h"

#include <algorithm>

namespace testing_support {

size_t ScreenPixels::Count(uint32_t colour) const { return size_t(std::count(rgb.begin(), rgb.end(), colour)); }

namespace {

// The screen's pixels in a rectangle of screen coordinates.
ScreenPixels CaptureScreenRect(const RECT& r)
{
    // Stays empty, with width and height 0, for an empty rectangle or when a step of the copy
    // fails.
    ScreenPixels out;
    if (r.right <= r.left || r.bottom <= r.top)
        return out;
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height asks for rows from top to bottom; a positive one would give the picture
    // upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        if (BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY)) {
            // GDI may batch its drawing; the flush completes the copy before the bits are read
            // directly.
            GdiFlush();
            out.width = width;
            out.height = height;
            const auto* p = static_cast<const uint32_t*>(bits);
            // Rows of 32-bit pixels need no padding, so the bitmap is one run of width x height
            // values.
            out.rgb.assign(p, p + size_t(width) * height);
            // The top byte carries no colour and is cleared so that Count can compare whole
            // values.
            for (uint32_t& v : out.rgb)
                v &= 0xFFFFFF;
        }
        // A bitmap cannot be deleted while it is selected into a device context.
        SelectObject(memory, old);
    }
    if (dib)
        DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

} // namespace

ScreenPixels CaptureClientArea(HWND window)
{
    RECT r{};
    if (!GetClientRect(window, &r))
        return {};
    // Converts the rectangle's two corners from client to screen coordinates.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return CaptureScreenRect(r);
}

ScreenPixels CaptureWindowArea(HWND window)
{
    RECT r{};
    if (!GetWindowRect(window, &r))
        return {};
    return CaptureScreenRect(r);
}

ScreenPixels CapturePaintedClientArea(HWND window, DWORD deadlineMs)
{
    ScreenPixels shot, previous;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. `continue` still runs the Sleep.
    for (DWORD start = GetTickCount(); GetTickCount() - start < deadlineMs; Sleep(20)) {
        if (!IsWindowVisible(window))
            continue;
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        previous = std::move(shot);
        shot = CaptureClientArea(window);
        // The first capture has nothing to match, so at least two are taken. Equal widths and
        // equal pixel counts imply equal heights.
        if (!shot.rgb.empty() && shot.width == previous.width && shot.rgb == previous.rgb)
            break;
    }
    return shot;
}

namespace {
// The CRC-32 that PNG uses, worked out bit by bit from offset `from` to the end.
uint32_t Crc32(const std::string& bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= uint8_t(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Be32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data)
{
    Be32(png, uint32_t(data.size()));
    // The checksum covers type and data but not the length, so it starts here.
    const size_t start = png.size();
    png += type;
    png += data;
    Be32(png, Crc32(png, start));
}
} // namespace

// Needs width x height values in `rgb`. Each row becomes a filter byte and three bytes per pixel:
// 2 x 1 pixels give 7 bytes.
std::string EncodePng(const ScreenPixels& pixels)
{
    std::string raw;
    raw.reserve(size_t(pixels.height) * (1 + size_t(pixels.width) * 3));
    for (int y = 0; y < pixels.height; ++y) {
        raw += char(0);  // no filter
        for (int x = 0; x < pixels.width; ++x) {
            const uint32_t v = pixels.rgb[size_t(y) * pixels.width + x];
            raw += char((v >> 16) & 0xFF);
            raw += char((v >> 8) & 0xFF);
            raw += char(v & 0xFF);
        }
    }
    // zlib with stored blocks
    std::string z("\x78\x01", 2);
    // The two sums of Adler-32, the checksum that closes a zlib stream.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes: 70000 become blocks of 65535 and 4465, the second
    // marked final. The `at == 0` test lets empty input still write one final block.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z += char(at + n >= raw.size() ? 1 : 0);
        // The length goes low byte first, followed by its complement.
        z += char(n & 0xFF);
        z += char(n >> 8);
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        if (raw.empty())
            break;
    }
    Be32(z, (b << 16) | a);
    std::string header;
    Be32(header, uint32_t(pixels.width));
    Be32(header, uint32_t(pixels.height));
    // The explicit length keeps the zero bytes, which would otherwise end the string early.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", std::string());
    return png;
}

} // namespace testing_support
