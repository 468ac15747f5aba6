#include "convert/mime/attachment_files.h"
#include "convert/mime/mime.h"

#include "datetime/local_time.h"
#include "text/quoted_printable.h"

#include <cstdio>
#include <cstring>

namespace {

// Entities nested deeper than this are not read: each level costs stack.
constexpr int kMaxDepth = 32;

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

bool EqualsNoCase(const std::string& a, const char* b) { return Upper(a) == Upper(b); }

void SetCut(std::string& field, const std::string& value) { field = value.substr(0, 79); }

bool IsHeaderBlank(char c) { return c == ' ' || c == '\t'; }

// The value of the parameter `name` (any case) among a header value's ";"-separated
// parameters: quoted, without its quotes and with each backslash pair read as the
// character after the backslash, or a token up to the next ";" or blank.
bool ParameterValue(const std::string& header, const char* name, std::string& value)
{
    const std::string wanted = Upper(name);
    bool quoted = false;
    for (size_t at = 0; at < header.size(); ++at) {
        if (quoted && header[at] == '\\') {
            ++at;
            continue;
        }
        if (header[at] == '"')
            quoted = !quoted;
        if (quoted || header[at] != ';')
            continue;
        size_t p = at + 1;
        while (p < header.size() && IsHeaderBlank(header[p]))
            ++p;
        const size_t equals = header.find('=', p);
        if (equals == std::string::npos)
            return false;
        size_t nameEnd = equals;
        while (nameEnd > p && IsHeaderBlank(header[nameEnd - 1]))
            --nameEnd;
        if (Upper(header.substr(p, nameEnd - p)) != wanted)
            continue;
        p = equals + 1;
        while (p < header.size() && IsHeaderBlank(header[p]))
            ++p;
        if (p < header.size() && header[p] == '"') {
            value.clear();
            for (size_t q = p + 1; q < header.size() && header[q] != '"'; ++q) {
                if (header[q] == '\\' && q + 1 < header.size())
                    ++q;
                value += header[q];
            }
        } else {
            const size_t stop = header.find_first_of("; \t", p);
            value = header.substr(p, stop == std::string::npos ? std::string::npos : stop - p);
        }
        return !value.empty();
    }
    return false;
}

// An attachment's name from a Content-Disposition value: its file name, else its name.
bool DispositionName(const std::string& header, std::string& value)
{
    return ParameterValue(header, "filename", value) || ParameterValue(header, "name", value);
}

class PartReader {
public:
    PartReader(MessageRecord& record, std::string& bodyEncoding, std::string* bodyCharset = nullptr)
        : record_(record), bodyEncoding_(bodyEncoding), bodyCharset_(bodyCharset)
    {
    }

    void Read(const char* start, const char* end, ContentInfo& info, int depth)
    {
        if (end < start)
            end = start;
        switch (info.kind) {
        case kKindMixed:
        case kKindRelated:
        case kKindAlternative:
            if (depth < kMaxDepth)
                Multipart(start, end, info, depth);
            break;
        case kKindPlain:
            if (record_.mimeText.empty())
                SetBody(start, end, info);
            if (record_.bodyFormat != 2)
                record_.bodyFormat = 1;
            break;
        case kKindHtml:
            if (end > start)
                SetBody(start, end, info);
            record_.bodyFormat = 2;
            break;
        case kKindPlainNamed:
        case kKindPlainAttached:
        case kKindImage:
        case kKindOther:
            Attachment(start, end, info, depth > 0);
            break;
        default:
            break;
        }
    }

private:
    // An attachment's content: by its own transfer encoding when it has the header;
    // without one, a text/plain part named in its Content-Type as it stands and any other
    // attachment base64-decoded. A part of a multipart entity whose content is taken by its
    // header's encoding leaves the line break before the next delimiter to the delimiter.
    static std::string AttachmentContent(const char* start, const char* end, const ContentInfo& info, bool isPart)
    {
        std::string content;
        if (info.hasTransferEncoding ? EqualsNoCase(info.transferEncoding, "base64") : info.kind != kKindPlainNamed) {
            DecodeBase64(size_t(end - start), start, content);
            return content;
        }
        content.assign(start, end);
        if (!info.hasTransferEncoding)
            return content;
        if (isPart && !content.empty() && content.back() == '\n') {
            content.pop_back();
            if (!content.empty() && content.back() == '\r')
                content.pop_back();
        }
        // 7bit, 8bit, binary and names we do not know stay as they are
        return EqualsNoCase(info.transferEncoding, "quoted-printable") ? DecodeQuotedPrintableBytes(content, kQpMime)
                                                                        : content;
    }

