#include "convert/mime/mime.h"

#include "attachment_folder.h"
#include "calmsg_support.h"
#include "text/charsets.h"

#include <gtest/gtest.h>

namespace {

using MimeReader = AttachmentFolderTest;

std::string Parse(MessageRecord& record, const std::string& message)
{
    return ParseMimeMessage(record, message.data(), message.size());
}

TEST_F(MimeReader, HeaderFieldsAndPresets)
{
    ZonePin zone(60);
    MessageRecord r;
    // lone LF line ends, a folded subject and a tab in a header
    Parse(r, "From: =?UTF-8?B?SsOpcsO0bWU=?= <jerome@example.com>\n"
             "To: \"Smith, John\" <john@example.com>, jane@example.org (Jane)\n"
             "Cc: undisclosed-recipients:;\n"
             "BCC:\tTeam: a@x.org, b@y.org;\n"
             "Subject: Re:\n meeting\n"
             "Date: Fri, 05 Mar 2010 07:08:09 GMT\n"
             "Importance: HIGH\n"
             "In-Reply-To: <id@host>\n"
             "X-Other: ignored\n"
             "\n"
             "Body\n");
    EXPECT_EQ(r.fromName, L"J\u00e9r\u00f4me");
    EXPECT_EQ(r.senderName, r.fromName);
    EXPECT_EQ(r.senderAddress, L"jerome@example.com");
    EXPECT_EQ(r.to, L"john@example.com;jane@example.org");
    EXPECT_EQ(r.cc, L"undisclosed-recipients;");
    EXPECT_EQ(r.bcc, L"Team;a@x.org;b@y.org;");
    EXPECT_EQ(r.subject, L"Re: meeting");
    EXPECT_DOUBLE_EQ(r.messageDate, Date(2010, 3, 5, 8, 8, 9));
    EXPECT_EQ(r.importance, 2);
    EXPECT_EQ(r.inReplyTo, L"<id@host>");
    EXPECT_EQ(r.messageClass, L"IPM.Note");
    EXPECT_EQ(r.store1, -1);
    EXPECT_EQ(r.store61, -1);
    EXPECT_EQ(r.store3, MessageRecord::kNoDate);
    EXPECT_EQ(r.store35, MessageRecord::kNoDate);
    EXPECT_EQ(r.hasBodyPart, 1);
    EXPECT_EQ(r.bodyFormat, 1);
    EXPECT_EQ(r.mimeText, "Body\n");

    MessageRecord other;
    Parse(other, "Importance: urgent\r\n\r\nx");
    EXPECT_EQ(other.importance, 1);
}

// The writer escapes "\\" and ";" in the sender's name; the reader takes the escapes off again,
// so a name comes back as it went however often it goes round.
TEST_F(MimeReader, SenderNamesComeBackAsTheyWent)
{
    const struct {
        const wchar_t* name;
        const wchar_t* address;
    } kSenders[] = {
        {L"CORP\\jsmith", L"jsmith@corp.example"},
        {L"Smith; John", L"john@example.com"},
        {L"a\\;b\\\\c", L"abc@example.com"},
        {L"C:\\Joe", L"joe@x.org"},
        {L"John \"JJ\" Smith", L"john@example.com"},
        {L"O\"Neil", L"o@example.com"}, // one quote alone
        {L"a\\\"b", L"ab@example.com"},   // a backslash before a quote
    };
    for (const auto& c : kSenders) {
        const std::wstring name = c.name;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        MessageRecord r;
        r.senderName = c.name;
        r.senderAddress = c.address;
        r.plainBody = L"x";
        r.messageDate = Date(2010, 3, 5, 7, 8, 9);
        for (int round = 1; round <= 2; ++round) {
            std::wstring wide;
            BuildMessageHeaders(r, wide);
            MessageRecord back;
            Parse(back, std::string(wide.begin(), wide.end()));
            EXPECT_EQ(back.fromName, c.name) << round;
            EXPECT_EQ(back.senderName, c.name) << round;
            EXPECT_EQ(back.senderAddress, c.address) << round;
            r.senderName = back.senderName;
        }
    }
    // the address lists keep their own unescaping
    MessageRecord lists;
    Parse(lists, "To: \"Ann\\; B\" <ann@x.org>, bob@y.org\r\n\r\nx");
    EXPECT_EQ(lists.to, L"ann@x.org;bob@y.org");
    // a phone's quoted name with quotes of its own
    MessageRecord phone;
    Parse(phone, "From: \"Jo \\\"JJ\\\" Smith\" <jo@x.org>\r\n\r\nx");
    EXPECT_EQ(phone.senderName, L"Jo \"JJ\" Smith");
    EXPECT_EQ(phone.senderAddress, L"jo@x.org");
}

// Names without an address go quoted into To, Cc and Bcc, and come back as they went.
TEST_F(MimeReader, RecipientNamesComeBackAsTheyWent)
{
    for (const wchar_t* to : {L"A \"x;b@c.org", L"O\"Neil;Ann", L"back\\slash;\"quoted\";d@e.org"}) {
        const std::wstring want = to;
        SCOPED_TRACE(std::string(want.begin(), want.end()));
        MessageRecord r;
        r.to = to;
        r.cc = to;
        r.bcc = to;
        r.plainBody = L"x";
        r.messageDate = Date(2010, 3, 5, 7, 8, 9);
        std::wstring wide;
        BuildMessageHeaders(r, wide);
        MessageRecord back;
        Parse(back, std::string(wide.begin(), wide.end()));
        EXPECT_EQ(back.to, want);
        EXPECT_EQ(back.cc, want);
        EXPECT_EQ(back.bcc, want);
    }
}

TEST_F(MimeReader, SingleBodies)
{
    const struct {
        const char* name;
        std::string message;
        std::string mimeText;
        int bodyFormat;
        int hasBodyPart;
        std::string encoding;
    } kCases[] = {
        // the body is read to its last byte
        {"no content type", "Subject: x\r\n\r\nHi", "Hi", 1, 1, ""},
        {"ends in CR LF", "Subject: x\r\n\r\nHello\r\n", "Hello\r\n", 1, 1, ""},
        {"base64 text", "Content-Type: text/plain\r\nContent-Transfer-Encoding: BASE64\r\n\r\nSGVs\r\nbG8=\r\n",
         "Hello", 1, 1, "BASE64"},
        {"quoted-printable text stays encoded",
         "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db",
         "a=3Db", 1, 1, "quoted-printable"},
        {"html", "Content-Type: text/html\r\n\r\n<b>x</b>", "<b>x</b>", 2, 1, ""},
        // the transfer encoding is the message's own, whichever header comes first
        {"encoding before the type", "Content-Transfer-Encoding: base64\r\nContent-Type: text/plain\r\n\r\nSGVsbG8=",
         "Hello", 1, 1, "base64"},
        // all the lines without ":" are the body, not the last one alone
        {"no header lines", "Hello\r\nWorld", "Hello\r\nWorld", 1, 0, ""},
        {"header, then lines without colon", "Subject: x\r\nHello\r\nWorld\r\n", "Hello\r\nWorld\r\n", 1, 0, ""},
        {"header block only", "Subject: x\r\n", "", 0, 0, ""},
        {"unknown kind has no text", "Content-Type: application/x-thing\r\n\r\ndata", "", 0, 1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecord r;
        EXPECT_EQ(Parse(r, c.message), c.encoding);
        EXPECT_EQ(r.mimeText, c.mimeText);
        EXPECT_EQ(r.bodyFormat, c.bodyFormat);
        EXPECT_EQ(r.hasBodyPart, c.hasBodyPart);
    }
}

const char kMixed[] = "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
                      "\r\n"
                      "preamble\r\n"
                      "--XX\r\n"
                      "Content-Type: text/plain\r\n"
                      "\r\n"
                      "plain text\r\n"
                      "--XX\r\n"
                      "Content-Type: text/html\r\n"
                      "\r\n"
                      "<p>html</p>\r\n"
                      "--XX\r\n"
                      "Content-Type: image/jpeg; name=\"a.jpg\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "\r\n"
                      "/9j/4A==\r\n"
                      "--XX--\r\n";

TEST_F(MimeReader, MultipartWithAttachment)
{
    MessageRecord r;
    Parse(r, kMixed);
    EXPECT_EQ(r.mimeText, "<p>html</p>\r\n"); // a part runs to the line break before "--"
    EXPECT_EQ(r.bodyFormat, 2);
    ASSERT_EQ(r.attachments.GetCount(), 1);
    const attachment_item& item = *r.attachments.begin();
    EXPECT_EQ(item.number, 1);
    EXPECT_EQ(item.fileName, L"a.jpg");
    EXPECT_EQ(item.displayName, L"a.jpg");
    EXPECT_EQ(item.storeValue, 0);
    EXPECT_EQ(FileText("1_a.jpg"), std::string("\xFF\xD8\xFF\xE0", 4));
}

// Each attachment of a message has a content file of its own, also where a name begins with
// digits that could continue another attachment's number.
TEST_F(MimeReader, AttachmentsWithDigitNamesKeepTheirOwnFiles)
{
    const struct {
        const char* name;
        int first, second;
        const char *firstName, *secondName;
    } kCases[] = {
        {"1 and 11.jpg, 11 and 1.jpg", 1, 11, "11.jpg", "1.jpg"},
        {"1 and 10 scan.pdf, 11 and 0 scan.pdf", 1, 11, "10 scan.pdf", "0 scan.pdf"},
        {"2 and 34.txt, 23 and 4.txt", 2, 23, "34.txt", "4.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::string message = "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n";
        for (int number = 1; number <= c.second; ++number) {
            const char* name = number == c.first ? c.firstName : number == c.second ? c.secondName : "filler.bin";
            const std::string content(1, char('A' + number));
            message += std::string("--b1\r\nContent-Type: application/octet-stream; name=\"") + name +
                       "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + EncodeBase64(1, content.data());
        }
        MessageRecord r;
        Parse(r, message + "--b1--\r\n");
        ASSERT_EQ(r.attachments.GetCount(), c.second);
        for (const attachment_item& item : r.attachments) {
            std::string content;
            EXPECT_TRUE(attachfiles::ReadWholeFile(attachfiles::AttachmentPath(item.number, item.fileName), content));
            EXPECT_EQ(content, std::string(1, char('A' + item.number))) << item.number;
        }
    }
}

TEST_F(MimeReader, NestedAlternativeAndDispositionNames)
{
    MessageRecord r;
    Parse(r, "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
             "--outer\r\n"
             "Content-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
             "--inner\r\n"
             "Content-Type: text/html\r\n\r\n"
             "<i>x</i>\r\n"
             "--inner\r\n"
             "Content-Type: text/plain\r\n\r\n"
             "x\r\n"
             "--inner--\r\n"
             "\r\n"
             "--outer\r\n"
             "Content-Type: text/plain\r\n"
             "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n"
             "bm90ZXM=\r\n"
             "--outer\r\n"
             "Content-Type: text/plain; name=\"raw.txt\"\r\n\r\n"
             "as is\r\n"
             "--outer\r\n"
             "Content-Disposition: inline\r\n"
             "Content-Type: application/pdf; name=\"r.pdf\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n"
             "JVBE\r\n"
             "--outer--\r\n");
    EXPECT_EQ(r.mimeText, "<i>x</i>\r\n"); // HTML wins in either order
    EXPECT_EQ(r.bodyFormat, 2);
    ASSERT_EQ(r.attachments.GetCount(), 3);
    EXPECT_EQ(FileText("1_notes.txt"), "notes");
    EXPECT_EQ(FileText("2_raw.txt"), "as is\r\n");
    EXPECT_EQ(FileText("3_r.pdf"), "%PD");
}

TEST_F(MimeReader, AttachmentNamesStayInTheFolder)
{
    const struct {
        const char* name;
        const char* contentName;
        const char* file;
    } kCases[] = {
        {"parent folders", "..\\..\\evil.png", "1_evil.png"},
        {"drive and slashes", "C:/x/y.png", "1_y.png"},
        {"encoded word", "=?UTF-8?B?Li4vLi4vZXZpbC5wbmc=?=", "1_evil.png"},
        {"only dots", "..", "1_attachment"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecord r;
        Parse(r, std::string("Content-Type: multipart/mixed; boundary=\"=_b1\"\r\n\r\n--=_b1\r\n"
                             "Content-Type: image/png; name=\"") +
                     c.contentName + "\"\r\n\r\nQUJD\r\n--=_b1--\r\n");
        ASSERT_EQ(r.attachments.GetCount(), 1);
        EXPECT_EQ(W(c.file).substr(2), r.attachments.begin()->fileName);
        EXPECT_EQ(FileText(c.file), "ABC");
        std::filesystem::remove(folder_ / c.file);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "evil.png"));
}

// A peer's attachment name that Windows would refuse as a file name gets a file name it
// takes (the characters it refuses become '_', a device name gets a '_' before it, trailing
// dots and blanks go, a long name is cut keeping its extension); the peer's text stays the
// display name whole, and the message is read whole.
TEST_F(MimeReader, AwkwardAttachmentNamesGetFilesWindowsAccepts)
{
    const std::string longBase = "v1.2 minutes of the " + std::string(150, 'x');
    const struct {
        const char* name;
        std::string peer;
        std::string file;
    } kCases[] = {
        {"angle brackets after the first dot", "plan.v2<final>.txt", "plan.v2_final_.txt"},
        {"wildcards and a pipe", "what?*|.pdf", "what___.pdf"},
        {"device name", "CON.txt", "_CON.txt"},
        {"trailing dot and blank", "notes. .", "notes"},
        {"control character", "tab\there.txt", "tab_here.txt"},
        {"long name with an early dot", longBase + ".docx", longBase.substr(0, 95) + ".docx"},
        {"long name with a bad character", "a:" + longBase + "?.odt", longBase.substr(0, 96) + ".odt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        MessageRecord r;
        Parse(r, "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
                 "hello\r\n--b1\r\nContent-Type: application/octet-stream; name=\"" + c.peer +
                 "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b1--\r\n");
        EXPECT_EQ(r.mimeText, "hello\r\n");
        ASSERT_EQ(r.attachments.GetCount(), 1);
        const attachment_item& item = *r.attachments.begin();
        EXPECT_EQ(item.fileName, std::wstring(c.file.begin(), c.file.end()));
        EXPECT_EQ(item.displayName, std::wstring(c.peer.begin(), c.peer.end()));
        EXPECT_LE(item.fileName.size(), 100u);
        EXPECT_EQ(item.fileName.find_first_of(L"<>:\"/\\|?*\t"), std::wstring::npos);
        EXPECT_EQ(FileText("1_" + c.file), "ABC");
    }
}

// Boundaries and attachment names in the forms mail programs write: the text and the
// attachment come through, the name whole (a cut name loses its extension and, in an encoded
// word, its characters) and a quoted value's backslash pairs read as the character escaped.
TEST_F(MimeReader, BoundaryAndNameForms)
{
    const struct {
        const char* name;
        const char* contentType;
        const char* partHeaders;
        const wchar_t* file;
    } kCases[] = {
        {"unquoted boundary", "multipart/mixed; boundary=b1", "Content-Type: image/png; name=\"a.png\"", L"a.png"},
        {"boundary before a quoted parameter", "multipart/mixed; boundary=b1; type=\"text/plain\"",
         "Content-Type: image/png; name=\"a.png\"", L"a.png"},
        {"capitalised parameter", "multipart/mixed; Boundary=\"b1\"", "Content-Type: image/png; NAME=\"a.png\"", L"a.png"},
        {"folded header", "multipart/mixed;\r\n\tboundary=\"b1\"", "Content-Type: image/png; name=a.png", L"a.png"},
        {"unquoted file name", "multipart/mixed; boundary=\"b1\"",
         "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a.png", L"a.png"},
        {"quoted pair before the name", "multipart/mixed; boundary=\"b1\"",
         "Content-Type: image/png; x=\"a\\\"b\"; name=\"c.png\"", L"c.png"},
        {"quoted pairs in the name", "multipart/mixed; boundary=\"b1\"",
         "Content-Type: image/png; name=\"a\\\\b\\\".png\"", L"b_.png"},
        {"a lone backslash before the closing quote", "multipart/mixed; boundary=\"b1\"",
         "Content-Type: image/png; name=\"Photos\\\"", L"Photos_"},
        {"long name", "multipart/mixed; boundary=\"b1\"",
         "Content-Type: application/pdf; name=\"Quarterly report for the board of directors, final version with appendices.pdf\"", L"Quarterly report for the board of directors, final version with appendices.pdf"},
        {"long encoded name", "multipart/mixed; boundary=\"b1\"",
         "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n filename=\"=?UTF-8?B?UHLDpHNlbnRhdGlvbiBmw7xyIGRhcyBUcmVmZmVuIGFtIE1vbnRhZyBtaXQgYWxsZW4gQWJ0ZWlsdW5nc2xlaXRlcm4ucHB0eA==?=\"",
         L"Pr\u00E4sentation f\u00FCr das Treffen am Montag mit allen Abteilungsleitern.pptx"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        MessageRecord r;
        Parse(r, std::string("Content-Type: ") + c.contentType + "\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
                 "hello\r\n--b1\r\n" + c.partHeaders + "\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--b1--\r\n");
        EXPECT_EQ(r.mimeText, "hello\r\n");
        ASSERT_EQ(r.attachments.GetCount(), 1);
        EXPECT_EQ(r.attachments.begin()->fileName, c.file);
        EXPECT_EQ(FileText(WideToCharset(std::wstring(L"1_") + c.file, L"UTF-8")), "ABC");
    }
}

// A multipart entity that cannot be split (no boundary, or one that never comes) keeps its
// content as the text rather than lose it.
TEST_F(MimeReader, UnsplittableMultipartKeepsItsText)
{
    for (const char* type : {"multipart/mixed", "multipart/mixed; boundary=\"nowhere\""}) {
        SCOPED_TRACE(type);
        MessageRecord r;
        Parse(r, std::string("Content-Type: ") + type + "\r\n\r\nthe text\r\n--b1\r\nmore\r\n");
        EXPECT_EQ(r.mimeText, "the text\r\n--b1\r\nmore\r\n");
        EXPECT_EQ(r.bodyFormat, 1);
        EXPECT_EQ(r.attachments.GetCount(), 0);
    }
}

// Each level of nesting costs stack: levels past 32 are not read.
TEST_F(MimeReader, DeepNestingStopsAtALimit)
{
    const auto nested = [](int levels) {
        const auto name = [](int i) { return "q" + std::to_string(i) + "q"; };
        std::string head = "Content-Type: multipart/mixed; boundary=\"q0q\"\r\n\r\n";
        std::string tail;
        for (int i = 0; i < levels; ++i) {
            const std::string b = name(i), inner = name(i + 1);
            head += "--" + b + "\r\nContent-Type: multipart/mixed; boundary=\"" + inner + "\"\r\n\r\n";
            tail = "--" + b + "--\r\n" + tail;
        }
        const std::string last = name(levels);
        return head + "--" + last + "\r\nContent-Type: text/plain\r\n\r\ndeep\r\n--" + last + "--\r\n" + tail;
    };
    MessageRecord shallow, deep;
    Parse(shallow, nested(30));
    EXPECT_EQ(shallow.mimeText, "deep\r\n");
    Parse(deep, nested(5000));
    EXPECT_EQ(deep.mimeText, "");
}

TEST_F(MimeReader, UncreatableAttachmentRaisesTheFileError)
{
    attachfiles::PinAttachmentFolder(Wide(folder_ / "missing"));
    MessageRecord r;
    EXPECT_THROW(Parse(r, kMixed), AttachmentFileError);
}

// Each attachment is decoded by its own transfer encoding, whichever header comes first; only
// a part without the header is read by its kind (text/plain named in its type as it stands,
// anything else base64).
TEST_F(MimeReader, AttachmentsByTheirTransferEncoding)
{
    const struct {
        const char* name;
        std::string headers;
        std::string body;
        std::string content;
    } kCases[] = {
        {"7bit text attachment",
         "Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"msg.txt\"\r\n"
         "Content-Transfer-Encoding: 7bit\r\n",
         "a simple kind of mirror", "a simple kind of mirror"},
        {"transfer encoding before the type",
         "Content-Transfer-Encoding: 7bit\r\nContent-Type: application/octet-stream; name=\"msg.txt\"\r\n",
         "a simple kind of mirror", "a simple kind of mirror"},
        {"quoted-printable",
         "Content-Type: text/plain; name=\"msg.txt\"\r\nContent-Transfer-Encoding: Quoted-Printable\r\n",
         "caf=C3=A9 =3D soft=\r\nbreak\r\nline 2", "caf\xC3\xA9 = softbreak\r\nline 2"},
        {"8bit", "Content-Type: text/plain; name=\"msg.txt\"\r\nContent-Transfer-Encoding: 8bit\r\n",
         "caf\xC3\xA9\r\n", "caf\xC3\xA9\r\n"},
        {"binary", "Content-Type: image/png; name=\"msg.txt\"\r\nContent-Transfer-Encoding: binary\r\n",
         std::string("\x89PNG\0\r\n", 7), std::string("\x89PNG\0\r\n", 7)},
        {"unknown encoding as it stands",
         "Content-Type: application/x-thing; name=\"msg.txt\"\r\nContent-Transfer-Encoding: x-token\r\n", "QUJD",
         "QUJD"},
        {"base64 named in the header", "Content-Type: text/plain; name=\"msg.txt\"\r\nContent-Transfer-Encoding: base64\r\n",
         "QUJD", "ABC"},
        {"base64 before the type",
         "Content-Transfer-Encoding: BASE64\r\nContent-Type: text/plain; name=\"msg.txt\"\r\n", "QUJD", "ABC"},
        // no header: as before
        {"no header, image", "Content-Type: image/png; name=\"msg.txt\"\r\n", "QUJD", "ABC"},
        {"no header, named text", "Content-Type: text/plain; name=\"msg.txt\"\r\n", "QUJD", "QUJD\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecord r;
        Parse(r, "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n"
                 "--=_b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                 "--=_b\r\n" + c.headers + "\r\n" + c.body + "\r\n--=_b--\r\n");
        EXPECT_EQ(r.mimeText, "body\r\n");
        ASSERT_EQ(r.attachments.GetCount(), 1);
        EXPECT_EQ(r.attachments.begin()->fileName, L"msg.txt");
        EXPECT_EQ(FileText("1_msg.txt"), c.content);
        std::filesystem::remove(folder_ / "1msg.txt");
    }

    // a message that is one attachment has no delimiter line break to leave out
    MessageRecord whole;
    Parse(whole, "Content-Type: application/octet-stream; name=\"m.bin\"\r\nContent-Transfer-Encoding: "
                 "quoted-printable\r\n\r\na=3Db\r\n");
    EXPECT_EQ(FileText("1_m.bin"), "a=b\r\n");
}

// Encoded words in either encoding, adjacent ones joined, in every header that carries text.
TEST_F(MimeReader, EncodedWordsInHeaders)
{
    MessageRecord r;
    Parse(r, "From: =?iso-8859-1?q?Caf=E9?= =?UTF-8?B?IEFtaQ==?= <cafe@example.com>\r\n"
             "To: =?UTF-8?Q?=C3=89quipe?=: a@example.com;\r\n"
             "Cc: =?iso-8859-1?Q?M=FCller?=\r\n"
             "Subject: Re: =?iso-8859-1?q?Caf=E9?=\r\n =?UTF-8?Q?_cr=C3=A8me?=\r\n"
             "\r\n"
             "x");
    EXPECT_EQ(r.fromName, L"Caf\u00e9 Ami");
    EXPECT_EQ(r.senderName, r.fromName);
    EXPECT_EQ(r.senderAddress, L"cafe@example.com");
    EXPECT_EQ(r.to, L"\u00c9quipe;a@example.com;");
    EXPECT_EQ(r.cc, L"M\u00fcller");
    EXPECT_EQ(r.subject, L"Re: Caf\u00e9 cr\u00e8me");
}

} // namespace
