// Drives a running Wine explorer.exe from outside, through its folder tree:
//   btfolder_driver expand   expands the tree's root items and the entries under them
//   btfolder_driver tree     prints every item's text, two spaces per level
//   btfolder_driver rect     prints the explorer window's rectangle (x y width height)
//   btfolder_driver close    asks the explorer window to close
// The tree lives in the other process, so item texts are read back with ReadProcessMemory.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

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

HWND ExplorerWindow()
{
    return FindWindowW(L"ExplorerWClass", nullptr);
}

// A buffer in the explorer process for one item's text.
class Remote {
public:
    explicit Remote(HWND tree)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(tree, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            memory_ = static_cast<BYTE*>(
                VirtualAllocEx(process_, nullptr, sizeof(TVITEMW) + 520, MEM_COMMIT, PAGE_READWRITE));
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
        const std::wstring text = remote.Text(tree, item);
        std::string utf8(text.size() * 3 + 1, '\0');
        utf8.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &utf8[0], int(utf8.size()),
                                               nullptr, nullptr)));
        printf("%*s%s\n", depth * 2, "", utf8.c_str());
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
    return 2;
}
