// A phone's message over the stored one: what the phone's text lacks stays, what it holds
// replaces the stored.

#include "windowsmail/message_merge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives MessageOverStored a phone's message and the stored one, and compares the whole merged
// text. The expected merge puts the phone's headers first, then the stored ones it lacks, then the
// content fields, and adds stored attachments the phone left out under the boundary the result
// uses. Two kinds of phone text come back unmerged: one without a header block and one whose parts
// never close. This stored message, a text and a JPEG under boundary b1, is shared by several
// cases.
const std::string kStoredMixed = "From: a@x.org\r\nSubject: Old\r\nMIME-Version: 1.0\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                                 "--b1\r\nContent-Type: text/plain\r\n\r\nold text\r\n"
                                 "--b1\r\nContent-Type: image/jpeg;\r\n\tname=\"p.jpg\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b1--\r\n";
// The second part of kStoredMixed byte for byte, without the delimiter lines or the line break
// before the next one, so the expected texts can set it between boundaries of their own. A change
// to this part must be made in both constants.
const std::string kJpegPart = "Content-Type: image/jpeg;\r\n\tname=\"p.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA";

TEST(MessageOverStored, KeepsWhatThePhoneLacks)
{
    // Header names match in any letter case: "subject" displaces the stored "Subject". An empty
    // header and an empty body differ: "Cc:" clears the stored value, while nothing after the
    // headers means the stored body stays. Content fields follow the body they describe, so the
    // phone's HTML does not inherit the stored base64 line, but a body sent without content lines
    // of its own takes the stored ones.
    const struct {
        const char* name;
        std::string phone, stored, want;
    } kCases[] = {
        {"a header left out stays", "From: a@x.org\r\nSubject: New\r\n\r\nbody\r\n",
         "From: a@x.org\r\nCc: c@x.org\r\nReceived: by x;\r\n\tFri, 1 Jan 2010\r\nSubject: Old\r\n\r\nbody\r\n",
         "From: a@x.org\r\nSubject: New\r\nCc: c@x.org\r\nReceived: by x;\r\n\tFri, 1 Jan 2010\r\n\r\nbody\r\n"},
        {"a header held empty clears", "Cc:\r\nsubject: New\r\n\r\nbody", "Cc: c@x.org\r\nSubject: Old\r\n\r\nbody",
         "Cc:\r\nsubject: New\r\n\r\nbody"},
        {"the phone's content fields go with its body",
         "Subject: New\r\nContent-Type: text/html\r\n\r\n<b>x</b>",
         "Subject: Old\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\neA==",
         "Subject: New\r\nContent-Type: text/html\r\n\r\n<b>x</b>"},
        {"headers alone keep the stored body", "Subject: New\r\n\r\n",
         "Subject: Old\r\nContent-Type: text/plain\r\n\r\nbody\r\n",
         "Subject: New\r\nContent-Type: text/plain\r\n\r\nbody\r\n"},
        {"headers without a blank line keep the stored body", "Subject: New",
         "Subject: Old\r\n\r\nbody\r\n", "Subject: New\r\n\r\nbody\r\n"},
        {"the text without the attachments", "From: a@x.org\r\nSubject: New\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nnew text\r\n",
         kStoredMixed,
         "From: a@x.org\r\nSubject: New\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nnew text\r\n--b1\r\n" + kJpegPart + "\r\n--b1--\r\n"},
        {"an attachment left out of the phone's parts",
         "Subject: New\r\nContent-Type: multipart/mixed; boundary=\"p2\"\r\n\r\n--p2\r\nContent-Type: text/plain\r\n\r\n"
         "new text\r\n--p2--\r\n",
         kStoredMixed,
         "Subject: New\r\nFrom: a@x.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"p2\"\r\n\r\n"
         "--p2\r\nContent-Type: text/plain\r\n\r\nnew text\r\n--p2\r\n" + kJpegPart + "\r\n--p2--\r\n"},
        // the read moves a disposition's name onto Content-Type: the part is the phone's already
        {"an attachment the phone holds under its name",
         "Subject: New\r\nContent-Type: multipart/mixed; boundary=\"p2\"\r\n\r\n--p2\r\nContent-Type: text/plain\r\n\r\n"
         "t\r\n--p2\r\nContent-Type: image/jpeg;name=\"p.jpg\"\r\n\r\nBBBB\r\n--p2--\r\n",
         kStoredMixed,
         "Subject: New\r\nFrom: a@x.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"p2\"\r\n\r\n"
         "--p2\r\nContent-Type: text/plain\r\n\r\nt\r\n--p2\r\nContent-Type: image/jpeg;name=\"p.jpg\"\r\n\r\nBBBB\r\n--p2--\r\n"},
        // a phone that keeps only the headers it knows, the body as it came
        {"a body kept without its content lines", "Subject: New\r\n\r\nZm9v\r\n",
         "Subject: Old\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\neA==",
         "Subject: New\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\nZm9v\r\n"},
        {"a multipart body kept without its content lines",
         "Subject: New\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nnew text\r\n--b1--\r\n", kStoredMixed,
         "Subject: New\r\nFrom: a@x.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain\r\n\r\nnew text\r\n--b1\r\n" + kJpegPart + "\r\n--b1--\r\n"},
        {"no header block: as it stands", "Hello\r\nthere\r\n", kStoredMixed, "Hello\r\nthere\r\n"},
        {"parts that never close: as they stand",
         "Subject: New\r\nContent-Type: multipart/mixed; boundary=\"p2\"\r\n\r\n--p2\r\n\r\nt\r\n", kStoredMixed,
         "Subject: New\r\nContent-Type: multipart/mixed; boundary=\"p2\"\r\n\r\n--p2\r\n\r\nt\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Compared as one string, so header order, folding and line ends count too. When the phone
        // sends plain text alone, the result keeps boundary b1 and the JPEG follows the new text;
        // when the phone brings parts under its own boundary p2, the JPEG is set under p2 instead.
        EXPECT_EQ(MessageOverStored(c.phone, c.stored), c.want);
    }
}

} // namespace
