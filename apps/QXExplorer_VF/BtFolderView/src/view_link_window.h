#pragma once
// The link messages of a "NSFViewClass" window: the main window's records, the commands that
// become requests, the remote folder's copy, paste and completion. The shell view and
// btfolder_link.exe hand their window's messages here after their own.

#include "btfolder/main_link.h"

#include <windows.h>

#include <string>
#include <utility>

namespace btfolder {

// The shell's folder creations come to the view window as this message.
constexpr UINT kShellChangeMessage = WM_APP + 1;

// An 8-bit drop list's text in the system code page, widened.
std::u16string WidenAnsi(const std::string& text);

// The marker folder "#@A_FTP@#" in the user's temporary folder, created; empty when the path
// would exceed 260 units.
std::wstring MakeMarkerFolder();

// A value that a sender on the view's own thread names here first and hands over as lParam:
// the view takes it from that send only, so a posted or foreign message carries no address the
// view reads or writes through.
template <class T>
class SenderSlot {
public:
    explicit SenderSlot(T* value) { expected_ = value; }
    ~SenderSlot() { expected_ = nullptr; }
    SenderSlot(const SenderSlot&) = delete;
    SenderSlot& operator=(const SenderSlot&) = delete;
    static T* Take(LPARAM lParam)
    {
        if (!expected_ || InSendMessage() || reinterpret_cast<T*>(lParam) != expected_)
            return nullptr;
        return std::exchange(expected_, nullptr);
    }

private:
    static inline thread_local T* expected_ = nullptr;
};

// 32795 writes its answer into the slot its sender named.
using CheckMainWindowSlot = SenderSlot<int>;
// A context menu's device command names the menu's device (its address text): the view acts on
// that device whatever its list selects when the command arrives.
using MenuDeviceSlot = SenderSlot<const std::wstring>;

class ViewLinkWindow {
public:
    explicit ViewLinkWindow(MainLink& link) : link_(link) {}
    ~ViewLinkWindow() { Detach(); }

    // Registers for the shell's folder creations (desktop, recursive): the marker's copy names
    // the kept request's destination.
    void Attach(HWND view);
    void Detach();
    HWND Window() const { return view_; }

    // WM_GUI_QXE_REGISTERWND to the main window, bounded: 1 register, 0 unregister.
    void Register(bool on);
    // WM_COMMAND 32840 and the progress time-out: command 23, the progress closes.
    void CancelRemoteOperation(LinkHost& host);

    // True when the message was the link's; `result` is its answer.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // WM_USER+14: `argument` 0 a paste, 1 a drop.
    void Paste(int32_t argument);
    // WM_USER+15: the marker folder goes on the clipboard, the request is kept.
    void CopyOut(bool move);
    // A folder the shell created: the kept request's destination when it is the marker's copy.
    void FolderCreated(const std::wstring& path);

private:
    MainLink& link_;
    HWND view_ = nullptr;
    ULONG notifyId_ = 0;
};

// The registered message number of WM_GUI_QXE_REGISTERWND.
UINT RegisterWindowMessageNumber();

} // namespace btfolder
