// The SOAP scanner on whole bodies and on every two-chunk split of them, and the Application
// Parameters gathering.

#include "app_params.h"
#include "soap_scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace bpp;

// What a scan is judged by: the scanner's result together with the state it ended in, copied out
// so that runs over differently cut bodies can be compared field by field.
struct Scanned {
    uint16_t operation = 0;
    bool hasJobId = false;
    uint32_t jobId = 0;
    uint8_t state = 0;
};

// The body in chunks of one byte each: a word is cut at every one of its edges.
Scanned ScanBytes(const std::string& body)
{
    // Both objects live across all the calls. A one-byte chunk can't hold a word, so whatever has
    // been matched so far has to travel in the scan state.
    SoapScanState scan;
    SoapScanResult result;
    for (size_t at = 0; at < body.size(); ++at) {
        // each chunk in a buffer of its own, so a read past it is a read past an allocation
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[1]{uint8_t(body[at])});
        ScanSoap(scan, chunk.get(), 1, result);
    }
    return Scanned{result.operation, result.hasJobId, result.jobId, scan.state};
}

// Scans the body in one call, or in two when cut lies inside it. The default cut, npos, and a cut
// equal to the size both take the one-call path; a cut of 0 passes an empty chunk first, which
// must leave the outcome unchanged.
Scanned ScanChunks(const std::string& body, size_t cut = std::string::npos)
{
    SoapScanState scan;
    SoapScanResult result;
    auto chunk = [&](size_t at, size_t length) {
        ScanSoap(scan, reinterpret_cast<const uint8_t*>(body.data()) + at, length, result);
    };
    if (cut >= body.size()) {
        chunk(0, body.size());
    } else {
        chunk(0, cut);
        chunk(cut, body.size() - cut);
    }
    return Scanned{result.operation, result.hasJobId, result.jobId, scan.state};
}

// Wraps an action line and an inner body in headers and an envelope. The action is the complete
// header line, name included, so that a case can vary its letter case, its blanks or the name
// itself. The length header is a constant 300 whatever the body's size, so no expected result may
// depend on it.
std::string Soap(const std::string& action, const std::string& body)
{
    return "CONTENT-LENGTH: 300\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n" + action +
           "\r\n\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body +
           "</s:Body></s:Envelope>";
}

// Each row gives a body and what the scanner must report at its end. The malformed rows still
// expect their operation, because the action header was read before the bad id. The X-ACTION row
// expects operation 0 although "#CreateJob" occurs in it: an operation's name counts only within
// the action header.
const struct {
    const char* name;
    std::string body;
    uint16_t operation;
    bool hasJobId;
    uint32_t jobId;
    uint8_t state;
} kBodies[] = {
    {"CreateJob", Soap("SOAPACTION: \"urn:schemas-bluetooth-org:service:Printer:1#CreateJob\"",
                       "<u:CreateJob xmlns:u=\"urn:schemas-bluetooth-org:service:Printer:1\"><JobName>a</JobName></u:CreateJob>"),
     0x0004, false, 0, SCAN_IDLE},
    {"header name with a blank before its colon", Soap("SOAPACTION : \"urn:x#GetPrinterAttributes\"", "<u:x/>"), 0x0040, false,
     0, SCAN_IDLE},
    {"CreatePreciseJob in any case", Soap("soapAction: \"urn:x#CREATEpreciseJOB\"", "<u:x/>"), 0x0200, false, 0, SCAN_IDLE},
    {"JobId with blanks around it", Soap("SOAPAction: \"urn:x#GetJobAttributes\"", "<u:a><JobId> 12 </JobId></u:a>"), 0x0020,
     true, 12, SCAN_IDLE},
    {"GetEvent of job 7", Soap("SOAPACTION: \"urn:x#GetEvent\"", "<u:a><JobId>7</JobId></u:a>"), 0x0100, true, 7, SCAN_IDLE},
    {"CancelJob of the largest id", Soap("SOAPACTION: \"urn:x#CancelJob\"", "<JobId>4294967295</JobId>"), 0x0080, true,
     4294967295u, SCAN_IDLE},
    {"eleven digits", Soap("SOAPACTION: \"urn:x#CancelJob\"", "<JobId>12345678901</JobId>"), 0x0080, false, 0, SCAN_MALFORMED},
    {"ten digits above 32 bits", Soap("SOAPACTION: \"urn:x#CancelJob\"", "<JobId>4294967296</JobId>"), 0x0080, false, 0,
     SCAN_MALFORMED},
    {"no digits", Soap("SOAPACTION: \"urn:x#CancelJob\"", "<JobId> </JobId>"), 0x0080, false, 0, SCAN_MALFORMED},
    {"a letter among the digits", Soap("SOAPACTION: \"urn:x#CancelJob\"", "<JobId>1a</JobId>"), 0x0080, false, 0,
     SCAN_MALFORMED},
    {"no action header", Soap("X-ACTION: \"urn:x#CreateJob\"", "<u:CreateJob/>"), 0, false, 0, SCAN_IDLE},
    {"GetMargins at the body's start", "SOAPACTION:\"#GetMargins\"", 0x0400, false, 0, SCAN_IDLE},
};

