// shell_menu_host.exe [--flags N] [--pick TEXT] [--invoke OFFSET] [--help OFFSET] [--show]
//                     [--machine KEY] [--serve NAME=CLASS,...] PATH...
// Does what Explorer does with the context-menu handlers registered for all file-system
// objects (Wine's Explorer never loads them): creates each, initialises it with the shell's
// data object of the paths (one of our own with CF_HDROP when the shell cannot parse them),
// lets it extend the shell's own item menu, prints the menu as
//     item ID "TEXT" picture=0|1      (a submenu's items indented under it)
// with each call's result, and picks an item. --show opens the menu and the submenu and prints
// "shown X Y W H" (the submenu's screen rectangle) until its input ends. --machine KEY: the key
// under HKEY_CURRENT_USER stands for HKEY_LOCAL_MACHINE in this process (a test's own values).
// --serve: a "Quaxon Manager" window of this process answers WM_EXP_QXE_QUERYDEVICE with the
// devices named (class of device in hexadecimal), for a run without the main program.
#include "main_window_records.h"
#include "registered_messages.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text)
{
    // A length of -1 counts the terminator: "ab" gives 3 bytes and a string of 2. The second call
    // writes its zero onto the string's own terminator.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], bytes, nullptr, nullptr);
    return out;
}

void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Flushed each time, so a program reading the output sees a line at once, and nothing is lost
    // if this process is ended.
    std::fflush(stdout);
}

// CF_HDROP of the paths, for names the shell cannot parse (missing or too long).
class DropData final : public IDataObject {
public:
    explicit DropData(const std::vector<std::wstring>& paths) : paths_(paths) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // Hands out one object for both interfaces. Each success adds a reference that the caller
        // must release.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --refs_;
        if (!left)
            delete this;
        return left;
    }
    // Builds a new block on each call: a DROPFILES header, then the names, each ended by a zero,
    // then one more zero that ends the list. Two paths of 4 units need 5 + 5 + 1 = 11 units.
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL))
            return DV_E_FORMATETC;
        size_t units = 1;
        for (const std::wstring& p : paths_)
            units += p.size() + 1;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(wchar_t));
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        auto* names = reinterpret_cast<wchar_t*>(drop + 1);
        // Only the characters are copied; the zeros between the names and at the end come from
        // GMEM_ZEROINIT.
        for (const std::wstring& p : paths_) {
            std::copy(p.begin(), p.end(), names);
            names += p.size() + 1;
        }
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        // Null here passes the block to the receiver, who frees it with ReleaseStgMedium.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* format) override { return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::vector<std::wstring> paths_;
    // The creator holds the first reference, so a matching Release from it is needed for the
    // object to go.
    ULONG refs_ = 1;
};

// The shell's data object and item menu of paths in one folder; false when it cannot parse them.
bool ShellObjects(const std::vector<std::wstring>& paths, IDataObject** data, IContextMenu** menu)
{
    // It is all or nothing: the first path that cannot be parsed ends the loop, and the shorter
    // list then makes the function fail.
    std::vector<PIDLIST_ABSOLUTE> absolute;
    for (const std::wstring& p : paths) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        if (FAILED(SHParseDisplayName(p.c_str(), nullptr, &pidl, 0, nullptr)))
            break;
        absolute.push_back(pidl);
    }
    bool done = false;
    if (absolute.size() == paths.size() && !paths.empty()) {
        IShellFolder* parent = nullptr;
        PCUITEMID_CHILD child = nullptr;
        // The folder is taken from the first path alone and the other items are handed to it by
        // their last id, which is why the paths must share one folder.
        if (SUCCEEDED(SHBindToParent(absolute[0], IID_IShellFolder, reinterpret_cast<void**>(&parent), &child))) {
            std::vector<PCUITEMID_CHILD> children;
            for (PIDLIST_ABSOLUTE pidl : absolute)
                children.push_back(ILFindLastID(pidl));
            done = SUCCEEDED(parent->GetUIObjectOf(nullptr, UINT(children.size()), children.data(), IID_IDataObject,
                                                   nullptr, reinterpret_cast<void**>(data)));
            // The data object decides success. A missing menu is allowed and reported as null, so
            // callers must check it.
            if (done && FAILED(parent->GetUIObjectOf(nullptr, UINT(children.size()), children.data(),
                                                     IID_IContextMenu, nullptr, reinterpret_cast<void**>(menu))))
                *menu = nullptr;
            parent->Release();
        }
    }
    // The child ids point into these lists, so they can be freed only after both requests to the
    // folder.
    for (PIDLIST_ABSOLUTE pidl : absolute)
        CoTaskMemFree(pidl);
    return done;
}

