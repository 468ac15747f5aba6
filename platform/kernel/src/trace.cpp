// The trace hook of the user-mode build: every trace is kept for the test to read (the
// kernel build sends it to the debugger with DbgPrint).
#include "kernel/km_testing.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace km {

namespace {

struct TraceLog {
    std::mutex lock;
    std::vector<std::string> lines;
};

TraceLog& Log()
{
    static TraceLog log;
    return log;
}

} // namespace

void Trace(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(Log().lock);
    Log().lines.push_back(text);
}

namespace test {

std::vector<std::string> Traces()
{
    std::lock_guard<std::mutex> guard(Log().lock);
    return Log().lines;
}

void ClearTraces()
{
    std::lock_guard<std::mutex> guard(Log().lock);
    Log().lines.clear();
}

} // namespace test

} // namespace km
