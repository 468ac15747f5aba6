#include "convert/vcard/vcard.h"

#include "folders/time_zone.h"
#include "text/quoted_printable.h"
#include "text/text_helpers.h"

#include <cwchar>
#include <initializer_list>
#include <string>

namespace {

const wchar_t kEncodingParameters[] = L";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE";

std::wstring Escaped(const std::wstring& text)
{
    std::wstring value = text;
    EscapeValue(value);
    return value;
}

const wchar_t* ParametersFor(const std::wstring& escaped)
{
    return IsPlainVObjectText(escaped) ? L"" : kEncodingParameters;
}

void AppendLine(std::wstring& out, const std::wstring& head, const std::wstring& value)
{
    out += head;
    out += L':';
    out += value;
    out += L"\r\n";
}

// The standard treatment of a text value.
void AppendCardText(std::wstring& out, const wchar_t* nameAndTypes, const std::wstring& field)
{
    if (field.empty())
        return;
    std::wstring escaped = Escaped(field);
    AppendLine(out, nameAndTypes + std::wstring(ParametersFor(escaped)), VObjectTextOf(escaped));
}

bool HasAddress(const ContactAddress& a)
{
    return !a.street.empty() || !a.city.empty() || !a.region.empty() || !a.postalCode.empty() || !a.country.empty();
}

// Parameters are decided on the whole value and each component is encoded on its own, the
// separators staying literal. On a line with the parameters every component is encoded, also
// a 7-bit one: a reader decodes them all, and "=" or "\;" left as they are would not survive.
void AppendAddress(std::wstring& out, const ContactRecord& r, const wchar_t* typeWords, const wchar_t* selectedName,
                   const std::wstring& extended, const ContactAddress& a)
{
    const std::wstring components[] = {std::wstring(), extended, a.street, a.city, a.region, a.postalCode, a.country};
    std::wstring escaped[7];
    std::wstring joined;
    for (size_t i = 0; i < 7; ++i) {
        escaped[i] = Escaped(components[i]);
        joined += (i ? L";" : L"") + escaped[i];
    }
    const bool isEncoded = !IsPlainVObjectText(joined);
    std::wstring encoded;
    for (size_t i = 0; i < 7; ++i)
        encoded += (i ? L";" : L"") + (isEncoded ? QuotedPrintableOf(escaped[i], L"UTF-8", kQpVObject) : escaped[i]);
    std::wstring head = L"ADR";
    head += typeWords;
    if (r.selectedMailingAddress == selectedName)
        head += r.mailingAddressType;
    head += ParametersFor(joined);
    if (!r.language.empty())
        head += L";LANGUAGE=" + r.language;
    AppendLine(out, head, encoded);
}

// Numbers and addresses that share a line name are told apart by their order only: an
// empty slot before a filled one goes as an empty line, so the next fills its own slot.
void AppendSlots(std::wstring& out, const wchar_t* nameAndTypes, std::initializer_list<const std::wstring*> slots,
                 bool asText)
{
    size_t filled = 0;
    size_t index = 0;
    for (const std::wstring* slot : slots)
        if (++index, !slot->empty())
            filled = index;
    index = 0;
    for (const std::wstring* slot : slots) {
        if (index++ >= filled)
            break;
        if (slot->empty())
            AppendLine(out, nameAndTypes, std::wstring());
        else if (asText)
            AppendCardText(out, nameAndTypes, *slot);
        else
            AppendLine(out, nameAndTypes, *slot);
    }
}

std::wstring Number(long value) { return std::to_wstring(value); }

// Two digits: a value below 10 gets a "0" in front, a negative one too.
std::wstring TwoDigits(long value) { return (value < 10 ? L"0" : L"") + Number(value); }

// Only a date that exists is written: a record filled from a date that did not read is empty.
// Any earlier year the reader takes goes out too (with four digits), so a birthday a phone
// sent comes back to it; from 3000 on it is none (Outlook's "no date" is 1 January 4501).
void AppendDate(std::wstring& out, const wchar_t* name, const PimSystemTime& date)
{
    DATE ignored;
    if (date.wYear > 2999 ||
        !CivilToDate(CivilTime{date.wYear, date.wMonth, date.wDay, 0, 0, 0}, ignored))
        return;
    wchar_t year[8];
    std::swprintf(year, 8, L"%04d", int(date.wYear));
    AppendLine(out, name, year + TwoDigits(date.wMonth) + TwoDigits(date.wDay) + L"T");
}

void AppendRevision(std::wstring& out, DATE lastModified)
{
    if (lastModified == 0)
        return;
    CivilTime t;
    if (!DateToCivil(GetUTCTimeFromLocalTime(lastModified), t))
        t = {-1, -1, -1, -1, -1, -1};
    std::wstring year = Number(t.year);
    if (year.size() < 4)
        year.insert(0, 4 - year.size(), L' ');
    AppendLine(out, L"REV",
               year + TwoDigits(t.month) + TwoDigits(t.day) + L"T" + TwoDigits(t.hour) + TwoDigits(t.minute) +
                   TwoDigits(t.second) + L"Z");
}

} // namespace

