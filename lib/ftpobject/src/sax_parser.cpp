#include "sax_parser.h"

#include <algorithm>
#include <cwctype>

namespace xml {

void ECSAXXMLParser::Reset()
{
    tokenizer_.reset();
    ownStream_.reset();
}

int ECSAXXMLParser::ParseFile(const wchar_t* name, const void*, const void*)
{
    Reset();
    auto file = std::make_unique<ECFile>();
    int rc = file->Open(name, L"rb");
    if (rc != XML_OK)
        return rc;
    ownStream_ = std::move(file);
    return start(ownStream_.get());
}

int ECSAXXMLParser::ParseStream(ECStream* stream, const void*, const void*) { return start(stream); }

int ECSAXXMLParser::start(ECStream* stream)
{
    state_ = 0;
    openElements_ = 0;
    hasRoot_ = false;
    if (!stream)
        return XML_REFUSED;
    long size = stream->Size();
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0) + 2, 0);
    long got = size > 0 ? stream->Read(bytes.data(), size) : 0;
    // some devices count a C string's terminating zero in the body: zeros and white space
    // after the document are no part of it. A zero with anything else after it stays, and
    // refuses the document as any zero in one does; one before the root element closes
    // leaves that open, which refuses it too.
    const auto end = bytes.begin() + (got > 0 ? got : 0);
    const auto zero = std::find(bytes.begin(), end, uint8_t(0));
    if (std::all_of(zero, end, [](uint8_t b) { return b == 0 || b == ' ' || b == '\t' || b == '\r' || b == '\n'; }))
        got = long(zero - bytes.begin());
    // single-byte UTF-8 only: no byte-order mark, nothing before the first "<"
    if (got < 2 || bytes[0] != '<' || bytes[1] == 0) {
        Reset();
        return XML_REFUSED;
    }
    bytes.resize(size_t(got) + 1);
    tokenizer_ = std::make_unique<CASCIITokenizer>();
    tokenizer_->Init(bytes, stream);
    tokenizer_->SetMaxTextLength(maxTextLength_);
    int rc = handler_ ? handler_->StartDocument() : 0;
    if (rc != 0) {
        Reset();
        return rc;
    }
    return Continue();
}

int ECSAXXMLParser::Continue()
{
    if (!tokenizer_)
        return XML_OUT_OF_ORDER;
    for (;;) {
        XMLToken kind = TOKEN_END;
        std::wstring text;
        std::unique_ptr<ECMemoryFile> value;
        tokenizer_->NextToken(kind, text, value);
        // a document cut short by bytes that are no text is refused whole: nothing of it is
        // handed on (the whole text is converted before the first token)
        if (tokenizer_->IsCut()) {
            Reset();
            return XML_REFUSED;
        }
        int rc = 0;
        switch (kind) {
        case TOKEN_END: {
            // a document cut short ends with an element still open, or before its first one
            if (openElements_ != 0 || !hasRoot_) {
                Reset();
                return XML_REFUSED;
            }
            if (handler_)
                handler_->EndDocument();
            Reset();
            return XML_OK;
        }
        case TOKEN_TEXT: {
            bool hasInk = false;
            for (wchar_t c : text)
                if (!std::iswspace(c))
                    hasInk = true;
            if (handler_)
                rc = hasInk ? handler_->Characters(text) : handler_->IgnorableWhitespace(text.c_str());
            break;
        }
        case TOKEN_START_TAG: {
            XMLAttributes attributes;
            tokenizer_->TakeAttributes(attributes);
            ++openElements_;
            hasRoot_ = true;
            if (handler_)
                rc = handler_->StartElement(text.c_str(), attributes);
            break;
        }
        case TOKEN_END_TAG:
            if (openElements_ > 0)
                --openElements_;
            if (handler_)
                rc = handler_->EndElement(text.c_str());
            break;
        case TOKEN_LARGE_TEXT:
            if (handler_)
                rc = handler_->LargeText(value.release());
            break;
        default:
            break;
        }
        if (rc != 0) {
            Reset();
            return rc;
        }
    }
}

} // namespace xml
