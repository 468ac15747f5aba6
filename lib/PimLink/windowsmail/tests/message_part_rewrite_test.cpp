// The message store's part-header rewrites: one before/after table for the walker and both
// rewrites, and the name search.

#include "windowsmail/message_part_rewrite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kMixed = "Content-Type: multipart/mixed; boundary=\"=_b1\"\r\n\r\n";

struct RewriteCase {
    const char* name;
    std::string input;
    std::string afterRead;  // RewritePartHeaders(input, read)
    std::string afterWrite; // RewritePartHeaders(input, write)
};

const RewriteCase kCases[] = {
    {"not multipart", "Subject: x\r\n\r\nbody\r\n", "Subject: x\r\n\r\nbody\r\n", "Subject: x\r\n\r\nbody\r\n"},
    {"no quoted boundary", "Content-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\n", "", ""},
    {"boundary never again", "Content-Type: multipart/mixed; boundary=\"zz9\"\r\n\r\nbody\r\n", "", ""},
    {"empty boundary", "Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\n", "", ""},
    {"boundary over 255", "Content-Type: multipart/mixed; boundary=\"" + std::string(256, 'q') + "\"\r\n\r\n--" +
                              std::string(256, 'q') + "\r\nContent-Disposition: inline\r\n\r\nx",
     "", ""},
    // the five-line head of a JPEG attachment; the closing part stays as it came
    {"jpeg head",
     kMixed + "--=_b1\r\nContent-Type: image/jpeg;\r\n\tname=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment;\r\n\tfilename=\"photo.jpg\"\r\n\r\nAAAA\r\n--=_b1--\r\n",
     kMixed + "--=_b1\r\nContent-Type: image/jpeg;name=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "AAAA\r\n--=_b1--\r\n",
     kMixed + "--=_b1\r\nContent-Type: image/jpeg;\r\n\tname=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment;\r\n\tfilename=\"photo.jpg\"\r\n\r\nAAAA\r\n--=_b1--\r\n"},
    // the same read back and written: one bare disposition, and the closing part stays as it is
    {"read then write",
     kMixed + "--=_b1\r\nContent-Type: image/jpeg;name=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "AAAA\r\n--=_b1--\r\n",
     "",
     kMixed + "--=_b1\r\nContent-Type: image/jpeg;name=\"photo.jpg\"\r\nContent-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment\r\n\r\nAAAA\r\n--=_b1--\r\n"},
    // lone line feeds: each line is a line; the boundary and the head stay
    {"lone line feeds",
     "Content-Type: multipart/mixed; boundary=\"lf1\"\n\n--lf1\nContent-Type: text/plain; name=\"r.txt\"\n"
     "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"r.txt\"\n\nbGluZQ==\n--lf1--\n",
     "Content-Type: multipart/mixed; boundary=\"lf1\"\n\n--lf1\r\nContent-Type: text/plain; name=\"r.txt\"\r\n"
     "Content-Transfer-Encoding: base64\r\n\r\nbGluZQ==\n--lf1--\r\n",
     "Content-Type: multipart/mixed; boundary=\"lf1\"\n\n--lf1\r\nContent-Type: text/plain; name=\"r.txt\"\r\n"
     "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"r.txt\"\r\n\r\nbGluZQ==\n"
     "--lf1--\r\n"},
    // Content-ID stays, so cid: references resolve; an attachment's name is taken from its
    // dropped disposition, an inline part's is not (the write would make it an attachment)
    {"related parts",
     "Content-Type: multipart/related; boundary=\"r1\"\r\n\r\n--r1\r\nContent-Type: text/html\r\n\r\n"
     "<img src=\"cid:a@b\">\r\n--r1\r\nContent-Type: image/png\r\nContent-ID: <a@b>\r\n"
     "Content-Disposition: INLINE; filename=\"a.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBO\r\n"
     "--r1\r\nContent-Type: image/png\r\nContent-Disposition: attachment; filename=\"b.png\"\r\n"
     "Content-Transfer-Encoding: base64\r\n\r\niVBO\r\n--r1--",
     "Content-Type: multipart/related; boundary=\"r1\"\r\n\r\n--r1\r\nContent-Type: text/html\r\n\r\n"
     "<img src=\"cid:a@b\">\r\n--r1\r\nContent-Type: image/png\r\nContent-ID: <a@b>\r\n"
     "Content-Transfer-Encoding: base64\r\n\r\niVBO\r\n"
     "--r1\r\nContent-Type: image/png;name=\"b.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBO\r\n--r1--",
     ""},
    // the write rewrite's limits: quoted-printable, the encoding first, other letter case
    {"write leaves these alone",
     kMixed + "--=_b1\r\nContent-Type: text/plain; name=\"q.txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
              "q\r\n--=_b1\r\nContent-Transfer-Encoding: base64\r\nContent-Type: image/gif; name=\"g.gif\"\r\n\r\nR0lG\r\n"
              "--=_b1\r\ncontent-type: image/gif; name=\"h.gif\"\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lG\r\n"
              "--=_b1--",
     "",
     kMixed + "--=_b1\r\nContent-Type: text/plain; name=\"q.txt\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
              "q\r\n--=_b1\r\nContent-Transfer-Encoding: base64\r\nContent-Type: image/gif; name=\"g.gif\"\r\n\r\nR0lG\r\n"
              "--=_b1\r\ncontent-type: image/gif; name=\"h.gif\"\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lG\r\n"
              "--=_b1--"},
};

TEST(MessagePartRewrite, BeforeAndAfter)
{
    for (const RewriteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string read = c.input;
        RewritePartHeaders(read, RewritePartHeaderForRead);
        if (!c.afterRead.empty() || c.afterWrite.empty())
            EXPECT_EQ(read, c.afterRead.empty() ? c.input : c.afterRead);
        std::string written = c.input;
        RewritePartHeaders(written, RewritePartHeaderForWrite);
        if (!c.afterWrite.empty())
            EXPECT_EQ(written, c.afterWrite);
        else if (c.afterRead.empty())
            EXPECT_EQ(written, c.input);
    }
}

// What the store reads and writes again comes back byte for byte: read, write, read and write
// again change nothing more than the first read and write did.
TEST(MessagePartRewrite, ReadWriteCyclesAreStable)
{
    for (const RewriteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string once = c.input;
        RewritePartHeaders(once, RewritePartHeaderForRead);
        RewritePartHeaders(once, RewritePartHeaderForWrite);
        std::string twice = once;
        RewritePartHeaders(twice, RewritePartHeaderForRead);
        RewritePartHeaders(twice, RewritePartHeaderForWrite);
        EXPECT_EQ(twice, once);
    }
}

TEST(MessagePartRewrite, FindQuotedNameStopsAtTheBlankLine)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"Content-Type: a; name=\"x.jpg\"\r\n\r\n", "x.jpg"},
        {"Content-Disposition: attachment; filename=\"y.pdf\"\n\n", "y.pdf"},
        {"Content-Type: a\r\n\r\nname=\"body.txt\"\r\n", ""},
        {"Content-Type: a; name=\"x.jpg\"\r\n", ""}, // no blank line
        {"name=\"open\r\n\r\n\"", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindQuotedName(c.text), c.name) << c.text;
}

} // namespace
