// FxServerHost.exe [--approve yes|no] [--tcp PORT] NAME=FOLDER:FLAGS ...
// Creates "FtpObject.BtFxServer", shares each folder under its name with its property flags
// (decimal or 0x hexadecimal), starts the server (with --tcp, on 127.0.0.1:PORT as well, 0 for
// any port, printed as "listening PORT"), prints one line per event, answers every request as
// told (yes by default) and ends when its standard input closes.

#include "FtpObject_h.h"
#include "obex_file_lib.h"
#include "text_convert.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex printLock;

void Print(const std::string& line)
{
    std::lock_guard<std::mutex> guard(printLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Narrow(BSTR text) { return text::WideToUtf8(text ? std::wstring(text, SysStringLen(text)) : L""); }

class Sink : public IDispatch {
public:
    IBtFxServer* server = nullptr;
    bool approve = true;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, DIID__IBtFxServerEvents)) {
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        VARIANT* a = p->rgvarg; // reversed
        switch (id) {
        case 1: {
            long* type = a[0].plVal;
            Print("request " + std::to_string(*type) + " " + Narrow(a[1].bstrVal) + " " + (approve ? "yes" : "no"));
            if (*type == 3)
                *type = approve ? 1 : 0;
            else
                server->ApproveTransfer(approve ? 1 : 0);
            break;
        }
        case 2:
            Print("progress " + std::to_string(a[2].lVal) + " " + Narrow(a[3].bstrVal) + " " + std::to_string(a[1].lVal) +
                  "/" + std::to_string(a[0].lVal));
            break;
        case 3: Print("complete " + std::to_string(a[0].lVal) + " " + Narrow(a[1].bstrVal)); break;
        case 4: Print("status " + std::to_string(a[0].lVal)); break;
        default: break;
        }
        return S_OK;
    }
};

int Fail(const std::string& text)
{
    std::fprintf(stderr, "FxServerHost: %s\n", text.c_str());
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool approve = true;
    long tcpPort = -1;
    std::vector<std::wstring> shares;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--approve" && i + 1 < argc) {
            std::wstring value = argv[++i];
            if (value != L"yes" && value != L"no")
                return Fail("--approve takes yes or no");
            approve = value == L"yes";
        } else if (arg == L"--tcp" && i + 1 < argc) {
            tcpPort = std::wcstol(argv[++i], nullptr, 10);
        } else if (arg.find(L'=') != std::wstring::npos) {
            shares.push_back(arg);
        } else {
            return Fail("usage: FxServerHost.exe [--approve yes|no] [--tcp PORT] NAME=FOLDER:FLAGS ...");
        }
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CLSID clsid;
    IBtFxServer* server = nullptr;
    if (FAILED(CLSIDFromProgID(L"FtpObject.BtFxServer", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBtFxServer, reinterpret_cast<void**>(&server))))
        return Fail("FtpObject.BtFxServer is not registered");
    Sink sink;
    sink.server = server;
    sink.approve = approve;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    container->FindConnectionPoint(DIID__IBtFxServerEvents, &point);
    point->Advise(&sink, &cookie);
    server->StopServer();
    for (const auto& share : shares) {
        size_t equals = share.find(L'='), colon = share.rfind(L':');
        if (colon == std::wstring::npos || colon < equals)
            return Fail("a share is NAME=FOLDER:FLAGS");
        BSTR name = SysAllocString(share.substr(0, equals).c_str());
        BSTR folder = SysAllocString(share.substr(equals + 1, colon - equals - 1).c_str());
        long flags = std::wcstol(share.c_str() + colon + 1, nullptr, 0), handle = 0;
        HRESULT hr = server->ShareFolder(folder, name, flags, &handle);
        Print("share " + std::to_string(handle) + " " + text::WideToUtf8(share.substr(0, equals)) +
              (SUCCEEDED(hr) ? "" : " refused"));
        SysFreeString(name);
        SysFreeString(folder);
    }
    if (FAILED(server->StartServer()))
        return Fail("the server does not start");
    if (tcpPort >= 0) {
        auto serve = reinterpret_cast<decltype(&ObexStandIn_ServeTcp)>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"ObexFileLib.dll"), MAKEINTRESOURCEA(ORD_ObexStandIn_ServeTcp))));
        uint32_t port = serve ? serve(uint32_t(tcpPort)) : 0;
        if (port == 0)
            return Fail("cannot listen on 127.0.0.1");
        Print("listening " + std::to_string(port));
    }
    char buffer[256];
    DWORD read = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
    server->StopServer();
    point->Unadvise(cookie);
    point->Release();
    container->Release();
    server->Release();
    CoUninitialize();
    return 0;
}
