#pragma once
// The event-driven XML parser: reads a whole UTF-8 document and reports it to a document
// handler. No DTD processing, no namespaces, five predefined entities.

#include "xml_tokenizer.h"

namespace xml {

class ECSAXXMLParser {
public:
    virtual ~ECSAXXMLParser() { Reset(); }
    virtual void SetDocumentHandler(ECBaseDocumentHandler* handler) { handler_ = handler; }
    virtual int ParseFile(const wchar_t* name, const void* = nullptr, const void* = nullptr);
    virtual int ParseStream(ECStream* stream, const void* = nullptr, const void* = nullptr);
    // Runs the parse loop.
    virtual int Continue();
    virtual void SetSecondHandler(void* handler) { secondHandler_ = handler; }
    virtual void SetMaxTextLength(long n) { maxTextLength_ = n; }
    virtual int GetState() const { return state_; }
    virtual void Reset();

private:
    int start(ECStream* stream);

    ECBaseDocumentHandler* handler_ = nullptr;
    void* secondHandler_ = nullptr;
    std::unique_ptr<ECStream> ownStream_;
    std::unique_ptr<CXMLTokenizer> tokenizer_;
    long maxTextLength_ = -1;
    int state_ = 0;
    // elements opened and not yet closed; whether any was opened
    size_t openElements_ = 0;
    bool hasRoot_ = false;
};

} // namespace xml
