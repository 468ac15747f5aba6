#pragma once
// The library's in-memory form of one contact: filled and read by the contact stores,
// turned into vCard text and back by VCard. An empty text means the value is absent.

#include "records/ole_date.h"

#include <cstdint>
#include <string>

struct ContactAddress {
    int32_t kind = 0; // 0 home, 1 business, 2 other; set by the stores only
    std::wstring street;
    std::wstring city;
    std::wstring region;
    std::wstring postalCode;
    std::wstring country;
};

struct ContactRecord {
    std::wstring language;
    std::wstring categories;
    std::wstring firstName;
    std::wstring middleName;
    std::wstring lastName;
    std::wstring fullNameAndCompany;
    std::wstring email1Address;
    std::wstring email2Address;
    std::wstring email3Address;
    std::wstring email1DisplayName;
    std::wstring email2DisplayName;
    std::wstring email3DisplayName;
    std::wstring personalHomePage;
    std::wstring businessHomePage;
    std::wstring homePhone;
    std::wstring home2Phone;
    std::wstring businessPhone;
    std::wstring business2Phone;
    std::wstring companyMainPhone;
    std::wstring callbackPhone;
    std::wstring carPhone;
    std::wstring mobilePhone;
    std::wstring assistantPhone;
    std::wstring isdnNumber;
    std::wstring otherPhone;
    std::wstring radioPhone;
    std::wstring telexNumber;
    std::wstring ttyTddPhone;
    std::wstring businessFax;
    std::wstring homeFax;
    std::wstring pager;
    std::wstring primaryPhone;
    ContactAddress homeAddress;
    ContactAddress businessAddress;
    ContactAddress otherAddress;
    std::wstring sensitivity;
    std::wstring fileAs;
    std::wstring title;
    std::wstring jobTitle;
    std::wstring companyName;
    std::wstring lastNameAndFirstName;
    std::wstring department;
    std::wstring officeLocation;
    std::wstring managerName;
    std::wstring assistantName;
    std::wstring nickName;
    std::wstring spouse;
    PimSystemTime birthday = {};    // only year, month and day count
    PimSystemTime anniversary = {}; // only year, month and day count
    std::wstring selectedMailingAddress; // "home", "business", "other" or "none"
    std::wstring homeAddressText;
    std::wstring businessAddressText;
    std::wstring otherAddressText;
    std::wstring entryId;
    std::wstring suffix;
    DATE lastModified = 0; // local time, 0 when unknown
    DATE created = 0;      // local time, 0 when unknown
    std::wstring body;
    std::wstring profession;
    std::wstring gender; // "MALE", "FEMALE" or "Unspecified"
    std::wstring mailingAddressType; // appended to the selected address's ADR type (";POSTAL")
    // Which carried fields the text this record was read from held a line for, one bit per
    // row of the vCard table (convert/carried_fields.cpp); every bit for a record no reader
    // filled. A rewrite changes only those.
    uint64_t heldByText = ~uint64_t(0);
};

// The contact stores' free hook: destroys a record made with new; NULL is ignored.
void FreeContactRecord(void* record);
