#pragma once
// RFC 822 message text with MIME entities to the fields of a MessageRecord and back. The
// reader works on bytes (header values widened by WidenHeaderText unless an encoded word
// names its charset; body bytes kept undecoded in mimeText); the writer builds wide
// text, which the vMessage writer narrows as a whole.

#include "records/message_record.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

// One entity (the message or a part) while it is read. Texts hold at most 79 bytes.
struct ContentInfo {
    std::string name;
    std::string boundary;
    std::string transferEncoding;
    int32_t kind = 0;
    // a text entity's own charset parameter; empty when it names none
    std::string charset;
    // the entity has a Content-Transfer-Encoding header of its own (in any place among its
    // headers): its content is decoded by it
    bool hasTransferEncoding = false;
};

enum ContentKind : int32_t {
    kKindUnknown = 0,
    kKindMixed = 1,
    kKindRelated = 2,
    kKindAlternative = 3,
    kKindPlain = 4,
    kKindPlainNamed = 5,     // text/plain with a quoted name=: attachment as it is
    kKindPlainAttached = 6,  // text/plain attachment, base64
    kKindHtml = 7,
    kKindImage = 8,
    kKindOther = 9,
};

// One element of an address list; an empty text is an absent field. All four empty marks
// the end of a group.
struct AddressEntry {
    std::string personal;
    std::string route;
    std::string mailbox;
    std::string host;
};

// The platform's file exception: an attachment file that cannot be created or read.
class AttachmentFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills the record from the message. Returns the transfer encoding of the entity whose
// bytes became mimeText (empty when none was named).
std::string ParseMimeMessage(MessageRecord& record, const char* bytes, size_t count,
                             std::string* bodyCharset = nullptr);
// Reads an entity's body [start, end) by its kind.
void ParseMimePart(const char* start, const char* end, ContentInfo& info, MessageRecord& record);
void ParseContentType(const std::string& value, ContentInfo& info);

// False when the text is not base64; `out` then holds nothing.
bool DecodeBase64(size_t count, const char* bytes, std::string& out);
// Lines of 76 characters, each ending in CR LF, and CR LF at the end.
std::string EncodeBase64(size_t count, const char* bytes);

// Header bytes outside encoded words: well-formed UTF-8 (as our writer and many phones send
// it) is read as UTF-8, anything else with the ANSI code page.
std::wstring WidenHeaderText(const std::string& bytes);
// A header value with its encoded words ("=?charset?B?...?=", "=?charset?Q?...?=", either
// letter in any case) decoded by their charsets and the rest widened by WidenHeaderText;
// blanks between two encoded words are dropped. A word that does not decode stays as it
// is. Null gives the empty string.
std::wstring DecodeEncodedWord(const char* value);

std::vector<AddressEntry> ParseAddressList(const std::string& text);
// An address header's value as our writer and phones write it: a backslash takes the next
// character as it stands (our writer's "\\" and "\;"), and a quote so taken inside a quoted
// name is a character of the name (RFC 5322's quoted pair), not its end.
std::vector<AddressEntry> ParseHeaderAddressList(const std::string& value);
// The bare addresses separated by ";".
std::wstring AddressListToText(const std::string& text);

// The moment in local time (by the offset in force at that moment); 0 when the text is no
// valid date. A time without a zone, or with one not known, is local as written.
DATE ParseRfc822Date(const std::string& text);
// Minutes east of UTC of a Date header's zone name, upper case ("GMT", "PDT", a military
// letter); false for a name that counts as the local offset.
bool ZoneByName(const std::string& name, int& minutes);
// Local time minus UTC now: `behind` set when local time is behind UTC.
void GetLocalUtcOffset(bool& behind, int& hours, int& minutes);

// Appends the whole message text for the record; sets messageDate to now when it is 0.
void BuildMessageHeaders(MessageRecord& record, std::wstring& out);
// `name` carries its ": ". Nothing for an empty value. Line breaks in the value become
// spaces, so a value never starts a header of its own.
void AppendHeader(std::wstring& out, const std::wstring& name, const std::wstring& value, bool escape);
// The header text of recipients separated by ";": an element with "@" as an address in angle
// brackets, any other as a quoted name, each with the escapes of an address header.
std::wstring FormatAddressList(const std::wstring& recipients);
// A local date with the local offset in force at that date.
std::wstring FormatRfc822Date(DATE date);
void BuildMimeBody(const MessageRecord& record, std::wstring& out);
// Writes a new boundary of at most 45 characters and its NUL into `buffer`.
void MakeBoundary(char* buffer);
