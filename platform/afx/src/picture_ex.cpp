/*
 * Decodes an image file through WIC and plays its frames in a static control. Load composes the
 * frames into full-size pictures beforehand, so that painting needs no earlier frame. Draw starts
 * a thread that advances m_current and paints straight into the window, while WM_PAINT paints the
 * current frame from the window's own thread. The two share m_frames, m_size and m_current under
 * m_lock. The m_stop event ends the thread, which is joined before the frames are cleared or the
 * window is destroyed.
 */
#include "afxkit/picture_ex.h"

#include <wincodec.h>

#include <algorithm>

IMPLEMENT_DYNAMIC(CPictureEx, CStatic)

namespace {

// Releases its interface at the end of the scope. The & operator exposes the slot without
// releasing what it holds, so each object takes one result only; a copy would release the same
// pointer twice.
template <typename T> struct Released {
    T* p = nullptr;
    ~Released()
    {
        if (p)
            p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Accepts unsigned values of 8, 16 or 32 bits. A null reader, a missing entry or another type
// gives the fallback, so formats without these entries still load.
UINT MetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, UINT fallback)
{
    if (!reader)
        return fallback;
    PROPVARIANT value;
    PropVariantInit(&value);
    UINT result = fallback;
    if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
        if (value.vt == VT_UI2)
            result = value.uiVal;
        else if (value.vt == VT_UI1)
            result = value.bVal;
        else if (value.vt == VT_UI4)
            result = value.ulVal;
    }
    PropVariantClear(&value);
    return result;
}

} // namespace

// Destroying a std::thread that is still joinable ends the program, so the thread has to be
// stopped here.
CPictureEx::~CPictureEx() { UnLoad(); }

BOOL CPictureEx::Load(LPCTSTR lpszFileName)
{
    UnLoad();
    // This fails if the thread already uses another COM apartment model. Loading goes on
    // regardless, and CoUninitialize runs only to balance a successful call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BOOL loaded = FALSE;
    {
        // The inner block releases the COM objects before CoUninitialize is called.
        Released<IWICImagingFactory> factory;
        Released<IWICBitmapDecoder> decoder;
        UINT count = 0;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateDecoderFromFilename(lpszFileName, nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnLoad, &decoder)) &&
            SUCCEEDED(decoder->GetFrameCount(&count)) && count > 0) {
            Released<IWICMetadataQueryReader> global;
            decoder->GetMetadataQueryReader(&global);
            UINT width = MetadataNumber(global.p, L"/logscrdesc/Width", 0);
            UINT height = MetadataNumber(global.p, L"/logscrdesc/Height", 0);
            std::vector<uint32_t> canvas;
            std::vector<Frame> frames;
            for (UINT i = 0; i < count; ++i) {
                Released<IWICBitmapFrameDecode> frame;
                Released<IWICBitmapSource> converted;
                UINT fw = 0, fh = 0;
                // A frame that cannot be decoded ends the loop, but the frames before it are kept
                // and still count as a loaded picture.
                if (FAILED(decoder->GetFrame(i, &frame)) || FAILED(frame->GetSize(&fw, &fh)) ||
                    FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.p, &converted)))
                    break;
                // Without a logical screen size the first frame sets the canvas size for all
                // frames.
                if (width == 0 || height == 0) {
                    width = fw;
                    height = fh;
                }
                if (canvas.empty())
                    canvas.assign(size_t(width) * height, 0);
                Released<IWICMetadataQueryReader> meta;
                frame->GetMetadataQueryReader(&meta);
                const UINT left = MetadataNumber(meta.p, L"/imgdesc/Left", 0);
                const UINT top = MetadataNumber(meta.p, L"/imgdesc/Top", 0);
                const UINT disposal = MetadataNumber(meta.p, L"/grctlext/Disposal", 0);
                std::vector<uint32_t> part(size_t(fw) * fh);
                if (FAILED(converted->CopyPixels(nullptr, fw * 4, UINT(part.size() * 4),
                                                 reinterpret_cast<BYTE*>(part.data()))))
                    break;
                // Taken before this frame is drawn, because disposal 3 has to bring this state
                // back.
                std::vector<uint32_t> before = canvas;
                for (UINT y = 0; y < fh && top + y < height; ++y)
                    for (UINT x = 0; x < fw && left + x < width; ++x) {
                        const uint32_t pixel = part[size_t(y) * fw + x];
                        // The top byte is alpha. A fully transparent pixel leaves the canvas as
                        // the earlier frames left it.
                        if (pixel >> 24)
                            canvas[size_t(top + y) * width + left + x] = pixel;
                    }
                // The canvas is copied before disposal is applied, since disposal only prepares
                // the ground for the next frame.
                frames.push_back({canvas, MetadataNumber(meta.p, L"/grctlext/Delay", 0)});
                // Disposal 2 clears just the rectangle this frame covered; other values besides 3
                // leave the frame in place.
                if (disposal == 2) {
                    for (UINT y = 0; y < fh && top + y < height; ++y)
                        for (UINT x = 0; x < fw && left + x < width; ++x)
                            canvas[size_t(top + y) * width + left + x] = 0;
                } else if (disposal == 3) {
                    canvas = before;
                }
            }
            if (!frames.empty()) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_frames = std::move(frames);
                m_size = SIZE{LONG(width), LONG(height)};
                m_current = 0;
                loaded = TRUE;
            }
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return loaded;
}

