#include "convert/carried_fields.h"

namespace carried {

namespace {

struct ContactField {
    void (*copy)(const ContactRecord& from, ContactRecord& to);
    const void* (*of)(const ContactRecord& record);
};

#define CARRIED(member)                                                                   \
    ContactField                                                                          \
    {                                                                                     \
        [](const ContactRecord& from, ContactRecord& to) { to.member = from.member; },     \
            [](const ContactRecord& r) -> const void* { return &r.member; }               \
    }

// what our vCard reader fills; the address kinds, the texts Outlook composes, the display
// names, sensitivity, language, categories and the numbers no card line names are not here
const ContactField kVCardFields[] = {
    CARRIED(firstName), CARRIED(middleName), CARRIED(lastName), CARRIED(suffix), CARRIED(title),
    CARRIED(nickName), CARRIED(fileAs), CARRIED(email1Address), CARRIED(email2Address), CARRIED(email3Address),
    CARRIED(personalHomePage), CARRIED(businessHomePage), CARRIED(homePhone), CARRIED(home2Phone),
    CARRIED(businessPhone), CARRIED(business2Phone), CARRIED(carPhone), CARRIED(mobilePhone),
    CARRIED(isdnNumber), CARRIED(otherPhone), CARRIED(businessFax), CARRIED(homeFax), CARRIED(pager),
    CARRIED(primaryPhone), CARRIED(homeAddress.street), CARRIED(homeAddress.city), CARRIED(homeAddress.region),
    CARRIED(homeAddress.postalCode), CARRIED(homeAddress.country), CARRIED(businessAddress.street),
    CARRIED(businessAddress.city), CARRIED(businessAddress.region), CARRIED(businessAddress.postalCode),
    CARRIED(businessAddress.country), CARRIED(otherAddress.street), CARRIED(otherAddress.city),
    CARRIED(otherAddress.region), CARRIED(otherAddress.postalCode), CARRIED(otherAddress.country),
    CARRIED(jobTitle), CARRIED(companyName), CARRIED(department), CARRIED(officeLocation), CARRIED(managerName),
    CARRIED(assistantName), CARRIED(spouse), CARRIED(birthday), CARRIED(anniversary),
    CARRIED(selectedMailingAddress), CARRIED(body), CARRIED(profession), CARRIED(gender),
};

#undef CARRIED

} // namespace

// what our vCalendar writer sends and its reader fills again; CLASS goes out as PUBLIC
// whatever the item is, so it carries nothing
void VCalendarFieldsOver(const CalendarRecord& parsed, CalendarRecord& stored)
{
    stored.subject = parsed.subject;
    stored.conversationTopic = parsed.conversationTopic;
    stored.body = parsed.body;
    stored.location = parsed.location;
    stored.start = parsed.start;
    stored.end = parsed.end;
    stored.duration = parsed.duration;
    stored.allDayEvent = parsed.allDayEvent;
    stored.statusText = parsed.statusText;
    stored.importance = parsed.importance;
    stored.priorityText = parsed.priorityText;
    stored.reminderSet = parsed.reminderSet;
    stored.reminderMinutesBeforeStart = parsed.reminderMinutesBeforeStart;
    stored.hasAlarm = parsed.hasAlarm;
    stored.hasRecurrence = parsed.hasRecurrence;
    stored.recurrence = parsed.recurrence;
}

void VCardFieldsOver(const ContactRecord& parsed, ContactRecord& stored)
{
    for (const ContactField& field : kVCardFields)
        field.copy(parsed, stored);
}

bool VCardCarries(const ContactRecord& record, const void* field)
{
    for (const ContactField& carried : kVCardFields)
        if (carried.of(record) == field)
            return true;
    return false;
}

} // namespace carried
