// Content lines of the calendar's input: read in chunks as the C library's line read gives
// them (up to a LF or a full buffer), always one chunk ahead so that a folded line is seen.

#include "convert/ical/ical_model.h"

#include <cctype>
#include <cstring>

namespace {

// fgets: at most size - 1 bytes, up to and including a LF, then a zero. False when nothing
// could be read.
bool ReadChunk(ICalInput& input, char* buffer, int size)
{
    if (input.file) {
        if (std::fgets(buffer, size, input.file))
            return true;
        if (std::ferror(input.file))
            input.hasFailed = true;
        return false;
    }
    if (!input.data || input.position >= input.size)
        return false;
    const size_t room = size_t(size - 1);
    const size_t left = input.size - input.position;
    const char* from = input.data + input.position;
    const void* lf = std::memchr(from, '\n', left < room ? left : room);
    size_t taken = lf ? size_t(static_cast<const char*>(lf) - from) + 1 : (left < room ? left : room);
    std::memcpy(buffer, from, taken);
    buffer[taken] = 0;
    input.position += taken;
    return true;
}

bool EndsWithLf(const std::string& text) { return text.size() > 1 && text.back() == '\n'; }

void RemoveLineBreak(std::string& text)
{
    text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
}

void Append(std::string& out, const char* text)
{
    const size_t length = std::strlen(text);
    if (out.size() + length > out.capacity())
        out.reserve(out.capacity() * 2 + length);
    out.append(text, length);
}

} // namespace

bool ReadICalLine(ICalCalendar& calendar, std::string& out)
{
    out.clear();
    char* chunk = calendar.chunk;
    const int size = calendar.chunkSize;
    for (;;) {
        const bool hadChunk = chunk[0] != 0;
        if (hadChunk) {
            calendar.isChunkFull = chunk[size - 1] == 0 && chunk[size - 2] != '\n' && chunk[size - 2] != 0;
            if (calendar.isContinuation) {
                calendar.isContinuation = 0;
                if (!out.empty() && out.back() == '\n')
                    RemoveLineBreak(out);
                Append(out, chunk + 1);
            } else {
                Append(out, chunk);
            }
            chunk[0] = 0;
        }
        chunk[size - 1] = 1;
        if (!ReadChunk(calendar.input, chunk, size)) {
            chunk[0] = 0;
            if (out.empty())
                return false;
            break;
        }
        // the first call has nothing ahead yet
        if (!hadChunk && out.empty())
            continue;
        if (EndsWithLf(out) && (chunk[0] == ' ' || chunk[0] == '\t')) {
            calendar.isContinuation = 1;
            continue;
        }
        if (calendar.isChunkFull)
            continue;
        break;
    }
    if (EndsWithLf(out))
        RemoveLineBreak(out);
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
        out.pop_back();
    return true;
}
