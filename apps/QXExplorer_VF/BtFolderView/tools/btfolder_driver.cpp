// Drives a running Wine explorer.exe from outside, through its folder tree:
//   btfolder_driver expand   expands the tree's root items and the entries under them
//   btfolder_driver tree     prints every item's text, two spaces per level
//   btfolder_driver rect     prints the explorer window's rectangle (x y width height)
//   btfolder_driver close    asks the explorer window to close
//   btfolder_driver open     types the folder's parsing name into the Location box, then Enter
//   btfolder_driver rows     one line per row of the view: row N "LABEL" "C1" "C2" "C3", and
//                            "selected" after a selected row
//   btfolder_driver send ID  WM_COMMAND ID to the view window
//   btfolder_driver activate N  selects row N and asks the view to open it (32793)
//   btfolder_driver progress "shown CLASS" while another window of explorer's process is on
//                            the screen (the view's progress window), else "none" after the
//                            explorer window has been drawn again
//   btfolder_driver select N    selects row N alone
//   btfolder_driver user N      WM_USER+N to the view window (the folder's menu commands without
//                               an address: 9 put file, 10 get file, 16 list)
//   btfolder_driver view        "view HEX top HEX": the view window, which registers with the main
//                               window, and the top-level window it lies in
// The tree lives in the other process, so item texts are read back with ReadProcessMemory.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Sends are not SMTO_ABORTIFHUNG: on a busy machine explorer's thread can look hung (5 s without
// reading its queue) and the command would be dropped unsent. A send past the bound is still
// delivered, and handled when the thread gets to it.
constexpr UINT kSendBoundMs = 20000;

HWND FindTree(HWND parent)
{
    HWND child = nullptr;
    while ((child = FindWindowExW(parent, child, nullptr, nullptr))) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (wcscmp(name, WC_TREEVIEWW) == 0)
            return child;
        if (HWND found = FindTree(child))
            return found;
    }
    return nullptr;
}

HWND FindClass(HWND parent, const wchar_t* className)
{
    HWND child = nullptr;
    while ((child = FindWindowExW(parent, child, nullptr, nullptr))) {
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        if (_wcsicmp(name, className) == 0)
            return child;
        if (HWND found = FindClass(child, className))
            return found;
    }
    return nullptr;
}

std::string Utf8(const std::wstring& text)
{
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &utf8[0], int(utf8.size()),
                                           nullptr, nullptr)));
    return utf8;
}

// A message the view must take within the bound; 5 when it did not answer.
int SendToView(HWND view, UINT message, WPARAM wParam)
{
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(view, message, wParam, 0, SMTO_NORMAL, kSendBoundMs, &answer))
        return 0;
    fprintf(stderr, "the view did not answer within %u ms (%lu)\n", kSendBoundMs, GetLastError());
    return 5;
}

HWND ExplorerWindow()
{
    return FindWindowW(L"ExplorerWClass", nullptr);
}

// A buffer in the explorer process for one item's text.
class Remote {
public:
    static constexpr size_t kBlock = 4096;
    explicit Remote(HWND tree)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(tree, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            memory_ = static_cast<BYTE*>(
                VirtualAllocEx(process_, nullptr, kBlock, MEM_COMMIT, PAGE_READWRITE));
    }
    ~Remote()
    {
        if (memory_)
            VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_)
            CloseHandle(process_);
    }
    bool Ok() const { return memory_ != nullptr; }

    std::wstring Text(HWND tree, HTREEITEM item)
    {
        TVITEMW tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = reinterpret_cast<wchar_t*>(memory_ + sizeof(TVITEMW));
        tv.cchTextMax = 260;
        wchar_t text[261] = {};
        SIZE_T moved = 0;
        if (!WriteProcessMemory(process_, memory_, &tv, sizeof tv, &moved) ||
            !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(memory_)) ||
            !ReadProcessMemory(process_, memory_ + sizeof(TVITEMW), text, 520, &moved))
            return L"?";
        return text;
    }

    // A list row's text of a column, leading line feeds skipped.
    std::wstring RowText(HWND list, int row, int column)
    {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<wchar_t*>(memory_ + 512);
        item.cchTextMax = 260;
        wchar_t text[261] = {};
        SIZE_T moved = 0;
        if (!WriteProcessMemory(process_, memory_, &item, sizeof item, &moved))
            return L"?";
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(memory_));
        if (!ReadProcessMemory(process_, memory_ + 512, text, 520, &moved))
            return L"?";
        std::wstring value = text;
        value.erase(0, value.find_first_not_of(L'\n'));
        return value;
    }
    // Row N selected and focused, every other row not.
    bool Select(HWND list, int row)
    {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        SIZE_T moved = 0;
        if (!WriteProcessMemory(process_, memory_, &item, sizeof item, &moved) ||
            !SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(memory_)))
            return false;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        return WriteProcessMemory(process_, memory_, &item, sizeof item, &moved) &&
               SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(memory_));
    }

