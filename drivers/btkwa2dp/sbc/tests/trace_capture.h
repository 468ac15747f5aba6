#pragma once
// Collects what the codec traces through the kernel trace hook while it lives.

#include <cstddef>
#include <string>

class TraceCapture {
public:
    TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // the traces since construction, back to back
    std::string Text();

private:
    size_t first_;
};
