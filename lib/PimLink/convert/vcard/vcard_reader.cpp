#include "convert/vcard/vcard.h"

#include "convert/carried_fields.h"

#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cstring>
#include <initializer_list>

namespace {

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// ASCII letters upper-cased: parameter names and values are matched in any case.
std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = wchar_t(c - L'a' + L'A');
    return text;
}

bool IsGroupCharacter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-';
}

// "item1.EMAIL;..." becomes "EMAIL;...": a group name (letters, digits, hyphens) and its dot.
void DropGroupPrefix(std::wstring& line)
{
    size_t i = 0;
    while (i < line.size() && IsGroupCharacter(line[i]))
        ++i;
    if (i > 0 && i < line.size() && line[i] == L'.')
        line.erase(0, i + 1);
}

// One content line as the reader sees it. The line keeps its backslash escapes until its
// value is split into components, so an escaped ";" stays inside its component.
struct CardLine {
    // the encoding and charset are the name part's: a value may mention either
    CardLine(const std::wstring& line, bool lineBreakEscapes)
        : charset(LineCharset(line)), lineBreakEscapes(lineBreakEscapes)
    {
        size_t colon = line.find(L':');
        if (colon != std::wstring::npos) {
            name = line.substr(0, colon);
            value = line.substr(colon + 1);
        }
        types = Upper(name);
        encoded = Contains(types, L";ENCODING=QUOTED-PRINTABLE") || Contains(types, L";CHARSET=");
    }

    // a stored value or component, its escapes removed: decoded on an encoded line
    std::wstring Stored(const std::wstring& text) const
    {
        const std::wstring plain = UnescapeValue(text, lineBreakEscapes);
        return encoded ? DecodeQuotedPrintable(plain, charset, kQpVObject) : plain;
    }

    // the value without its escapes, never decoded
    std::wstring Text() const { return UnescapeValue(value, lineBreakEscapes); }

    std::wstring Component(size_t index) const
    {
        const std::vector<std::wstring> parts = SplitComponents(value);
        return index < parts.size() ? Stored(parts[index]) : std::wstring();
    }

    // whether the value reaches its component `index`, empty or not
    bool HasComponent(size_t index) const { return !name.empty() && index < SplitComponents(value).size(); }

    std::wstring charset;
    bool encoded = false;
    bool lineBreakEscapes;
    std::wstring name;
    std::wstring value;
    std::wstring types; // the name part upper-cased, for its type words
};

std::wstring& TelephoneField(ContactRecord& r, const std::wstring& name)
{
    bool work = Contains(name, L"WORK");
    bool home = Contains(name, L"HOME");
    bool fax = Contains(name, L"FAX");
    bool cell = Contains(name, L"CELL");
    if (work && !fax && !cell)
        return r.businessPhone;
    if (home && !fax && !cell)
        return r.homePhone;
    if (cell)
        return r.mobilePhone;
    if (Contains(name, L"PREF"))
        return r.primaryPhone;
    if (work && fax)
        return r.businessFax;
    if (home && fax)
        return r.homeFax;
    if (fax)
        return r.businessFax;
    if (Contains(name, L"CAR"))
        return r.carPhone;
    if (Contains(name, L"PAGER"))
        return r.pager;
    if (Contains(name, L"ISDN"))
        return r.isdnNumber;
    return r.otherPhone;
}

// A field whose line the card holds, empty or not; a field without one stays as stored.
void Holds(ContactRecord& r, std::initializer_list<const void*> fields)
{
    for (const void* field : fields)
        carried::VCardHolds(r, field);
}

// Whether a card line was found: it has a name part.
bool Found(const CardLine& line) { return !line.name.empty(); }

// Component `index` of `line` into `field`, held when the value reaches it. A component phones
// send empty when they do not keep it (`keptOnlyFilled`: the office location, department,
// middle name, prefix and suffix) is held only when filled.
void ReadComponent(ContactRecord& r, const CardLine& line, size_t index, std::wstring& field,
                   bool keptOnlyFilled = false)
{
    if (!line.HasComponent(index))
        return;
    field = line.Component(index);
    if (!keptOnlyFilled || !field.empty())
        Holds(r, {&field});
}