// Holds one reference to the menu, released at the end of wmain. The handler owns the ids from
// first up to first + count - 1.
struct Handler {
    std::wstring name;
    IContextMenu* menu = nullptr;
    UINT first = 0;
    UINT count = 0;
};

std::wstring ItemText(HMENU menu, UINT position)
{
    // Longer texts are cut at 511 units, so a text to pick must be shorter than that.
    wchar_t text[512] = {};
    GetMenuStringW(menu, position, text, 511, MF_BYPOSITION);
    return text;
}

// Bitmaps seen while printing, neither owned nor freed here; wmain asks at the end whether they
// still exist.
std::vector<HBITMAP> pictures;

// Goes through the menu depth first, two spaces of indent for each level. It also collects the
// check-mark bitmaps, so it has to run before the handlers are released.
void PrintMenu(HMENU menu, int depth)
{
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_BITMAP;
        GetMenuItemInfoW(menu, UINT(i), TRUE, &info);
        const std::string indent(size_t(depth) * 2, ' ');
        if (info.fType & MFT_SEPARATOR) {
            Print("%sseparator\n", indent.c_str());
            continue;
        }
        // Low values of hbmpItem up to HBMMENU_POPUP_MINIMIZE are predefined constants for system
        // pictures, not bitmap handles, and do not count.
        const bool hasPicture = info.hbmpUnchecked || (info.hbmpItem && info.hbmpItem > HBMMENU_POPUP_MINIMIZE);
        if (info.hbmpUnchecked)
            pictures.push_back(info.hbmpUnchecked);
        Print("%sitem %u \"%s\" picture=%d\n", indent.c_str(), info.hSubMenu ? 0u : info.wID,
              Narrow(ItemText(menu, UINT(i))).c_str(), hasPicture ? 1 : 0);
        if (info.hSubMenu)
            PrintMenu(info.hSubMenu, depth + 1);
    }
}

// Takes the first match, depth first. An item with a submenu is searched but not compared itself,
// so picking "Send by Bluetooth to" finds nothing. *id stays unchanged when there is no match.
bool FindItem(HMENU menu, const std::wstring& text, UINT* id)
{
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (FindItem(sub, text, id))
                return true;
        } else if (ItemText(menu, UINT(i)) == text) {
            *id = GetMenuItemID(menu, i);
            return true;
        }
    }
    return false;
}

HRESULT Invoke(IContextMenu* menu, UINT offset)
{
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    // A verb whose high word is zero is read as a command offset instead of a string. The macro
    // keeps 16 bits, so 0xFFFF is the largest offset that can be passed.
    info.lpVerb = MAKEINTRESOURCEA(offset);
    info.nShow = SW_SHOWNORMAL;
    return menu->InvokeCommand(&info);
}

// --show: the menu at the top left, then its submenu opened by the keyboard.
struct Show {
    HMENU menu = nullptr;
    int submenuPosition = -1;
    // 0: the keys are still to be sent; 1: waiting for the submenu's window; 2: position printed,
    // waiting for the input to end.
    int stage = 0;
    // Set by the thread that reads the input and looked at on the menu's thread, which alone may
    // end the menu.
    volatile bool inputEnded = false;
};
Show show;

// the menu's own loop reads the keys from this thread's queue
void PressKey(HWND owner, WORD key)
{
    PostMessageW(owner, WM_KEYDOWN, key, 0);
    // The two top bits mark the key as down before and released now, as in a real WM_KEYUP.
    PostMessageW(owner, WM_KEYUP, key, 0xC0000000);
}

// The submenu: of the menu windows shown, the one furthest right.
BOOL CALLBACK FindSubmenuWindow(HWND window, LPARAM found)
{
    // "#32768" is the system's window class for menus.
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    auto* rect = reinterpret_cast<RECT*>(found);
    RECT r;
    if (wcscmp(name, L"#32768") == 0 && IsWindowVisible(window) && GetWindowRect(window, &r) && r.left > rect->left)
        *rect = r;
    return TRUE;
}

