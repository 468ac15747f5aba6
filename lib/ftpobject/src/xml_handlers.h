#pragma once
// What the SAX parser reports to, and the attribute list of a start tag.

#include "ec_stream.h"

#include <string>
#include <utility>
#include <vector>

namespace xml {

// Name and value pairs in document order.
using XMLAttributes = std::vector<std::pair<std::wstring, std::wstring>>;

class ECBaseDocumentHandler {
public:
    virtual ~ECBaseDocumentHandler() = default;
    // Text above the maximum text length; the handler takes the stream over.
    virtual int LargeText(ECMemoryFile* stream)
    {
        delete stream;
        return 0;
    }
    // Passes the text on to Characters(text) and gives 0 whatever that gives.
    virtual int Characters(const std::wstring& text)
    {
        Characters(text.c_str());
        return 0;
    }
    virtual int Characters(const wchar_t* text) { return 0; }
    virtual int IgnorableWhitespace(const wchar_t* text) { return 0; }
    virtual int StartDocument() { return 0; }
    virtual int EndDocument() { return 0; }
    virtual int StartElement(const wchar_t* name, const XMLAttributes& attributes) { return 0; }
    virtual int EndElement(const wchar_t* name) { return 0; }
};

class ECBaseErrorHandler {
public:
    virtual int Error(int32_t value) { return -1; }

protected:
    ~ECBaseErrorHandler() = default;
};

class ECDocumentHandler : public ECBaseDocumentHandler, public ECBaseErrorHandler {
};

} // namespace xml
