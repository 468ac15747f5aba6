// The run script's helper for QXExplorer.exe:
//   qx_run_helper offer   every service class of the installation's tables set to 1
//   qx_run_helper withdraw   the values offer writes deleted again (the keys stay)
//   qx_run_helper close   WM_CLOSE to the running QXExplorer.exe, then waits up to 30 s for its end
//   qx_run_helper show    waits up to 60 s for the running program's 700 x 500 frame, shows it
//                         without activating it and prints its screen rectangle "x y w h"
//   qx_run_helper post NAME W L [--window HEX]   posts the registered message NAME with wParam W
//   qx_run_helper send NAME W L [--window HEX]   and lParam L (hexadecimal) to the "Quaxon
//                         Manager" window (or the one named); send prints the result, waiting
//                         at most 5 s
//   qx_run_helper tray-dblclick   the shell's callback of a double click (button down, up, double
//                         click, up) to the running program's notification-area icon
//   qx_run_helper state   prints "visible V tree T list L": the frame's visibility, the items of
//                         the device tree and of the list in the first row of the right side;
//                         waits up to 60 s for the running program to answer
//   qx_run_helper clear-sync-history   PimLink.dll (beside this program) clears the synchronisation
//                         history of the Wine user, as the settings' button does
#include "main_window_records.h"
#include "qx_resource_ids.h"
#include "qx_service_tables.h"
#include "qx_startup.h"
#include "qx_taskbar_icon_window.h"
#include "registered_messages.h"

#include <commctrl.h>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <iterator>

namespace {

// The installation's two service tables: the key and the classes each names.
struct ServiceTable {
    const wchar_t* key;
    const WORD* classes;
    size_t count;
};
const ServiceTable kServiceTables[] = {{kServerServiceKey, kServerServiceClasses, std::size(kServerServiceClasses)},
                                       {kClientServiceKey, kClientServiceClasses, std::size(kClientServiceClasses)}};

int Offer()
{
    int failed = 0;
    for (const auto& table : kServiceTables) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, table.key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            ++failed;
            continue;
        }
        const DWORD one = 1;
        for (size_t i = 0; i < table.count; ++i)
            if (RegSetValueExW(key, ServiceValueName(table.classes[i]).GetString(), 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&one), sizeof one) != ERROR_SUCCESS)
                ++failed;
        RegCloseKey(key);
    }
    return failed ? 1 : 0;
}

// A value already gone counts as withdrawn.
int Withdraw()
{
    int failed = 0;
    for (const auto& table : kServiceTables) {
        HKEY key = nullptr;
        const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, table.key, 0, KEY_SET_VALUE, &key);
        if (opened == ERROR_FILE_NOT_FOUND)
            continue;
        if (opened != ERROR_SUCCESS) {
            ++failed;
            continue;
        }
        for (size_t i = 0; i < table.count; ++i) {
            const LSTATUS deleted = RegDeleteValueW(key, ServiceValueName(table.classes[i]).GetString());
            if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                ++failed;
        }
        RegCloseKey(key);
    }
    return failed ? 1 : 0;
}

// The running program's frame. The instance search gives a window 200 ms to answer, which a
// program still busy with its start-up on a loaded machine may miss: asks again until it answers;
// the deadline is reached only by a fault.
HWND WaitForRunningInstance()
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100))
        if (HWND window = FindRunningInstance())
            return window;
    return nullptr;
}

int Close()
{
    HWND window = FindRunningInstance();
    if (!window)
        return 0;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const DWORD waited = process ? WaitForSingleObject(process, 30000) : WAIT_FAILED;
    if (process)
        CloseHandle(process);
    return waited == WAIT_OBJECT_0 ? 0 : 1;
}

int Show()
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
        HWND window = FindRunningInstance();
        RECT r = {};
        if (!window || !GetWindowRect(window, &r) || r.right - r.left != 700 || r.bottom - r.top != 500)
            continue;
        // the frame shows itself; shown from outside it would hide again at its next size change
        SendMessageTimeoutW(window, WM_QX_SHOW_FRAME, 0, 0, SMTO_NORMAL, 30000, nullptr);
        GetWindowRect(window, &r);
        std::printf("%ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top));
        return 0;
    }
    return 1;
}

bool ReadHex(const wchar_t* text, uintptr_t* value)
{
    wchar_t* end = nullptr;
    const unsigned long long read = std::wcstoull(text, &end, 16);
    if (!*text || !end || *end)
        return false;
    *value = uintptr_t(read);
    return true;
}