// TrackPopupMenuEx does not return while the menu is open, so the timer is what moves the show on,
// at most one stage a tick.
LRESULT CALLBACK ShowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // the menu's loop dispatches the timer's ticks
    if (message == WM_TIMER) {
        if (show.stage == 0) {
            // The stage moves on first, so the keys are posted once. With a separator at 0 and the
            // submenu at 1, that is one Down and then Right to open it.
            show.stage = 1;
            // the keyboard skips separators
            for (int i = 0; i <= show.submenuPosition; ++i)
                if (!(GetMenuState(show.menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR))
                    PressKey(window, VK_DOWN);
            PressKey(window, VK_RIGHT);
        } else if (show.stage == 1) {
            // Starts at the lowest possible left edge, so the first menu window found replaces it.
            RECT submenu = {LONG_MIN, 0, 0, 0};
            EnumWindows(FindSubmenuWindow, reinterpret_cast<LPARAM>(&submenu));
            int windows = 0;
            HWND found = nullptr;
            while ((found = FindWindowExW(nullptr, found, L"#32768", nullptr)))
                windows += IsWindowVisible(found) ? 1 : 0;
            // The menu and its submenu make two visible windows. With fewer, the stage stays and
            // the next tick looks again.
            if (windows >= 2) {
                show.stage = 2;
                Print("shown %ld %ld %ld %ld\n", submenu.left, submenu.top, submenu.right - submenu.left,
                      submenu.bottom - submenu.top);
            }
        } else if (show.inputEnded) {
            // Reached only after the position was printed, so input that ends early still gets its
            // "shown" line. Ending the menu makes TrackPopupMenuEx return.
            EndMenu();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// --serve: the main window's answers to the menu's two queries.
struct ServedDevice {
    std::wstring name;
    uint32_t classOfDevice;
};
// Filled before the window's thread starts and only read after that, so it needs no lock.
std::vector<ServedDevice> served;
UINT queryDevice = 0;

LRESULT CALLBACK ServeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registration gives 0 when it fails, and 0 is also WM_NULL; without the second test such a
    // message would be taken for a query.
    if (message == queryDevice && queryDevice) {
        if (lParam == QUERYDEVICE_COUNT)
            return LRESULT(served.size());
        // The section belongs to the menu that asks. If it cannot be opened, the answer is still 0
        // and nothing is written.
        if (HANDLE section = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kQueryDeviceMappingName)) {
            if (auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0))) {
                MEMORY_BASIC_INFORMATION region{};
                // The message does not carry the section's size, so the mapped region, counted in
                // whole pages, limits the records.
                VirtualQuery(view, &region, sizeof region);
                for (size_t i = 0; i < served.size() && (i + 1) * sizeof(QueryDeviceRecord) <= region.RegionSize; ++i) {
                    uint8_t* r = view + i * sizeof(QueryDeviceRecord);
                    std::memset(r, 0, sizeof(QueryDeviceRecord));
                    mainwnd::WriteTextField(r + QueryDeviceRecord::kName, 247, served[i].name);
                    bytes::WriteLE32(r + QueryDeviceRecord::kClassOfDevice, served[i].classOfDevice);
                    // The rest of the address stays zero; the first byte, 1 for the first device,
                    // keeps the devices apart.
                    r[QueryDeviceRecord::kAddress] = uint8_t(i + 1);
                }
                UnmapViewOfFile(view);
            }
            CloseHandle(section);
        }
        return 0;
    }
    // TRUE tells the sender that its data was taken; the content is dropped.
    if (message == WM_COPYDATA)
        return TRUE;
    return DefWindowProcW(window, message, wParam, lParam);
}