int VCard::WriteVObject(void* record)
{
    const ContactRecord& r = *static_cast<const ContactRecord*>(record);
    std::wstring out = L"BEGIN:VCARD\r\nVERSION:2.1\r\n";

    std::wstring name = Escaped(r.lastName) + L";" + Escaped(r.firstName) + L";" + Escaped(r.middleName) + L";" +
                        Escaped(r.title) + L";" + Escaped(r.suffix);
    AppendLine(out, L"N" + std::wstring(ParametersFor(name)), VObjectTextOf(name));
    AppendCardText(out, L"FN", r.fileAs);
    AppendCardText(out, L"NICKNAME", r.nickName);
    AppendDate(out, L"BDAY", r.birthday);
    if (HasAddress(r.homeAddress))
        AppendAddress(out, r, L";HOME", L"home", std::wstring(), r.homeAddress);
    if (!r.officeLocation.empty() || HasAddress(r.businessAddress))
        AppendAddress(out, r, L";WORK", L"business", r.officeLocation, r.businessAddress);
    if (HasAddress(r.otherAddress))
        AppendAddress(out, r, L"", L"other", std::wstring(), r.otherAddress);

    std::wstring company = Escaped(r.companyName);
    std::wstring department = Escaped(r.department);
    std::wstring organisation = department.empty() ? company : company + L";" + department;
    if (!organisation.empty())
        AppendLine(out, L"ORG" + std::wstring(ParametersFor(organisation)), VObjectTextOf(organisation));

    AppendCardText(out, L"TITLE", r.jobTitle);
    AppendCardText(out, L"ROLE", r.profession);
    AppendCardText(out, L"TEL;PREF", r.primaryPhone);
    AppendSlots(out, L"TEL;WORK", {&r.businessPhone, &r.business2Phone}, true);
    AppendSlots(out, L"TEL;HOME", {&r.homePhone, &r.home2Phone}, true);
    AppendCardText(out, L"TEL;WORK;FAX", r.businessFax);
    AppendCardText(out, L"TEL;HOME;FAX", r.homeFax);
    AppendCardText(out, L"TEL;CELL", r.mobilePhone);
    AppendCardText(out, L"TEL;CAR", r.carPhone);
    AppendCardText(out, L"TEL;PAGER", r.pager);
    AppendCardText(out, L"TEL;ISDN", r.isdnNumber);
    AppendCardText(out, L"TEL;MODEM;VOICE;MSG;BBS;MODEM;VIDEO", r.otherPhone);
    if (!r.personalHomePage.empty())
        AppendLine(out, L"URL;HOME", Escaped(r.personalHomePage));
    if (!r.businessHomePage.empty())
        AppendLine(out, L"URL;WORK", Escaped(r.businessHomePage));
    AppendSlots(out, L"EMAIL;INTERNET", {&r.email1Address, &r.email2Address, &r.email3Address}, false);
    AppendCardText(out, L"NOTE", r.body);
    AppendCardText(out, L"X-SPOUSE", r.spouse);
    AppendDate(out, L"X-ANNIVERSARY", r.anniversary);
    AppendCardText(out, L"X-ASSISTANT", r.assistantName);
    AppendCardText(out, L"X-MANAGER", r.managerName);
    if (!r.gender.empty() && r.gender != L"Unspecified")
        AppendLine(out, L"X-GENDER", r.gender);
    AppendRevision(out, r.lastModified);
    out += L"END:VCARD\r\n";
    SetText(out);
    return 1;
}
