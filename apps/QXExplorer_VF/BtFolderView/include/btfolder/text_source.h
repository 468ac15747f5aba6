#pragma once
// Where the folder's texts come from: the string table of the resource library (the language
// library when one is loaded, else the folder's own), cut at the caller's buffer size.

#include <string>

namespace btfolder {

struct TextSource {
    virtual ~TextSource() = default;
    virtual std::wstring Text(unsigned id) const = 0;
};

} // namespace btfolder