private:
    HANDLE process_ = nullptr;
    BYTE* memory_ = nullptr;
};

HTREEITEM Next(HWND tree, HTREEITEM item, UINT how)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

void Print(HWND tree, Remote& remote, HTREEITEM item, int depth)
{
    for (; item; item = Next(tree, item, TVGN_NEXT)) {
        printf("%*s%s\n", depth * 2, "", Utf8(remote.Text(tree, item)).c_str());
        Print(tree, remote, Next(tree, item, TVGN_CHILD), depth + 1);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    const std::wstring command = argv[1];
    HWND explorer = ExplorerWindow();
    if (explorer && command == L"open") {
        HWND combo = FindClass(explorer, WC_COMBOBOXEXW);
        HWND box = combo ? reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0)) : nullptr;
        if (!box) {
            fprintf(stderr, "no location box\n");
            return 3;
        }
        // typed as a user would: the box acts on Enter only after an edit
        SendMessageW(box, WM_SETFOCUS, 0, 0);
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        for (const wchar_t* c = L"::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}"; *c; ++c)
            SendMessageW(box, WM_CHAR, *c, 1);
        PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(box, WM_KEYUP, VK_RETURN, 0xC0000001);
        return 0;
    }
    if (explorer && (command == L"rows" || command == L"send" || command == L"activate" || command == L"select" ||
                     command == L"user" || command == L"view")) {
        HWND view = FindClass(explorer, L"NSFViewClass");
        HWND list = view ? GetDlgItem(view, 123) : nullptr;
        if (!list) {
            fprintf(stderr, "no view\n");
            return 1;
        }
        if (command == L"view") {
            printf("view %llx top %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(view)),
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetAncestor(view, GA_ROOT))));
            return 0;
        }
        if ((command == L"send" || command == L"user") && argc > 2) {
            const UINT number = UINT(wcstoul(argv[2], nullptr, 10));
            const UINT message = command == L"send" ? UINT(WM_COMMAND) : WM_USER + number;
            const WPARAM wParam = command == L"send" ? WPARAM(number) : 0;
            return SendToView(view, message, wParam);
        }
        Remote remote(list);
        if (!remote.Ok()) {
            fprintf(stderr, "no buffer in explorer's process (%lu)\n", GetLastError());
            return 4;
        }
        if ((command == L"activate" || command == L"select") && argc > 2) {
            const int row = int(wcstol(argv[2], nullptr, 10));
            if (!remote.Select(list, row)) {
                fprintf(stderr, "row %d of %d rows not selected\n", row, int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
                return 1;
            }
            if (command == L"select")
                return 0;
            return SendToView(view, WM_COMMAND, 32793);
        }
        const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < rows; ++i) {
            printf("row %d", i);
            for (int column = 0; column < 4; ++column)
                printf(" \"%s\"", Utf8(remote.RowText(list, i, column)).c_str());
            if (SendMessageW(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED) & LVIS_SELECTED)
                printf(" selected");
            printf("\n");
        }
        return 0;
    }
    if (explorer && command == L"progress") {
        // any other window of explorer's process on the screen: the view's progress window
        struct Search {
            HWND explorer;
            DWORD process;
            std::wstring shown;
        } search{explorer, 0, L""};
        GetWindowThreadProcessId(explorer, &search.process);
        EnumWindows([](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (window != s->explorer && process == s->process && IsWindowVisible(window)) {
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                s->shown = name;
            }
            return TRUE;
        }, reinterpret_cast<LPARAM>(&search));
        if (search.shown.empty()) {
            // what it covered is drawn again before a picture is taken
            RedrawWindow(explorer, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            printf("none\n");
        } else {
            printf("shown %s\n", Utf8(search.shown).c_str());
        }
        return 0;
    }
    HWND tree = explorer ? FindTree(explorer) : nullptr;
    if (!tree) {
        fprintf(stderr, "no explorer tree\n");
        return 3;
    }
    if (command == L"close") {
        PostMessageW(explorer, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"rect") {
        RECT r{};
        GetWindowRect(explorer, &r);
        printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (command == L"expand") {
        for (HTREEITEM root = Next(tree, nullptr, TVGN_ROOT); root; root = Next(tree, root, TVGN_NEXT)) {
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
            for (HTREEITEM child = Next(tree, root, TVGN_CHILD); child; child = Next(tree, child, TVGN_NEXT))
                SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(child));
        }
        return 0;
    }
    if (command == L"tree") {
        Remote remote(tree);
        if (!remote.Ok())
            return 4;
        Print(tree, remote, Next(tree, nullptr, TVGN_ROOT), 0);
        return 0;
    }
    fprintf(stderr, explorer ? "unknown command\n" : "no explorer window\n");
    return 2;
}
