// outlook_addin_host.exe: plays Outlook for the add-ins registered under HKCU
// "Software\Microsoft\Office\Outlook\Addins" with LoadBehavior 3: creates "Outlook.Application"
// (the stand-in, over the store file of VLT_OUTLOOK_STORE), creates each add-in by its ProgID,
// connects it to that application and plays its input lines, answering "ok LINE" after each:
//     folder N                 the explorer switches to Outlook's default folder N (10: contacts)
//     select ID,...            the selection: items of the current folder by EntryID
//     update                   the command bars' update (the explorer activated)
//     click CAPTION            the last control of that caption in the menu bar's first menu or
//                              the context menu is executed
//     show                     the context menu as a popup with its faces; prints
//                              "shown X Y W H" and keeps it open until the input ends
// A line that fails prints "failed LINE 0xHRESULT". Between lines the host serves its windows'
// messages, as Outlook's thread does. The input's end disconnects and releases the add-ins.
#include "late_binding.h"

#include "PimAddin_h.h"

#include <oleidl.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pimaddin;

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
    if (units)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], units);
    return out;
}

VARIANT Number(long value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// A method with one object argument.
HRESULT CallWith(IDispatch* object, const wchar_t* name, IDispatch* argument)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = argument;
    return CallMethod(object, name, nullptr, &v, 1);
}

// Outlook's application and its explorer, as the host holds them.
struct Outlook {
    IDispatch* application = nullptr;
    IDispatch* explorer = nullptr;
    IDispatch* session = nullptr;
    ~Outlook()
    {
        for (IDispatch* p : {session, explorer, application})
            if (p)
                p->Release();
    }
    IDispatch* Bar(const wchar_t* name)
    {
        IDispatch *bars = nullptr, *bar = nullptr;
        if (!GetObject(explorer, L"CommandBars", &bars))
            return nullptr;
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_BSTR;
        index.bstrVal = SysAllocString(name);
        VARIANT result;
        VariantInit(&result);
        if (SUCCEEDED(CallMethod(bars, L"Item", &result, &index, 1)) && result.vt == VT_DISPATCH)
            bar = result.pdispVal;
        else
            VariantClear(&result);
        VariantClear(&index);
        bars->Release();
        return bar;
    }
};

HRESULT StartOutlook(Outlook& outlook)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"Outlook.Application", &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&outlook.application));
    if (SUCCEEDED(hr)) {
        VARIANT mapi;
        VariantInit(&mapi);
        mapi.vt = VT_BSTR;
        mapi.bstrVal = SysAllocString(L"MAPI");
        VARIANT result;
        VariantInit(&result);
        hr = CallMethod(outlook.application, L"GetNamespace", &result, &mapi, 1);
        VariantClear(&mapi);
        if (SUCCEEDED(hr) && result.vt == VT_DISPATCH)
            outlook.session = result.pdispVal;
        else
            VariantClear(&result);
    }
    // the explorer is made before the add-ins connect, as Outlook's is; a fault rule may
    // leave it out
    if (SUCCEEDED(hr))
        GetObject(outlook.application, L"ActiveExplorer", &outlook.explorer);
    return hr;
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
        Print("connect 0x%08lX\n", addin->OnConnection(outlook.application, 0, nullptr, &custom));
        addins.push_back(addin);
    }
    RegCloseKey(key);
    return addins;
}

// The last control of that caption in a controls collection; the caller's reference.
void FindLast(IDispatch* controls, const std::wstring& caption, IDispatch*& found)
{
    long count = 0;
    if (!controls || !GetLong(controls, L"Count", &count))
        return;
    for (long i = 1; i <= count; ++i) {
        IDispatch* control = nullptr;
        std::wstring text;
        if (!ItemAt(controls, i, &control))
            continue;
        if (GetText(control, L"Caption", &text) && text == caption) {
            if (found)
                found->Release();
            found = control;
        } else {
            control->Release();
        }
    }
}

IDispatch* LastControl(Outlook& outlook, const std::wstring& caption)
{
    IDispatch* found = nullptr;
    if (IDispatch* menuBar = outlook.Bar(L"Menu Bar")) {
        IDispatch *controls = nullptr, *first = nullptr, *inner = nullptr;
        if (GetObject(menuBar, L"Controls", &controls) && ItemAt(controls, 1, &first) &&
            GetObject(first, L"Controls", &inner))
            FindLast(inner, caption, found);
        for (IDispatch* p : {inner, first, controls, menuBar})
            if (p)
                p->Release();
    }
    if (IDispatch* context = outlook.Bar(L"Context Menu")) {
        IDispatch* controls = nullptr;
        if (GetObject(context, L"Controls", &controls)) {
            FindLast(controls, caption, found);
            controls->Release();
        }
        context->Release();
    }
    return found;
}

