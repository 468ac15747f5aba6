#include "convert/mime/mime.h"

#include "attachment_folder.h"
#include "calmsg_support.h"
#include "text_convert.h"

#include <gtest/gtest.h>

namespace {

using MimeWriter = AttachmentFolderTest;

MessageRecord Simple()
{
    MessageRecord r;
    r.to = L"a@x.org";
    r.subject = L"Hi";
    r.importance = 1;
    r.plainBody = L"Hello";
    r.messageDate = Date(2010, 3, 5, 7, 8, 9);
    return r;
}

std::wstring Build(MessageRecord& r)
{
    std::wstring out;
    BuildMessageHeaders(r, out);
    return out;
}

TEST_F(MimeWriter, PlainMessageByteExact)
{
    ZonePin zone(60);
    MessageRecord r = Simple();
    EXPECT_EQ(Build(r), L"To: <a@x.org>\r\n"
                        L"Subject: Hi\r\n"
                        L"Date: Fri, 05 Mar 2010 07:08:09 +0100\r\n"
                        L"MIME-Version: 1.0\r\n"
                        L"Content-Type: text/plain;charset=\"us-ascii\"\r\n"
                        L"Content-Transfer-Encoding: 7bit\r\n"
                        L"\r\n"
                        L"Hello\r\n");
}

TEST_F(MimeWriter, HeaderValues)
{
    ZonePin zone(0);
    const struct {
        const char* name;
        void (*change)(MessageRecord&);
        const wchar_t* want;
    } kCases[] = {
        {"display name preferred, escaped", [](MessageRecord& r) {
             r.senderDisplayName = L"Jo;e";
             r.senderName = L"other";
             r.senderAddress = L"joe@x.org";
         }, L"From: \"Jo\\;e\" <joe@x.org>\r\n"},
        {"sender name without address", [](MessageRecord& r) { r.senderName = L"C:\\Joe"; }, L"From: \"C:\\\\Joe\" \r\n"},
        {"cc and bcc", [](MessageRecord& r) {
             r.cc = L"b@x.org; Bob";
             r.bcc = L"c@x.org;";
         }, L"Cc: <b@x.org>,\"Bob\"\r\nBcc: <c@x.org>,\r\n"},
        {"high importance", [](MessageRecord& r) { r.importance = 2; }, L"Importance: High\r\n"},
        {"low importance", [](MessageRecord& r) { r.importance = 0; }, L"Importance: Low\r\n"},
        {"in reply to", [](MessageRecord& r) { r.inReplyTo = L"<id;1@h>"; }, L"In-Reply-To: <id\\;1@h>\r\n"},
        {"html body", [](MessageRecord& r) {
             r.plainBody.clear();
             r.htmlBody = L"<b>x</b>";
         }, L"Content-Type: text/html;charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n<b>x</b>\r\n"},
        {"quoted-printable flags", [](MessageRecord& r) {
             r.needsQuotedPrintable = 1;
             r.bodiesAre7Bit = 0;
         }, L"Content-Type: text/plain;charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRecord r = Simple();
        c.change(r);
        EXPECT_NE(Build(r).find(c.want), std::wstring::npos) << std::string(Build(r).begin(), Build(r).end());
    }
    MessageRecord undated = Simple();
    undated.messageDate = 0;
    Build(undated);
    EXPECT_GT(undated.messageDate, Date(2020, 1, 1));
}

// Values from a record cannot start a header of their own.
TEST_F(MimeWriter, LineBreaksInValuesNeverMakeHeaders)
{
    MessageRecord r = Simple();
    r.subject = L"Hi\r\nBcc: spy@evil.org";
    r.senderName = L"Eve\nX-Injected: 1";
    r.to = L"a@x.org\r\nCc: spy@evil.org";
    r.inReplyTo = L"<id>\r\r\n";
    const std::wstring text = Build(r);
    EXPECT_NE(text.find(L"Subject: Hi Bcc: spy@evil.org\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"From: \"Eve X-Injected: 1\" \r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"In-Reply-To: <id> \r\n"), std::wstring::npos);
    for (const wchar_t* header : {L"\r\nBcc:", L"\r\nX-Injected:", L"\r\nCc:"})
        EXPECT_EQ(text.find(header), std::wstring::npos) << std::string(text.begin(), text.end());
}

TEST_F(MimeWriter, AttachmentsMakeAMultipartMessage)
{
    ZonePin zone(0);
    Put("1_photo.JPG", "abc");
    Put("2_empty.txt", "");
    Put("3_x.pdf", std::string(57, 'x'));
    Put("4_\xC3\xA9.txt", "e");
    MessageRecord r = Simple();
    attachment_item item;
    item.number = 1;
    item.fileName = L"..\\photo.JPG"; // read from the folder, under its last component
    r.attachments.AddTail(item);
    item.number = 2;
    item.fileName = L"empty.txt";
    r.attachments.AddTail(item);
    item.number = 3;
    item.fileName = L"x.pdf";
    r.attachments.AddTail(item);
    item.number = 4;
    item.fileName = L"\u00e9.txt";
    r.attachments.AddTail(item);
    const std::wstring text = Build(r);

    const size_t open = text.find(L"boundary=\"");
    ASSERT_NE(open, std::wstring::npos);
    const std::wstring b = text.substr(open + 10, text.find(L'"', open + 10) - open - 10);
    const std::wstring want = L"Content-Type: multipart/mixed;boundary=\"" + b + L"\"\r\n"
                              L"\r\nThis is a multi-part message in MIME format.\r\n\r\n"
                              L"--" + b + L"\r\n"
                              L"Content-Type: text/plain;charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n"
                              L"\r\nHello\r\n"
                              L"--" + b + L"\r\n"
                              L"Content-Type: image/jpeg;name=\"photo.JPG\"\r\nContent-Transfer-Encoding: base64\r\n"
                              L"\r\nYWJj\r\n\r\n"
                              L"--" + b + L"\r\n"
                              L"Content-Type: application/unknown;name=\"x.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
                              L"\r\n" + std::wstring(76, L'e').replace(0, 76, W(EncodeBase64(57, std::string(57, 'x').data()))) +
                              L"\r\n"
                              L"--" + b + L"\r\n"
                              L"Content-Type: text/plain;charset=UTF-8;name=\"\u00e9.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
                              L"\r\nZQ==\r\n\r\n"
                              L"--" + b + L"--\r\n";
    const size_t body = text.find(L"Content-Type: multipart/mixed");
    ASSERT_NE(body, std::wstring::npos);
    EXPECT_EQ(text.substr(body), want);
}

// A part is named by the whole display name (the name a peer gave, which the file may not
// hold, or one Outlook shows) where it names a file of the file's kind, else by the file name;
// its type is the file's; a '"' cannot stand in the quoted value and a backslash goes
// doubled; a name ending in a separator names no file.
TEST_F(MimeWriter, AttachmentPartNames)
{
    ZonePin zone(0);
    const struct {
        const wchar_t* display;
        const wchar_t* file;
        const wchar_t* want;
    } kCases[] = {
        {L"plan?v2.txt", L"plan_v2.txt", L"text/plain;name=\"plan?v2.txt\""},
        {L"Bericht \u00abQ3\u00bb | <final>.TXT", L"Bericht \u00abQ3\u00bb _ _final_.TXT",
         L"text/plain;charset=UTF-8;name=\"Bericht \u00abQ3\u00bb | <final>.TXT\""},
        {L"C:\\peer\\x*.jpg", L"x_.jpg", L"image/jpeg;name=\"C:\\\\peer\\\\x*.jpg\""},
        {L"Notes: see C:\\", L"attachment", L"application/unknown;name=\"attachment\""},
        {L"Minutes 10:30.txt", L"Minutes 10_30.txt", L"text/plain;name=\"Minutes 10:30.txt\""},
        {L"photo.jpg ", L"photo.jpg", L"image/jpeg;name=\"photo.jpg \""},
        {L"photo.JPG.", L"photo.JPG", L"image/jpeg;name=\"photo.JPG.\""},
        {L"", L"a.txt", L"text/plain;name=\"a.txt\""},
        {L"Re: budget", L"Re budget.msg", L"application/unknown;name=\"Re budget.msg\""},
        {L"Report for Q3", L"report.bmp", L"image/bmp;name=\"report.bmp\""},
        {L"say \"hi\".txt", L"say _hi_.txt", L"text/plain;name=\"say _hi_.txt\""},
    };
    for (const auto& c : kCases) {
        Put(text::WideToUtf8(std::wstring(L"1_") + c.file), "x");
        MessageRecord r = Simple();
        attachment_item item;
        item.number = 1;
        item.fileName = c.file;
        item.displayName = c.display;
        r.attachments.AddTail(item);
        const std::wstring text = Build(r);
        EXPECT_NE(text.find(L"Content-Type: " + std::wstring(c.want) + L"\r\n"), std::wstring::npos)
            << std::string(text.begin(), text.end());
    }
}

// The names a part carries come back from the reader as they went out, the file under a
// name Windows accepts from the last component.
TEST_F(MimeWriter, PartNamesReadBackWhole)
{
    ZonePin zone(0);
    const struct {
        const wchar_t* display;
        const wchar_t* file;
    } kCases[] = {
        {L"C:\\p\\x.jpg", L"x.jpg"},
        {L"Minutes 10:30.txt", L"30.txt"},
        {L"a\\\\b .txt", L"b .txt"},
        {L"x; y\\.\\z.bmp", L"z.bmp"},
    };
    MessageRecord r = Simple();
    int number = 0;
    for (const auto& c : kCases) {
        attachment_item item;
        item.number = ++number;
        item.fileName = c.file;
        item.displayName = c.display;
        Put(text::WideToUtf8(std::to_wstring(number) + L"_" + c.file), "x");
        r.attachments.AddTail(item);
    }
    const std::string text = text::WideToUtf8(Build(r));
    MessageRecord back;
    ParseMimeMessage(back, text.data(), text.size());
    ASSERT_EQ(back.attachments.GetCount(), int(std::size(kCases)));
    auto read = back.attachments.begin();
    for (const auto& c : kCases) {
        SCOPED_TRACE(text::WideToUtf8(c.display));
        EXPECT_EQ(read->displayName, c.display);
        EXPECT_EQ(read->fileName, c.file);
        ++read;
    }
}

TEST_F(MimeWriter, MissingAttachmentFileRaisesTheFileError)
{
    MessageRecord r = Simple();
    attachment_item item;
    item.number = 1;
    item.fileName = L"gone.txt";
    r.attachments.AddTail(item);
    EXPECT_THROW(Build(r), AttachmentFileError);
}

} // namespace
