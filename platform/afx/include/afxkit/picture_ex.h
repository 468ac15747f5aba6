#pragma once
// An animated-picture static control: Load decodes a GIF (every frame with its delay, through
// the system's imaging codecs), Draw paints it on the background colour and plays a picture
// of several frames on a thread of its own until UnLoad or destruction stops and joins it.

#include "afxwin.h"

#include <mutex>
#include <thread>
#include <vector>

class CPictureEx : public CStatic {
    DECLARE_DYNAMIC(CPictureEx)
public:
    CPictureEx() = default;
    ~CPictureEx() override;

    void SetBkColor(COLORREF colour) { m_clrBackground = colour; }
    COLORREF GetBkColor() const { return m_clrBackground; }
    BOOL Load(LPCTSTR lpszFileName);
    BOOL Draw();
    void UnLoad();

    int GetFrameCount() const { return int(m_frames.size()); }
    // the frames' delays in hundredths of a second, as the file gives them
    std::vector<UINT> GetFrameDelays() const;
    SIZE GetSize() const { return m_size; }
    BOOL IsAnimating() const { return m_thread.joinable(); }
    int GetCurrentFrame() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Frame {
        std::vector<uint32_t> pixels; // the whole picture at this frame, top-down BGRA
        UINT delay = 0;
    };
    void Animate();
    void PaintFrame(HDC dc, int index);

    COLORREF m_clrBackground = RGB(255, 255, 255);
    std::vector<Frame> m_frames;
    SIZE m_size{0, 0};
    std::thread m_thread;
    HANDLE m_stop = nullptr;
    mutable std::mutex m_lock;
    int m_current = 0;
};