// The popup's end is taken at the timer's ticks, which the menu's loop dispatches.
// The input lines, read on a thread of their own: Outlook's thread serves its windows'
// messages while the user does nothing (a main program's dialog owned by the explorer waits
// for them), so the lines are played between messages.
class InputLines {
public:
    InputLines() : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        std::thread([this] {
            char text[4096];
            while (std::fgets(text, sizeof text, stdin)) {
                std::string line = text;
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.pop_back();
                std::lock_guard<std::mutex> hold(lock_);
                lines_.push_back(line);
                SetEvent(ready_);
            }
            std::lock_guard<std::mutex> hold(lock_);
            ended_ = true;
            SetEvent(ready_);
        }).detach();
    }
    // The next line, serving messages until one comes; false once the input has ended.
    bool Next(std::string& line)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!lines_.empty()) {
                    line = lines_.front();
                    lines_.pop_front();
                    return true;
                }
                if (ended_)
                    return false;
            }
            if (MsgWaitForMultipleObjects(1, &ready_, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
        }
    }
    bool Ended()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return ended_;
    }

private:
    HANDLE ready_;  // lives as long as the reader, which the process's end stops
    std::mutex lock_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};

InputLines* input = nullptr;
bool reported = false;

void CALLBACK ShowTick(HWND, UINT, UINT_PTR, DWORD)
{
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (!reported && menu && IsWindowVisible(menu)) {
        RECT r;
        GetWindowRect(menu, &r);
        Print("shown %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        reported = true;
    } else if (input->Ended()) {
        EndMenu();
    }
}

HRESULT ShowContextMenu(Outlook& outlook)
{
    IDispatch* context = outlook.Bar(L"Context Menu");
    if (!context)
        return E_FAIL;
    HWND window = nullptr;
    IOleWindow* ole = nullptr;
    if (SUCCEEDED(outlook.explorer->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole)))) {
        ole->GetWindow(&window);
        ole->Release();
    }
    const UINT_PTR timer = SetTimer(window, 0x0ADD, 200, ShowTick);
    VARIANT at[2] = {Number(20), Number(20)};
    const HRESULT hr = CallMethod(context, L"ShowPopup", nullptr, at, 2);
    KillTimer(window, timer);
    context->Release();
    return hr;
}

HRESULT Play(Outlook& outlook, const std::string& line)
{
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::wstring rest = Wide(space == std::string::npos ? std::string() : line.substr(space + 1));
    if (!outlook.explorer)
        return E_POINTER;
    if (verb == "folder") {
        VARIANT number = Number(_wtol(rest.c_str()));
        VARIANT folder;
        HRESULT hr = CallMethod(outlook.session, L"GetDefaultFolder", &folder, &number, 1);
        if (SUCCEEDED(hr) && folder.vt == VT_DISPATCH)
            hr = CallWith(outlook.explorer, L"SelectFolder", folder.pdispVal);
        VariantClear(&folder);
        return hr;
    }
    if (verb == "select") {
        HRESULT hr = CallMethod(outlook.explorer, L"ClearSelection", nullptr);
        for (size_t start = 0; SUCCEEDED(hr) && start < rest.size();) {
            size_t comma = rest.find(L',', start);
            if (comma == std::wstring::npos)
                comma = rest.size();
            VARIANT id;
            VariantInit(&id);
            id.vt = VT_BSTR;
            id.bstrVal = SysAllocStringLen(rest.data() + start, UINT(comma - start));
            VARIANT item;
            hr = CallMethod(outlook.session, L"GetItemFromID", &item, &id, 1);
            VariantClear(&id);
            if (SUCCEEDED(hr) && item.vt == VT_DISPATCH)
                hr = CallWith(outlook.explorer, L"AddToSelection", item.pdispVal);
            VariantClear(&item);
            start = comma + 1;
        }
        return hr;
    }
    if (verb == "update")
        return CallMethod(outlook.explorer, L"Activate", nullptr);
    if (verb == "click") {
        IDispatch* control = LastControl(outlook, rest);
        if (!control)
            return DISP_E_MEMBERNOTFOUND;
        const HRESULT hr = CallMethod(control, L"Execute", nullptr);
        control->Release();
        return hr;
    }
    if (verb == "show")
        return ShowContextMenu(outlook);
    return E_INVALIDARG;
}

} // namespace

int main()
{
    if (FAILED(OleInitialize(nullptr)))
        return 2;
    {
        Outlook outlook;
        const HRESULT started = StartOutlook(outlook);
        Print("outlook 0x%08lX explorer %d\n", started, outlook.explorer ? 1 : 0);
        std::vector<_IDTExtensibility2*> addins = LoadAddins(outlook);
        InputLines lines;
        input = &lines;
        for (std::string line; lines.Next(line);) {
            const HRESULT hr = Play(outlook, line);
            if (FAILED(hr))
                Print("failed %s 0x%08lX\n", line.c_str(), hr);
            Print("ok %s\n", line.c_str());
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