// "Phone=5A020C,PC=10C" gives two devices with classes 0x5A020C and 0x10C. An entry without "=" is
// skipped, and so is an empty one.
void Serve(const std::wstring& table)
{
    size_t start = 0;
    while (start < table.size()) {
        size_t comma = table.find(L',', start);
        if (comma == std::wstring::npos)
            comma = table.size();
        const std::wstring entry = table.substr(start, comma - start);
        const size_t equals = entry.find(L'=');
        if (equals != std::wstring::npos)
            served.push_back({entry.substr(0, equals), uint32_t(wcstoul(entry.c_str() + equals + 1, nullptr, 16))});
        start = comma + 1;
    }
    const regmsg::Message& row = regmsg::Row(regmsg::Id::WM_EXP_QXE_QUERYDEVICE);
    // The id is agreed through the registered string, so it must be built the same way as on the
    // menu's side.
    queryDevice = RegisterWindowMessageW(regmsg::RegistrationString(row.name, row.group).c_str());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A window's messages are handled by the thread that created it. With its own thread and loop,
    // the window can answer while the main thread is busy inside a handler.
    std::thread([ready] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ServeProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ShellMenuHostMainWindow";
        RegisterClassW(&windowClass);
        CreateWindowExW(0, windowClass.lpszClassName, kMainWindowTitle, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                        windowClass.hInstance, nullptr);
        SetEvent(ready);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    }).detach();
    // Without this wait a handler could look for the main window before it exists and add no
    // items.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
}

void ShowMenu(HMENU menu)
{
    show.menu = menu;
    // The last submenu wins: the handlers add theirs behind the shell's own items.
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (GetSubMenu(menu, i))
            show.submenuPosition = i;
    if (show.submenuPosition < 0) {
        Print("show: no submenu\n");
        return;
    }
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ShowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ShellMenuHostOwner";
    RegisterClassW(&windowClass);
    HWND owner = CreateWindowExW(0, windowClass.lpszClassName, L"shell menu host", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
    SetForegroundWindow(owner);
    // the keyboard steps and the end are taken at the timer's ticks
    SetTimer(owner, 1, 200, nullptr);
    // Reading blocks, so it has its own thread. The flag is set when the input is closed, not
    // after a line.
    std::thread([] {
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        show.inputEnded = true;
    }).detach();
    // Returns once the menu has closed, so the owner window must live until here. The item chosen
    // is not looked at.
    TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN, 20, 20, owner, nullptr);
    DestroyWindow(owner);
}

} // namespace

