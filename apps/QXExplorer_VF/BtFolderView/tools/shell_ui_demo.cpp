// shell_ui_demo.exe MODE: shows one part of the folder's interface on the display, prints
// "rect X Y W H" (its place on the screen) and the mode's lines, and stays until its input ends.
//   strip     the task pane of BtFolderView.dll, driven only through the DLL's exports with the
//             view's panels, texts and icons, 240 x 560; prints "link ID X Y" and "band N X Y"
//             (screen points to press), then "click ID" for every click that reaches it.
//   about     the About box; property  the properties of "Report & Notes.txt" (1025 bytes,
//             20091231 235959 at UTC+1): each prints ID "TEXT" per control.
//   progress  the progress window over a 400 x 300 parent.
// Input lines: "press X Y" presses the left button at that screen point (pointer input).
#include "btfolder/pane_resource_ids.h"
#include "btfolder/resource_ids.h"
#include "btfolder/task_pane.h"
#include "folder_module.h"
#include "shell_dialogs.h"
#include "shell_progress.h"

#include <commctrl.h>

#include "seams/timezone.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace btfolder;

// The lParam of this message is a heap string that passes to whoever takes the message off the
// queue; Loop frees it.
constexpr UINT WM_DEMO_LINE = WM_APP + 1;
constexpr UINT WM_DEMO_END = WM_APP + 2;

// Flushes after each line: stdout to a pipe is block buffered, and a reader waiting for the points
// would otherwise get nothing while the program sits in Loop.
void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

// The right and bottom edges lie just outside the window, so plain differences give its size:
// edges 40, 40, 282, 602 print "rect 40 40 242 562".
void SayRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    Say("rect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
        std::to_string(r.bottom - r.top));
}

// Prints the caption first, then the controls in the order of `ids`. One buffer serves all of
// them, so a text is cut at 599 units.
void SayControls(HWND dialog, const std::vector<int>& ids)
{
    wchar_t text[600] = {};
    GetWindowTextW(dialog, text, 600);
    Say("caption \"" + Narrow(text) + "\"");
    for (int id : ids) {
        GetDlgItemTextW(dialog, id, text, 600);
        Say(std::to_string(id) + " \"" + Narrow(text) + "\"");
    }
}

// The button events carry no position and act where the cursor is, so the cursor must be moved
// first. Down and up go in one SendInput call, which keeps other input from getting between them.
// The click itself is handled later, when Loop dispatches its messages.
void Press(int x, int y)
{
    SetCursorPos(x, y);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

// One listener serves every item of the pane, so the item id alone tells the clicks apart.
class PrintingListener : public IListener {
public:
    int OnItemClick(int itemId, int) override
    {
        Say("click " + std::to_string(itemId));
        return 1;
    }
};

// Closing the frame posts no WM_QUIT, so Loop goes on until the input ends.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Width and height are those of the client area. AdjustWindowRect moves the edges outwards by the
// border, leaving left and top negative, hence the differences below: with a one-pixel border 240
// x 560 becomes -1, -1, 241, 561, a window of 242 x 562.
HWND MakeFrame(int width, int height)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = &FrameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = L"shell_ui_demo_frame";
    RegisterClassW(&wc);
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_POPUP | WS_BORDER, FALSE);
    // on top: windows of other tests on the shared display must not cover it
    return CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"shell_ui_demo", WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
}

// The pane as the view builds it, through the DLL's exports only.
struct StripDemo {
    // Stays loaded for the whole run: texts and icons come from it, and wmain looks up the export
    // that destroys the view in it.
    HMODULE dll = nullptr;
    IView* view = nullptr;
    // The items are given this object's address, so it has to outlive the view; wmain destroys the
    // view while the StripDemo still exists.
    PrintingListener listener;

