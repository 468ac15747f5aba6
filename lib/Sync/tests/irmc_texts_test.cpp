// The IrMC texts against their bytes.

#include "irmc_texts.h"

#include <gtest/gtest.h>

namespace irmc {
namespace {

// Pins the IrMC text layer to exact strings and bytes: object names, change logs and their heads,
// device information, application parameters, and the LUID lines inside cards and calendars.
// Builders are compared with literals, and some output is fed straight back to a reader, as with
// DeviceInfo into ParseDeviceInfo and ServerPutAnswer into ReadPutAnswer. The tests share no
// state, so they can run in any order. Within a test, though, output variables are often reused
// from one call to the next, so the order of the checks matters there.
TEST(IrmcNames, EachRequestOfEachType)
{
    EXPECT_EQ("telecom/pb/luid/12.log", ChangeLogName(0, "12"));
    // Each part of the time stamp is padded with zeros to a fixed width: month 3 becomes 03 and
    // second 6 becomes 06.
    EXPECT_EQ("telecom/cal/luid/20100325T115106Z.log", ChangeLogName(1, TimeStamp(2010, 3, 25, 11, 51, 6)));
    EXPECT_EQ("telecom/devinfo.txt", DeviceInfoName());
    EXPECT_EQ("telecom/nt/info.log", InfoLogName(2));
    EXPECT_EQ("telecom/msg/in/luid/cc.log", ChangeCounterName(3));
    EXPECT_EQ("telecom/inmsg.vmg", FullObjectName(3));
    EXPECT_EQ("telecom/msg/sent/luid/0001A3.vmg", ObjectName(5, "0001A3"));
    struct {
        const char* name;
        int type;
    } cases[] = {{"telecom/pb/luid/0.log", 0}, {"telecom/cal/luid/1.log", 1}, {"telecom/nt/luid/2.log", 2},
                 {"telecom/msg/in/luid/0.log", 3}, {"telecom/msg/out/luid/0.log", 4},
                 {"telecom/msg/sent/luid/0.log", 5}, {"telecom/x/luid/0.log", 4}, {"pb/luid/0.log", 4}};
    // The second argument is the answer for a name that matches no type's folder: "telecom/x" and
    // the "pb" name without its "telecom/" both fall back to 4.
    for (const auto& c : cases)
        EXPECT_EQ(c.type, TypeFromName(c.name, 4)) << c.name;
}

TEST(IrmcNames, WhatAServerReadsFromANameItWasAsked)
{
    // A counter of -1 means that none was read, which keeps an unreadable name apart from a real
    // 0. Only counter 0 or the full stamp 19000101T000000Z asks for a reset; 19001231T000000Z
    // shares the year and is still an ordinary stamp.
    struct {
        const char* name;
        bool timeStamps;
        const char* stamp;
        int counter;
        bool reset;
        bool underTelecom;
    } logs[] = {
        {"telecom/pb/luid/0.log", false, "", 0, true, true},
        {"telecom/pb/luid/12.log", false, "", 12, false, true},
        {"telecom/cal/luid/20100325T115106Z.log", true, "20100325T115106Z", -1, false, true},
        {"telecom/cal/luid/19000101T000000Z.log", true, "19000101T000000Z", -1, true, true},
        {"telecom/cal/luid/20190101T190000Z.log", true, "20190101T190000Z", -1, false, true}, // 1900 inside
        {"telecom/cal/luid/19001231T000000Z.log", true, "19001231T000000Z", -1, false, true},
        {"telecom/pb/luid/x.log", false, "", -1, false, true}, // unreadable: not a reset
        {"telecom/pb/luid/-4.log", false, "", -1, false, true},
        {"pb/luid/3.log", false, "", 3, false, false},
    };
    for (const auto& c : logs) {
        ChangeLogRequest request = ReadChangeLogRequest(c.name);
        EXPECT_EQ(c.timeStamps, request.timeStamps) << c.name;
        EXPECT_EQ(c.stamp, request.stamp) << c.name;
        EXPECT_EQ(c.counter, request.counter) << c.name;
        EXPECT_EQ(c.reset, request.reset) << c.name;
        // A name outside "telecom/" is still read in full, so "pb/luid/3.log" gives counter 3 and
        // only this flag tells the difference.
        EXPECT_EQ(c.underTelecom, request.underTelecom) << c.name;
    }
    // The kind is 'A' when the name has no LUID before the extension, 'M' when it has one, and 0
    // when the name is refused.
    struct {
        const char* name;
        int type;
        char kind;
        const char* luid;
    } puts[] = {
        {"telecom/pb/luid/.vcf", 0, 'A', ""},
        {"telecom/pb/luid/0001A2.vcf", 0, 'M', "0001A2"},
        {"telecom/cal/luid/7.vcs", 1, 'M', "7"},
        {"telecom/cal/luid/7.vcf", 1, 0, ""},        // not the type's extension
        {"telecom/pb/7.vcf", 0, 0, ""},              // no "/luid/"
        {"telecom/pb/luid/a\r\nb.vcf", 0, 0, ""},   // a LUID that could forge table lines
        {"telecom/pb/luid/a\tb.vcf", 0, 0, ""},
    };
    for (const auto& c : puts) {
        // Starts out filled so that the rows expecting "" prove the LUID is cleared, on a refusal
        // as well as on an addition.
        std::string luid = "previous";
        EXPECT_EQ(c.kind, ReadPutName(c.name, c.type, luid)) << c.name;
        EXPECT_EQ(c.luid, luid) << c.name;
    }
}

TEST(IrmcTexts, LogsAndDeviceInformationAsWritten)
{
    EXPECT_EQ("SN:SN01\r\nDID:pbvelt01\r\nTotal-Records:3\r\nMaximum-Records:*\r\n*\r\n", ResetChangeLog(0, 3));
    // A change line is state, counter, time stamp and LUID. The unused one of the middle two stays
    // empty but keeps its colon, hence "M:7::" here and "H::" with a stamp.
    EXPECT_EQ("M:7::0001A2\r\n", CounterChangeLine('M', 7, "0001A2"));
    EXPECT_EQ("H::20100325T115106Z:9\r\n", TimeStampChangeLine('H', "20100325T115106Z", "9"));
    EXPECT_EQ("Total-Records:2\r\nLast-Used-Index:0\r\nMaximum-Records:*\r\nDID:calvelt01\r\nIEL:8\r\nHD:NO\r\n"
              "SAT:CC\r\nSAI:NO\r\nSAU:YES\r\nICL:NO\r\nOCL:NO\r\nMCL:NO\r\n",
              InfoLog(1, 2));
    std::string info = DeviceInfo();
    // Position 0 means the text must begin with these two lines, not merely contain them.
    EXPECT_EQ(0u, info.find("MANU:VELTORA\r\nMOD:0001\r\n"));
    EXPECT_NE(std::string::npos, info.find("\r\nINBOX:MULTIPLE\r\nMSG-SENT-BOX:YES\r\n"));
    EXPECT_EQ("42\r\n", ChangeCounterText(42));

    DeviceFields fields;
    ParseDeviceInfo(info + "FW-VERSION:" + std::string(40, '9') + "\r\n", fields);
    EXPECT_EQ("VELTORA", fields.manufacturer);
    EXPECT_EQ("SN01", fields.sn);
    EXPECT_EQ("VCARD2.1", fields.phoneBookType);
    EXPECT_EQ(std::string(9, '9'), fields.firmware); // cut to its field
}

TEST(IrmcTexts, ChangeLogHeadCheck)
{
    std::string head = "SN:A1\r\nDID:pb7\r\nTotal-Records:2\r\nMaximum-Records:*\r\n";
    std::string sn, did;
    size_t linesAt = 0;
    // The serial number and database id go in as the known values and come out as those of the
    // head. Both are empty here, so the phone is new; the call stores A1 and pb7, and that is why
    // the same head gives HEAD_SAME below.
    EXPECT_EQ(HEAD_NEW_PHONE, CheckChangeLogHead(head + "M:1::5\r\n", sn, did, linesAt));
    EXPECT_EQ("A1", sn);
    EXPECT_EQ("pb7", did);
    // The offset points just past the head, at the first change line.
    EXPECT_EQ(head.size(), linesAt);
    EXPECT_EQ(HEAD_SAME, CheckChangeLogHead(head + "M:1::5\r\n", sn, did, linesAt));
    // The identity still matches here; the "*" line alone makes the database count as new.
    EXPECT_EQ(HEAD_NEW_DATABASE, CheckChangeLogHead(head + "*\r\n", sn, did, linesAt));
    // The same phone with another database id: pb8 against the stored pb7.
    EXPECT_EQ(HEAD_NEW_DATABASE, CheckChangeLogHead("SN:A1\r\nDID:pb8\r\nTotal-Records:2\r\nMaximum-Records:*\r\n", sn,
                                                    did, linesAt));
    EXPECT_EQ("pb8", did);
    for (const char* bad : {"SN:\r\nDID:x\r\nTotal-Records:1\r\nMaximum-Records:*\r\n",
                            "SN:A\r\nDID:x\r\nTotal-Records:-1\r\nMaximum-Records:*\r\n",
                            "SN:A\r\nDID:x\r\nTotal-Records:1\r\n", "SN:A\r\nDID:x", ""})
        EXPECT_EQ(HEAD_MALFORMED, CheckChangeLogHead(bad, sn, did, linesAt)) << bad;
    // a phone's SN longer than the record's field is cut, not copied past it
    CheckChangeLogHead("SN:" + std::string(300, 'S') + "\r\nDID:d\r\nTotal-Records:0\r\nMaximum-Records:*\r\n", sn, did,
                       linesAt);
    // 300 characters go in; the last place of the field is not used for text.
    EXPECT_EQ(SN_SIZE - 1, sn.size());
}

TEST(IrmcTexts, ChangeLogLines)
{
    std::vector<DeviceChange> changes;
    int counter = 0;
    // The three lines cover a counter alone, a stamp alone and both together.
    ASSERT_TRUE(ParseChangeLog("H:5::0001A2\r\nM::20100325T115106Z:0001A3\r\nD:6:20100101T000000Z:7\r\n", changes,
                               counter));
    ASSERT_EQ(3u, changes.size());
    EXPECT_EQ('H', changes[0].state);
    EXPECT_EQ(5, changes[0].counter);
    EXPECT_EQ("0001A2", changes[0].luid);
    EXPECT_EQ('M', changes[1].state);
    EXPECT_EQ("20100325T115106Z", changes[1].timeStamp);
    EXPECT_EQ("0001A3", changes[1].luid);
    EXPECT_EQ(5, changes[1].counter); // no counter: the last one read
    EXPECT_EQ("20100101T000000Z", changes[2].timeStamp);
    EXPECT_EQ(6, counter);

    // a LUID that could forge table lines, or is too long, stops the parse; what came before stays
    for (std::string bad : {std::string("M:1::ab\x01" "c\r\n"), "M:1::" + std::string(256, 'L') + "\r\n",
                            std::string("M:x::1\r\n"), std::string("M:1\r\n"), std::string("M:1::\r\n")}) {
        // Emptied each round so that the size of 1 below counts only this round's good line. In
        // the list above, the literal is split after \x01 because the c would otherwise be read as
        // part of the hex escape.
        changes.clear();
        EXPECT_FALSE(ParseChangeLog("M:1::ok\r\n" + bad, changes, counter)) << bad;
        EXPECT_EQ(1u, changes.size());
    }
}

TEST(IrmcTexts, InformationLogAndApplicationParameters)
{
    bool timeStamps = false;
    std::string did;
    ParseInfoLog("Total-Records:1\r\nDID:cal9\r\nSAT:TS\r\n", timeStamps, did);
    EXPECT_TRUE(timeStamps);
    EXPECT_EQ("cal9", did);
    // The flag is still true from the call before, so this shows that SAT:CC sets it back to
    // false.
    ParseInfoLog("SAT:CC\r\n", timeStamps, did);
    EXPECT_FALSE(timeStamps);

    // Each parameter is a tag, a length and its bytes. The client's counter is bare digits, so 12
    // has length 2; the flag adds tag 0x12 with length 0.
    EXPECT_EQ((std::vector<uint8_t>{0x11, 2, '1', '2'}), ClientPutParams(12, false));
    EXPECT_EQ((std::vector<uint8_t>{0x11, 1, '0', 0x12, 0}), ClientPutParams(0, true));
    std::vector<uint8_t> answer = ServerPutAnswer("A7", 13);
    // Here the lengths include a closing zero byte: "A7" and "13" are two characters each but have
    // length 3.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 3, 'A', '7', 0, 0x02, 3, '1', '3', 0}), answer);
    std::string luid;
    int counter = 0;
    ASSERT_TRUE(ReadPutAnswer(answer.data(), answer.size(), luid, counter));
    EXPECT_EQ("A7", luid);
    EXPECT_EQ(13, counter);
    // The counter field still claims 3 bytes while only 2 are left.
    EXPECT_FALSE(ReadPutAnswer(answer.data(), answer.size() - 1, luid, counter)); // runs past the end
    // The lengths all fit in this one; it is the line break inside the LUID that gets it refused.
    std::vector<uint8_t> forged{0x01, 3, 'A', '\n', 0, 0x02, 2, '1', 0};
    EXPECT_FALSE(ReadPutAnswer(forged.data(), forged.size(), luid, counter));
    // Skips the five bytes of the LUID field, leaving the five of the counter field, tag 0x02.
    ASSERT_TRUE(ReadPutRequest(answer.data() + 5, 5, counter));
    EXPECT_EQ(13, counter);
}

TEST(IrmcTexts, LuidLineAndSplit)
{
    std::string card = "BEGIN:VCARD\r\nN:A\r\nEND:VCARD\r\n";
    std::string text = card;
    ASSERT_TRUE(AddLuidLine(text, 0, "12"));
    EXPECT_EQ("BEGIN:VCARD\r\nN:A\r\nX-IRMC-LUID:12\r\nEND:VCARD\r\n", text);
    std::string again = text;
    // A text that already has a LUID line counts as success and is left alone: 12 stays and 13 is
    // not written.
    EXPECT_TRUE(AddLuidLine(again, 0, "13"));
    EXPECT_EQ(text, again);
    // a calendar's line goes before its entry's own end, an event's or a to-do's
    const struct {
        const char *text, *expected;
    } kCalendars[] = {
        {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nX-IRMC-LUID:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nX-IRMC-LUID:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"},
    };
    for (const auto& c : kCalendars) {
        std::string calendar = c.text;
        EXPECT_TRUE(AddLuidLine(calendar, 1, "1"));
        EXPECT_EQ(c.expected, calendar);
    }
    std::string empty = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    // With no event or to-do there is no entry to hold the line, so the call fails.
    EXPECT_FALSE(AddLuidLine(empty, 1, "1"));
    // the part after the keyword is not bounded: a long tail is kept whole
    std::string longTail = card + std::string(3000, 'x');
    ASSERT_TRUE(AddLuidLine(longTail, 0, "9"));
    EXPECT_EQ(card.size() + 3000 + std::string("X-IRMC-LUID:9\r\n").size(), longTail.size());

    std::string second = "BEGIN:VCARD\r\nN:B\r\nEND:VCARD\r\n";
    std::string third = "BEGIN:VCARD\r\nN:C\r\nX-IRMC-LUID:33\r\nEND:VCARD\r\n";
    // The stray END:VCARD between the second and third cards belongs to no object and is dropped,
    // so three come out.
    auto split = SplitObjects(text + second + "END:VCARD\r\n" + third, 0);
    ASSERT_EQ(3u, split.size());
    EXPECT_EQ(text, split[0].text);
    EXPECT_EQ("12", split[0].luid);
    EXPECT_EQ(second, split[1].text);
    EXPECT_EQ("", split[1].luid);
    EXPECT_EQ("33", split[2].luid);
    EXPECT_EQ('M', split[2].state);

    // a whole calendar in one object: each event and to-do becomes a calendar of its own,
    // with the calendar's head and its own LUID
    const std::string head = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nTZ:+01\r\n";
    const std::string entries[] = {
        "BEGIN:VEVENT\r\nSUMMARY:One\r\nX-IRMC-LUID:1\r\nEND:VEVENT\r\n",
        "BEGIN:VTODO\r\nSUMMARY:Two\r\nX-IRMC-LUID:2\r\nEND:VTODO\r\n",
        "BEGIN:VEVENT\r\nSUMMARY:Three\r\nEND:VEVENT\r\n",
    };
    const std::string lone = head + entries[0] + "END:VCALENDAR\r\n";
    // The first calendar gives three objects and the lone one after it gives one, four in all.
    split = SplitObjects(head + entries[0] + entries[1] + entries[2] + "END:VCALENDAR\r\n" + lone, 1);
    ASSERT_EQ(4u, split.size());
    const char* luids[] = {"1", "2", "", "1"};
    for (size_t i = 0; i < 3; ++i) {
        // Every piece must stand as a calendar by itself, so VERSION and TZ are repeated in each
        // and each gets its own END:VCALENDAR.
        EXPECT_EQ(head + entries[i] + "END:VCALENDAR\r\n", split[i].text) << i;
        EXPECT_EQ(luids[i], split[i].luid) << i;
    }
    EXPECT_EQ(lone, split[3].text); // one entry: the object as it came
}

} // namespace
} // namespace irmc
