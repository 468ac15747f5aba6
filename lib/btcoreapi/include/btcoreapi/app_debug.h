#pragma once
// The debug trace module, compiled into every deliverable that logs. One 32-bit flag word per
// process, read once from HKLM "Software\veltora" "EnableAppDebug"; each channel writes to
// the debugger channel only when its bit is set, and costs one flag test otherwise.

#include <cstdint>

enum : uint32_t {
    APPDEBUG_WIDE = 1,          // AppDebugTrace
    APPDEBUG_WIDE_ALT = 2,      // AppDebugTraceAlt
    APPDEBUG_NARROW = 4,        // AppDebugTraceA
    APPDEBUG_NARROW_ALT = 8,    // AppDebugTraceAltA, every trace of the stack access library
    APPDEBUG_UNREAD = 0xFFFFFFFFu,
};

enum { APPDEBUG_TRACE_CHARS = 2048, APPDEBUG_FORMAT_CHARS = 128 };

// Sets the flags to 0, then reads the registry value into them (low 16 bits).
void AppDebugReadSetting();
// The flags; the first call reads the setting and writes "AppDebug=%d\n".
uint32_t AppDebugGetFlags();
// Bounded formatting into a buffer of APPDEBUG_FORMAT_CHARS bytes.
int AppDebugFormat(char* buffer, const char* format, ...);

void AppDebugTrace(const wchar_t* format, ...);
void AppDebugTraceAlt(const wchar_t* format, ...);
void AppDebugTraceA(const char* format, ...);
void AppDebugTraceAltA(const char* format, ...);

#ifndef _WIN32
// The host build has no debugger channel: narrow traces go to stderr, or to the sink a test
// puts in place (null puts stderr back).
void AppDebugSetHostSink(void (*sink)(const char* text));
#endif
