#include "hosttool/host_tool.h"

#include "obex_file_lib.h"
#include "text_convert.h"

#include <cstdio>
#include <mutex>

namespace host_tool {

namespace {
std::mutex printLock;
}

void Print(const std::string& line)
{
    std::lock_guard<std::mutex> guard(printLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Narrow(BSTR text) { return text::WideToUtf8(text ? std::wstring(text, SysStringLen(text)) : L""); }

int Fail(const char* program, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", program, text.c_str());
    return 2;
}

bool ParseYesNo(const std::wstring& value, bool& answer)
{
    if (value != L"yes" && value != L"no")
        return false;
    answer = value == L"yes";
    return true;
}

bool CreateObject(const wchar_t* progId, REFIID iid, void** object, std::string& failure)
{
    char result[16];
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) {
        std::snprintf(result, sizeof result, "0x%08lX", static_cast<unsigned long>(hr));
        failure = text::WideToUtf8(progId) + " is not registered (" + result + ")";
        return false;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    if (FAILED(hr)) {
        std::snprintf(result, sizeof result, "0x%08lX", static_cast<unsigned long>(hr));
        failure = text::WideToUtf8(progId) + " is registered but cannot be created (" + result + ")";
        return false;
    }
    return true;
}

bool ListenOnTcp(const wchar_t* library, long tcpPort)
{
    if (tcpPort < 0)
        return true;
    auto serve = reinterpret_cast<decltype(&ObexStandIn_ServeTcp)>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(library), MAKEINTRESOURCEA(ORD_ObexStandIn_ServeTcp))));
    uint32_t port = serve ? serve(uint32_t(tcpPort)) : 0;
    if (port == 0)
        return false;
    Print("listening " + std::to_string(port));
    return true;
}

void WaitForInputEnd()
{
    char buffer[256];
    DWORD read = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    }
}

} // namespace host_tool
