#pragma once
// The one table between Outlook's _ContactItem properties and ContactRecord: the read takes its
// rows in table order, the write puts the properties it names in its own order and finds each
// one's field here. What a vCard carries is said once, in convert/carried_fields.h.

#include "records/contact_record.h"

#include <cstddef>

namespace contactprops {

enum class Form {
    Text,           // wide text, as it stands up to its first NUL
    Date,           // calendar date from an OLE date (year, month, day)
    Time,           // OLE date copied
    Sensitivity,    // OlSensitivity as a word
    Gender,         // OlGender as "MALE", "FEMALE", "Unspecified"
    MailingAddress, // OlMailingAddress as "business", "home", "other", "none"
    Kind,           // no property: the address block's kind, set before its rows
};

struct Row {
    const wchar_t* property; // null for a Kind step
    Form form;
    // the field: std::wstring, PimSystemTime, DATE or int32_t by form
    void* (*field)(ContactRecord& record);
    int32_t kind; // Kind steps only
};

// The 72 properties in read order with the three Kind steps before the address groups.
extern const Row kRows[];
extern const size_t kRowCount;

// The row of a property; null when the table has none.
const Row* Find(const wchar_t* property);

std::wstring& TextOf(const Row& row, ContactRecord& record);

// The words of the record for Outlook's enumerations, both ways; comparisons are whole and
// case-sensitive.
const wchar_t* SensitivityWord(int32_t value);
const wchar_t* GenderWord(int32_t value);
const wchar_t* MailingAddressWord(int32_t value);
int32_t GenderValue(const std::wstring& word);
int32_t MailingAddressValue(const std::wstring& word);

} // namespace contactprops
