#include "trace_capture.h"

#include "kernel/km_testing.h"

TraceCapture::TraceCapture() : first_(km::test::Traces().size()) {}

std::string TraceCapture::Text()
{
    std::string text;
    const auto lines = km::test::Traces();
    for (size_t i = first_; i < lines.size(); ++i)
        text += lines[i];
    return text;
}