    // Gives at most 63 units, and an empty string when the DLL has no such id, because the buffer
    // starts zeroed.
    std::wstring Text(UINT id)
    {
        wchar_t text[64] = {};
        LoadStringW(dll, id, text, 64);
        return text;
    }
    // A non-negative index is a position in shell32.dll, not a resource id. Only the small icon is
    // asked for, and the handle stays null when there is none.
    HICON Shell32(int index)
    {
        HICON small = nullptr;
        ExtractIconExW(L"shell32.dll", index, nullptr, &small, 1);
        return small;
    }
    HICON Own(int id) { return static_cast<HICON>(LoadImageW(dll, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0)); }

    // Loads the DLL, calls its init export before its create export, then adds three panels and
    // their items. False means a step failed; wmain then ends without entering Loop.
    bool Build(HWND frame)
    {
        dll = LoadLibraryW(L"BtFolderView.dll");
        if (!dll)
            return false;
        auto init = reinterpret_cast<InitCollapsibleLibFn>(GetProcAddress(dll, "InitCollapsibleLib"));
        auto create = reinterpret_cast<CreateCollapsibleViewFn>(GetProcAddress(dll, "CreateCollapsibleView"));
        if (!init || !create)
            return false;
        init(IDD_PANE_PANEL, IDD_PANE_ITEM, IDI_PANE_EXPANDED, IDI_PANE_COLLAPSED, IDC_PANE_ITEM_ICON,
             IDC_PANE_ITEM_TEXT, 0xF7DFD6, 0xF7DFD6);
        view = create(dll, frame, 0, 240, 0, 560);
        if (!view)
            return false;
        // Starting as null lets the one test after the three calls notice a panel that was not
        // handed back.
        IPanel* panels[3] = {};
        view->AddPanel(0, Text(IDS_PANE_BLUETOOTH_TASKS).c_str(), nullptr, &panels[0]);
        view->AddPanel(1, Text(IDS_PANE_OTHER_PLACES).c_str(), nullptr, &panels[1]);
        view->AddPanel(2, Text(IDS_PANE_DETAILS).c_str(), nullptr, &panels[2]);
        if (!panels[0] || !panels[1] || !panels[2])
            return false;
        // The first argument is the id that comes back to the listener: a click on the discovery
        // link prints "click 3". The ids are independent of the order of the items.
        panels[0]->AddLinkItem(3, Text(IDS_PANE_DISCOVERY).c_str(), Own(IDI_PANE_DISCOVERY), &listener);
        panels[0]->AddLinkItem(12, Text(IDS_MY_LOCAL_SERVICES).c_str(), Shell32(15), &listener);
        panels[0]->AddLinkItem(4, Text(IDS_MENU_CONFIGURATION).c_str(), Own(IDI_PANE_CONFIGURATION), &listener);
        // Rows are added from top to bottom as they stand here, so id 13 comes between 7 and 8.
        const struct {
            int id;
            UINT text;
            int icon;
        } places[] = {{5, IDS_PANE_DESKTOP, 34},     {6, IDS_PANE_MY_COMPUTER, 15},     {7, IDS_PANE_MY_DOCUMENTS, 3},
                      {13, IDS_PANE_EXCHANGE_FOLDER, 3}, {8, IDS_PANE_NETWORK_PLACES, 17}, {9, IDS_PANE_PRINTERS, 16}};
        for (const auto& p : places)
            panels[1]->AddLinkItem(p.id, Text(p.text).c_str(), Shell32(p.icon), &listener);
        panels[2]->AddTextItem(10, Text(IDS_PANE_FOLDER_NAME).c_str(), &listener, TRUE);
        panels[2]->AddTextItem(11, Text(IDS_PANE_SYSTEM_FOLDER).c_str(), &listener, FALSE);
        return true;
    }