TEST(SoapScanner, WholeBodies)
{
    for (const auto& c : kBodies) {
        SCOPED_TRACE(c.name);
        Scanned got = ScanChunks(c.body);
        EXPECT_EQ(got.operation, c.operation);
        EXPECT_EQ(got.hasJobId, c.hasJobId);
        // Without an id the number carries no meaning, so it is compared only when the row expects
        // one.
        if (c.hasJobId)
            EXPECT_EQ(got.jobId, c.jobId);
        EXPECT_EQ(got.state, c.state);
    }
}

TEST(SoapScanner, EveryTwoChunkSplitGivesTheWholeResult)
{
    for (const auto& c : kBodies) {
        // The one-call scan is the reference here; WholeBodies is what holds it to the table.
        const Scanned whole = ScanChunks(c.body);
        // Both ends are included: 0 gives an empty first chunk, and the body's size gives the
        // whole body in one call.
        for (size_t cut = 0; cut <= c.body.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            Scanned split = ScanChunks(c.body, cut);
            ASSERT_EQ(split.operation, whole.operation);
            ASSERT_EQ(split.hasJobId, whole.hasJobId);
            ASSERT_EQ(split.jobId, whole.jobId);
        }
    }
}

// Each word's every beginning followed by a character that ends it, then a whole request: a
// word resumed in the next chunk is tried only against words that begin as it did (a shorter
// one tried at the cut's position read past its own end), and the whole request is found
// wherever the chunks end.
TEST(SoapScanner, WordsCutAtEveryEdgeAndThenBrokenOffFindTheWholeRequest)
{
    // Several of these share a beginning, such as "#Create" or "#Get", so a cut inside the shared
    // part leaves more than one candidate for the next chunk to decide between.
    const struct {
        const char* word;
        std::string before; // what puts the scanner where the word is looked for
    } kWords[] = {
        {"SOAPACTION:", "\r\n"},
        {"<JobId>", "<u:a>"},
        {"#CreateJob", "SOAPACTION: \"urn:x"},
        {"#CreatePreciseJob", "SOAPACTION: \"urn:x"},
        {"#GetJobAttributes", "SOAPACTION: \"urn:x"},
        {"#GetPrinterAttributes", "SOAPACTION: \"urn:x"},
        {"#CancelJob", "SOAPACTION: \"urn:x"},
        {"#GetEvent", "SOAPACTION: \"urn:x"},
        {"#GetMargins", "SOAPACTION: \"urn:x"},
    };
    const std::string request = Soap("SOAPACTION: \"urn:x#GetJobAttributes\"", "<u:a><JobId>31</JobId></u:a>");
    for (const auto& w : kWords) {
        const std::string word = w.word;
        // Stops one short of the full word, so the word itself never appears in the broken part:
        // "#CreateJob" is tried from "#" up to "#CreateJo".
        for (size_t kept = 1; kept < word.size(); ++kept) {
            // No word in the list contains a Z, so it breaks off every beginning. The quote and
            // line end then close the broken header before the good request starts. For "<JobId>"
            // with three characters kept, the body opens with "<u:a><JoZ".
            const std::string body = w.before + word.substr(0, kept) + "Z\"\r\n" + request;
            const Scanned whole = ScanChunks(body);
            // The reference itself is pinned to operation 0x0020 and job 31 first; otherwise two
            // scans that were wrong in the same way would agree.
            ASSERT_EQ(whole.operation, 0x0020) << body;
            ASSERT_TRUE(whole.hasJobId && whole.jobId == 31) << body;
            for (size_t cut = 0; cut <= body.size(); ++cut) {
                SCOPED_TRACE(body + " cut at " + std::to_string(cut));
                const Scanned split = ScanChunks(body, cut);
                ASSERT_EQ(split.operation, whole.operation);
                ASSERT_EQ(split.jobId, whole.jobId);
            }
            SCOPED_TRACE(body + " in single bytes");
            const Scanned bytes = ScanBytes(body);
            ASSERT_EQ(bytes.operation, whole.operation);
            ASSERT_EQ(bytes.jobId, whole.jobId);
        }
    }
    // The table's bodies go through byte by byte as well, which brings the malformed and missing
    // ids under the same cutting.
    for (const auto& c : kBodies) {
        SCOPED_TRACE(std::string(c.name) + " in single bytes");
        const Scanned whole = ScanChunks(c.body), bytes = ScanBytes(c.body);
        EXPECT_EQ(bytes.operation, whole.operation);
        EXPECT_EQ(bytes.hasJobId, whole.hasJobId);
        EXPECT_EQ(bytes.jobId, whole.jobId);
    }
}

