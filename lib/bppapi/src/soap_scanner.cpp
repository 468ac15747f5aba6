#include "soap_scanner.h"

namespace bpp {

namespace {

struct SoapWord {
    const char* text;
    uint8_t length;
    uint16_t value; // a scan state (2, 3) or an operation
};

// Tried in this order; the last character of a word is left in the input.
const SoapWord kSoapWords[] = {
    {"soapaction:", 11, SCAN_ACTION_HEADER},
    {"<jobid>", 7, SCAN_JOB_ID},
    {"#createjob", 10, 0x0004},
    {"#createprecisejob", 17, 0x0200},
    {"#getjobattributes", 17, 0x0020},
    {"#getprinterattributes", 21, 0x0040},
    {"#canceljob", 10, 0x0080},
    {"#getevent", 9, 0x0100},
    {"#getmargins", 11, 0x0400},
};
constexpr uint8_t kSoapWordCount = sizeof kSoapWords / sizeof kSoapWords[0];
constexpr uint16_t kCut = 1;

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// Whether word `next` begins with the `count` characters of word `matched` and goes on past them.
bool SharesPrefix(uint8_t next, uint8_t matched, uint8_t count)
{
    const SoapWord& a = kSoapWords[next];
    const SoapWord& b = kSoapWords[matched];
    if (a.length <= count || b.length < count)
        return false;
    for (uint8_t i = 0; i < count; ++i)
        if (a.text[i] != b.text[i])
            return false;
    return true;
}

// Matches the words from the saved index and position: 0 none, kCut when the input ended
// first (index and position kept for the next chunk), else the word's value. A word resumed
// after a cut has its first characters in the previous chunk: only a later word that begins
// with those same characters may take its place.
uint16_t MatchWord(SoapScanState& scan, const uint8_t*& in, const uint8_t* end)
{
    const uint8_t startPosition = scan.position;
    const uint8_t firstWord = scan.wordIndex;
    const uint8_t* rewind = in;
    for (;;) {
        const SoapWord& word = kSoapWords[scan.wordIndex];
        const uint8_t* p = rewind;
        bool mismatch = false;
        while (!mismatch) {
            if (p == end) {
                in = p;
                return kCut;
            }
            const uint8_t c = *p;
            if (IsBlank(c)) {
                ++p;
                if (scan.position == startPosition)
                    rewind = p; // blanks before the word
                continue;
            }
            if (Lower(c) != uint8_t(word.text[scan.position])) {
                mismatch = true;
                break;
            }
            if (++scan.position == word.length) {
                scan.wordIndex = 0;
                scan.position = 0;
                in = p;
                return word.value;
            }
            ++p;
        }
        scan.position = startPosition;
        do
            ++scan.wordIndex;
        while (scan.wordIndex < kSoapWordCount && !SharesPrefix(scan.wordIndex, firstWord, startPosition));
        if (scan.wordIndex == kSoapWordCount) {
            scan.wordIndex = 0;
            scan.position = 0;
            in = rewind;
            return 0;
        }
    }
}

// The collected job id: 1 to 10 digits between optional blanks, at most 4,294,967,295.
bool ParseJobId(const SoapScanState& scan, uint32_t& jobId)
{
    if (scan.digitCount > sizeof scan.digits)
        return false;
    size_t first = 0, last = scan.digitCount;
    while (first < last && IsBlank(uint8_t(scan.digits[first])))
        ++first;
    while (last > first && IsBlank(uint8_t(scan.digits[last - 1])))
        --last;
    if (last == first || last - first > 10)
        return false;
    uint64_t value = 0;
    for (size_t i = first; i < last; ++i) {
        const char c = scan.digits[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    jobId = uint32_t(value);
    return true;
}

// Applies a match's result; false when the chunk ends here (a word was cut).
bool Apply(SoapScanState& scan, uint16_t matched, SoapScanResult& result)
{
    if (matched == kCut) {
        scan.state = SCAN_WORD_CUT;
        return false;
    }
    if (matched != SCAN_IDLE && matched != SCAN_ACTION_HEADER && matched != SCAN_JOB_ID) {
        result.operation = matched;
        scan.state = SCAN_IDLE;
        return true;
    }
    scan.state = uint8_t(matched);
    if (scan.state == SCAN_JOB_ID)
        scan.digitCount = 0;
    return true;
}

} // namespace

void ScanSoap(SoapScanState& scan, const uint8_t* chunk, size_t length, SoapScanResult& result)
{
    if (scan.state == SCAN_MALFORMED || !chunk)
        return;
    const uint8_t* p = chunk;
    const uint8_t* end = chunk + length;
    if (scan.state == SCAN_WORD_CUT) {
        scan.atBodyStart = false;
        if (!Apply(scan, MatchWord(scan, p, end), result))
            return;
    } else {
        scan.wordIndex = 0;
        scan.position = 0;
        const bool atBodyStart = scan.atBodyStart && length > 0;
        if (length > 0)
            scan.atBodyStart = false;
        if (atBodyStart && scan.state == SCAN_IDLE && !Apply(scan, MatchWord(scan, p, end), result))
            return;
    }
    while (p < end) {
        const uint8_t c = *p;
        const uint8_t* from = p;
        if (scan.state == SCAN_JOB_ID) {
            if (c == '<') {
                if (!ParseJobId(scan, result.jobId)) {
                    scan.state = SCAN_MALFORMED;
                    return;
                }
                result.hasJobId = true;
                scan.state = SCAN_IDLE;
                continue; // the '<' may open a word
            }
            if (c != '>') {
                // past the buffer only the count grows: the id is malformed then
                if (scan.digitCount < sizeof scan.digits)
                    scan.digits[scan.digitCount] = char(c);
                if (scan.digitCount <= sizeof scan.digits)
                    ++scan.digitCount;
            }
            ++p;
            continue;
        }
        uint16_t matched;
        if (scan.state == SCAN_IDLE && IsBlank(c)) {
            ++p;
            matched = MatchWord(scan, p, end);
        } else if ((scan.state == SCAN_ACTION_HEADER && c == '#') || (scan.state == SCAN_IDLE && c == '<')) {
            matched = MatchWord(scan, p, end);
        } else {
            ++p;
            continue;
        }
        if (!Apply(scan, matched, result))
            return;
        if (p == from)
            ++p;
    }
}

} // namespace bpp
