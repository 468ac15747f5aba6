/*
 * Formats role log lines for the debug trace and turns the stack's event, error and status names
 * into narrow strings for them.
 */
#include "roles/role_log.h"

#include "btcoreapi/app_debug.h"
#include "bt_vocabulary.h"

#include <cstdarg>
#include <cstdio>

namespace qxroles {
namespace {

// Null gives an empty string, and characters outside ASCII become '?'.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

} // namespace

void RoleLog(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 1023 characters plus the terminating zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AppDebugTraceA("%s", line);
}

std::string EventName(unsigned type) { return Narrow(BtEventTypeName(type)); }
std::string ErrorText(unsigned code) { return Narrow(BtErrorCodeText(code)); }
std::string StatusName(unsigned status) { return Narrow(BtStatusName(status)); }

} // namespace qxroles
