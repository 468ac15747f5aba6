#include "convert/vmsg/vmsg.h"

#include "attachment_folder.h"
#include "calmsg_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBefore = "BEGIN:VMSG\r\nVERSION:1.0\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n";
const std::string kAfter = "\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";

MessageRecord Mode(int mode)
{
    MessageRecord r;
    r.conversionMode = mode;
    return r;
}

std::string Write(MessageRecord& r)
{
    VMsg converter;
    EXPECT_EQ(converter.WriteVObject(&r), 1);
    return converter.m_text ? std::string(converter.m_text.get()) : std::string();
}

MessageRecord ReadMessage(const std::string& text, int mode)
{
    VMsg converter(text.c_str());
    MessageRecord r = Mode(mode);
    EXPECT_EQ(converter.ReadVObject(&r), 1);
    return r;
}

TEST(VMsgWriter, PlainMessageFrameByteExact)
{
    ZonePin zone(60);
    MessageRecord r = Mode(2);
    r.to = L"a@x.org";
    r.subject = L"Hi";
    r.plainBody = L"Hello";
    r.importance = 1;
    r.messageDate = Date(2010, 3, 5, 7, 8, 9);
    EXPECT_EQ(Write(r), kBefore +
                            "To: <a@x.org>\r\n"
                            "Subject: Hi\r\n"
                            "Date: Fri, 05 Mar 2010 07:08:09 +0100\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/plain;charset=\"us-ascii\"\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n"
                            "\r\n"
                            "Hello\r\n" +
                            kAfter);
    EXPECT_EQ(r.needsQuotedPrintable, 0);
    EXPECT_EQ(r.bodiesAre7Bit, 1);
}

