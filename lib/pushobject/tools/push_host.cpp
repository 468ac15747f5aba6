// PushHost.exe serve INBOX [--accept yes|no] [--tcp PORT]
//   Creates "PushObject.ObjectPush", runs its inbox server on INBOX (with --tcp on 127.0.0.1:PORT
//   as well, 0 for any port, printed as "listening PORT"), prints one line per event, answers
//   every ObjReceiveRequest through AnswerFor and GetObject as told (yes by default) and ends when its
//   standard input closes.
// PushHost.exe push|pull|exchange ADDRESS [FILE] [--peer tcp:PORT] [--inbox FOLDER]
//   Starts the stack through BtStackService.exe, runs one client operation with the device
//   ADDRESS (written 00:1A:7D:DA:71:01) and prints its events; with --peer the device's OBEX
//   peer is that port on 127.0.0.1. Exits 0 when every completion names an object.

#include "PushObject_h.h"
#include "hosttool/host_tool.h"
#include "testing/dll_export.h"
#include "testing/com_events.h"
#include "obex_push_lib.h"
#include "bt_ddb_layout.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex lock;
std::condition_variable changed;
int completions = 0;
bool failed = false;

using host_tool::Narrow;
using host_tool::Print;

class Sink : public testing_support::EventDispatch {
public:
    Sink() : EventDispatch(DIID__IObjectPushEvents) {}

    IObjectPush* push = nullptr;
    bool accept = true;

    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        VARIANT* a = p->rgvarg; // reversed
        switch (id) {
        case 1: {
            // the name, then the request's number
            Print("request " + Narrow(a[p->cArgs - 1].bstrVal) + " " + (accept ? "yes" : "no"));
            BSTR none = SysAllocString(L"");
            // the answer is for this request only: one that ended meanwhile gets nothing
            if (p->cArgs >= 2 && a[p->cArgs - 2].vt == VT_I4)
                push->AnswerFor(a[p->cArgs - 2].lVal);
            push->GetObject(accept ? 1 : 0, none);
            SysFreeString(none);
            break;
        }
        case 2: {
            // the name, the engine (1: the inbox server), whether it failed
            std::string name = Narrow(a[p->cArgs - 1].bstrVal);
            Print("complete " + name);
            std::lock_guard<std::mutex> guard(lock);
            ++completions;
            failed = failed || (p->cArgs >= 3 && a[p->cArgs - 3].lVal != 0);
            changed.notify_all();
            break;
        }
        case 3:
            Print("progress " + Narrow(a[p->cArgs - 1].bstrVal) + " " + std::to_string(a[p->cArgs - 2].lVal) + "/" +
                  std::to_string(a[p->cArgs - 3].lVal));
            break;
        default: break;
        }
        return S_OK;
    }
};

int Fail(const std::string& text) { return host_tool::Fail("PushHost", text); }

const char kUsage[] = "usage: PushHost.exe serve INBOX [--accept yes|no] [--tcp PORT]\n"
                      "       PushHost.exe push|pull|exchange ADDRESS [FILE] [--peer tcp:PORT] [--inbox FOLDER]";

using testing_support::Export;

// "00:1A:7D:DA:71:01" as the stack takes it: least significant byte first.
bool ParseAddress(const std::wstring& text, std::vector<uint8_t>& address)
{
    address.clear();
    if (text.size() != 17)
        return false;
    for (int i = 5; i >= 0; --i) {
        wchar_t* end = nullptr;
        std::wstring part = text.substr(size_t(i) * 3, 2);
        unsigned long value = std::wcstoul(part.c_str(), &end, 16);
        if (end != part.c_str() + 2 || (i < 5 && text[size_t(i) * 3 + 2] != L':'))
            return false;
        address.push_back(uint8_t(value));
    }
    return true;
}

int Serve(IObjectPush* push, Sink& sink, const std::wstring& inbox, long tcpPort)
{
    if (!host_tool::ListenOnTcp(L"ObexPushLib.dll", tcpPort))
        return Fail("cannot listen on 127.0.0.1");
    if (FAILED(push->Initialize(0)))
        return Fail("the server does not start");
    BSTR path = SysAllocString(inbox.c_str());
    HRESULT hr = push->put_BTInboxPath(path);
    SysFreeString(path);
    if (FAILED(hr))
        return Fail("the inbox is not taken");
    host_tool::WaitForInputEnd();
    push->Initialize(1);
    return 0;
}

