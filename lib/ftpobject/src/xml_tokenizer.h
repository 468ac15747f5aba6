#pragma once
// Cuts the document text into tokens: text, start and end tags, comments, CDATA sections,
// declarations and processing instructions.

#include "xml_handlers.h"

#include <memory>

namespace xml {

enum XMLToken : int {
    TOKEN_END = 0,
    TOKEN_TEXT = 1,
    TOKEN_START_TAG = 2,
    TOKEN_END_TAG = 3,
    TOKEN_COMMENT = 4,
    TOKEN_CDATA = 5,
    TOKEN_DECLARATION = 6,
    TOKEN_PROCESSING = 7,
    TOKEN_LARGE_TEXT = 8,
};

class CBaseTokenizer {
public:
    virtual ~CBaseTokenizer() = default;

protected:
    ECStream* stream_ = nullptr;
    long maxTextLength_ = -1;
};

class CXMLTokenizer : public CBaseTokenizer {
public:
    // The document's bytes (all of them, zero-terminated) and the stream they came from.
    virtual void Init(const std::vector<uint8_t>& firstData, ECStream* stream);
    virtual void SetMaxTextLength(long n) { maxTextLength_ = n; }
    // kind, the token's text (a name for tags) and, for token 8, the stream holding the text.
    virtual void NextToken(XMLToken& kind, std::wstring& text, std::unique_ptr<ECMemoryFile>& value);
    // Hands over the attributes of the last start tag.
    virtual void TakeAttributes(XMLAttributes& list);
    // A byte sequence that is no character, or a zero byte, cut the text short: what follows it
    // is not read.
    bool IsCut() const { return isCut_; }

protected:
    // Decodes more of the bytes into the text; false at the end of the input.
    virtual bool Refill(size_t units);
    virtual void ParseStartTag(const std::wstring& tag, std::wstring& name);
    // The text of `length` bytes; false when a refused sequence or a zero byte cut it (`text`
    // holds what came before).
    virtual bool ConvertBytes(const uint8_t* bytes, size_t length, std::wstring& text) = 0;

private:
    bool find(const wchar_t* marker, size_t from, size_t& at);
    // the ">" that ends a tag: one inside a quoted attribute value is the value's
    bool findTagEnd(size_t from, size_t& at);

    std::vector<uint8_t> bytes_;
    std::wstring text_;
    size_t position_ = 0;
    bool converted_ = false;
    bool isCut_ = false;
    XMLAttributes attributes_;
    std::wstring impliedEnd_;
    bool hasImpliedEnd_ = false;
};

class CASCIITokenizer : public CXMLTokenizer {
protected:
    // UTF-8 to UTF-16, stopping at the first refused character or zero byte.
    bool ConvertBytes(const uint8_t* bytes, size_t length, std::wstring& text) override;
};

} // namespace xml