TEST(VMsgWriter, BodiesAndFlags)
{
    const struct {
        const char* name;
        std::wstring plain, html;
        int needsQp, is7Bit;
        const char* want;
    } kCases[] = {
        {"line break", L"a\r\nb", L"", 1, 1,
         "Content-Type: text/plain;charset=\"us-ascii\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=0D=0Ab\r\n"},
        {"non-ASCII", L"\u00e9", L"", 1, 0,
         "Content-Type: text/plain;charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=C3=A9\r\n"},
        {"both bodies: HTML alone", L"text", L"<p>x</p>", 0, 1,
         "Content-Type: text/html;charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n<p>x</p>\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecord r = Mode(2);
        r.plainBody = c.plain;
        r.htmlBody = c.html;
        r.messageDate = Date(2010, 3, 5);
        const std::string text = Write(r);
        EXPECT_NE(text.find(c.want), std::string::npos) << text;
        EXPECT_EQ(r.needsQuotedPrintable, c.needsQp);
        EXPECT_EQ(r.bodiesAre7Bit, c.is7Bit);
        if (!c.html.empty())
            EXPECT_TRUE(r.plainBody.empty());
        else
            EXPECT_EQ(r.plainBody, c.plain); // encoded for the text only
    }
}

// Writing a record again gives the same text: no second encoding, no second frame.
TEST(VMsgWriter, WritingTwiceGivesTheSameText)
{
    MessageRecord twice = Mode(2);
    twice.plainBody = L"caf\u00e9 = bar\r\n";
    twice.messageDate = Date(2010, 3, 5);
    const std::string first = Write(twice);
    EXPECT_EQ(Write(twice), first);
    EXPECT_NE(first.find("caf=C3=A9 =3D bar=0D=0A\r\n"), std::string::npos);

    MessageRecord raw = Mode(1);
    raw.mimeText = "Subject: x\r\n\r\nbody\r\n";
    const std::string framed = Write(raw);
    EXPECT_EQ(framed, kBefore + "Subject: x\r\n\r\nbody\r\n" + kAfter);
    EXPECT_EQ(Write(raw), framed);
    EXPECT_EQ(raw.mimeText, "Subject: x\r\n\r\nbody\r\n");

    MessageRecord other = Mode(3);
    EXPECT_EQ(Write(other), "");
}

TEST(VMsgReader, ModeTwoBodies)
{
    const struct {
        const char* name;
        std::string body;
        std::wstring subject, plain, html;
    } kCases[] = {
        // the line break before END:VBODY belongs to the frame: no byte of the message is lost
        {"header and body", "Subject: x\r\n\r\nHello\r\n", L"x", L"Hello", L""},
        {"no header lines", "Hello\r\n", L"", L"Hello", L""},
        {"several lines without headers", "Line 1\r\nLine 2\r\n", L"", L"Line 1\r\nLine 2", L""},
        {"quoted-printable decoded",
         "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "caf=C3=A9 =3D=\r\n bar\r\n",
         L"", L"caf\u00e9 = bar", L""}, // the blank after a soft break is text
        // decoded only when the transfer encoding says so
        {"7bit keeps =3D", "Content-Transfer-Encoding: 7bit\r\n\r\na=3Db\r\n", L"", L"a=3Db", L""},
        {"8bit keeps =3D", "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                           "\xC3\xA9=3D\r\n", L"", L"\u00e9=3D", L""},
        {"html", "Content-Type: text/html\r\n\r\n<b>x</b>\r\n", L"", L"", L"<b>x</b>"},
        {"base64", "Content-Transfer-Encoding: base64\r\n\r\nYT0zRGI=\r\n", L"", L"a=3Db", L""},
        // a mail may hold the markers in its text: the body ends at the frame's own line
        {"markers as lines of the text", "Subject: x\r\n\r\nBEGIN:VBODY\r\nEND:VBODY\r\nEND:VENV\r\nlast\r\n", L"x",
         L"BEGIN:VBODY\r\nEND:VBODY\r\nEND:VENV\r\nlast", L""},
        {"markers inside lines", "Subject: END:VBODY\r\n\r\nsee END:VBODY\r\n", L"END:VBODY", L"see END:VBODY", L""},
        // a peer that runs the body into the closing marker is read as before
        {"body run into the marker", "Subject: x\r\n\r\nHello", L"x", L"Hello", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // the body is what stands between the markers
        const MessageRecord r = ReadMessage(kBefore + c.body + "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n", 2);
        EXPECT_EQ(r.subject, c.subject);
        EXPECT_EQ(r.plainBody, c.plain);
        EXPECT_EQ(r.htmlBody, c.html);
    }
}

TEST(VMsgReader, WrittenMessageReadsBack)
{
    ZonePin zone(60);
    MessageRecord r = Mode(2);
    r.to = L"a@x.org; b@y.org";
    r.subject = L"Lunch";
    r.plainBody = L"See you\r\nat 12 = noon \u00e9";
    r.senderName = L"Joe";
    r.senderAddress = L"joe@x.org";
    r.importance = 2;
    r.messageDate = Date(2010, 3, 5, 7, 8, 9);
    const MessageRecord back = ReadMessage(Write(r), 2);
    EXPECT_EQ(back.to, L"a@x.org;b@y.org");
    EXPECT_EQ(back.subject, L"Lunch");
    EXPECT_EQ(back.senderName, L"Joe");
    EXPECT_EQ(back.senderAddress, L"joe@x.org");
    EXPECT_EQ(back.importance, 2);
    EXPECT_DOUBLE_EQ(back.messageDate, r.messageDate);
    EXPECT_EQ(back.plainBody, r.plainBody);
}

TEST(VMsgReader, ModeOneAndMissingMarkers)
{
    MessageRecord raw = Mode(1);
    // the line break before "END:VBODY" belongs to the frame: the raw text comes back as it went
    for (const char* text : {"M", "M\r\n", "Subject: x\r\n\r\nbody\r\n\r\n", "", "a\r\nEND:VBODY\r\nEND:VENV\r\nb",
                             "BEGIN:VBODY\r\nEND:VBODY"}) {
        raw.mimeText = text;
        EXPECT_EQ(ReadMessage(Write(raw), 1).mimeText, text);
    }
    EXPECT_EQ(ReadMessage(kBefore + "M\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n", 1).mimeText, "M");

    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        VMsg converter((kBefore + "Subject: x\r\n\r\nbody").c_str());
        MessageRecord r = Mode(mode);
        r.subject = L"keep";
        r.mimeText = "keep";
        converter.ReadVObject(&r);
        EXPECT_EQ(r.subject, L"keep");
        EXPECT_EQ(r.mimeText, "keep");
        // no message held (no body frame, or an empty one): a write over a stored one changes
        // none of it, and the text is no failure
        EXPECT_EQ(ReadMessage(kBefore + "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n", mode).messageHeld, 0);
        EXPECT_EQ(ReadMessage("BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nEND:VENV\r\nEND:VMSG\r\n", mode).messageHeld, 0);
        EXPECT_EQ(ReadMessage(kBefore + "Subject: x\r\n\r\nbody" + kAfter, mode).messageHeld, 1);
    }
    // what is not one vMessage is refused
    for (const char* text : {"BEGIN:VBODY", "Subject: x\r\n\r\nbody\r\n", "BEGIN:VMSG\r\nBEGIN:VBODY\r\nx\r\n"}) {
        VMsg converter(text);
        MessageRecord r = Mode(2);
        EXPECT_EQ(converter.ReadVObject(&r), 0) << text;
    }
}

// The body begins at the frame's BEGIN:VBODY line, not at a value before it that names it,
// and nested envelopes end with the last END:VENV line.
TEST(VMsgReader, BodyBeginsAtTheMarkerLine)
{
    const std::string text = "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:BEGIN:VBODY\r\n"
                             "END:VCARD\r\nBEGIN:VENV\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nSubject: s\r\n\r\nhello\r\n"
                             "END:VBODY\r\nEND:VENV\r\nEND:VENV\r\nEND:VMSG\r\n";
    const MessageRecord r = ReadMessage(text, 2);
    EXPECT_EQ(r.subject, L"s");
    EXPECT_EQ(r.plainBody, L"hello");
    EXPECT_EQ(ReadMessage(text, 1).mimeText, "Subject: s\r\n\r\nhello");
}

// The body is decoded by its own Content-Type's charset: a sender's card that names another
// before it, or a body that names none after a card that does, leave it whole.
TEST(VMsgReader, TheBodysOwnCharsetDecodesIt)
{
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:M\xC3\xBCller\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        std::string envelope;
        std::string body;
    } kCases[] = {
        {"ISO-8859-1 after a UTF-8 card", card,
         "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\nCaf\xE9\r\n"},
        {"UTF-8 after an ISO-8859-1 card",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller\r\nEND:VCARD\r\n",
         "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\nCaf\xC3\xA9\r\n"},
        {"a part's charset", card,
         "Content-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\nContent-Type: text/plain; "
         "charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nCaf=E9\r\n--b1--\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text = "BEGIN:VMSG\r\nVERSION:1.1\r\n" + c.envelope + "BEGIN:VENV\r\nBEGIN:VBODY\r\n" +
                                 c.body + "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
        EXPECT_EQ(ReadMessage(text, 2).plainBody, L"Caf\u00e9");
    }
}

using VMsgRoundTrip = AttachmentFolderTest;

// A mail program's message: Q-encoded words and a 7bit text attachment survive reading and
// our writing, and read back the same.
TEST_F(VMsgRoundTrip, PeerMessageReadsBackUnchanged)
{
    ZonePin zone(60);
    const std::string message = "From: =?iso-8859-1?q?Caf=E9?= <cafe@example.com>\r\n"
                                "To: a@example.com\r\n"
                                "Subject: =?iso-8859-1?q?Caf=E9?= =?UTF-8?B?IGNyw6htZQ==?=\r\n"
                                "Date: Fri, 05 Mar 2010 07:08:09 +0100\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                                "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
                                "--b1\r\nContent-Type: text/plain\r\n"
                                "Content-Disposition: inline; filename=\"msg.txt\"\r\n"
                                "Content-Transfer-Encoding: 7bit\r\n\r\n"
                                "a simple kind of mirror\r\n"
                                "--b1--\r\n";
    MessageRecord first = ReadMessage(kBefore + message + kAfter, 2);
    EXPECT_EQ(first.subject, L"Caf\u00e9 cr\u00e8me");
    EXPECT_EQ(first.fromName, L"Caf\u00e9");
    ASSERT_EQ(first.attachments.GetCount(), 1);
    EXPECT_EQ(FileText("1_msg.txt"), "a simple kind of mirror");

    const std::string written = Write(first);
    std::filesystem::remove(folder_ / "1msg.txt");
    const MessageRecord back = ReadMessage(written, 2);
    EXPECT_EQ(back.subject, first.subject);
    EXPECT_EQ(back.fromName, first.fromName);
    EXPECT_EQ(back.senderAddress, L"cafe@example.com");
    ASSERT_EQ(back.attachments.GetCount(), 1);
    EXPECT_EQ(FileText("1_msg.txt"), "a simple kind of mirror");
}

} // namespace
