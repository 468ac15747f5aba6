#include "convert/mime/mime.h"

#include "os/codepage.h"
#include "text/charsets.h"
#include "text/text_helpers.h"

#include <cstdint>

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        int more;
        unsigned low = 0x80, high = 0xBF; // range of the second byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (bytes.size() - i <= size_t(more))
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += size_t(more) + 1;
    }
    return true;
}

bool IsWordBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One "=?charset?E?text?=" word: its charset (upper case, without a "*language" suffix)
// and decoded bytes.
struct EncodedWord {
    size_t end = 0; // just past its "?="
    std::string charset;
    std::string bytes;
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_" is a space and "=XX" a byte; anything else stands for itself.
std::string DecodeQ(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            out += char(HexDigitValue(uint8_t(text[i + 1])) * 16 + HexDigitValue(uint8_t(text[i + 2])));
            i += 2;
        } else {
            out += c == '_' ? ' ' : c;
        }
    }
    return out;
}

// The encoded word that begins at `at` ("=?"); false when there is none or it does not decode.
bool ReadWord(const std::string& text, size_t at, EncodedWord& word)
{
    const size_t charsetEnd = text.find('?', at + 2);
    if (charsetEnd == std::string::npos || charsetEnd == at + 2 || charsetEnd + 2 >= text.size() ||
        text[charsetEnd + 2] != '?')
        return false;
    const char encoding = text[charsetEnd + 1];
    const size_t start = charsetEnd + 3;
    const size_t close = text.find("?=", start);
    if (close == std::string::npos)
        return false;
    std::string charset = text.substr(at + 2, charsetEnd - at - 2);
    charset = charset.substr(0, charset.find('*'));
    for (char& c : charset) {
        if (IsWordBlank(c))
            return false;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    const std::string encoded = text.substr(start, close - start);
    if (encoding == 'B' || encoding == 'b') {
        if (!DecodeBase64(encoded.size(), encoded.data(), word.bytes))
            return false;
    } else if (encoding == 'Q' || encoding == 'q') {
        word.bytes = DecodeQ(encoded);
    } else {
        return false;
    }
    word.charset = charset;
    word.end = close + 2;
    return true;
}

} // namespace

std::wstring WidenHeaderText(const std::string& bytes)
{
    std::wstring wide;
    pimos::MultiByteToWide(IsUtf8(bytes) ? 65001u : unsigned(pimos::kAnsiCodePage), bytes.c_str(), wide);
    return wide;
}

std::wstring DecodeEncodedWord(const char* value)
{
    if (!value)
        return std::wstring();
    const std::string text = value;
    std::wstring out;
    // The bytes of adjacent words in one charset are widened together: a character may be
    // split between two words.
    std::string pending;
    std::string pendingCharset;
    auto flush = [&] {
        std::wstring wide;
        if (!pending.empty())
            CharsetToWide(pending.c_str(), std::wstring(pendingCharset.begin(), pendingCharset.end()), wide);
        out += wide;
        pending.clear();
    };
    size_t plainStart = 0;
    bool afterWord = false;
    for (size_t at = text.find("=?"); at != std::string::npos; at = text.find("=?", at + 2)) {
        EncodedWord word;
        if (!ReadWord(text, at, word))
            continue;
        const std::string between = text.substr(plainStart, at - plainStart);
        bool onlyBlanks = true;
        for (char c : between)
            onlyBlanks = onlyBlanks && IsWordBlank(c);
        if (!afterWord || !onlyBlanks || word.charset != pendingCharset) {
            flush();
            // blanks between two encoded words are dropped
            if (!afterWord || !onlyBlanks)
                out += WidenHeaderText(between);
        }
        pending += word.bytes;
        pendingCharset = word.charset;
        afterWord = true;
        plainStart = word.end;
        at = word.end - 2;
    }
    flush();
    out += WidenHeaderText(text.substr(plainStart));
    return out;
}
