/*
 * Writes an XML document piece by piece to a file, a memory stream or the caller's stream. The
 * generator keeps the stack of open elements and holds back the newest start tag, then passes
 * finished pieces to the writer, which adds indentation and entity encoding and sends all its
 * output through one raw write. An Open call must come first and Close last; calls made outside
 * that span return XML_OUT_OF_ORDER, or -1 for the size.
 */
#include "xml_writer.h"

#include "xml_codecs.h"

namespace xml {

namespace {

const wchar_t kProlog[] = L"<?xml version=\"1.0\"?>\r\n<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\r\n";
const size_t kIndentStep = 3;

} // namespace

int CXMLWriter::Begin(ECStream* stream, int mode)
{
    stream_ = stream;
    mode_ = mode;
    indentation_.clear();
    lastStart_.clear();
    return WriteRaw(kProlog);
}

int CXMLWriter::End()
{
    int rc = WriteRaw(L"\r\n");
    stream_ = nullptr;
    return rc;
}

int CXMLWriter::WriteRaw(const std::wstring& text)
{
    if (!stream_)
        return XML_OUT_OF_ORDER;
    // Without the UTF-8 bit the stream's own text write chooses the bytes; with it the text is
    // encoded here and written as plain bytes.
    if (!(mode_ & XML_MODE_UTF8)) {
        stream_->WriteText(text);
        return XML_OK;
    }
    std::string bytes = EncodeUtf8(text);
    if (!bytes.empty())
        stream_->Write(bytes.data(), long(bytes.size()));
    return XML_OK;
}

int CXMLWriter::StartElement(const std::wstring& name, const XMLAttributes& attributes, bool isEmpty)
{
    // The tag uses the indentation as it stood before this element, which is empty for the root
    // because the prolog already ends its line. After a root that is not empty it becomes a line
    // feed and 3 spaces, so a child starts on its own line, one step in.
    std::wstring tag = indentation_ + L"<" + name;
    for (const auto& a : attributes)
        tag += L" " + a.first + L"=\"" + EncodeEntities(a.second) + L"\"";
    tag += isEmpty ? L"/>" : L">";
    int rc = WriteRaw(tag);
    if (indentation_.empty())
        indentation_ = L"\n";
    if (!isEmpty)
        indentation_.append(kIndentStep, L' ');
    lastStart_ = name;
    return rc;
}

int CXMLWriter::EndElement(const std::wstring& name)
{
    // Undoes one step: a length of 7 (line feed and 6 spaces) drops to 4. The guard keeps the
    // unsigned subtraction from wrapping when there is no full step to remove.
    indentation_.resize(indentation_.size() > kIndentStep ? indentation_.size() - kIndentStep : 0);
    // an element holding only text closes on its own line
    if (lastStart_ == name)
        return WriteRaw(L"</" + name + L">");
    return WriteRaw(indentation_ + L"</" + name + L">");
}

int CXMLWriter::WriteText(const std::wstring& text) { return WriteRaw(EncodeEntities(text)); }

int CXMLWriter::WriteStreamText(ECStream* stream)
{
    if (!stream)
        return XML_OUT_OF_ORDER;
    std::vector<uint8_t> chunk;
    // The block size is even, so a full block never splits a two-byte unit.
    while (stream->ReadBlock(2046, chunk) > 0) {
        std::wstring text;
        // Each block is judged by its second byte: 41 00 is read as low byte first and gives "A",
        // while a block with a nonzero second byte is converted as ANSI.
        if (chunk.size() >= 2 && chunk[1] == 0) {
            for (size_t i = 0; i + 1 < chunk.size(); i += 2)
                text += wchar_t(chunk[i] | chunk[i + 1] << 8);
        } else {
            text = AnsiToWide(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        }
        WriteText(text);
    }
    return XML_OK;
}

ECXMLGenerator::~ECXMLGenerator()
{
    if (ownsStream_)
        delete stream_;
}

int ECXMLGenerator::begin(int mode)
{
    writer_ = std::make_unique<CXMLWriter>();
    elements_.clear();
    isPending_ = false;
    return writer_->Begin(stream_, mode);
}

int ECXMLGenerator::OpenFile(const wchar_t* name, const void*, const void*, int mode)
{
    if (stream_)
        return XML_OUT_OF_ORDER;
    if (name) {
        auto* file = new ECFile;
        int rc = file->Open(name, L"wb");
        if (rc != XML_OK) {
            delete file;
            return rc;
        }
        // Stored only once the open has succeeded, so a failed open leaves the generator free for
        // another try.
        stream_ = file;
    } else {
        stream_ = new ECMemoryFile;
    }
    ownsStream_ = true;
    return begin(mode);
}

int ECXMLGenerator::OpenStream(ECStream* stream, const void*, const void*, int mode)
{
    if (stream_)
        return XML_OUT_OF_ORDER;
    if (!stream)
        return XML_REFUSED;
    stream_ = stream;
    ownsStream_ = false;
    return begin(mode);
}

// Writes the held start tag as one with content to follow. Whatever adds content or a child must
// call this first, or the output would land ahead of its parent's tag.
void ECXMLGenerator::writePending()
{
    if (!isPending_)
        return;
    writer_->StartElement(pendingName_, pendingAttributes_, false);
    isPending_ = false;
    pendingAttributes_.clear();
}

int ECXMLGenerator::StartElement(const std::wstring& name)
{
    if (!writer_)
        return XML_OUT_OF_ORDER;
    writePending();
    pendingName_ = name;
    pendingAttributes_.clear();
    isPending_ = true;
    elements_.push_back(name);
    return XML_OK;
}

int ECXMLGenerator::StartElementWithAttributes(const std::wstring& name, const XMLAttributes& attributes)
{
    if (!writer_)
        return XML_OUT_OF_ORDER;
    writePending();
    // This tag goes out at once, so AddAttribute is refused after it and its end is a separate
    // closing tag even when it has no content.
    elements_.push_back(name);
    return writer_->StartElement(name, attributes, false);
}

int ECXMLGenerator::AddAttribute(const wchar_t* name, const wchar_t* value)
{
    if (!isPending_ || !name || !value)
        return XML_OUT_OF_ORDER;
    pendingAttributes_.emplace_back(name, value);
    return XML_OK;
}

int ECXMLGenerator::EndElement(const std::wstring&)
{
    if (!writer_)
        return XML_OUT_OF_ORDER;
    // Nothing came after the start tag, so the element is written in the short form, such as <a/>,
    // and leaves the stack without a closing tag.
    if (isPending_) {
        isPending_ = false;
        int rc = writer_->StartElement(pendingName_, pendingAttributes_, true);
        pendingAttributes_.clear();
        elements_.pop_back();
        return rc;
    }
    if (elements_.empty())
        return XML_OUT_OF_ORDER;
    // the open element is closed, whatever name the caller gives
    int rc = writer_->EndElement(elements_.back());
    elements_.pop_back();
    return rc;
}

int ECXMLGenerator::WriteText(const std::wstring& text)
{
    if (!writer_)
        return XML_OUT_OF_ORDER;
    writePending();
    return writer_->WriteText(text);
}

int ECXMLGenerator::WriteStreamText(ECStream* stream)
{
    if (!writer_)
        return XML_OUT_OF_ORDER;
    writePending();
    return writer_->WriteStreamText(stream);
}

int ECXMLGenerator::Close()
{
    if (!writer_)
        return XML_OUT_OF_ORDER;
    // Elements still open make the result XML_OUT_OF_ORDER, yet the document is ended and the
    // stream let go all the same.
    int rc = elements_.empty() ? XML_OK : XML_OUT_OF_ORDER;
    writer_->End();
    elements_.clear();
    isPending_ = false;
    if (ownsStream_) {
        stream_->Close();
        delete stream_;
    }
    stream_ = nullptr;
    ownsStream_ = false;
    writer_.reset();
    return rc;
}

// Counts only what has reached the stream, not a start tag still held back. Ask before Close,
// which drops the stream.
long ECXMLGenerator::GetSize() { return stream_ ? stream_->Size() : -1; }

} // namespace xml
