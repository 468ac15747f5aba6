#pragma once
// The roles' trace lines (narrow channel of the trace module) and the log names they use.

#include <string>

namespace qxroles {

void RoleLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The stack vocabulary's log names as narrow text.
std::string EventName(unsigned type);
std::string ErrorText(unsigned code);
std::string StatusName(unsigned status);

} // namespace qxroles