    void SetBody(const char* start, const char* end, const ContentInfo& info)
    {
        if (EqualsNoCase(info.transferEncoding, "base64")) {
            std::string decoded;
            DecodeBase64(size_t(end - start), start, decoded);
            record_.mimeText = decoded.c_str(); // up to the first NUL
        } else {
            record_.mimeText.assign(start, end);
        }
        bodyEncoding_ = info.transferEncoding;
        if (bodyCharset_)
            *bodyCharset_ = info.charset;
    }

    void Multipart(const char* start, const char* end, ContentInfo& info, int depth)
    {
        const std::string boundary = info.boundary;
        const std::string body(start, end);
        if (boundary.empty() || body.find(boundary) == std::string::npos) {
            // an entity that cannot be split keeps its content as the text: nothing is lost
            if (record_.mimeText.empty())
                SetBody(start, end, info);
            if (record_.bodyFormat != 2)
                record_.bodyFormat = 1;
            return;
        }
        ContentInfo part;
        size_t at = body.find(boundary);
        while (at != std::string::npos) {
            const size_t next = body.find(boundary, at + boundary.size());
            if (next == std::string::npos)
                break;
            const size_t headers = body.find("Content", at + boundary.size());
            if (headers != std::string::npos && headers < next) {
                size_t p = headers;
                ReadPartHeaders(body, p, next, part);
                if (p < next && body[p] == '\r')
                    ++p;
                if (p < next && body[p] == '\n')
                    ++p;
                const size_t partEnd = next >= 2 ? next - 2 : 0;
                Read(start + p, start + (partEnd > p ? partEnd : p), part, depth + 1);
            }
            at = next;
        }
    }

    // Header lines up to the blank line: blanks outside double quotes are dropped (a
    // backslash pair inside them is kept as it stands). The part's transfer encoding is its
    // own, whichever header comes first; a part without the header does not take the
    // previous part's.
    void ReadPartHeaders(const std::string& body, size_t& p, size_t end, ContentInfo& info)
    {
        info.transferEncoding.clear();
        info.hasTransferEncoding = false;
        std::string encoding;
        bool hasEncoding = false;
        while (p < end && body[p] != '\r' && body[p] != '\n') {
            // a quote left open (a peer's name ending in a lone backslash) ends with its header
            bool quoted = false;
            std::string line;
            while (p < end) {
                const char c = body[p];
                if (c == '\r' || c == '\n') {
                    size_t q = p + (c == '\r' && p + 1 < end && body[p + 1] == '\n' ? 2 : 1);
                    if (c == '\r' && q == p + 2 && q < end && (body[q] == ' ' || body[q] == '\t')) {
                        while (q < end && (body[q] == ' ' || body[q] == '\t'))
                            ++q;
                        p = q;
                        continue;
                    }
                    p = q;
                    break;
                }
                // a backslash pair stays whole for ParameterValue, its '"' no closing quote
                if (quoted && c == '\\' && p + 1 < end && body[p + 1] != '\r' && body[p + 1] != '\n') {
                    line.append(body, p, 2);
                    p += 2;
                    continue;
                }
                if (c == '"')
                    quoted = !quoted;
                if (quoted || (c != ' ' && c != '\t'))
                    line += c;
                ++p;
            }
            PartHeader(line, info, encoding, hasEncoding);
        }
        if (hasEncoding) {
            SetCut(info.transferEncoding, encoding);
            info.hasTransferEncoding = true;
        }
    }

    void PartHeader(const std::string& line, ContentInfo& info, std::string& encoding, bool& hasEncoding)
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return;
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        const bool textKind = info.kind == kKindPlain || info.kind == kKindPlainNamed;
        if (EqualsNoCase(name, "Content-type")) {
            ParseContentType(value, info);
        } else if (EqualsNoCase(name, "Content-Transfer-Encoding")) {
            encoding = value;
            hasEncoding = true;
            if (EqualsNoCase(value, "base64") && !info.name.empty() && textKind)
                info.kind = kKindPlainAttached;
        } else if (EqualsNoCase(name, "Content-Disposition")) {
            std::string fileName;
            if (DispositionName(value, fileName)) {
                info.name = fileName;
                if (textKind)
                    info.kind = kKindPlainAttached;
            }
        }
    }

