#pragma once
// A store's text as a phone sends it back: without the lines it does not keep, with lines of
// its own.

#include <string>
#include <vector>

// `text` without the lines that begin with one of `drop`, with `add` before the line that
// begins with `end` (the item's END line).
inline std::string AsThePhoneSends(const std::string& text, const std::vector<std::string>& drop,
                                   const std::string& add, const std::string& end)
{
    std::string out;
    for (size_t from = 0; from < text.size();) {
        const size_t next = text.find("\r\n", from);
        const size_t eol = next == std::string::npos ? text.size() : next + 2;
        const std::string line = text.substr(from, eol - from);
        from = eol;
        if (line.rfind(end, 0) == 0)
            out += add;
        bool dropped = false;
        for (const std::string& prefix : drop)
            dropped = dropped || line.rfind(prefix, 0) == 0;
        if (!dropped)
            out += line;
    }
    return out;
}
