#include "qx_charsets.h"

#include "code_page.h"
#include "text_convert.h"

#include <cstring>

namespace {

struct CharsetName {
    const char* name;
    unsigned codePage;
};

// In the order names are compared; the first equal one wins.
const CharsetName kCharsets[] = {
    {"IBM037", 37}, {"IBM437", 437}, {"IBM500", 500}, {"ASMO-708", 708}, {"DOS-720", 720}, {"IBM737", 737},
    {"IBM775", 775}, {"IBM850", 850}, {"IBM852", 852}, {"IBM855", 855}, {"IBM857", 857}, {"IBM00858", 858},
    {"IBM860", 860}, {"IBM861", 861}, {"DOS-862", 862}, {"IBM863", 863}, {"IBM864", 864}, {"IBM865", 865},
    {"CP866", 866}, {"IBM869", 869}, {"IBM870", 870}, {"WINDOWS-874", 874}, {"CP875", 875}, {"SHIFT_JIS", 932},
    {"GB2312", 936}, {"KS_C_5601-1987", 949}, {"BIG5", 950}, {"IBM1026", 1026}, {"IBM01047", 1047},
    {"IBM01140", 1140}, {"IBM01141", 1141}, {"IBM01142", 1142}, {"IBM01143", 1143}, {"IBM01144", 1144},
    {"IBM01145", 1145}, {"IBM01146", 1146}, {"IBM01147", 1147}, {"IBM01148", 1148}, {"IBM01149", 1149},
    {"UTF-16", 1200}, {"UNICODEFFFE", 1201}, {"WINDOWS-1250", 1250}, {"WINDOWS-1251", 1251},
    {"WINDOWS-1252", 1252}, {"WINDOWS-1253", 1253}, {"WINDOWS-1254", 1254}, {"WINDOWS-1255", 1255},
    {"WINDOWS-1256", 1256}, {"WINDOWS-1257", 1257}, {"WINDOWS-1258", 1258}, {"JOHAB", 1361},
    {"MACINTOSH", 10000}, {"X-MAC-JAPANESE", 10001}, {"X-MAC-CHINESETRAD", 10002}, {"X-MAC-KOREAN", 10003},
    {"X-MAC-ARABIC", 10004}, {"X-MAC-HEBREW", 10005}, {"X-MAC-GREEK", 10006}, {"X-MAC-CYRILLIC", 10007},
    {"X-MAC-CHINESESIMP", 10008}, {"X-MAC-ROMANIAN", 10010}, {"X-MAC-UKRAINIAN", 10017}, {"X-MAC-THAI", 10021},
    {"X-MAC-CE", 10029}, {"X-MAC-ICELANDIC", 10079}, {"X-MAC-TURKISH", 10081}, {"X-MAC-CROATIAN", 10082},
    {"X-CHINESE-CNS", 20000}, {"X-CP20001", 20001}, {"X-CHINESE-ETEN", 20002}, {"X-CP20003", 20003},
    {"X-CP20004", 20004}, {"X-CP20005", 20005}, {"X-IA5", 20105}, {"X-IA5-GERMAN", 20106},
    {"X-IA5-SWEDISH", 20107}, {"X-IA5-NORWEGIAN", 20108}, {"US-ASCII", 20127}, {"X-CP20261", 20261},
    {"X-CP20269", 20269}, {"IBM273", 20273}, {"IBM277", 20277}, {"IBM278", 20278}, {"IBM280", 20280},
    {"IBM284", 20284}, {"IBM285", 20285}, {"IBM290", 20290}, {"IBM297", 20297}, {"IBM420", 20420},
    {"IBM423", 20423}, {"IBM424", 20424}, {"X-EBCDIC-KOREANEXTENDED", 20833}, {"IBM-THAI", 20838},
    {"KOI8-R", 20866}, {"IBM871", 20871}, {"IBM880", 20880}, {"IBM905", 20905}, {"IBM00924", 20924},
    {"EUC-JP", 20932}, {"X-CP20936", 20936}, {"X-CP20949", 20949}, {"CP1025", 21025}, {"KOI8-U", 21866},
    {"ISO-8859-1", 28591}, {"ISO-8859-2", 28592}, {"ISO-8859-3", 28593}, {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595}, {"ISO-8859-6", 28596}, {"ISO-8859-7", 28597}, {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599}, {"ISO-8859-13", 28603}, {"ISO-8859-15", 28605}, {"X-EUROPA", 29001},
    {"ISO-8859-8-I", 38598}, {"ISO-2022-JP", 50220}, {"CSISO2022JP", 50221}, {"ISO-2022-KR", 50225},
    {"X-CP50227", 50227}, {"EUC-CN", 51936}, {"EUC-KR", 51949}, {"HZ-GB-2312", 52936}, {"GB18030", 54936},
    {"X-ISCII-DE", 57002}, {"X-ISCII-BE", 57003}, {"X-ISCII-TA", 57004}, {"X-ISCII-TE", 57005},
    {"X-ISCII-AS", 57006}, {"X-ISCII-OR", 57007}, {"X-ISCII-KA", 57008}, {"X-ISCII-MA", 57009},
    {"X-ISCII-GU", 57010}, {"X-ISCII-PA", 57011}, {"UTF-7", 65000}, {"UTF-8", 65001}, {"UTF-32", 65005},
    {"UTF-32BE", 65006},
};

// Code pages that a zero-terminated byte text cannot carry; refused in every build alike.
bool IsUnconvertible(unsigned codePage)
{
    return codePage == 1200 || codePage == 1201 || codePage == 65005 || codePage == 65006;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

unsigned CharsetToCodePage(const std::wstring& charset)
{
    std::string upper;
    for (wchar_t c : charset)
        upper += c < 128 ? char(c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c) : '?';
    for (const CharsetName& entry : kCharsets)
        if (upper == entry.name)
            return entry.codePage;
    return 65001;
}

std::wstring CharsetToWide(const std::string& bytes, const std::wstring& charset)
{
    const unsigned codePage = CharsetToCodePage(charset);
    std::wstring text;
    if (IsUnconvertible(codePage) || !codepage::MultiByteToWide(codePage, bytes.c_str(), text))
        text.clear();
    return text;
}

std::string WideToCharset(const std::wstring& text, const std::wstring& charset)
{
    const unsigned codePage = CharsetToCodePage(charset);
    std::string bytes;
    if (IsUnconvertible(codePage) || !codepage::WideToMultiByte(codePage, text, bytes))
        bytes.clear();
    return bytes;
}

std::wstring AnsiToCString(const std::string& text)
{
    std::wstring wide;
    if (!codepage::MultiByteToWide(codepage::kAnsiCodePage, text.c_str(), wide))
        wide.clear();
    return wide;
}

int IsSevenBitText(const std::wstring& text)
{
    for (wchar_t c : text)
        if (unsigned(c) >= 128)
            return 0;
    return 1;
}

int GetNarrowLength(const std::wstring& text)
{
    return IsSevenBitText(text) ? int(text.size()) : int(::text::WideToUtf8(text).size()) + 1;
}

std::wstring DecodeQuotedPrintableText(const std::wstring& value, const std::wstring& charset)
{
    if (GetNarrowLength(value) == 0)
        return value;
    std::wstring decoded;
    if (IsSevenBitText(value)) {
        std::wstring text = value;
        ReplaceAll(text, L"=0D=0A", L"");
        ReplaceAll(text, L"=\r\n", L"");
        std::string bytes;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = char(text[i]);
            if (c != '=') {
                bytes += c;
                continue;
            }
            // "=" with fewer than two characters after it ends the text
            if (i + 2 >= text.size())
                break;
            const int high = HexValue(char(text[i + 1])), low = HexValue(char(text[i + 2]));
            if (high < 0 || low < 0) {
                bytes += c;
                continue;
            }
            bytes += char(high << 4 | low);
            i += 2;
        }
        decoded = CharsetToWide(bytes, charset);
    } else {
        decoded = CharsetToWide(WideToCharset(value, charset), charset);
    }
    ReplaceAll(decoded, L"\\;", L";");
    ReplaceAll(decoded, L"\\:", L":");
    return decoded;
}