    void Attachment(const char* start, const char* end, const ContentInfo& info, bool isPart)
    {
        const std::string content = AttachmentContent(start, end, info, isPart);
        const int number = record_.attachments.GetCount() + 1;
        // the peer's text stays the display name whole (a name Outlook shows may hold ':' or
        // a backslash); the file takes a name Windows accepts, from its last component
        const std::wstring peerName = DecodeEncodedWord(info.name.c_str());
        std::wstring fileName = attachfiles::PlainAttachmentName(peerName);
        if (!attachfiles::WriteNewFile(attachfiles::AttachmentPath(number, fileName), content)) {
            const size_t dot = fileName.rfind(L'.');
            const std::wstring extension = dot == std::wstring::npos ? std::wstring() : fileName.substr(dot);
            CivilTime now;
            if (!DateToCivil(localtime_ops::NowLocal(), now))
                now = CivilTime{1970, 1, 1, 0, 0, 0};
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                          now.minute, now.second);
            fileName = std::wstring(stamp, stamp + std::strlen(stamp)) + extension;
            // the folder itself cannot take the file: the message cannot be kept whole
            if (!attachfiles::WriteNewFile(attachfiles::AttachmentPath(number, fileName), content))
                throw AttachmentFileError("attachment file cannot be created");
        }
        attachment_item item;
        item.fileName = fileName;
        item.displayName = attachfiles::PartName(peerName, fileName);
        item.storeValue = 0;
        item.number = number;
        record_.attachments.AddTail(item);
    }

    MessageRecord& record_;
    std::string& bodyEncoding_;
    std::string* bodyCharset_;
};

// The message held a text (plain or HTML, empty or not) when a text part set the body format;
// attachments alone hold none.
void MarkTextHeld(MessageRecord& record)
{
    if (record.bodyFormat == 1 || record.bodyFormat == 2)
        record.heldByText |= kHeldBody;
}

} // namespace

void ParseContentType(const std::string& value, ContentInfo& info)
{
    info = ContentInfo();
    size_t begin = value.find_first_not_of(' ');
    const std::string text = begin == std::string::npos ? std::string() : value.substr(begin);
    const size_t slash = text.find('/');
    if (slash == std::string::npos) {
        info.kind = kKindOther;
        return;
    }
    const std::string type = text.substr(0, slash);
    const size_t semicolon = text.find(';', slash + 1);
    const std::string subtype = text.substr(slash + 1, semicolon == std::string::npos ? std::string::npos : semicolon - slash - 1);
    const std::string params = semicolon == std::string::npos ? std::string() : text.substr(semicolon);
    std::string quoted;
    if (EqualsNoCase(type, "multipart")) {
        info.kind = EqualsNoCase(subtype, "mixed")         ? kKindMixed
                    : EqualsNoCase(subtype, "related")     ? kKindRelated
                    : EqualsNoCase(subtype, "alternative") ? kKindAlternative
                                                           : kKindUnknown;
        if (info.kind != kKindUnknown && ParameterValue(params, "boundary", quoted))
            SetCut(info.boundary, quoted);
    } else if (EqualsNoCase(type, "text")) {
        if (ParameterValue(params, "charset", quoted))
            info.charset = quoted;
        if (EqualsNoCase(subtype, "plain")) {
            info.kind = kKindPlain;
            if (ParameterValue(params, "name", quoted)) {
                info.name = quoted;
                info.kind = kKindPlainNamed;
            }
        } else {
            info.kind = EqualsNoCase(subtype, "html") ? kKindHtml : kKindUnknown;
        }
    } else {
        info.kind = EqualsNoCase(type, "image") ? kKindImage : kKindOther;
        if (ParameterValue(params, "name", quoted))
            info.name = quoted;
    }
}

void ParseMimePart(const char* start, const char* end, ContentInfo& info, MessageRecord& record)
{
    std::string encoding;
    PartReader(record, encoding).Read(start, end, info, 0);
}

