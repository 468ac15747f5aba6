// outlook_addin_host.exe: plays Outlook for the add-ins registered under HKCU
// "Software\Microsoft\Office\Outlook\Addins" with LoadBehavior 3: creates each by its ProgID,
// connects it to an explorer of its own (tests/outlook_model.h) and plays its input lines,
// answering "ok LINE" after each:
//     folder N                 the current folder's default item type (fires the folder switch)
//     select ID[:other],...    the selection: contacts by entry id, ":other" for another kind
//     update                   the command bars' update event
//     click CAPTION            a click on the last control of that caption (menu or context menu)
//     show                     the context menu as a popup with its faces; prints
//                              "shown X Y W H" and keeps it open until the input ends
// The input's end disconnects and releases the add-ins.
#include "outlook_model.h"

#include "PimAddin_h.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace fake_outlook;

namespace {

void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

std::wstring Wide(const std::string& text)
{
    std::wstring out;
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    out.resize(size_t(units));
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], units);
    return out;
}

std::vector<_IDTExtensibility2*> LoadAddins(Outlook& outlook)
{
    std::vector<_IDTExtensibility2*> addins;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Office\\Outlook\\Addins", 0, KEY_READ, &key))
        return addins;
    wchar_t name[256];
    for (DWORD i = 0; RegEnumKeyW(key, i, name, 256) == ERROR_SUCCESS; ++i) {
        DWORD behaviour = 0, bytes = sizeof behaviour;
        if (RegGetValueW(key, name, L"LoadBehavior", RRF_RT_REG_DWORD, nullptr, &behaviour, &bytes) || behaviour != 3)
            continue;
        CLSID clsid;
        _IDTExtensibility2* addin = nullptr;
        HRESULT hr = CLSIDFromProgID(name, &clsid);
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__IDTExtensibility2,
                                  reinterpret_cast<void**>(&addin));
        Print("addin %ls create 0x%08lX\n", name, hr);
        if (FAILED(hr))
            continue;
        SAFEARRAY* custom = nullptr;
        Print("connect 0x%08lX\n", addin->OnConnection(&outlook.application, 0, nullptr, &custom));
        addins.push_back(addin);
    }
    RegCloseKey(key);
    return addins;
}

Control* LastControl(Outlook& outlook, const std::wstring& caption)
{
    Control* found = nullptr;
    for (Controls* controls : {&outlook.firstMenu(), &outlook.contextMenu().controls})
        for (auto& c : controls->items)
            if (c->caption == caption)
                found = c.get();
    return found;
}

// The context menu as Office draws it: a popup of its visible controls, each with its face.
struct Show {
    HWND owner = nullptr;
    volatile bool inputEnded = false;
    bool reported = false;
};
Show show;

LRESULT CALLBACK ShowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (!show.reported && menu && IsWindowVisible(menu)) {
            RECT r;
            GetWindowRect(menu, &r);
            Print("shown %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
            show.reported = true;
        } else if (show.inputEnded) {
            EndMenu();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void ShowContextMenu(Outlook& outlook)
{
    HMENU menu = CreatePopupMenu();
    UINT id = 1;
    for (auto& c : outlook.contextMenu().controls.items) {
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_STRING | (c->face ? MIIM_BITMAP : 0);
        item.wID = id++;
        item.dwTypeData = const_cast<wchar_t*>(c->caption.c_str());
        item.hbmpItem = c->face;
        InsertMenuItemW(menu, UINT(-1), TRUE, &item);
    }
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ShowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OutlookAddinHostOwner";
    RegisterClassW(&windowClass);
    show.owner = CreateWindowExW(0, windowClass.lpszClassName, L"outlook", WS_POPUP | WS_VISIBLE, 0, 0, 1, 1, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
    SetForegroundWindow(show.owner);
    // the end is taken at the timer's ticks, which the menu's loop dispatches
    SetTimer(show.owner, 1, 200, nullptr);
    TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN, 20, 20, show.owner, nullptr);
    DestroyWindow(show.owner);
    DestroyMenu(menu);
}

void Play(Outlook& outlook, const std::string& line)
{
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "folder") {
        outlook.folderType = std::atol(rest.c_str());
        outlook.explorer.Fire(0xF002);
    } else if (verb == "select") {
        outlook.selected.clear();
        size_t start = 0;
        while (start < rest.size()) {
            size_t comma = rest.find(',', start);
            if (comma == std::string::npos)
                comma = rest.size();
            std::string id = rest.substr(start, comma - start);
            const bool other = id.size() > 6 && id.compare(id.size() - 6, 6, ":other") == 0;
            if (other)
                id.resize(id.size() - 6);
            outlook.selected.push_back(std::make_unique<Item>(Wide(id), !other));
            start = comma + 1;
        }
    } else if (verb == "update") {
        outlook.bars.Fire(1);
    } else if (verb == "click") {
        if (Control* control = LastControl(outlook, Wide(rest)))
            outlook.Click(control);
        else
            Print("no control %s\n", rest.c_str());
    } else if (verb == "show") {
        std::thread([] {
            char text[256];
            while (std::fgets(text, sizeof text, stdin)) {
            }
            show.inputEnded = true;
        }).detach();
        ShowContextMenu(outlook);
    }
    Print("ok %s\n", line.c_str());
}

} // namespace

int main()
{
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    {
        Outlook outlook;
        std::vector<_IDTExtensibility2*> addins = LoadAddins(outlook);
        char text[4096];
        while (!show.inputEnded && std::fgets(text, sizeof text, stdin)) {
            std::string line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            Play(outlook, line);
        }
        for (_IDTExtensibility2* addin : addins) {
            SAFEARRAY* custom = nullptr;
            addin->OnDisconnection(0, &custom);
            addin->Release();
        }
    }
    OleUninitialize();
    return 0;
}
