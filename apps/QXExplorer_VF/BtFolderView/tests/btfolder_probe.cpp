// Drives BtFolderView.dll from a process of its own, as Explorer would: the tests copy this
// program under the name explorer.exe (or another) and read what it prints.
//   btfolder_probe DLL list          the folder's root and the first device's services
//   btfolder_probe DLL hold EVENT    lists, then waits for EVENT (so its mutex stays held)
//   btfolder_probe DLL loader        what loading alone does, then what the first call does
//   btfolder_probe DLL name          the folder's own name (string 101 of its resources)
//   btfolder_probe - view EVENT      an "NSFViewClass" window (its handle printed first) that
//                                    prints every message it gets until EVENT is set
//   btfolder_probe - hung EVENT      an Explorer window with a view that stops answering
// VLT_PROBE_HKLM names a key under HKEY_CURRENT_USER that stands for HKEY_LOCAL_MACHINE.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>

namespace {

const CLSID kFolder = {0xB9AF185E, 0x1276, 0x4BC7, {0x93, 0x6B, 0x69, 0x2E, 0x16, 0xB1, 0xAD, 0x4A}};
using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

HMODULE dll = nullptr;

IShellFolder* RootFolder()
{
    auto get = reinterpret_cast<GetClassObject>(GetProcAddress(dll, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    if (!get || FAILED(get(kFolder, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IShellFolder* folder = nullptr;
    factory->CreateInstance(nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder));
    factory->Release();
    return folder;
}

std::wstring Name(IShellFolder* folder, PCUITEMID_CHILD item, SHGDNF flags)
{
    STRRET r{};
    if (FAILED(folder->GetDisplayNameOf(item, flags, &r)))
        return L"<failed>";
    wchar_t* text = nullptr;
    StrRetToStrW(&r, item, &text);
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

void List(IShellFolder* folder, int depth)
{
    IEnumIDList* items = nullptr;
    if (FAILED(folder->EnumObjects(GetDesktopWindow(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items)) || !items) {
        wprintf(L"no enumerator\n");
        return;
    }
    LPITEMIDLIST item = nullptr;
    ULONG got = 0;
    int count = 0;
    bool first = true;
    while (items->Next(1, &item, &got) == S_OK) {
        ++count;
        SFGAOF attributes = SFGAO_FOLDER;
        PCUITEMID_CHILD one = item;
        folder->GetAttributesOf(1, &one, &attributes);
        int index = -1;
        IExtractIconW* icon = nullptr;
        HICON large = nullptr, small = nullptr;
        if (SUCCEEDED(folder->GetUIObjectOf(nullptr, 1, &one, IID_IExtractIconW, nullptr,
                                            reinterpret_cast<void**>(&icon)))) {
            wchar_t file[64] = {};
            UINT flags = 0;
            if (icon->GetIconLocation(0, file, 64, &index, &flags) == S_OK)
                icon->Extract(file, UINT(index), &large, &small, MAKELONG(48, 32));
            icon->Release();
        }
        wprintf(L"%*s%ls | %ls | folder=%d | icon=%d%ls | size=%u\n", depth * 2, L"",
                Name(folder, item, SHGDN_INFOLDER).c_str(), Name(folder, item, SHGDN_NORMAL).c_str(),
                (attributes & SFGAO_FOLDER) ? 1 : 0, index, large && small ? L" drawn" : L"", ILGetSize(item));
        if (large)
            DestroyIcon(large);
        if (small)
            DestroyIcon(small);
        if (first && depth == 0) {
            first = false;
            IShellFolder* sub = nullptr;
            if (SUCCEEDED(folder->BindToObject(item, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&sub)))) {
                List(sub, 1);
                sub->Release();
            }
        }
        CoTaskMemFree(item);
    }
    items->Release();
    wprintf(L"%*scount %d\n", depth * 2, L"", count);
}

bool MutexExists()
{
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"qelmarvostinderhalune");
    if (h)
        CloseHandle(h);
    return h != nullptr;
}

bool LanguageWritten()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool written = RegQueryValueExW(key, L"HelpFile", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

LRESULT CALLBACK RecordingView(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND || (message >= WM_USER && message < WM_USER + 100)) {
        wprintf(L"message %u %llu\n", message, static_cast<unsigned long long>(wParam));
        fflush(stdout);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Windows of an Explorer stand-in: a top-level "CabinetWClass" with an "NSFViewClass" child.
HWND ExplorerWindow()
{
    WNDCLASSW frame{};
    frame.lpfnWndProc = DefWindowProcW;
    frame.lpszClassName = L"CabinetWClass";
    RegisterClassW(&frame);
    WNDCLASSW view{};
    view.lpfnWndProc = RecordingView;
    view.lpszClassName = L"NSFViewClass";
    RegisterClassW(&view);
    HWND top = CreateWindowW(L"CabinetWClass", L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    return CreateWindowW(L"NSFViewClass", L"view", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr);
}

int Windows(const std::wstring& mode, const std::wstring& event)
{
    HWND view = ExplorerWindow();
    wprintf(L"window %llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(view)));
    fflush(stdout);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (event + L"_ready").c_str());
    HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, event.c_str());
    if (ready)
        SetEvent(ready);
    if (mode == L"hung") {
        // no message is taken until the test is done
        WaitForSingleObject(done, 120000);
        return 0;
    }
    for (;;) {
        DWORD waited = MsgWaitForMultipleObjects(1, &done, FALSE, 120000, QS_ALLINPUT);
        if (waited != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    HKEY machine = nullptr;
    if (const wchar_t* hklm = _wgetenv(L"VLT_PROBE_HKLM")) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, hklm, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine, nullptr) ||
            RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine))
            return 4;
    }
    CoInitialize(nullptr);
    const std::wstring mode = argv[2];
    if ((mode == L"view" || mode == L"hung") && argc > 3)
        return Windows(mode, argv[3]);
    const bool mutexBefore = MutexExists();
    dll = LoadLibraryW(argv[1]);
    if (!dll)
        return 5;
    if (mode == L"loader") {
        wprintf(L"loaded: mutex=%d written=%d\n", MutexExists() && !mutexBefore, LanguageWritten());
        IShellFolder* folder = RootFolder();
        wprintf(L"called: mutex=%d written=%d\n", MutexExists(), LanguageWritten());
        if (folder)
            folder->Release();
    } else if (mode == L"name") {
        IShellFolder* folder = RootFolder();
        if (!folder)
            return 6;
        SHITEMID none{};
        wprintf(L"%ls\n", Name(folder, reinterpret_cast<PCUITEMID_CHILD>(&none), SHGDN_NORMAL).c_str());
        folder->Release();
    } else if (mode == L"list" || mode == L"hold") {
        IShellFolder* folder = RootFolder();
        if (!folder)
            return 6;
        List(folder, 0);
        folder->Release();
        fflush(stdout);
        if (mode == L"hold" && argc > 3) {
            HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(argv[3]) + L"_ready").c_str());
            HANDLE done = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
            if (ready)
                SetEvent(ready);
            if (done)
                WaitForSingleObject(done, 120000);
        }
    }
    fflush(stdout);
    return 0;
}
