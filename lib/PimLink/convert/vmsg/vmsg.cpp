#include "convert/vmsg/vmsg.h"

#include "convert/mime/mime.h"
#include "text/charsets.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cstring>

namespace {

const char kFrameBefore[] = "BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n";
const char kFrameAfter[] = "\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
static_assert(sizeof kFrameBefore - 1 == 50 && sizeof kFrameAfter - 1 == 33, "vMessage frame sizes");

// A transfer encoding by its lower-case name, in any letter case.
bool IsEncoding(std::string encoding, const char* name)
{
    for (char& c : encoding)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return encoding == name;
}

// Where the marker begins, searched from `from` up to `last`: the first (or last) line that
// is the marker alone (ending in CR LF, LF or the text), else, `inLine`, the first (or last)
// place it stands in a line, as a peer that runs the body into the marker writes it; null
// when there is none.
const char* FindMarker(const char* from, const char* last, const char* marker, bool wantLast, bool inLine)
{
    const size_t length = std::strlen(marker);
    const char* line = nullptr;
    const char* anywhere = nullptr;
    for (const char* at = from; at + length <= last; ++at) {
        if (std::strncmp(at, marker, length) != 0)
            continue;
        if (!anywhere || wantLast)
            anywhere = at;
        const char* after = at + length;
        const bool isLineStart = at == from || at[-1] == '\n';
        const bool isLineEnd =
            after == last || *after == '\n' || (*after == '\r' && (after + 1 == last || after[1] == '\n'));
        if (isLineStart && isLineEnd && (!line || wantLast))
            line = at;
        if (line && !wantLast)
            break;
    }
    return line || !inLine ? line : anywhere;
}

// The message between the body markers: from the line after the first "BEGIN:VBODY" line to
// the line break before the last "END:VBODY" line ahead of the closing "END:VENV" line (the
// line break opens the closing frame and is not the message's). A message may hold either
// marker in its text: where the frame has its lines, only those count.
bool FindMessage(const char* text, const char*& start, const char*& end)
{
    if (!text)
        return false;
    const char* last = text + std::strlen(text);
    const char* begin = FindMarker(text, last, "BEGIN:VBODY", false, true);
    if (!begin)
        return false;
    start = begin + std::strlen("BEGIN:VBODY");
    if (*start == '\r')
        ++start;
    if (*start == '\n')
        ++start;
    const char* envelopeEnd = FindMarker(start, last, "END:VENV", true, false);
    end = FindMarker(start, envelopeEnd ? envelopeEnd : last, "END:VBODY", true, true);
    if (!end)
        return false;
    if (end > start && end[-1] == '\n')
        --end;
    if (end > start && end[-1] == '\r')
        --end;
    return true;
}

} // namespace

int VMsg::WriteVObject(void* pointer)
{
    MessageRecord& record = *static_cast<MessageRecord*>(pointer);
    m_lines.clear();
    if (record.conversionMode == 2) {
        // one body goes: the HTML one when there are both
        if (!record.plainBody.empty() && !record.htmlBody.empty())
            record.plainBody.clear();
        const bool plain = !record.plainBody.empty();
        const std::wstring& body = plain ? record.plainBody : record.htmlBody;
        // the labels are those of the body written, and a body labelled quoted-printable is
        // encoded whole: a peer decodes every "=XX" of it
        record.needsQuotedPrintable = !Is7BitSingleLine(body);
        record.bodiesAre7Bit = Is7Bit(body);
        // The body is encoded for this text only: the record keeps it as it is, so writing
        // it again gives the same text.
        MessageRecord message = record;
        if (message.needsQuotedPrintable)
            (plain ? message.plainBody : message.htmlBody) = QuotedPrintableOf(body, L"UTF-8", kQpMime);
        std::wstring text(kFrameBefore, kFrameBefore + sizeof kFrameBefore - 1);
        BuildMessageHeaders(message, text);
        text.append(kFrameAfter, kFrameAfter + sizeof kFrameAfter - 1);
        record.messageDate = message.messageDate;
        SetText(text);
    } else if (record.conversionMode == 1) {
        // framed for this text only; the record's raw text stays unframed
        const std::string framed = kFrameBefore + record.mimeText + kFrameAfter;
        const size_t length = std::strlen(framed.c_str());
        m_text.reset(new char[length + 1]());
        std::memcpy(m_text.get(), framed.data(), length);
    }
    return 1;
}

int VMsg::ReadVObject(void* pointer)
{
    if (!IsVObjectOfKind(m_wideText, L"VMSG"))
        return 0;
    MessageRecord& record = *static_cast<MessageRecord*>(pointer);
    const char* start;
    const char* end;
    // a text without a message (no body frame, or an empty one) holds none: a write over an
    // existing item changes none of it, and the text is still no failure
    if (!FindMessage(m_text.get(), start, end) || start == end) {
        record.messageHeld = 0;
        record.heldByText = 0;
        return 1;
    }
    if (record.conversionMode == 1) {
        record.mimeText.assign(start, end);
        return 1;
    }
    if (record.conversionMode != 2)
        return 1;
    const std::string message(start, end);
    std::string bodyCharset;
    const std::string encoding = ParseMimeMessage(record, message.data(), message.size(), &bodyCharset);
    // the body is decoded by its own Content-Type's charset, never one another line names
    const std::wstring charset(bodyCharset.begin(), bodyCharset.end());
    // The line break that ends a body's text is the message's, not the text's: the writer
    // ends the body with one, and in a multipart entity it belongs to the next delimiter.
    // Taken off, a body read back is the body written, round after round. (A base64 body is
    // decoded already: its bytes are all the text's.)
    std::string& text = record.mimeText;
    if (!IsEncoding(encoding, "base64") && !text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    std::wstring body;
    CharsetToWide(record.mimeText.c_str(), charset, body);
    if (IsEncoding(encoding, "quoted-printable"))
        body = DecodeQuotedPrintable(body, charset, kQpMime);
    (record.bodyFormat == 2 ? record.htmlBody : record.plainBody) = body;
    return 1;
}

char* FormatMessageVObject(void* record)
{
    VMsg converter;
    converter.WriteVObject(record);
    const char* text = converter.m_text ? converter.m_text.get() : "";
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1]();
    std::memcpy(copy, text, length);
    return copy;
}
