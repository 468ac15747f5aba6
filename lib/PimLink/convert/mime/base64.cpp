#include "convert/mime/mime.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsSkipped(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

} // namespace

bool DecodeBase64(size_t count, const char* bytes, std::string& out)
{
    out.clear();
    out.reserve(count / 4 * 3 + 5);
    unsigned group = 0;
    int position = 0; // place in the group of four, padding included
    int sextets = 0;  // characters of the group that carry bits
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (IsSkipped(c))
            continue;
        if (c == '=') {
            if (position == 3)
                break;
            // "==" closes a group of two
            if (position == 2 && i + 1 < count && bytes[i + 1] == '=') {
                position = 3;
                continue;
            }
            out.clear();
            return false;
        }
        const int sextet = SextetOf(c);
        if (sextet < 0 || position != sextets) {
            out.clear();
            return false;
        }
        group = group << 6 | unsigned(sextet);
        ++sextets;
        if (++position == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            position = sextets = 0;
        }
    }
    // a last group counts as far as it is whole
    if (sextets == 2) {
        out += char(group >> 4);
    } else if (sextets == 3) {
        out += char(group >> 10);
        out += char(group >> 2);
    }
    return true;
}

std::string EncodeBase64(size_t count, const char* bytes)
{
    std::string out;
    out.reserve(count / 3 * 4 + count / 57 * 2 + 8);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    size_t groups = 0;
    for (size_t i = 0; i < count; i += 3) {
        const size_t left = count - i;
        const unsigned value = unsigned(in[i]) << 16 | (left > 1 ? unsigned(in[i + 1]) << 8 : 0) | (left > 2 ? in[i + 2] : 0);
        out += kAlphabet[value >> 18 & 63];
        out += kAlphabet[value >> 12 & 63];
        out += left > 1 ? kAlphabet[value >> 6 & 63] : '=';
        out += left > 2 ? kAlphabet[value & 63] : '=';
        if (++groups % 19 == 0)
            out += "\r\n";
    }
    out += "\r\n";
    return out;
}
