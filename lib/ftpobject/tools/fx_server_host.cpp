// FxServerHost.exe [--approve yes|no] [--tcp PORT] NAME=FOLDER:FLAGS ...
// Creates "FtpObject.BtFxServer", shares each folder under its name with its property flags
// (decimal or 0x hexadecimal), starts the server (with --tcp, on 127.0.0.1:PORT as well, 0 for
// any port, printed as "listening PORT"), prints one line per event, answers every request as
// told (yes by default) and ends when its standard input closes.

#include "FtpObject_h.h"
#include "hosttool/host_tool.h"
#include "testing/com_events.h"
#include "text_convert.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using host_tool::Narrow;
using host_tool::Print;

class Sink : public testing_support::EventDispatch {
public:
    Sink() : EventDispatch(DIID__IBtFxServerEvents) {}

    IBtFxServer* server = nullptr;
    bool approve = true;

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

int Fail(const std::string& text) { return host_tool::Fail("FxServerHost", text); }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool approve = true;
    long tcpPort = -1;
    std::vector<std::wstring> shares;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--approve" && i + 1 < argc) {
            if (!host_tool::ParseYesNo(argv[++i], approve))
                return Fail("--approve takes yes or no");
        } else if (arg == L"--tcp" && i + 1 < argc) {
            tcpPort = std::wcstol(argv[++i], nullptr, 10);
        } else if (arg.find(L'=') != std::wstring::npos) {
            shares.push_back(arg);
        } else {
            return Fail("usage: FxServerHost.exe [--approve yes|no] [--tcp PORT] NAME=FOLDER:FLAGS ...");
        }
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IBtFxServer* server = nullptr;
    std::string failure;
    if (!host_tool::CreateObject(L"FtpObject.BtFxServer", IID_IBtFxServer, reinterpret_cast<void**>(&server), failure))
        return Fail(failure);
    Sink sink;
    sink.server = server;
    sink.approve = approve;
    DWORD cookie = testing_support::AdviseEvents(server, DIID__IBtFxServerEvents, &sink);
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
    if (!host_tool::ListenOnTcp(L"ObexFileLib.dll", tcpPort))
        return Fail("cannot listen on 127.0.0.1");
    host_tool::WaitForInputEnd();
    server->StopServer();
    testing_support::UnadviseEvents(server, DIID__IBtFxServerEvents, cookie);
    server->Release();
    CoUninitialize();
    return 0;
}
