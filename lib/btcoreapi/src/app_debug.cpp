#include "btcoreapi/app_debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

std::atomic<uint32_t> flags{APPDEBUG_UNREAD};
#ifndef _WIN32
std::atomic<void (*)(const char*)> hostSink{nullptr};
#endif

uint32_t ReadRegistryValue()
{
#ifdef _WIN32
    HKEY key;
    DWORD value = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\veltora", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = sizeof value, type = 0;
        if (RegQueryValueExW(key, L"EnableAppDebug", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            value = 0;
        RegCloseKey(key);
    }
    return value;
#else
    // platform-free builds take the same value from the environment
    const char* text = std::getenv("EnableAppDebug");
    return text ? uint32_t(std::strtoul(text, nullptr, 0)) : 0;
#endif
}

void WriteNarrow(const char* text)
{
#ifdef _WIN32
    OutputDebugStringA(text);
#else
    if (auto sink = hostSink.load())
        sink(text);
    else
        std::fputs(text, stderr);
#endif
}

void WriteWide(const wchar_t* text)
{
#ifdef _WIN32
    OutputDebugStringW(text);
#else
    std::fprintf(stderr, "%ls", text);
#endif
}

void TraceWide(uint32_t bit, const wchar_t* format, va_list args)
{
    if (!(AppDebugGetFlags() & bit) || !format)
        return;
    wchar_t buffer[APPDEBUG_TRACE_CHARS] = {};
#ifdef _WIN32
    // the runtime's own formatter: %s takes a wide text in a wide format
    _vsnwprintf(buffer, APPDEBUG_TRACE_CHARS - 1, format, args);
#else
    std::vswprintf(buffer, APPDEBUG_TRACE_CHARS, format, args);
#endif
    buffer[APPDEBUG_TRACE_CHARS - 1] = 0;
    WriteWide(buffer);
}

void TraceNarrow(uint32_t bit, const char* format, va_list args)
{
    if (!(AppDebugGetFlags() & bit) || !format)
        return;
    char buffer[APPDEBUG_TRACE_CHARS] = {};
    std::vsnprintf(buffer, APPDEBUG_TRACE_CHARS, format, args);
    WriteNarrow(buffer);
}

} // namespace

#ifndef _WIN32
void AppDebugSetHostSink(void (*sink)(const char* text)) { hostSink = sink; }
#endif

void AppDebugReadSetting()
{
    flags = 0;
    flags = ReadRegistryValue() & 0xFFFF;
}

uint32_t AppDebugGetFlags()
{
    uint32_t current = flags.load();
    if (current != APPDEBUG_UNREAD)
        return current;
    flags = 0;
    AppDebugReadSetting();
    char line[APPDEBUG_FORMAT_CHARS];
    AppDebugFormat(line, "AppDebug=%d\n", int(flags.load()));
    WriteNarrow(line);
    return flags.load();
}

int AppDebugFormat(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, APPDEBUG_FORMAT_CHARS, format, args);
    va_end(args);
    return n;
}

#define APPDEBUG_CHANNEL(name, type, bit, body)  \
    void name(const type* format, ...)           \
    {                                            \
        va_list args;                            \
        va_start(args, format);                  \
        body(bit, format, args);                 \
        va_end(args);                            \
    }

APPDEBUG_CHANNEL(AppDebugTrace, wchar_t, APPDEBUG_WIDE, TraceWide)
APPDEBUG_CHANNEL(AppDebugTraceAlt, wchar_t, APPDEBUG_WIDE_ALT, TraceWide)
APPDEBUG_CHANNEL(AppDebugTraceA, char, APPDEBUG_NARROW, TraceNarrow)
APPDEBUG_CHANNEL(AppDebugTraceAltA, char, APPDEBUG_NARROW_ALT, TraceNarrow)