int RunClient(IObjectPush* push, const std::wstring& operation, const std::wstring& addressText, const std::wstring& file,
              const std::wstring& peer, const std::wstring& inbox)
{
    std::vector<uint8_t> address;
    if (!ParseAddress(addressText, address))
        return Fail("an address is written 00:1A:7D:DA:71:01");
    HMODULE core = LoadLibraryW(L"BtCoreApi.dll");
    auto startupStack = Export<uint16_t (*)()>(core, "BT_Startup");
    auto cleanupStack = Export<uint16_t (*)()>(core, "BT_Cleanup");
    auto addDevice = Export<uint16_t (*)(const uint8_t*, uint32_t, uint32_t*)>(core, "BTDDB_AddDevice");
    if (!startupStack || !cleanupStack || !addDevice || startupStack() != 0)
        return Fail("the stack does not start (is BtStackService.exe running?)");
    if (!peer.empty()) {
        uint32_t handle = 0;
        uint16_t status = addDevice(address.data(), 0, &handle);
        auto setPeer = reinterpret_cast<decltype(&ObexStandIn_SetPeer)>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ObexPushLib.dll"), MAKEINTRESOURCEA(ORD_ObexStandIn_SetPeer))));
        if ((status != 0 && status != DDB_ALREADY_KNOWN) || !setPeer)
            return Fail("the device is not known to the stack");
        setPeer(handle, peer.c_str());
    }
    if (FAILED(push->Initialize(1)))
        return Fail("ObexPushLib does not start");
    if (!inbox.empty()) {
        BSTR path = SysAllocString(inbox.c_str());
        push->put_BTInboxPath(path);
        SysFreeString(path);
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 6);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, address.data(), 6);
    SafeArrayUnaccessData(array);
    BSTR name = SysAllocString(file.c_str());
    HRESULT hr = E_INVALIDARG;
    int expected = 1;
    if (operation == L"push") {
        hr = push->PutObject(&array, name, 0);
    } else if (operation == L"pull") {
        hr = push->GetvCard(&array, name);
    } else {
        hr = push->DovCardExchange(&array, name);
        expected = 2;
    }
    SysFreeString(name);
    SafeArrayDestroy(array);
    int result = 0;
    if (FAILED(hr)) {
        result = Fail("the operation does not start");
    } else {
        std::unique_lock<std::mutex> guard(lock);
        // the operation's own failures end it too; a minute is a deadline only a fault reaches
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return completions >= expected || failed; });
        result = completions >= expected && !failed ? 0 : 1;
    }
    cleanupStack();
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return Fail(kUsage);
    std::wstring command = argv[1];
    std::vector<std::wstring> positional;
    bool accept = true;
    long tcpPort = -1;
    std::wstring peer, inbox;
    for (int i = 2; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--accept" && i + 1 < argc) {
            if (!host_tool::ParseYesNo(argv[++i], accept))
                return Fail("--accept takes yes or no");
        } else if (arg == L"--tcp" && i + 1 < argc) {
            tcpPort = std::wcstol(argv[++i], nullptr, 10);
        } else if (arg == L"--peer" && i + 1 < argc) {
            peer = argv[++i];
        } else if (arg == L"--inbox" && i + 1 < argc) {
            inbox = argv[++i];
        } else if (arg.rfind(L"--", 0) == 0) {
            return Fail(kUsage);
        } else {
            positional.push_back(arg);
        }
    }
    bool serving = command == L"serve" && positional.size() == 1;
    bool client = (command == L"push" && positional.size() == 2) ||
                  ((command == L"pull" || command == L"exchange") && !positional.empty() && positional.size() <= 2);
    if (!serving && !client)
        return Fail(kUsage);
    if (command == L"exchange" && positional.size() < 2)
        return Fail("exchange sends a card: PushHost.exe exchange ADDRESS FILE");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IObjectPush* push = nullptr;
    std::string failure;
    if (!host_tool::CreateObject(L"PushObject.ObjectPush", IID_IObjectPush, reinterpret_cast<void**>(&push), failure))
        return Fail(failure);
    Sink sink;
    sink.push = push;
    sink.accept = accept;
    DWORD cookie = testing_support::AdviseEvents(push, DIID__IObjectPushEvents, &sink);
    int result = serving ? Serve(push, sink, positional[0], tcpPort)
                         : RunClient(push, command, positional[0], positional.size() > 1 ? positional[1] : L"", peer, inbox);
    testing_support::UnadviseEvents(push, DIID__IObjectPushEvents, cookie);
    push->Release();
    CoUninitialize();
    return result;
}
