#pragma once
// The XML writer and the generator on top of it. The writer's prolog is that of an OBEX
// folder listing, whatever the document.

#include "xml_handlers.h"

#include <memory>

namespace xml {

enum : int { XML_MODE_UTF8 = 1 };

class CXMLWriterBase {
public:
    virtual int Begin(ECStream* stream, int mode) = 0;
    virtual int End() = 0;
    virtual int StartElement(const std::wstring& name, const XMLAttributes& attributes, bool isEmpty) = 0;
    virtual int EndElement(const std::wstring& name) = 0;
    virtual int WriteStreamText(ECStream* stream) = 0;
    virtual int WriteText(const std::wstring& text) = 0;
    virtual ~CXMLWriterBase() = default;
};

class CXMLWriter : public CXMLWriterBase {
public:
    int Begin(ECStream* stream, int mode) override;
    int End() override;
    int StartElement(const std::wstring& name, const XMLAttributes& attributes, bool isEmpty) override;
    int EndElement(const std::wstring& name) override;
    int WriteStreamText(ECStream* stream) override;
    int WriteText(const std::wstring& text) override;
    virtual int WriteRaw(const std::wstring& text);

private:
    ECStream* stream_ = nullptr;
    int mode_ = 0;
    std::wstring indentation_;
    std::wstring lastStart_;
};

class ECXMLGenerator {
public:
    virtual ~ECXMLGenerator();
    // A named file is opened with "wb"; no name writes into a memory stream.
    virtual int OpenFile(const wchar_t* name, const void*, const void*, int mode);
    // The caller's stream, which the generator will not close.
    virtual int OpenStream(ECStream* stream, const void*, const void*, int mode);
    virtual int Close();
    virtual int StartElementWithAttributes(const std::wstring& name, const XMLAttributes& attributes);
    virtual int StartElement(const std::wstring& name);
    virtual int AddAttribute(const wchar_t* name, const wchar_t* value);
    virtual int EndElement(const std::wstring& name);
    virtual int WriteStreamText(ECStream* stream);
    virtual int WriteText(const std::wstring& text);
    virtual long GetSize();

private:
    int begin(int mode);
    void writePending();

    ECStream* stream_ = nullptr;
    bool ownsStream_ = false;
    std::unique_ptr<CXMLWriter> writer_;
    std::vector<std::wstring> elements_;
    std::wstring pendingName_;
    XMLAttributes pendingAttributes_;
    bool isPending_ = false;
};

} // namespace xml
