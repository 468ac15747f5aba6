#pragma once
// The MAPI property tags the address-book contact store reads and writes, and the named
// property of the mailing address (PidLidPostalAddressId, 1 home, 2 business, 3 other).

namespace abtags {

constexpr long kAssistantTelephoneNumber = 0x3A2E001F; // PR_ASSISTANT_TELEPHONE_NUMBER_W
constexpr long kAssistant = 0x3A30001F; // PR_ASSISTANT_W
constexpr long kBirthday = 0x3A420040; // PR_BIRTHDAY
constexpr long kBusiness2TelephoneNumber = 0x3A1B001F; // PR_BUSINESS2_TELEPHONE_NUMBER_W
constexpr long kBusinessFaxNumber = 0x3A24001F; // PR_BUSINESS_FAX_NUMBER_W
constexpr long kBusinessTelephoneNumber = 0x3A08001F; // PR_BUSINESS_TELEPHONE_NUMBER_W
constexpr long kCallbackTelephoneNumber = 0x3A02001F; // PR_CALLBACK_TELEPHONE_NUMBER_W
constexpr long kCarTelephoneNumber = 0x3A1E001F; // PR_CAR_TELEPHONE_NUMBER_W
constexpr long kDisplayNamePrefix = 0x3A45001F; // PR_DISPLAY_NAME_PREFIX_W
constexpr long kGender = 0x3A4D0002; // PR_GENDER
constexpr long kGivenName = 0x3A06001F; // PR_GIVEN_NAME_W
constexpr long kHome2TelephoneNumber = 0x3A2F001F; // PR_HOME2_TELEPHONE_NUMBER_W
constexpr long kHomeFaxNumber = 0x3A25001F; // PR_HOME_FAX_NUMBER_W
constexpr long kIsdnNumber = 0x3A2D001F; // PR_ISDN_NUMBER_W
constexpr long kLanguage = 0x3A0C001F; // PR_LANGUAGE_W
constexpr long kManagerName = 0x3A4E001F; // PR_MANAGER_NAME_W
constexpr long kNickname = 0x3A4F001F; // PR_NICKNAME_W
constexpr long kOfficeLocation = 0x3A19001F; // PR_OFFICE_LOCATION_W
constexpr long kOtherAddressCity = 0x3A5F001F; // PR_OTHER_ADDRESS_CITY_W
constexpr long kOtherAddressCountry = 0x3A60001F; // PR_OTHER_ADDRESS_COUNTRY_W
constexpr long kOtherAddressPostalCode = 0x3A61001F; // PR_OTHER_ADDRESS_POSTAL_CODE_W
constexpr long kOtherAddressStateOrProvince = 0x3A62001F; // PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W
constexpr long kOtherAddressStreet = 0x3A63001F; // PR_OTHER_ADDRESS_STREET_W
constexpr long kOtherTelephoneNumber = 0x3A1F001F; // PR_OTHER_TELEPHONE_NUMBER_W
constexpr long kPagerTelephoneNumber = 0x3A21001F; // PR_PAGER_TELEPHONE_NUMBER_W
constexpr long kPrimaryTelephoneNumber = 0x3A1A001F; // PR_PRIMARY_TELEPHONE_NUMBER_W
constexpr long kProfession = 0x3A46001F; // PR_PROFESSION_W
constexpr long kRadioTelephoneNumber = 0x3A1D001F; // PR_RADIO_TELEPHONE_NUMBER_W
constexpr long kSpouseName = 0x3A48001F; // PR_SPOUSE_NAME_W
constexpr long kTelexNumber = 0x3A2C001F; // PR_TELEX_NUMBER_W
constexpr long kTtytddPhoneNumber = 0x3A4B001F; // PR_TTYTDD_PHONE_NUMBER_W
constexpr long kWeddingAnniversary = 0x3A410040; // PR_WEDDING_ANNIVERSARY
constexpr long kMailingAddress = 0x8022;

} // namespace abtags