    // The points a person would press: each link's text and each panel's title band.
    void SayPoints()
    {
        HWND strip = nullptr;
        view->GetWindow(&strip);
        SayRect(strip);
        // the panels from the top: each title band lies just above its panel
        std::vector<RECT> panels;
        // GetWindow walks only the direct children, in z-order, which says nothing about their
        // place on the screen; the sort below is what makes band 0 the uppermost one.
        for (HWND child = GetWindow(strip, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(child, &r);
            panels.push_back(r);
        }
        std::sort(panels.begin(), panels.end(), [](const RECT& a, const RECT& b) { return a.top < b.top; });
        // A panel with its left edge at 50 and its top at 100 gives the point 80, 92: 30 to the
        // right and 8 above the panel, inside its title band.
        for (size_t i = 0; i < panels.size(); ++i)
            Say("band " + std::to_string(i) + " " + std::to_string(panels[i].left + 30) + " " +
                std::to_string(panels[i].top - 8));
        // These must equal the window texts the items got from the DLL's strings, letter for
        // letter; a changed string resource makes the "link" line disappear.
        const struct {
            int id;
            const wchar_t* text;
        } links[] = {{4, L"Configuration"}, {3, L"Discovery"}, {5, L"Desktop"}};
        for (const auto& l : links) {
            struct Find {
                const wchar_t* text;
                HWND found;
            } find{l.text, nullptr};
            // Unlike the walk above, this visits windows at any depth, so it reaches items inside
            // the panels. The lambda captures nothing, as a Windows callback requires, and gets
            // its `Find` through the LPARAM; FALSE ends the search at the first match.
            EnumChildWindows(
                strip,
                [](HWND w, LPARAM p) -> BOOL {
                    auto* f = reinterpret_cast<Find*>(p);
                    wchar_t text[64] = {};
                    GetWindowTextW(w, text, 64);
                    if (wcscmp(text, f->text) == 0) {
                        f->found = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&find));
            // A text that was not found prints no line at all, so a reader must not count on three
            // "link" lines.
            if (find.found) {
                RECT r{};
                GetWindowRect(find.found, &r);
                // Ten pixels in from the left and halfway down: a window with left 60, top 200 and
                // bottom 220 gives 70, 210.
                Say("link " + std::to_string(l.id) + " " + std::to_string(r.left + 10) + " " +
                    std::to_string((r.top + r.bottom) / 2));
            }
        }
    }
};

// Input lines arrive on the window thread as WM_DEMO_LINE; the end of input as WM_DEMO_END.
void ReadInput(DWORD thread)
{
    // getline blocks, so it runs on a thread of its own while the window thread keeps handling
    // messages. It is detached because a waiting getline could not be joined; the end of the
    // process ends it too.
    std::thread([thread] {
        std::string line;
        while (std::getline(std::cin, line))
            PostThreadMessageW(thread, WM_DEMO_LINE, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        // Posted by the same thread after the last line, so it queues behind the lines and they
        // are handled first.
        PostThreadMessageW(thread, WM_DEMO_END, 0, 0);
    }).detach();
}

// Runs until the input ends. The test for greater than 0 also leaves on WM_QUIT (0) and on a
// GetMessageW error (-1).
void Loop()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Thread messages have no window, and DispatchMessageW would drop them, so they are taken
        // out here. The null test keeps apart a window's own message of the same number.
        if (msg.hwnd == nullptr && msg.message == WM_DEMO_LINE) {
            // Takes over the string allocated in ReadInput, so it is freed even when the line is
            // not a press.
            std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(msg.lParam));
            int x = 0, y = 0;
            // "press 120 300" yields 2 values and is carried out; "press 120" yields 1 and is
            // ignored.
            if (std::sscanf(line->c_str(), "press %d %d", &x, &y) == 2)
                Press(x, y);
            continue;
        }
        if (msg.hwnd == nullptr && msg.message == WM_DEMO_END)
            return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Points MFC and the folder's State at this program's own module, so the dialog templates and
// texts are looked up here. It must run before a dialog is created; the strip needs none of it, as
// its resources come from the DLL.
void SetUpResources()
{
    HINSTANCE self = GetModuleHandleW(nullptr);
    AfxSetResourceHandle(self);
    State().instance = State().resourceLibrary = self;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // Passes the id of this thread because it makes the windows and runs Loop; the messages must
    // reach this queue.
    ReadInput(GetCurrentThreadId());
    if (mode == L"strip") {
        HWND frame = MakeFrame(240, 560);
        StripDemo demo;
        if (!demo.Build(frame)) {
            Say("BtFolderView.dll's task pane could not be made");
            return 1;
        }
        UpdateWindow(frame);
        demo.SayPoints();
        Loop();
        // The view goes before the frame it was created in, while both the DLL and the listener
        // are still there.
        reinterpret_cast<DestroyCollapsibleViewFn>(GetProcAddress(demo.dll, "DestroyCollapsibleView"))(demo.view);
        DestroyWindow(frame);
        return 0;
    }
    SetUpResources();
    if (mode == L"about" || mode == L"property") {
        // Static because SetTimeZone gets its address. The fixed offset of 60 minutes makes the
        // printed time independent of the machine's own zone.
        static seams::FixedTimeZone zone(60);
        seams::SetTimeZone(&zone);
        CDlgAbout about(nullptr);
        CFilePropertyDlg property(nullptr);
        // Neither object has a window yet; only the chosen one gets one. The cast gives both arms
        // the type CDialog&, so the reference binds to the object itself.
        CDialog& dialog = mode == L"about" ? static_cast<CDialog&>(about) : property;
        if (mode == L"property") {
            ShellFileEntry entry{};
            const std::wstring name = L"Report & Notes.txt";
            // The record holds the name as little-endian 16-bit units, so unit 3 lands at kName +
            // 6.
            for (size_t i = 0; i < name.size(); ++i)
                bytes::WriteLE16(entry.at(ShellFileEntry::kName + 2 * i), uint16_t(name[i]));
            entry.setU32(ShellFileEntry::kSize, 1025);
            entry.setU32(ShellFileEntry::kDate, 20091231);
            entry.setU32(ShellFileEntry::kTime, 235959);
            // The entry is handed over before Create, so the dialog has it when its window is
            // initialised.
            property.SetEntry(entry);
        }
        // Modeless on purpose: the loop of a modal dialog would not act on the thread messages
        // that ReadInput posts.
        if (!dialog.Create(mode == L"about" ? IDD_ABOUT : IDD_FILE_PROPERTY, nullptr))
            return 1;
        ::SetWindowPos(dialog.m_hWnd, HWND_TOPMOST, 40, 40, 0, 0, SWP_NOSIZE);
        dialog.ShowWindow(SW_SHOW);
        dialog.UpdateWindow();
        SayRect(dialog.m_hWnd);
        if (mode == L"about")
            SayControls(dialog.m_hWnd, {IDC_ABOUT_VERSION, IDC_ABOUT_RIGHTS, IDC_ABOUT_VENDOR, IDC_ABOUT_WEB1,
                                        IDC_ABOUT_WEB2, IDC_ABOUT_PHONE, IDOK});
        else
            SayControls(dialog.m_hWnd, {IDC_PROPERTY_NAME, IDC_PROPERTY_TYPE, IDC_PROPERTY_SIZE, IDC_PROPERTY_TIME,
                                        IDC_PROPERTY_DATE, IDOK, IDCANCEL});
        Loop();
        dialog.DestroyWindow();
        return 0;
    }
    if (mode == L"progress") {
        HWND frame = MakeFrame(400, 300);
        CWnd parent;
        parent.Attach(frame);
        {
            // The inner block ends the progress window while its parent is still attached and
            // alive.
            CShellProgress progress(&parent);
            if (!progress.CreateProgress())
                return 1;
            progress.ShowProgress(FALSE);
            progress.UpdateWindow();
            SayRect(progress.m_hWnd);
            Loop();
        }
        // Detached first, or the destructor of `parent` would still hold the handle of a destroyed
        // window.
        parent.Detach();
        DestroyWindow(frame);
        return 0;
    }
    Say("modes: strip about property progress");
    // Exit codes: 0 after the input ended, 1 when a window could not be made, 2 for a missing or
    // unknown mode.
    return 2;
}
