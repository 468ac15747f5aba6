#include "convert/mime/attachment_files.h"
#include "convert/mime/mime.h"
#include "text_convert.h"

#include "datetime/local_time.h"
#include "seams/timezone.h"
#include "text/charsets.h"
#include "text/text_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

uint16_t boundaryCounter = 0;


const wchar_t* ContentTypeOf(const std::wstring& fileName)
{
    const std::wstring extension = attachfiles::Extension(fileName);
    if (extension == L".jpg")
        return L"image/jpeg";
    if (extension == L".bmp")
        return L"image/bmp";
    if (extension == L".txt")
        return L"text/plain";
    return L"application/unknown";
}

// A value written into a header never carries a line break of its own.
std::wstring OneLine(const std::wstring& value)
{
    std::wstring out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == L'\r' || value[i] == L'\n') {
            while (i + 1 < value.size() && (value[i + 1] == L'\r' || value[i + 1] == L'\n'))
                ++i;
            out += L' ';
        } else {
            out += value[i];
        }
    }
    return out;
}

// The text with a backslash before each backslash and each character of `also`.
std::wstring BackslashEscaped(const std::wstring& text, const wchar_t* also)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\\' || (c != 0 && std::wcschr(also, c)))
            out += L'\\';
        out += c;
    }
    return out;
}

// A quoted parameter value ends at the next '"', which no file name holds either: it
// becomes '_' as in a file name. Inside the quotes a backslash takes the next character
// as it is, so a backslash of the name goes doubled (the reader's ParameterValue undoes it).
std::wstring QuotableName(std::wstring name)
{
    for (wchar_t& c : name)
        if (c == L'"')
            c = L'_';
    return BackslashEscaped(name, L"");
}

// A name between quotes in an address header: a backslash before each backslash, quote and
// ";". The reader's address parser takes "\"" inside the quotes as a character of the name
// (as RFC 5322's quoted pair), and the other two as our escapes of every address header.
std::wstring QuotedName(const std::wstring& name) { return L"\"" + BackslashEscaped(name, L"\";") + L"\""; }

// An address in angle brackets, with the escapes of every address header.
std::wstring AngleAddress(const std::wstring& address) { return L"<" + BackslashEscaped(address, L";") + L">"; }

bool NeedsCharset(const std::wstring& name)
{
    return name.find(L"\r\n") != std::wstring::npos || !Is7Bit(name);
}

} // namespace

void AppendHeader(std::wstring& out, const std::wstring& name, const std::wstring& value, bool escape)
{
    if (value.empty())
        return;
    std::wstring text = OneLine(value);
    if (escape)
        text = BackslashEscaped(text, L";");
    out += name;
    out += text;
    out += L"\r\n";
}

std::wstring FormatAddressList(const std::wstring& recipients)
{
    std::wstring out;
    if (recipients.empty())
        return out;
    size_t start = 0;
    for (;;) {
        const size_t cut = recipients.find(L';', start);
        const std::wstring element = recipients.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start);
        if (!out.empty())
            out += L',';
        if (element.find(L'@') != std::wstring::npos)
            out += AngleAddress(element);
        else if (!element.empty())
            out += QuotedName(element);
        if (cut == std::wstring::npos)
            break;
        start = cut + 1;
        while (start < recipients.size() && recipients[start] == L' ')
            ++start;
    }
    return out;
}

void MakeBoundary(char* buffer)
{
    const uint16_t before = boundaryCounter++;
    std::snprintf(buffer, 46, "---=_NextPart_%03lX_%04X_%08X.%08X",
                  (attachfiles::CurrentProcessId() + boundaryCounter) & 0xFFFFFFFFUL, unsigned(before),
                  unsigned(uint32_t(seams::NowUtcSeconds())), unsigned(std::rand()));
}

void BuildMimeBody(const MessageRecord& record, std::wstring& out)
{
    const wchar_t* encoding = record.needsQuotedPrintable ? L"quoted-printable" : L"7bit";
    const wchar_t* charset = record.needsQuotedPrintable && !record.bodiesAre7Bit ? L"utf-8" : L"us-ascii";
    const bool plain = !record.plainBody.empty();
    const std::wstring textHeaders = std::wstring(L"Content-Type: ") + (plain ? L"text/plain" : L"text/html") +
                                     L";charset=\"" + charset + L"\"\r\nContent-Transfer-Encoding: " + encoding +
                                     L"\r\n";
    const std::wstring& body = plain ? record.plainBody : record.htmlBody;
    if (record.attachments.IsEmpty()) {
        out += textHeaders + L"\r\n" + body + L"\r\n";
        return;
    }
    char boundaryText[46];
    MakeBoundary(boundaryText);
    const std::wstring boundary = text::Utf8ToWide(boundaryText);
    out += L"Content-Type: multipart/mixed;boundary=\"" + boundary + L"\"\r\n";
    out += L"\r\nThis is a multi-part message in MIME format.\r\n\r\n";
    out += L"--" + boundary + L"\r\n" + textHeaders + L"\r\n" + body + L"\r\n";
    for (const attachment_item& item : record.attachments) {
        std::string content;
        if (!attachfiles::ReadWholeFile(attachfiles::AttachmentPath(item.number, item.fileName), content))
            throw AttachmentFileError("attachment file cannot be read");
        if (content.empty())
            continue;
        // the name the peer gave or Outlook shows, which the file's own name may not hold
        const std::wstring partName = attachfiles::PartName(item.displayName, item.fileName);
        const std::wstring name = QuotableName(OneLine(partName));
        out += L"--" + boundary + L"\r\n";
        // the content is the file's, so its kind is the file name's
        out += std::wstring(L"Content-Type: ") + ContentTypeOf(attachfiles::LastComponent(item.fileName));
        if (NeedsCharset(partName))
            out += L";charset=" + DefaultCharset();
        out += L";name=\"" + name + L"\"\r\n";
        out += L"Content-Transfer-Encoding: base64\r\n\r\n";
        out += text::Utf8ToWide(EncodeBase64(content.size(), content.data()).c_str()) + L"\r\n";
    }
    out += L"--" + boundary + L"--\r\n";
}

void BuildMessageHeaders(MessageRecord& record, std::wstring& out)
{
    const std::wstring& sender = !record.senderDisplayName.empty() ? record.senderDisplayName : record.senderName;
    std::wstring from;
    if (!sender.empty())
        from = QuotedName(sender) + L" ";
    if (!record.senderAddress.empty())
        from += AngleAddress(record.senderAddress);
    AppendHeader(out, L"From: ", from, false);
    AppendHeader(out, L"To: ", FormatAddressList(record.to), false);
    AppendHeader(out, L"Cc: ", FormatAddressList(record.cc), false);
    AppendHeader(out, L"Bcc: ", FormatAddressList(record.bcc), false);
    AppendHeader(out, L"Subject: ", record.subject, false);
    if (record.messageDate == 0)
        record.messageDate = localtime_ops::NowLocal();
    AppendHeader(out, L"Date: ", FormatRfc822Date(record.messageDate), false);
    AppendHeader(out, L"Importance: ", record.importance == 2 ? L"High" : record.importance == 0 ? L"Low" : L"", false);
    AppendHeader(out, L"In-Reply-To: ", record.inReplyTo, true);
    AppendHeader(out, L"MIME-Version: ", L"1.0", false);
    BuildMimeBody(record, out);
}
