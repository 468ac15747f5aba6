#pragma once
// The link messages of a "NSFViewClass" window: the main window's records, the commands that
// become requests, the remote folder's copy, paste and completion. The shell view and
// btfolder_link.exe hand their window's messages here after their own.

#include "btfolder/main_link.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace btfolder {

// The shell's folder creations come to the view window as this message.
constexpr UINT kShellChangeMessage = WM_APP + 1;

// An 8-bit drop list's text in the system code page, widened.
std::u16string WidenAnsi(const std::string& text);

// The marker folder of this name in the user's temporary folder, created; empty when the path
// would exceed 260 units.
std::wstring MakeMarkerFolder(const std::wstring& name);
// True for a marker folder of any view in the user's temporary folder.
bool IsMarkerFolder(const std::wstring& path);

// The views' one clipboard writer: a CF_HDROP list of `paths` replaces what the clipboard holds.
// While another program holds the clipboard open the open is tried again, for at most
// kClipboardWaitMs; false when nothing was written, and the clipboard keeps what it held.
constexpr uint32_t kClipboardWaitMs = 500;
bool WriteClipboardFiles(HWND owner, const std::vector<std::wstring>& paths);
// The text `textId` with its "%s" filled with `names`, one a line.
std::wstring NotDoneText(unsigned textId, const std::vector<std::wstring>& names = {});
// One box over `owner` saying what was not done (NotDoneText).
void TellNotDone(HWND owner, unsigned textId, const std::vector<std::wstring>& names = {});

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
    explicit ViewLinkWindow(MainLink& link);
    // The marker folder goes with the view: no one is left to complete its paste.
    ~ViewLinkWindow();

    // Registers for the shell's folder creations (desktop, recursive): the marker's copy names
    // the kept request's destination.
    void Attach(HWND view);
    // A drop whose paste is still posted is given up, its list taken off the clipboard.
    void Detach();
    HWND Window() const { return view_; }

    // WM_GUI_QXE_REGISTERWND to the main window, bounded: 1 register, 0 unregister.
    void Register(bool on);
    // WM_COMMAND 32840 and the progress time-out: command 23, the progress closes.
    void CancelRemoteOperation(LinkHost& host);

    // True when the message was the link's; `result` is its answer.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // WM_USER+14: `argument` 0 a paste, 1 a drop. A drop's list goes with its drop: a refused
    // drop takes it off the clipboard, and a plain paste never sends one.
    void Paste(int32_t argument);
    // WM_USER+15: the earlier kept request is dropped and the copy's request is kept; only then
    // this view's marker folder goes on the clipboard. A refused request leaves the clipboard
    // as it was; a clipboard that cannot be written keeps nothing; both are told.
    void CopyOut(bool move);
    // A drag out's data: a copy of the selection kept for the drag's own marker folder, whose
    // path is returned; empty when it could not be kept. The clipboard's copy stays as it was.
    std::wstring KeepDragCopy();
    // A folder the shell created: the destination of the request kept for the marker it copies
    // (this view's clipboard or drag marker), which is then removed, so that the next paste
    // there makes it again.
    void FolderCreated(const std::wstring& path);
    // This view's marker folder's name: the marker's, the process's and the view's numbers.
    const std::wstring& MarkerName() const { return markerName_; }

    // A drop given up (refused, or its paste come or left after the view's end): the clipboard
    // is emptied while it still holds this view's drop list.
    void TakeBackDropList();

private:
    MainLink& link_;
    const std::wstring markerName_;
    // the drag's marker: the clipboard's marker name and "-drag"
    const std::wstring dragMarkerName_;
    HWND view_ = nullptr;
    ULONG notifyId_ = 0;
};

// The registered message number of WM_GUI_QXE_REGISTERWND.
UINT RegisterWindowMessageNumber();

} // namespace btfolder
