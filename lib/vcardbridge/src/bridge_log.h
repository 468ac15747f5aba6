#pragma once
// The bridge's lines on the debugger channel: the scope tracer and the COM error line.

#include "outlook/com_error.h"

namespace vcbridge {

// Writes "Enter NAME" on construction and "Exit NAME" on destruction, each indented by one
// space per traced scope still open around it (one process-wide depth).
class ScopeTrace {
public:
    explicit ScopeTrace(const char* name);
    ~ScopeTrace();
    ScopeTrace(const ScopeTrace&) = delete;
    ScopeTrace& operator=(const ScopeTrace&) = delete;

private:
    const char* name_;
    int depth_;
};

// "METHOD : Caught _com_error exception. Description(): ...; Error(): ...; ..."
void LogComError(const char* method, const ComError& error);

} // namespace vcbridge
