#include "registration.h"

#include "context_menu.h"
#include "folder_module.h"

#include "atl/com_module.h"

#include <exdisp.h>
#include <shlobj.h>

namespace btfolder {

namespace {

constexpr DWORD kFolderAttributes = 0xA0000000;

HWND StoredShellWindow()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Veltora\\QXE", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    ULONGLONG handle = 0;
    DWORD bytes = sizeof handle, type = 0;
    const LONG rc = RegQueryValueExW(key, L"ShellWnd", nullptr, &type, reinterpret_cast<BYTE*>(&handle), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_QWORD ? reinterpret_cast<HWND>(UINT_PTR(handle)) : nullptr;
}

// Quits the browser whose window is the stored one; any failure skips the step.
void CloseShellWindow()
{
    HWND stored = StoredShellWindow();
    if (!stored || !IsWindow(stored))
        return;
    IShellWindows* windows = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                reinterpret_cast<void**>(&windows))))
        return;
    long count = 0;
    if (SUCCEEDED(windows->get_Count(&count))) {
        for (long i = 0; i < count; ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            IDispatch* item = nullptr;
            if (FAILED(windows->Item(index, &item)) || !item)
                continue;
            IWebBrowser2* browser = nullptr;
            if (SUCCEEDED(item->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))) {
                SHANDLE_PTR handle = 0;
                if (SUCCEEDED(browser->get_HWND(&handle)) && reinterpret_cast<HWND>(handle) == stored)
                    browser->Quit();
                browser->Release();
            }
            item->Release();
        }
    }
    windows->Release();
}

} // namespace

HRESULT RegisterFolder()
{
    const HRESULT hr = atl::Module::Instance().RegisterServer();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{B9AF185E-1276-4BC7-936B-692E16B1AD4A}\\ShellFolder", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
        DWORD attributes = kFolderAttributes;
        RegSetValueExW(key, L"Attributes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&attributes), sizeof attributes);
        RegCloseKey(key);
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (_Module.IsWindowsXP())
        RefreshExplorerViews(nullptr);
    return hr;
}

HRESULT UnregisterFolder()
{
    CloseShellWindow();
    const HRESULT hr = atl::Module::Instance().UnregisterServer();
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (_Module.IsWindowsXP() && _Module.rootIdentifier)
        SHChangeNotify(SHCNE_RMDIR, SHCNF_IDLIST | SHCNF_FLUSH, _Module.rootIdentifier, nullptr);
    CoFreeUnusedLibraries();
    return hr;
}

} // namespace btfolder
