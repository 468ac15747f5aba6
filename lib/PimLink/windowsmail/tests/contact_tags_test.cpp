// The store's tags are the published MAPI tags, as mingw-w64's mapitags.h spells them.

#include "windowsmail/contact_tags.h"

#include <windows.h>
#include <mapidefs.h>
#include <mapitags.h>

// Compares the store's tag constants with the MAPI macros at compile time, so a wrong constant
// stops the build and nothing is left to run. A tag holds the property id in its high 16 bits and
// the value type in its low 16, so each comparison covers both. String properties are compared
// with the _W macros, whose type is PT_UNICODE; the plain names would change type with the UNICODE
// setting. The cast to long is there because the macros give unsigned values.
static_assert(abtags::kAssistantTelephoneNumber == long(PR_ASSISTANT_TELEPHONE_NUMBER_W), "PR_ASSISTANT_TELEPHONE_NUMBER_W");
static_assert(abtags::kAssistant == long(PR_ASSISTANT_W), "PR_ASSISTANT_W");
// A date has no _W form: its type is PT_SYSTIME, a FILETIME, whatever the character set. Code that
// handled this tag as text would read the wrong member of the property value.
static_assert(abtags::kBirthday == long(PR_BIRTHDAY), "PR_BIRTHDAY");
static_assert(abtags::kBusiness2TelephoneNumber == long(PR_BUSINESS2_TELEPHONE_NUMBER_W), "PR_BUSINESS2_TELEPHONE_NUMBER_W");
static_assert(abtags::kBusinessFaxNumber == long(PR_BUSINESS_FAX_NUMBER_W), "PR_BUSINESS_FAX_NUMBER_W");
static_assert(abtags::kBusinessTelephoneNumber == long(PR_BUSINESS_TELEPHONE_NUMBER_W), "PR_BUSINESS_TELEPHONE_NUMBER_W");
static_assert(abtags::kCallbackTelephoneNumber == long(PR_CALLBACK_TELEPHONE_NUMBER_W), "PR_CALLBACK_TELEPHONE_NUMBER_W");
static_assert(abtags::kCarTelephoneNumber == long(PR_CAR_TELEPHONE_NUMBER_W), "PR_CAR_TELEPHONE_NUMBER_W");
static_assert(abtags::kDisplayNamePrefix == long(PR_DISPLAY_NAME_PREFIX_W), "PR_DISPLAY_NAME_PREFIX_W");
// A PT_SHORT number, not text, so it has no _W form either.
static_assert(abtags::kGender == long(PR_GENDER), "PR_GENDER");
static_assert(abtags::kGivenName == long(PR_GIVEN_NAME_W), "PR_GIVEN_NAME_W");
static_assert(abtags::kHome2TelephoneNumber == long(PR_HOME2_TELEPHONE_NUMBER_W), "PR_HOME2_TELEPHONE_NUMBER_W");
static_assert(abtags::kHomeFaxNumber == long(PR_HOME_FAX_NUMBER_W), "PR_HOME_FAX_NUMBER_W");
static_assert(abtags::kIsdnNumber == long(PR_ISDN_NUMBER_W), "PR_ISDN_NUMBER_W");
static_assert(abtags::kLanguage == long(PR_LANGUAGE_W), "PR_LANGUAGE_W");
static_assert(abtags::kManagerName == long(PR_MANAGER_NAME_W), "PR_MANAGER_NAME_W");
static_assert(abtags::kNickname == long(PR_NICKNAME_W), "PR_NICKNAME_W");
static_assert(abtags::kOfficeLocation == long(PR_OFFICE_LOCATION_W), "PR_OFFICE_LOCATION_W");
// The five parts of the other address are separate properties, each with an id of its own; two of
// these tags exchanged by mistake would still compile in the store but fail here.
static_assert(abtags::kOtherAddressCity == long(PR_OTHER_ADDRESS_CITY_W), "PR_OTHER_ADDRESS_CITY_W");
static_assert(abtags::kOtherAddressCountry == long(PR_OTHER_ADDRESS_COUNTRY_W), "PR_OTHER_ADDRESS_COUNTRY_W");
static_assert(abtags::kOtherAddressPostalCode == long(PR_OTHER_ADDRESS_POSTAL_CODE_W), "PR_OTHER_ADDRESS_POSTAL_CODE_W");
static_assert(abtags::kOtherAddressStateOrProvince == long(PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W), "PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W");
static_assert(abtags::kOtherAddressStreet == long(PR_OTHER_ADDRESS_STREET_W), "PR_OTHER_ADDRESS_STREET_W");
static_assert(abtags::kOtherTelephoneNumber == long(PR_OTHER_TELEPHONE_NUMBER_W), "PR_OTHER_TELEPHONE_NUMBER_W");
static_assert(abtags::kPagerTelephoneNumber == long(PR_PAGER_TELEPHONE_NUMBER_W), "PR_PAGER_TELEPHONE_NUMBER_W");
static_assert(abtags::kPrimaryTelephoneNumber == long(PR_PRIMARY_TELEPHONE_NUMBER_W), "PR_PRIMARY_TELEPHONE_NUMBER_W");
static_assert(abtags::kProfession == long(PR_PROFESSION_W), "PR_PROFESSION_W");
static_assert(abtags::kRadioTelephoneNumber == long(PR_RADIO_TELEPHONE_NUMBER_W), "PR_RADIO_TELEPHONE_NUMBER_W");
static_assert(abtags::kSpouseName == long(PR_SPOUSE_NAME_W), "PR_SPOUSE_NAME_W");
static_assert(abtags::kTelexNumber == long(PR_TELEX_NUMBER_W), "PR_TELEX_NUMBER_W");
static_assert(abtags::kTtytddPhoneNumber == long(PR_TTYTDD_PHONE_NUMBER_W), "PR_TTYTDD_PHONE_NUMBER_W");
// The type is the same as the birthday's, so only the id tells the two dates apart.
static_assert(abtags::kWeddingAnniversary == long(PR_WEDDING_ANNIVERSARY), "PR_WEDDING_ANNIVERSARY");