// Exit code 2 means that OLE could not start and 3 that the registry key could not be put in
// place. Failures of single handlers are printed and still end in 0.
int wmain(int argc, wchar_t** argv)
{
    UINT flags = CMF_NORMAL;
    std::wstring pick;
    long invoke = -1, help = -1;
    bool showMenu = false;
    std::wstring machine;
    std::vector<std::wstring> paths;
    // An option that lacks its value, such as a last "--pick", falls through to the paths. --serve
    // takes effect at once, so its window exists before any handler is created.
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--flags" && i + 1 < argc)
            flags = UINT(wcstoul(argv[++i], nullptr, 0));
        else if (a == L"--pick" && i + 1 < argc)
            pick = argv[++i];
        else if (a == L"--invoke" && i + 1 < argc)
            invoke = long(wcstoul(argv[++i], nullptr, 0));
        else if (a == L"--help" && i + 1 < argc)
            help = long(wcstoul(argv[++i], nullptr, 0));
        else if (a == L"--serve" && i + 1 < argc)
            Serve(argv[++i]);
        else if (a == L"--machine" && i + 1 < argc)
            machine = argv[++i];
        else if (a == L"--show")
            showMenu = true;
        else
            paths.push_back(a);
    }
    // Makes this thread a single-threaded apartment, which suits handlers registered with the
    // "Apartment" model: they run directly on it.
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    // Must come before the handlers are created, because they read HKEY_LOCAL_MACHINE themselves.
    // The change holds for this whole process and for no other.
    if (!machine.empty()) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, machine.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, key))
            return 3;
        // The system keeps its own reference to the key, so this handle is no longer needed.
        RegCloseKey(key);
    }

    IDataObject* data = nullptr;
    IContextMenu* shellMenu = nullptr;
    if (ShellObjects(paths, &data, &shellMenu)) {
        Print("data shell\n");
    } else {
        data = new DropData(paths);
        Print("data own\n");
    }
    HMENU menu = CreatePopupMenu();
    // The next free command id. Each menu gets the range behind the one before it, so ids stay
    // unique in the shared menu.
    UINT next = 1;
    if (shellMenu) {
        // A successful result carries the number of ids used in its low word: with next at 1 and a
        // result of 3, the next handler starts at 4.
        const HRESULT hr = shellMenu->QueryContextMenu(menu, 0, next, 0x7FFF, flags);
        if (SUCCEEDED(hr))
            next += HRESULT_CODE(hr);
    }

    std::vector<Handler> handlers;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"AllFilesystemObjects\\ShellEx\\ContextMenuHandlers", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        wchar_t name[256];
        for (DWORD i = 0; RegEnumKeyW(key, i, name, 256) == ERROR_SUCCESS; ++i) {
            wchar_t value[256] = {};
            LONG bytes = sizeof value;
            RegQueryValueW(key, name, value, &bytes);
            CLSID clsid;
            // The class id is the subkey's default value, or the subkey's own name when that value
            // is empty. Entries that give neither are passed over.
            if (FAILED(CLSIDFromString(value[0] ? value : name, &clsid)))
                continue;
            Handler h;
            h.name = name;
            IShellExtInit* init = nullptr;
            HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                          reinterpret_cast<void**>(&init));
            Print("handler %s create 0x%08lX\n", Narrow(name).c_str(), hr);
            if (FAILED(hr))
                continue;
            hr = init->Initialize(nullptr, data, nullptr);
            Print("initialize 0x%08lX\n", hr);
            // Only S_OK counts as accepting the selection. The menu interface has its own
            // reference, so the first one can be released below.
            if (hr == S_OK && SUCCEEDED(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&h.menu)))) {
                h.first = next;
                hr = h.menu->QueryContextMenu(menu, UINT(GetMenuItemCount(menu)), next, 0x7FFF, flags);
                Print("query 0x%08lX\n", hr);
                if (SUCCEEDED(hr)) {
                    h.count = HRESULT_CODE(hr);
                    next += h.count;
                }
                // Kept even when the query failed: its count of 0 then rules out a pick, but
                // --help and --invoke still reach it and its reference is released at the end.
                handlers.push_back(h);
            }
            init->Release();
        }
        RegCloseKey(key);
    }

    PrintMenu(menu, 0);
    for (Handler& h : handlers) {
        if (help >= 0) {
            wchar_t wide[64] = {};
            char narrow[64] = {};
            // The parameter is a char pointer for both kinds of text, and the size counts
            // characters, not bytes, so 64 fits the wide buffer.
            const HRESULT wideResult = h.menu->GetCommandString(UINT_PTR(help), GCS_HELPTEXTW, nullptr,
                                                                reinterpret_cast<char*>(wide), 64);
            // 16 is passed although the buffer has 64, to make the handler cut its text.
            const HRESULT narrowResult = h.menu->GetCommandString(UINT_PTR(help), GCS_HELPTEXTA, nullptr, narrow, 16);
            Print("help %ld 0x%08lX \"%s\" 0x%08lX \"%s\"\n", help, wideResult, Narrow(wide).c_str(), narrowResult, narrow);
        }
        UINT id = 0;
        // The pick goes to the handler whose range holds the id: with first at 1, id 3 becomes
        // offset 2. An item of the shell's own menu matches no range and is not invoked.
        if (!pick.empty() && FindItem(menu, pick, &id) && id >= h.first && id < h.first + h.count)
            Print("invoke %u 0x%08lX\n", id - h.first, Invoke(h.menu, id - h.first));
        // Passed on without a range check, and to each handler, so that a test can see how offsets
        // beyond the list are refused.
        if (invoke >= 0)
            Print("invoke %ld 0x%08lX\n", invoke, Invoke(h.menu, UINT(invoke)));
    }
    if (showMenu)
        ShowMenu(menu);

    // Must come before the count below, since the pictures are freed when the last reference to
    // their handler goes.
    for (Handler& h : handlers)
        h.menu->Release();
    // the handler's pictures go with it
    int freed = 0;
    for (HBITMAP picture : pictures) {
        BITMAP shape;
        // GetObjectW gives 0 for a handle that no longer names an object, which here means the
        // bitmap was deleted.
        freed += GetObjectW(picture, sizeof shape, &shape) == 0 ? 1 : 0;
    }
    Print("pictures %zu freed %d\n", pictures.size(), freed);
    DestroyMenu(menu);
    if (shellMenu)
        shellMenu->Release();
    data->Release();
    // Comes after the last Release, because the objects must not be used once OLE has shut down on
    // this thread.
    OleUninitialize();
    return 0;
}