void ReadAddress(ContactRecord& r, const CardLine& line)
{
    ContactAddress* address = &r.otherAddress;
    const wchar_t* selected = L"other";
    bool work = Contains(line.types, L"WORK");
    if (work) {
        address = &r.businessAddress;
        selected = L"business";
    } else if (Contains(line.types, L"HOME")) {
        address = &r.homeAddress;
        selected = L"home";
    }
    // the mailing address is chosen only by a line that names one
    if (Contains(line.types, L"POSTAL") || Contains(line.types, L"PREF")) {
        r.selectedMailingAddress = selected;
        Holds(r, {&r.selectedMailingAddress});
    }
    if (work)
        ReadComponent(r, line, 1, r.officeLocation, true);
    ReadComponent(r, line, 2, address->street);
    ReadComponent(r, line, 3, address->city);
    ReadComponent(r, line, 4, address->region);
    ReadComponent(r, line, 5, address->postalCode);
    ReadComponent(r, line, 6, address->country);
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// `count` digits at `p`, moved past them
bool ReadDigits(const std::wstring& text, size_t& p, int count, int& value)
{
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (p >= text.size() || !IsDigit(text[p]))
            return false;
        value = value * 10 + (text[p] - L'0');
    }
    return true;
}

// A date as vCard 2.1 and 3.0 write it, yyyymmdd or yyyy-mm-dd, alone or followed by "T" and
// a time (which does not count; our writer's "T" has none). Anything else, or a day that does
// not exist, gives the empty date: a misread date would be written back as garbage.
PimSystemTime ReadDate(const std::wstring& value)
{
    const size_t first = value.find_first_not_of(L" \t");
    const size_t last = value.find_last_not_of(L" \t");
    const std::wstring text = first == std::wstring::npos ? std::wstring() : value.substr(first, last - first + 1);
    size_t p = 0;
    int year, month, day;
    if (!ReadDigits(text, p, 4, year))
        return {};
    const bool extended = p < text.size() && text[p] == L'-';
    if (extended)
        ++p;
    if (!ReadDigits(text, p, 2, month))
        return {};
    if (extended && (p >= text.size() || text[p++] != L'-'))
        return {};
    if (!ReadDigits(text, p, 2, day))
        return {};
    if (p < text.size()) {
        if (text[p] != L'T' || text.find_first_not_of(L"0123456789:.,Z+-", p + 1) != std::wstring::npos)
            return {};
    }
    DATE ignored;
    if (!CivilToDate(CivilTime{year, month, day, 0, 0, 0}, ignored))
        return {};
    PimSystemTime date = {};
    date.wYear = uint16_t(year);
    date.wMonth = uint16_t(month);
    date.wDay = uint16_t(day);
    return date;
}

// Every occurrence, left to right, without looking again at what the removal joins.
std::wstring WithoutDoubledSlashes(const std::wstring& url)
{
    static const std::wstring kDoubled = L"http:////";
    std::wstring out;
    size_t from = 0;
    for (size_t at; (at = url.find(kDoubled, from)) != std::wstring::npos; from = at + kDoubled.size())
        out += url.substr(from, at - from);
    return out + url.substr(from);
}

} // namespace

VCard::VCard(const char* text)
{
    LoadText(text, 0);
    UnfoldLines(m_wideText, m_lines, true);
    const std::wstring version = GetLine(L"VERSION", 0);
    const size_t colon = version.find(L':');
    const wchar_t major = colon != std::wstring::npos && colon + 1 < version.size() ? version[colon + 1] : L'\0';
    m_lineBreakEscapes = major == L'3' || major == L'4';
    for (StringBuilder& line : m_lines)
        DropGroupPrefix(line);
}

