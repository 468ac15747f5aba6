#include "outlook/outlook_stores.h"

#include "anchor_time.h"
#include "btcoreapi/app_debug.h"
#include "convert/carried_fields.h"
#include "convert/vcard/vcard.h"
#include "os/codepage.h"
#include "outlook/contact_properties.h"
#include "seams/clock.h"
#include "store_classes.h"

#include <memory>

namespace {

using contactprops::Form;
using contactprops::Row;
using olmodel::Item;

const long kOlContactItem = 2;
const long kOlSave = 0;

void SplitDate(double date, PimSystemTime& out)
{
    CivilTime t{};
    // NaN and dates outside the years 100 to 9999 cannot be split
    if (!DateToCivil(date, t)) {
        out.wYear = out.wMonth = out.wDay = 0xFFFF;
        return;
    }
    out.wYear = uint16_t(t.year);
    out.wMonth = uint16_t(t.month);
    out.wDay = uint16_t(t.day);
}

// One row of the read: the guarded property read, then what a row does after it.
void ReadRow(const Row& row, const Item& item, ContactRecord& record)
{
    void* field = row.field(record);
    switch (row.form) {
    case Form::Kind: *static_cast<int32_t*>(field) = row.kind; return;
    case Form::Text: GuardedRead([&] { *static_cast<std::wstring*>(field) = item.Text(row.property); }); return;
    case Form::Time: GuardedRead([&] { *static_cast<DATE*>(field) = item.Date(row.property); }); return;
    case Form::Date: {
        double date = 0.0;
        GuardedRead([&] { date = item.Date(row.property); });
        SplitDate(date, *static_cast<PimSystemTime*>(field));
        return;
    }
    case Form::Sensitivity:
        GuardedRead([&] {
            const int32_t value = item.Long(row.property);
            const wchar_t* word = contactprops::SensitivityWord(value);
            *static_cast<std::wstring*>(field) = word ? std::wstring(word) : std::to_wstring(value);
        });
        return;
    case Form::Gender: {
        int32_t value = 0; // olUnspecified
        GuardedRead([&] { value = item.Long(row.property); });
        *static_cast<std::wstring*>(field) = contactprops::GenderWord(value);
        return;
    }
    case Form::MailingAddress: {
        int32_t value = 0; // olNone
        GuardedRead([&] { value = item.Long(row.property); });
        *static_cast<std::wstring*>(field) = contactprops::MailingAddressWord(value);
        return;
    }
    }
}

// Hands over a reset record, reads every row, closes the item; the record's EntryID, or the
// empty text when E_ABORT ended the rows (no Close then). A COM error outside the rows' guards
// ends the rows but still closes.
std::wstring ReadContact(const Item& item, void** outRecord)
{
    auto* record = new ContactRecord();
    *outRecord = record;
    try {
        for (size_t i = 0; i < contactprops::kRowCount; ++i)
            ReadRow(contactprops::kRows[i], item, *record);
        record->mailingAddressType = L";POSTAL";
    } catch (const ComError& error) {
        if (error.Code() == kAbortCode)
            return {};
    }
    item.Close(kOlSave);
    return record->entryId;
}

// The properties the write puts, in its order; "@" marks where the mailing address goes, "|"
// the timing traces around Body.
const wchar_t* const kFirstPuts[] = {
    L"Birthday", L"CompanyName", L"HomeAddressCity", L"HomeAddressCountry", L"HomeAddressPostalCode",
    L"HomeAddressState", L"HomeAddressStreet", L"BusinessAddressCity", L"BusinessAddressCountry",
    L"BusinessAddressPostalCode", L"BusinessAddressState", L"BusinessAddressStreet", L"OtherAddressCity",
    L"OtherAddressCountry", L"OtherAddressPostalCode", L"OtherAddressState", L"OtherAddressStreet",
};
const wchar_t* const kSecondPuts[] = {
    L"Anniversary", L"AssistantName", L"Department", L"Email1Address", L"Email1DisplayName",
    L"Email2Address", L"Email2DisplayName", L"Email3Address", L"Email3DisplayName", L"PersonalHomePage",
    L"ManagerName", L"FirstName", L"MiddleName", L"LastName", L"FileAs", L"OfficeLocation",
    L"HomeTelephoneNumber", L"Home2TelephoneNumber", L"BusinessTelephoneNumber", L"Business2TelephoneNumber",
    L"CompanyMainTelephoneNumber", L"CallbackTelephoneNumber", L"CarTelephoneNumber",
    L"MobileTelephoneNumber", L"AssistantTelephoneNumber", L"ISDNNumber", L"OtherTelephoneNumber",
    L"PagerNumber", L"PrimaryTelephoneNumber", L"RadioTelephoneNumber", L"TelexNumber",
    L"TTYTDDTelephoneNumber", L"Spouse", L"NickName", L"Title", L"JobTitle", L"BusinessFaxNumber",
    L"HomeFaxNumber", L"Suffix", L"BusinessHomePage", L"|", L"Body", L"|", L"Language", L"Categories",
    L"Profession", L"Gender",
};

// The record's day at 00:00, when year, month and day make a date.
bool RecordDate(const PimSystemTime& date, double& out)
{
    const CivilTime day{date.wYear, date.wMonth, date.wDay, 0, 0, 0};
    CivilTime back{};
    return CivilToDate(day, out) && DateToCivil(out, back) && back.year == day.year && back.month == day.month &&
           back.day == day.day;
}

struct ContactWrite {
    const Item& item;
    ContactRecord& record;
    bool existing;
    int64_t& startSeconds;

    static int64_t Seconds() { return int64_t(seams::NowMs() / 1000); }