// post or send NAME W L [--window HEX]
int Deliver(bool send, int argc, wchar_t** argv)
{
    regmsg::Id id;
    uintptr_t wParam = 0, lParam = 0, target = 0;
    if (!regmsg::FindByName(argv[2], &id) || !ReadHex(argv[3], &wParam) || !ReadHex(argv[4], &lParam)) {
        std::fputs("qx_run_helper: unknown message name or a value that is not hexadecimal\n", stderr);
        return 2;
    }
    if (argc == 7 && (wcscmp(argv[5], L"--window") != 0 || !ReadHex(argv[6], &target))) {
        std::fputs("qx_run_helper: --window takes a hexadecimal handle\n", stderr);
        return 2;
    }
    const HWND window = target ? HWND(target) : FindWindowW(nullptr, kMainWindowTitle);
    const UINT message = regmsg::Number(id);
    if (!window || !IsWindow(window) || !message)
        return 1;
    if (!send)
        return PostMessageW(window, message, WPARAM(wParam), LPARAM(lParam)) ? 0 : 1;
    DWORD_PTR result = 0;
    // not SMTO_ABORTIFHUNG: on a busy machine the program's thread can look hung for the 5 s that
    // make it so, and the message would be dropped unsent; the bound is reached only by a fault
    if (!SendMessageTimeoutW(window, message, WPARAM(wParam), LPARAM(lParam), SMTO_NORMAL, 60000, &result))
        return 1;
    std::printf("%llx\n", static_cast<unsigned long long>(result));
    return 0;
}

int TrayDoubleClick()
{
    HWND main = WaitForRunningInstance();
    HWND icon = main ? HWND(GetPropW(main, kTrayIconProperty)) : nullptr;
    DWORD mainProcess = 0, iconProcess = 0;
    GetWindowThreadProcessId(main, &mainProcess);
    // only a window of the program itself
    if (!icon || !IsWindow(icon) || !GetWindowThreadProcessId(icon, &iconProcess) || iconProcess != mainProcess)
        return 1;
    const UINT callback = regmsg::Number(regmsg::Id::QXWM_TRAY_NOTIFY_TASKBAR_ICON);
    for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        if (!SendMessageTimeoutW(icon, callback, IDI_TRAY_NO_DEVICE, mouse, SMTO_NORMAL, 10000, nullptr))
            return 1;
    return 0;
}

struct PaneSearch {
    const wchar_t* className;
    int id;
    HWND found;
};

BOOL CALLBACK MatchPane(HWND child, LPARAM data)
{
    auto* search = reinterpret_cast<PaneSearch*>(data);
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    if (_wcsicmp(name, search->className) == 0 && GetDlgCtrlID(child) == search->id) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// The first child, at any depth, of the class with the control id.
HWND FindPane(HWND parent, const wchar_t* className, int id)
{
    PaneSearch search = {className, id, nullptr};
    EnumChildWindows(parent, MatchPane, LPARAM(&search));
    return search.found;
}

int State()
{
    HWND main = WaitForRunningInstance();
    if (!main)
        return 1;
    // the first pane of each splitter: the tree on the left, the device or service list on the right
    const int firstPane = 0xE900;
    HWND tree = FindPane(main, WC_TREEVIEWW, firstPane);
    HWND list = FindPane(main, WC_LISTVIEWW, firstPane);
    // a count not answered in time is a failure, never a count of 0; the deadline is reached only
    // by a fault
    DWORD_PTR treeCount = 0, listCount = 0;
    if (tree && !SendMessageTimeoutW(tree, TVM_GETCOUNT, 0, 0, SMTO_NORMAL, 60000, &treeCount))
        return 1;
    if (list && !SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 60000, &listCount))
        return 1;
    std::printf("visible %d tree %d list %d\n", IsWindowVisible(main) ? 1 : 0, int(treeCount), int(listCount));
    return 0;
}

// PimLink's own clearing: every phone's records and the stores' snapshots, the .config files kept.
int ClearSyncHistory()
{
    HMODULE pimLink = LoadLibraryW(L"PimLink.dll");
    using Clear = int(__cdecl*)();
    const auto clear = pimLink ? reinterpret_cast<Clear>(reinterpret_cast<void*>(GetProcAddress(pimLink, "ClearSyncHistroy")))
                               : nullptr;
    if (!clear) {
        std::fputs("qx_run_helper: PimLink.dll's ClearSyncHistroy is not there\n", stderr);
        return 1;
    }
    if (clear() != 1) {
        std::fputs("qx_run_helper: a file of the synchronisation history could not be deleted\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && wcscmp(argv[1], L"offer") == 0)
        return Offer();
    if (argc == 2 && wcscmp(argv[1], L"withdraw") == 0)
        return Withdraw();
    if (argc == 2 && wcscmp(argv[1], L"close") == 0)
        return Close();
    if (argc == 2 && wcscmp(argv[1], L"show") == 0)
        return Show();
    if ((argc == 5 || argc == 7) && (wcscmp(argv[1], L"post") == 0 || wcscmp(argv[1], L"send") == 0))
        return Deliver(wcscmp(argv[1], L"send") == 0, argc, argv);
    if (argc == 2 && wcscmp(argv[1], L"tray-dblclick") == 0)
        return TrayDoubleClick();
    if (argc == 2 && wcscmp(argv[1], L"state") == 0)
        return State();
    if (argc == 2 && wcscmp(argv[1], L"clear-sync-history") == 0)
        return ClearSyncHistory();
    std::fputs("usage: qx_run_helper offer|withdraw|close|show|tray-dblclick|state|clear-sync-history|post NAME W L|send NAME W L "
               "[--window HEX]\n",
               stderr);
    return 2;
}
