#include "records/calendar_record.h"
#include "records/message_record.h"

#include <gtest/gtest.h>

namespace {

TEST(CalendarRecord, ClearedCopyAndIndependentTexts)
{
    FreeCalendarRecord(nullptr);
    CalendarRecord cleared;
    CalendarRecord record;
    record.subject = L"Lunch";
    record.start = 40242.5;
    record.hasRecurrence = 1;
    record.recurrence.interval = 2;
    const CalendarRecord& same = record;
    record = same;
    EXPECT_EQ(record.subject, L"Lunch");
    EXPECT_EQ(record.recurrence.interval, 2);

    CalendarRecord copy = record;
    copy.subject += L"!";
    EXPECT_EQ(record.subject, L"Lunch");

    copy = cleared;
    EXPECT_TRUE(copy.subject.empty());
    EXPECT_EQ(copy.start, 0);
    EXPECT_EQ(copy.end, 0);
    EXPECT_EQ(copy.hasRecurrence, 0);
    EXPECT_EQ(copy.hasAlarm, 0);
    const CalendarRecurrence zero{};
    EXPECT_EQ(0, memcmp(&copy.recurrence, &zero, sizeof zero));
}

attachment_item Item(int number, const wchar_t* name)
{
    attachment_item item;
    item.number = number;
    item.fileName = name;
    item.displayName = name;
    return item;
}

TEST(MessageRecord, CopyReplacesTheAttachmentList)
{
    FreeMessageRecord(nullptr);
    MessageRecord three, five;
    for (int i = 1; i <= 3; ++i)
        three.attachments.AddTail(Item(i, (L"a" + std::to_wstring(i)).c_str()));
    for (int i = 1; i <= 5; ++i)
        five.attachments.AddTail(Item(i, L"old"));
    three.mimeText = "raw";
    five = three;
    ASSERT_EQ(five.attachments.GetCount(), 3);
    int expect = 1;
    for (const auto& item : five.attachments) {
        EXPECT_EQ(item.number, expect);
        EXPECT_EQ(item.fileName, L"a" + std::to_wstring(expect));
        ++expect;
    }
    EXPECT_EQ(five.mimeText, "raw");
    FreeMessageRecord(new MessageRecord(five));
}

} // namespace
