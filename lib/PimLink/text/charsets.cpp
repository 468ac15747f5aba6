#include "text/charsets.h"

#include "os/codepage.h"
#include "os/os.h"
#include "seams/winver.h"
#include "text/text_helpers.h"

namespace {

struct CharsetRow {
    const wchar_t* name;
    unsigned codePage;
};

// In lookup order: ISO-2022-JP and EUC-JP stand twice, so by name the first row wins.
const CharsetRow kCharsets[] = {
    {L"IBM037", 37}, {L"IBM437", 437}, {L"IBM500", 500}, {L"ASMO-708", 708}, {L"DOS-720", 720},
    {L"IBM737", 737}, {L"IBM775", 775}, {L"IBM850", 850}, {L"IBM852", 852}, {L"IBM855", 855},
    {L"IBM857", 857}, {L"IBM00858", 858}, {L"IBM860", 860}, {L"IBM861", 861}, {L"DOS-862", 862},
    {L"IBM863", 863}, {L"IBM864", 864}, {L"IBM865", 865}, {L"CP866", 866}, {L"IBM869", 869},
    {L"IBM870", 870}, {L"WINDOWS-874", 874}, {L"CP875", 875}, {L"SHIFT_JIS", 932},
    {L"GB2312", 936}, {L"KS_C_5601-1987", 949}, {L"BIG5", 950}, {L"IBM1026", 1026},
    {L"IBM01047", 1047}, {L"IBM01140", 1140}, {L"IBM01141", 1141}, {L"IBM01142", 1142},
    {L"IBM01143", 1143}, {L"IBM01144", 1144}, {L"IBM01145", 1145}, {L"IBM01146", 1146},
    {L"IBM01147", 1147}, {L"IBM01148", 1148}, {L"IBM01149", 1149}, {L"UTF-16", 1200},
    {L"UNICODEFFFE", 1201}, {L"WINDOWS-1250", 1250}, {L"WINDOWS-1251", 1251},
    {L"WINDOWS-1252", 1252}, {L"WINDOWS-1253", 1253}, {L"WINDOWS-1254", 1254},
    {L"WINDOWS-1255", 1255}, {L"WINDOWS-1256", 1256}, {L"WINDOWS-1257", 1257},
    {L"WINDOWS-1258", 1258}, {L"JOHAB", 1361}, {L"MACINTOSH", 10000}, {L"X-MAC-JAPANESE", 10001},
    {L"X-MAC-CHINESETRAD", 10002}, {L"X-MAC-KOREAN", 10003}, {L"X-MAC-ARABIC", 10004},
    {L"X-MAC-HEBREW", 10005}, {L"X-MAC-GREEK", 10006}, {L"X-MAC-CYRILLIC", 10007},
    {L"X-MAC-CHINESESIMP", 10008}, {L"X-MAC-ROMANIAN", 10010}, {L"X-MAC-UKRAINIAN", 10017},
    {L"X-MAC-THAI", 10021}, {L"X-MAC-CE", 10029}, {L"X-MAC-ICELANDIC", 10079},
    {L"X-MAC-TURKISH", 10081}, {L"X-MAC-CROATIAN", 10082}, {L"X-CHINESE-CNS", 20000},
    {L"X-CP20001", 20001}, {L"X-CHINESE-ETEN", 20002}, {L"X-CP20003", 20003},
    {L"X-CP20004", 20004}, {L"X-CP20005", 20005}, {L"X-IA5", 20105}, {L"X-IA5-GERMAN", 20106},
    {L"X-IA5-SWEDISH", 20107}, {L"X-IA5-NORWEGIAN", 20108}, {L"US-ASCII", 20127},
    {L"X-CP20261", 20261}, {L"X-CP20269", 20269}, {L"IBM273", 20273}, {L"IBM277", 20277},
    {L"IBM278", 20278}, {L"IBM280", 20280}, {L"IBM284", 20284}, {L"IBM285", 20285},
    {L"IBM290", 20290}, {L"IBM297", 20297}, {L"IBM420", 20420}, {L"IBM423", 20423},
    {L"IBM424", 20424}, {L"X-EBCDIC-KOREANEXTENDED", 20833}, {L"IBM-THAI", 20838},
    {L"KOI8-R", 20866}, {L"IBM871", 20871}, {L"IBM880", 20880}, {L"IBM905", 20905},
    {L"IBM00924", 20924}, {L"EUC-JP", 20932}, {L"X-CP20936", 20936}, {L"X-CP20949", 20949},
    {L"CP1025", 21025}, {L"KOI8-U", 21866}, {L"ISO-8859-1", 28591}, {L"ISO-8859-2", 28592},
    {L"ISO-8859-3", 28593}, {L"ISO-8859-4", 28594}, {L"ISO-8859-5", 28595}, {L"ISO-8859-6", 28596},
    {L"ISO-8859-7", 28597}, {L"ISO-8859-8", 28598}, {L"ISO-8859-9", 28599},
    {L"ISO-8859-13", 28603}, {L"ISO-8859-15", 28605}, {L"X-EUROPA", 29001},
    {L"ISO-8859-8-I", 38598}, {L"ISO-2022-JP", 50220}, {L"CSISO2022JP", 50221},
    {L"ISO-2022-JP", 50222}, {L"ISO-2022-KR", 50225}, {L"X-CP50227", 50227}, {L"EUC-JP", 51932},
    {L"EUC-CN", 51936}, {L"EUC-KR", 51949}, {L"HZ-GB-2312", 52936}, {L"GB18030", 54936},
    {L"X-ISCII-DE", 57002}, {L"X-ISCII-BE", 57003}, {L"X-ISCII-TA", 57004}, {L"X-ISCII-TE", 57005},
    {L"X-ISCII-AS", 57006}, {L"X-ISCII-OR", 57007}, {L"X-ISCII-KA", 57008}, {L"X-ISCII-MA", 57009},
    {L"X-ISCII-GU", 57010}, {L"X-ISCII-PA", 57011}, {L"UTF-7", 65000}, {L"UTF-8", 65001},
    {L"UTF-32", 65005}, {L"UTF-32BE", 65006},
};

// Code pages the system converters refuse; refused here so that every build agrees.
bool IsUnconvertible(unsigned codePage)
{
    return codePage == 1200 || codePage == 1201 || codePage == 65005 || codePage == 65006;
}

} // namespace

unsigned CharsetToCodePage(const std::wstring& charset)
{
    std::wstring upper = charset;
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    for (const CharsetRow& row : kCharsets)
        if (upper == row.name)
            return row.codePage;
    return 65001;
}

std::wstring CodePageToCharset(unsigned codePage)
{
    for (const CharsetRow& row : kCharsets)
        if (row.codePage == codePage)
            return row.name;
    return L"UTF-8";
}

void CharsetToWide(const char* bytes, const std::wstring& charset, std::wstring& out)
{
    unsigned codePage = CharsetToCodePage(charset);
    if (IsUnconvertible(codePage) || !pimos::MultiByteToWide(codePage, bytes, out))
        out.clear();
}

std::string WideToCharset(const std::wstring& text, const std::wstring& charset)
{
    std::string bytes;
    unsigned codePage = CharsetToCodePage(charset);
    if (IsUnconvertible(codePage) || !pimos::WideToMultiByte(codePage, text, bytes))
        bytes.clear();
    return bytes;
}

std::wstring DefaultCharset()
{
    if (seams::GetWindowsVersion().major >= 6)
        return L"UTF-8";
    return CodePageToCharset(unsigned(StringToInt(pimos::OemCodePageText())));
}