// Gives the delays as stored, in hundredths of a second, without the minimum that Animate applies.
std::vector<UINT> CPictureEx::GetFrameDelays() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<UINT> delays;
    for (const Frame& f : m_frames)
        delays.push_back(f.delay);
    return delays;
}

int CPictureEx::GetCurrentFrame() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_current;
}

// Needs a window and at least one frame. A single frame is only repainted, and calling again while
// the thread runs starts no second one.
BOOL CPictureEx::Draw()
{
    if (m_frames.empty() || !m_hWnd)
        return FALSE;
    Invalidate();
    if (m_frames.size() > 1 && !m_thread.joinable()) {
        // The event is manual-reset and stays set after WM_DESTROY has stopped a thread. Without
        // the reset a new thread would end at its first wait.
        if (m_stop)
            ResetEvent(m_stop);
        else
            m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_stop)
            return FALSE;
        m_thread = std::thread(&CPictureEx::Animate, this);
    }
    return TRUE;
}

void CPictureEx::UnLoad()
{
    // The order matters: the thread waits on m_stop, so the event is closed only after the join,
    // and m_lock is taken after it too, because the thread needs that lock to finish.
    if (m_thread.joinable()) {
        SetEvent(m_stop);
        m_thread.join();
    }
    if (m_stop) {
        CloseHandle(m_stop);
        m_stop = nullptr;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.clear();
    m_size = SIZE{0, 0};
    m_current = 0;
}

void CPictureEx::Animate()
{
    for (;;) {
        DWORD delay;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // a delay of 0 would spin: such frames show for a tenth of a second
            delay = std::max<UINT>(m_frames[size_t(m_current)].delay, 10) * 10;
        }
        // The wait is both the frame delay and the stop check. A stored delay of 25 waits 250 ms,
        // and one of 4 is raised to 10 and waits 100 ms.
        if (WaitForSingleObject(m_stop, delay) != WAIT_TIMEOUT)
            return;
        int index;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The divisor is never 0: Draw starts the thread only with frames loaded, and UnLoad
            // joins it before clearing them.
            m_current = (m_current + 1) % int(m_frames.size());
            index = m_current;
        }
        HWND window = m_hWnd;
        // A hidden window is not painted, but the animation keeps advancing.
        if (window && ::IsWindowVisible(window)) {
            if (HDC dc = ::GetDC(window)) {
                PaintFrame(dc, index);
                ::ReleaseDC(window, dc);
            }
        }
    }
}

// Runs on both threads and takes m_lock itself, so callers must not hold it. With no such frame,
// the whole client area gets the background colour.
void CPictureEx::PaintFrame(HDC dc, int index)
{
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HBRUSH back = CreateSolidBrush(m_clrBackground);
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || size_t(index) >= m_frames.size()) {
        FillRect(dc, &client, back);
        DeleteObject(back);
        return;
    }
    // transparent pixels take the background colour
    const uint32_t bg = uint32_t(GetBValue(m_clrBackground)) | uint32_t(GetGValue(m_clrBackground)) << 8 |
                        uint32_t(GetRValue(m_clrBackground)) << 16;
    // Works on a copy, so the stored alpha survives for the next paint. Alpha 128 and above shows
    // the pixel, 127 and below the background; nothing is blended.
    std::vector<uint32_t> shown = m_frames[size_t(index)].pixels;
    for (uint32_t& p : shown)
        p = (p >> 24) >= 128 ? (p & 0xFFFFFF) : bg;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = m_size.cx;
    // A negative height means rows run from the top down, as the canvas stores them.
    info.bmiHeader.biHeight = -m_size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HRGN outside = CreateRectRgnIndirect(&client);
    HRGN picture = CreateRectRgn(0, 0, m_size.cx, m_size.cy);
    // Only the area outside the picture is filled, so the picture is not wiped before it is
    // redrawn and does not flicker.
    CombineRgn(outside, outside, picture, RGN_DIFF);
    FillRgn(dc, outside, back);
    DeleteObject(outside);
    DeleteObject(picture);
    SetDIBitsToDevice(dc, 0, 0, DWORD(m_size.cx), DWORD(m_size.cy), 0, 0, 0, UINT(m_size.cy), shown.data(), &info,
                      DIB_RGB_COLORS);
    DeleteObject(back);
}

LRESULT CPictureEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(m_hWnd, &ps);
        PaintFrame(dc, GetCurrentFrame());
        ::EndPaint(m_hWnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintFrame(reinterpret_cast<HDC>(wParam), GetCurrentFrame());
        return 0;
    // Reports the background as erased, because PaintFrame covers the whole client area itself.
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        // the thread paints into this window: it stops before the window goes
        if (m_thread.joinable()) {
            // m_stop stays open here; a later Draw resets it or UnLoad closes it.
            SetEvent(m_stop);
            m_thread.join();
        }
        break;
    default:
        break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}