    void Put(const wchar_t* property)
    {
        const Row* row = contactprops::Find(property);
        if (!row)
            return;
        // a rewrite leaves alone what a card never carries or the phone's card did not hold,
        // so a peer's update keeps it even where the item's own record could not be read; a
        // new item keeps Outlook's default for an empty text the card did not hold
        const bool isEmptyText = row->form == Form::Text && contactprops::TextOf(*row, record).empty();
        if (!carried::VCardPuts(record, row->field(record), !existing, isEmptyText))
            return;
        switch (row->form) {
        case Form::Text: {
            const std::wstring& text = contactprops::TextOf(*row, record);
            GuardedPut([&] { item.PutText(property, text); });
            return;
        }
        case Form::Date: {
            const PimSystemTime& day = *static_cast<PimSystemTime*>(row->field(record));
            double date = 0;
            // the phone's empty date clears the item's: Outlook's "none"
            if (existing && day.wYear == 0 && day.wMonth == 0 && day.wDay == 0)
                date = kNoneDate;
            else if (!RecordDate(day, date))
                return;
            GuardedPut([&] { item.PutDate(property, date); });
            return;
        }
        case Form::Gender: {
            const long value = contactprops::GenderValue(record.gender);
            GuardedPut([&] { item.PutLong(property, value); });
            return;
        }
        default: return;
        }
    }

    // SelectedMailingAddress and its five properties; the choice and its put have no guard of
    // their own.
    void PutMailingAddress()
    {
        const std::wstring& word = record.selectedMailingAddress;
        if (existing && !carried::VCardHeld(record, &record.selectedMailingAddress))
            return;
        const int32_t value = contactprops::MailingAddressValue(word);
        const ContactAddress& chosen = value == 2   ? record.businessAddress
                                       : value == 1 ? record.homeAddress
                                                    : record.otherAddress;
        item.PutLong(L"SelectedMailingAddress", value);
        if (word == L"none")
            return;
        const std::pair<const wchar_t*, const std::wstring*> rows[] = {
            {L"MailingAddressCity", &chosen.city},
            {L"MailingAddressCountry", &chosen.country},
            {L"MailingAddressPostalCode", &chosen.postalCode},
            {L"MailingAddressState", &chosen.region},
            {L"MailingAddressStreet", &chosen.street},
        };
        for (const auto& row : rows)
            GuardedPut([&] { item.PutText(row.first, *row.second); });
    }

    void TraceAroundBody(bool before)
    {
        const int64_t elapsed = Seconds() - startSeconds;
        if (before) {
            startSeconds = Seconds();
            AppDebugTraceA("[gussing time][before body] %lld\r\n", (long long)elapsed);
        } else {
            AppDebugTraceA("[gussing time][body] %lld\r\n", (long long)elapsed);
        }
    }

    void PutAll()
    {
        for (const wchar_t* property : kFirstPuts)
            Put(property);
        PutMailingAddress();
        bool beforeBody = true;
        for (const wchar_t* property : kSecondPuts) {
            if (property[0] == L'|') {
                TraceAroundBody(beforeBody);
                beforeBody = false;
            } else {
                Put(property);
            }
        }
    }
};

} // namespace

OutlookContact::OutlookContact()
    : OutlookStore(10, L"outlookcontact.snap", OnSnapFailure::RunClosed, {&olmodel::kContactItem})
{
}

std::wstring OutlookContact::ReadItem(unsigned index, void** outRecord)
{
    if (!StoreFolder)
        return {};
    const olmodel::DispatchRef contact = ItemAtPosition(index).Query(*olmodel::kContactItem.iid);
    if (!contact)
        return {};
    return ReadContact(Item(contact, olmodel::kContactItem), outRecord);
}

std::wstring OutlookContact::ReadItemById(const char* itemId, void** outRecord)
{
    const Item item = ItemForReadById(itemId, kOlContactItem, olmodel::kContactItem);
    return item ? ReadContact(item, outRecord) : std::wstring();
}

std::wstring OutlookContact::WriteItem(void* recordPointer, int* flags, const char* existingId)
{
    if (!StoreFolder)
        return {};
    auto& record = *static_cast<ContactRecord*>(recordPointer);
    int64_t startSeconds = ContactWrite::Seconds();
    try {
        Item item;
        // an id that names no contact of the folder: nothing is written, the item is gone
        if (!WriteTarget(existingId, kOlContactItem, olmodel::kContactItem, item))
            return GoneAnswer(existingId, flags);
        if (!item)
            return {};
        const bool existing = existingId != nullptr;
        return PutSaveClose(item, record.entryId, !existing, [&] {
            ContactWrite write{item, record, existing, startSeconds};
            write.PutAll();
            GuardedPut([&] { item.PutFlag(L"UnRead", false); });
        });
    } catch (...) {
        return {};
    }
}

bool OutlookContact::CarryParsedOver(const void* parsed, void* stored)
{
    carried::VCardFieldsOver(*static_cast<const ContactRecord*>(parsed), *static_cast<ContactRecord*>(stored));
    return true;
}

int OutlookContact::DeleteItem(const char* itemId) { return DeleteFromStoreFolder(itemId, olmodel::kContactItem); }

void* OutlookContact::ParseVObject(const char* text)
{
    auto record = std::make_unique<ContactRecord>();
    VCard converter(text ? text : "");
    if (!converter.ReadVObject(record.get()))
        return nullptr;
    return record.release();
}

char* OutlookContact::FormatVObject(void* record)
{
    VCard converter;
    return FormatWithConverter(converter, record);
}

void OutlookContact::FreeRecord(void* record)
{
    FreeContactRecord(record);
}

IOutLook* NewOutlookContact()
{
    return NewStoreOrNone([] { return new OutlookContact(); });
}
