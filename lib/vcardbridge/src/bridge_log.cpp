#include "bridge_log.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace vcbridge {

namespace {

std::atomic<int> g_depth{0};

void WriteLine(int depth, const char* word, const char* name)
{
    const std::string line = std::string(size_t(depth > 0 ? depth : 0), ' ') + word + " " + name + "\n";
    OutputDebugStringA(line.c_str());
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::string SystemMessage(int32_t code)
{
    char* text = nullptr;
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, DWORD(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = size && text ? std::string(text, size) : "Unknown error";
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

} // namespace

ScopeTrace::ScopeTrace(const char* name) : name_(name), depth_(g_depth.fetch_add(1))
{
    WriteLine(depth_, "Enter", name_);
}

ScopeTrace::~ScopeTrace()
{
    WriteLine(depth_, "Exit", name_);
    g_depth.fetch_sub(1);
}

void LogComError(const char* method, const ComError& error)
{
    char line[1024];
    std::snprintf(line, sizeof line,
                  "%s : Caught _com_error exception. Description(): %s; Error(): %ld (0x%p); ErrorMessage(): %s; "
                  "Source(): %s\n",
                  method, Narrow(error.Description()).c_str(), long(error.Code()),
                  reinterpret_cast<void*>(uintptr_t(uint32_t(error.Code()))), SystemMessage(error.Code()).c_str(), "");
    OutputDebugStringA(line);
}

} // namespace vcbridge