int VCard::ReadVObject(void* record)
{
    if (!IsVObjectOfKind(m_wideText, L"VCARD"))
        return 0;
    ContactRecord& r = *static_cast<ContactRecord*>(record);
    r.heldByText = 0;
    const bool breaks = m_lineBreakEscapes;
    auto first = [this, breaks](const wchar_t* name) { return CardLine(GetLine(name, 0), breaks); };

    // the last N line names the contact
    if (const int names = CountLines(L"N")) {
        const CardLine line(GetLine(L"N", names - 1), breaks);
        ReadComponent(r, line, 0, r.lastName);
        ReadComponent(r, line, 1, r.firstName);
        ReadComponent(r, line, 2, r.middleName, true);
        ReadComponent(r, line, 3, r.title, true);
        ReadComponent(r, line, 4, r.suffix, true);
    }
    if (CountLines(L"FN") > 0) {
        CardLine line = first(L"FN");
        r.fileAs = line.Stored(line.value);
        Holds(r, {&r.fileAs});
    }
    CardLine nick = first(L"NICKNAME");
    r.nickName = nick.Stored(nick.value);
    if (Found(nick))
        Holds(r, {&r.nickName});
    CardLine org = first(L"ORG");
    ReadComponent(r, org, 0, r.companyName);
    ReadComponent(r, org, 1, r.department, true);
    CardLine title = first(L"TITLE");
    r.jobTitle = title.Stored(title.value);
    if (Found(title))
        Holds(r, {&r.jobTitle});

    int homeLines = 0;
    int workLines = 0;
    ForEachLine(L"TEL", [&](const std::wstring& text) {
        CardLine line(text, breaks);
        // the name part is decoded with the value, before it is classified
        std::wstring* field = &TelephoneField(r, Upper(line.Stored(line.name)));
        // a second home or business number goes into the record's second slot
        if (field == &r.homePhone && homeLines++ > 0)
            field = &r.home2Phone;
        else if (field == &r.businessPhone && workLines++ > 0)
            field = &r.business2Phone;
        *field = line.Stored(line.value);
        Holds(r, {field});
    });

    r.selectedMailingAddress = L"none";
    ForEachLine(L"ADR", [&r, breaks](const std::wstring& text) { ReadAddress(r, CardLine(text, breaks)); });
    ForEachLine(L"URL", [&r, breaks](const std::wstring& text) {
        CardLine line(text, breaks);
        std::wstring& page = Contains(line.types, L"HOME") ? r.personalHomePage : r.businessHomePage;
        page = WithoutDoubledSlashes(line.Text());
        Holds(r, {&page});
    });

    // an empty date clears the field; one that cannot be read leaves it as stored
    auto date = [&](const wchar_t* name, PimSystemTime& field) {
        const CardLine line = first(name);
        const std::wstring text = line.Stored(line.value);
        field = ReadDate(text);
        if (Found(line) && (field.wYear != 0 || text.find_first_not_of(L" \t") == std::wstring::npos))
            Holds(r, {&field});
    };
    date(L"BDAY", r.birthday);
    // the first three EMAIL lines, in order
    std::wstring* const emails[] = {&r.email1Address, &r.email2Address, &r.email3Address};
    for (int i = 0; i < 3; ++i) {
        const CardLine email(GetLine(L"EMAIL", i), breaks);
        *emails[i] = email.Text();
        if (Found(email))
            Holds(r, {emails[i]});
    }
    auto text = [&](const wchar_t* name, std::wstring& field) {
        const CardLine line = first(name);
        field = line.Stored(line.value);
        if (Found(line))
            Holds(r, {&field});
    };
    text(L"ROLE", r.profession);
    text(L"X-SPOUSE", r.spouse);
    text(L"X-ASSISTANT", r.assistantName);
    text(L"X-MANAGER", r.managerName);
    date(L"X-ANNIVERSARY", r.anniversary);
    const CardLine gender = first(L"X-GENDER");
    r.gender = gender.Text();
    if (Found(gender))
        Holds(r, {&r.gender});

    std::wstring note = GetLine(L"NOTE", 0);
    size_t colon = note.find(L':');
    if (colon != std::wstring::npos) {
        r.body = CardLine(note, breaks).Stored(note.substr(colon + 1));
        Holds(r, {&r.body});
    }
    return 1;
}