TEST(SoapScanner, CutAfterSoapAcResumesInTheNextChunk)
{
    const std::string body = Soap("SOAPAction: \"urn:x#CreateJob\"", "<u:a/>");
    // Six is the length of "SOAPAc", so the first chunk ends inside the header name and the second
    // begins with "tion:".
    const size_t cut = body.find("SOAPAc") + 6;
    SoapScanState scan;
    SoapScanResult result;
    ScanSoap(scan, reinterpret_cast<const uint8_t*>(body.data()), cut, result);
    // The cut must show in the state: it tells the next call to go on with a word already begun
    // instead of searching afresh.
    EXPECT_EQ(scan.state, SCAN_WORD_CUT);
    ScanSoap(scan, reinterpret_cast<const uint8_t*>(body.data()) + cut, body.size() - cut, result);
    EXPECT_EQ(result.operation, 0x0004);
}

TEST(SoapScanner, DigitsStopAtTheBufferAndStayMalformedUntilReset)
{
    SoapScanState scan;
    SoapScanResult result;
    // A thousand digits is far beyond the ten that a 32-bit number can have, so the scanner has to
    // give up on the id without storing them all.
    const std::string body = "<JobId>" + std::string(1000, '1') + "</JobId>";
    ScanSoap(scan, reinterpret_cast<const uint8_t*>(body.data()), body.size(), result);
    EXPECT_EQ(scan.state, SCAN_MALFORMED);
    EXPECT_FALSE(result.hasJobId);
    const std::string next = "<JobId>5</JobId>";
    ScanSoap(scan, reinterpret_cast<const uint8_t*>(next.data()), next.size(), result);
    EXPECT_FALSE(result.hasJobId); // malformed absorbs the rest of the body
    // Only the reset lets the scanner accept an id again. The same text that was ignored a moment
    // ago now yields job 5, so a scan state reused for another body has to be reset between the
    // two.
    ResetSoapScan(scan);
    ScanSoap(scan, reinterpret_cast<const uint8_t*>(next.data()), next.size(), result);
    EXPECT_TRUE(result.hasJobId);
    EXPECT_EQ(result.jobId, 5u);
}

TEST(AppParams, GatheringNeverPassesTheBuffer)
{
    uint8_t buffer[8] = {};
    uint8_t guard[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Two triplets of tag, length and value, six bytes each: tag 3 with the value 12, then tag 4
    // with the value 256.
    const uint8_t piece[12] = {0x03, 0x04, 0, 0, 0, 12, 0x04, 0x04, 0, 0, 1, 0};
    uint16_t fill = 0;
    // The last argument is the announced total. Four of six bytes leave the gathering pending, and
    // the next two complete it, with fill carrying the position between the calls.
    EXPECT_EQ(GatherParams(buffer, sizeof buffer, fill, piece, 4, 6), Gathered::Pending);
    EXPECT_EQ(GatherParams(buffer, sizeof buffer, fill, piece + 4, 2, 6), Gathered::Complete);
    uint32_t jobId = 0;
    EXPECT_TRUE(FindParam(buffer, fill, TAG_JOB_ID, jobId));
    // The value is read high byte first: 00 00 00 0C is 12.
    EXPECT_EQ(jobId, 12u);
    fill = 0;
    // Twelve bytes don't fit in eight. The piece is refused whole, which the unchanged fill
    // confirms.
    EXPECT_EQ(GatherParams(buffer, sizeof buffer, fill, piece, sizeof piece, sizeof piece), Gathered::Overflow);
    EXPECT_EQ(fill, 0);
    // Starts with four bytes already counted, so a piece of six would reach ten against an
    // announced six.
    fill = 4;
    EXPECT_EQ(GatherParams(buffer, sizeof buffer, fill, piece, 6, 6), Gathered::Overflow); // more than announced
    EXPECT_EQ(guard[0], 0xAA);
}

TEST(AppParams, TripletsOfOtherLengthsAreSkipped)
{
    // Three triplets: tag 3 with two bytes, tag 4 with 00 00 10 00, and tag 3 announcing four
    // bytes that aren't there. To reach the second one the search has to step over the first by
    // its own length, 2 + 2 bytes; the third must not be read past the end of the array.
    const uint8_t params[] = {0x03, 0x02, 0x00, 0x01, 0x04, 0x04, 0x00, 0x00, 0x10, 0x00, 0x03, 0x04};
    uint32_t value = 0;
    EXPECT_FALSE(FindParam(params, sizeof params, TAG_JOB_ID, value)); // a 2-byte id, then one cut short
    EXPECT_TRUE(FindParam(params, sizeof params, TAG_FILE_SIZE, value));
    EXPECT_EQ(value, 0x1000u);
}

} // namespace