std::string ParseMimeMessage(MessageRecord& record, const char* bytes, size_t count, std::string* bodyCharset)
{
    record.store1 = -1;
    record.store61 = -1;
    record.store3 = record.store8 = record.store9 = record.store35 = MessageRecord::kNoDate;
    record.importance = 1;
    record.messageClass = L"IPM.Note";
    record.heldByText = 0;

    ContentInfo info;
    // the message's own transfer encoding, whichever header comes first
    std::string encoding;
    bool hasEncoding = false;
    size_t p = 0;
    // start of the run of lines without ":" that the header block ends in, if it does
    size_t plainStart = 0;
    bool lastHadColon = true;
    while (p < count && bytes[p] != '\r' && bytes[p] != '\n') {
        if (lastHadColon)
            plainStart = p;
        std::string line;
        while (p < count) {
            const char c = bytes[p];
            if (c == '\r' || c == '\n') {
                const size_t q = p + (c == '\r' && p + 1 < count && bytes[p + 1] == '\n' ? 2 : 1);
                p = q;
                if (q < count && (bytes[q] == ' ' || bytes[q] == '\t'))
                    continue;
                break;
            }
            line += c == '\t' ? ' ' : c;
            ++p;
        }
        const size_t colon = line.find(':');
        lastHadColon = colon != std::string::npos;
        if (!lastHadColon)
            continue;
        std::string name = Upper(line.substr(0, colon));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        const size_t valueStart = line.find_first_not_of(" \t", colon + 1);
        const std::string value = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        if (name == "TO") {
            record.heldByText |= kHeldTo;
            record.to = AddressListToText(value);
        } else if (name == "CC") {
            record.heldByText |= kHeldCc;
            record.cc = AddressListToText(value);
        } else if (name == "BCC") {
            record.heldByText |= kHeldBcc;
            record.bcc = AddressListToText(value);
        } else if (name == "CONTENT-TYPE") {
            ParseContentType(value, info);
        } else if (name == "CONTENT-TRANSFER-ENCODING") {
            encoding = value;
            hasEncoding = true;
        } else if (name == "CONTENT-DISPOSITION") {
            std::string fileName;
            if (DispositionName(value, fileName))
                info.name = fileName;
        } else if (name == "DATE") {
            record.heldByText |= kHeldDate;
            record.messageDate = ParseRfc822Date(value);
        } else if (name == "FROM") {
            record.heldByText |= kHeldFrom;
            // the writer escapes the sender's name as it does the address lists: "CORP\\jsmith"
            const std::vector<AddressEntry> from =
                value.empty() ? std::vector<AddressEntry>() : ParseHeaderAddressList(value);
            if (!from.empty()) {
                const AddressEntry& first = from.front();
                record.fromName = DecodeEncodedWord(first.personal.c_str());
                record.senderName = record.fromName;
                std::string address = first.mailbox;
                if (!first.host.empty() && first.host != "unspecified-domain")
                    address += "@" + first.host;
                record.senderAddress = WidenHeaderText(address);
            }
        } else if (name == "IN-REPLY-TO") {
            record.heldByText |= kHeldInReplyTo;
            record.inReplyTo = WidenHeaderText(value);
        } else if (name == "IMPORTANCE") {
            record.heldByText |= kHeldImportance;
            if (EqualsNoCase(value, "high"))
                record.importance = 2;
            else if (EqualsNoCase(value, "low"))
                record.importance = 0;
        } else if (name == "SUBJECT") {
            record.heldByText |= kHeldSubject;
            record.subject = DecodeEncodedWord(value.c_str());
        }
    }

    if (hasEncoding) {
        SetCut(info.transferEncoding, encoding);
        info.hasTransferEncoding = true;
    }

    std::string bodyEncoding;
    if (!lastHadColon) {
        // The text ends in lines that are no headers: they are the body, as they stand,
        // all of them (not the last one alone, which would lose the others).
        if (info.kind == kKindUnknown || info.kind == kKindPlain || info.kind == kKindHtml) {
            record.mimeText.assign(bytes + plainStart, bytes + count);
            record.bodyFormat = info.kind == kKindHtml ? 2 : 1;
            bodyEncoding = info.transferEncoding;
            if (bodyCharset)
                *bodyCharset = info.charset;
        }
        MarkTextHeld(record);
        return bodyEncoding;
    }
    if (p < count && bytes[p] == '\r')
        ++p;
    if (p < count && bytes[p] == '\n')
        ++p;
    if (info.kind == kKindUnknown)
        info.kind = kKindPlain;
    if (p >= count)
        return bodyEncoding;
    record.hasBodyPart = 1;
    const std::string body(bytes + p, bytes + count);
    PartReader(record, bodyEncoding, bodyCharset).Read(body.data(), body.data() + body.size(), info, 0);
    MarkTextHeld(record);
    return bodyEncoding;
}
