// OutlookSyncHost.exe against the stand-in: a contact goes out through list and export, a
// peer's card comes in through apply; check_contact_peers.py reads both sides with
// python3-vobject.

#include "outlook_fixture.h"
#include "sync_host_run.h"

#include "datetime/local_time.h"
#include "seams/timezone.h"

#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>

using namespace outlook_testing;
using synchost::HostRun;
using synchost::RunSyncHost;

namespace {

// copy_file's overwrite option fails under Wine: the old copy goes first
void CopyOver(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // The error code absorbs a failed removal, such as when there is no old copy yet. copy_file
    // below has none and throws, so a missing source ends the test instead of leaving it to go on
    // without the artifact.
    std::error_code error;
    std::filesystem::remove(to, error);
    std::filesystem::copy_file(from, to);
}

// The host's arguments travel as one command line string, so a path with spaces must be quoted to
// arrive as a single argument.
std::wstring Quoted(const std::filesystem::path& path) { return L"\"" + path.wstring() + L"\""; }

// A contact with every field a vCard carries goes out through the host's list and export;
// a peer's card comes in through its apply. check_contact_peers.py reads both sides with
// python3-vobject (its "write" step made peer.vcf before this test).
TEST_F(OutlookStores, ContactPeersThroughTheSyncHost)
{
    const std::filesystem::path artifacts = Artifacts() / "peers";
    if (!std::filesystem::exists(artifacts / "peer.vcf"))
        GTEST_SKIP() << "check_contact_peers.py write makes peer.vcf first";
    // Every phone number, address and mail address differs, so two swapped fields show up when the
    // cards are read. The store text has one property per line, which is why the line break inside
    // Body is written as a backslash and an n. The Body literal is split after \x9F because a hex
    // escape takes every hex digit that follows and would swallow the "e" of the next word.
    WriteStore(StoreText().Folder(10).Item(
        "contact", "P1",
        "FirstName=Anna\nLastName=Berg\nMiddleName=Maria\nTitle=Dr.\nSuffix=Jr.\nFileAs=Anna Berg\nNickName=Annie\n"
        "CompanyName=Acme\nDepartment=Sales\nJobTitle=Engineer\nProfession=Chemist\nOfficeLocation=Room 4\n"
        "HomeAddressStreet=Home Street 1\nHomeAddressCity=Hometown\nHomeAddressState=HS\n"
        "HomeAddressPostalCode=11111\nHomeAddressCountry=Homeland\n"
        "BusinessAddressStreet=Work Road 2\nBusinessAddressCity=Worktown\nBusinessAddressState=WS\n"
        "BusinessAddressPostalCode=22222\nBusinessAddressCountry=Workland\n"
        "OtherAddressStreet=Other Way 3\nOtherAddressCity=Othertown\nOtherAddressState=OS\n"
        "OtherAddressPostalCode=33333\nOtherAddressCountry=Otherland\n"
        "PrimaryTelephoneNumber=+1 100\nBusinessTelephoneNumber=+1 101\nBusiness2TelephoneNumber=+1 102\n"
        "HomeTelephoneNumber=+1 103\nHome2TelephoneNumber=+1 104\nBusinessFaxNumber=+1 105\nHomeFaxNumber=+1 106\n"
        "MobileTelephoneNumber=+1 107\nCarTelephoneNumber=+1 108\nPagerNumber=+1 109\nISDNNumber=+1 110\n"
        "OtherTelephoneNumber=+1 111\nPersonalHomePage=http://home.example/anna\n"
        "BusinessHomePage=http://work.example/anna\nEmail1Address=anna@one.example\n"
        "Email2Address=anna@two.example\nEmail3Address=anna@three.example\n"
        "Body=Gr\xC3\xBC\xC3\x9F" "e aus Berg\\nZeile zwei\nSpouse=Bernd\nAssistantName=Carla\nManagerName=Dora\n"
        "Birthday=1970-05-17 00:00:00\nAnniversary=1999-09-09 00:00:00\nGender=1\nSelectedMailingAddress=1\n"));

    // Both folders start empty, so that files from an earlier run cannot be taken for this run's
    // output. The export loop below copies whatever it finds.
    const std::filesystem::path listed = artifacts / "listed", exported = artifacts / "exported";
    std::error_code error;
    std::filesystem::remove_all(listed, error);
    std::filesystem::remove_all(exported, error);
    std::filesystem::create_directories(listed);
    std::filesystem::create_directories(exported);
    HostRun run = RunSyncHost(L"contact list " + Quoted(listed));
    // Later steps need the files of this run, so a failure here ends the test; the text checks use
    // EXPECT and let it go on.
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "added P1\n");
    // The card is copied out before the second listing is pointed at the same folder.
    CopyOver(listed / "1.vcf", artifacts / "list.vcf");
    // nothing changed: the next listing is empty
    run = RunSyncHost(L"contact list " + Quoted(listed));
    EXPECT_EQ(run.exitCode, 0u);
    // A listing reports only what changed since the previous one. The first run must therefore
    // have left its state where a new run of the host finds it, and P1 is not reported twice.
    EXPECT_EQ(run.output, "");

    // Export takes an item id and does not depend on changes: P1 comes out although the listing
    // just before had nothing to report.
    run = RunSyncHost(L"contact export P1 " + Quoted(exported));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // The loop saves the test from knowing the name the host gives the exported file; the artifact
    // has a fixed name for the script.
    for (const auto& entry : std::filesystem::directory_iterator(exported))
        CopyOver(entry.path(), artifacts / "export.vcf");

    run = RunSyncHost(L"contact apply " + Quoted(artifacts / "peer.vcf"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    // With position 0, rfind can match only at the very start, so this is a "starts with" check.
    // It guards the substr below, which counts on the prefix being there.
    ASSERT_EQ(run.output.rfind("written ", 0), 0u) << run.output;
    // "written " is 8 characters long and the id runs up to the line break. For "written AB12\n"
    // the break is at 12, so 12 - 8 = 4 characters are taken, "AB12".
    const std::string id = run.output.substr(8, run.output.find('\n') - 8);
    std::ofstream(artifacts / "peer.id", std::ios::binary) << id;
    // The store is copied before the second apply, so the script sees the result of the first one
    // alone.
    CopyOver(store_, artifacts / "peer.store");
    // the peer's change of it, and a file that cannot be read
    run = RunSyncHost(L"contact apply " + Quoted(artifacts / "peer.vcf") + L" " + std::wstring(id.begin(), id.end()));
    // An id after the file names the item to rewrite. Getting the same id back shows that the host
    // kept that item instead of answering with a new one. The id is widened character by
    // character, which is right only for ASCII ids.
    EXPECT_EQ(run.output, "written " + id + "\n");
    run = RunSyncHost(L"contact apply " + Quoted(artifacts / "missing.vcf"));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.output, "failed\n");
}

// Seeded appointments and notes go out through the host's list; a peer's vCalendar and vNote
// come in through its apply. check_calendar_peers.py reads both sides with python3-vobject
// (its "write" step made peer.vcs and peer.vnt before this test).
TEST_F(OutlookStores, CalendarAndNotePeersThroughTheSyncHost)
{
    const std::filesystem::path artifacts = Artifacts() / "calendar-peers";
    if (!std::filesystem::exists(artifacts / "peer.vcs"))
        GTEST_SKIP() << "check_calendar_peers.py write makes peer.vcs first";
    // A3 repeats weekly with day mask 42 = 2 + 8 + 32, which is Monday, Wednesday and Friday; its
    // first day, 2024-03-04, is a Monday. A4 is the fourth (Instance=4) Thursday (mask 16) of
    // November, which in 2024 is the 28th, and has no end. The 1899-12-30 in StartTime and EndTime
    // is day zero of a DATE, so only the time of day counts. Each Duration is in minutes and
    // agrees with Start and End, as in A1: 10:00 to 11:30 is 90.
    WriteStore(StoreText()
                   .Folder(9)
                   .Item("appointment", "A1",
                         "Subject=Review\nBody=Agenda\\r\\nSecond line\nLocation=Room 1\nStart=2024-03-04 10:00:00\n"
                         "End=2024-03-04 11:30:00\nDuration=90\n")
                   .Item("appointment", "A2",
                         "Subject=Holiday\nAllDayEvent=true\nStart=2024-05-01 00:00:00\nEnd=2024-05-02 00:00:00\n"
                         "Duration=1440\n")
                   .Item("appointment", "A3",
                         "Subject=Standup\nLocation=Hall\nStart=2024-03-04 09:00:00\nEnd=2024-03-04 09:15:00\n"
                         "Duration=15\nIsRecurring=true\nRecurrenceState=1\nRecurrencePattern.RecurrenceType=1\n"
                         "RecurrencePattern.DayOfWeekMask=42\nRecurrencePattern.Interval=1\n"
                         "RecurrencePattern.PatternStartDate=2024-03-04 00:00:00\n"
                         "RecurrencePattern.PatternEndDate=2024-06-28 00:00:00\n"
                         "RecurrencePattern.StartTime=1899-12-30 09:00:00\n"
                         "RecurrencePattern.EndTime=1899-12-30 09:15:00\n"
                         "RecurrencePattern.Duration=15\n")
                   .Item("appointment", "A4",
                         "Subject=Thanksgiving lunch\nStart=2024-11-28 12:00:00\nEnd=2024-11-28 13:00:00\nDuration=60\n"
                         "IsRecurring=true\nRecurrenceState=1\nRecurrencePattern.RecurrenceType=6\n"
                         "RecurrencePattern.MonthOfYear=11\nRecurrencePattern.Instance=4\n"
                         "RecurrencePattern.DayOfWeekMask=16\nRecurrencePattern.Interval=12\n"
                         "RecurrencePattern.NoEndDate=true\nRecurrencePattern.PatternStartDate=2024-11-28 00:00:00\n"
                         "RecurrencePattern.StartTime=1899-12-30 12:00:00\n"
                         "RecurrencePattern.EndTime=1899-12-30 13:00:00\n"
                         "RecurrencePattern.Duration=60\n")
                   .Item("appointment", "A5",
                         "Subject=Dentist\nStart=2024-03-05 08:00:00\nEnd=2024-03-05 08:30:00\nDuration=30\n"
                         "ReminderSet=true\nReminderMinutesBeforeStart=15\n")
                   .Folder(12)
                   .Item("note", "N1", "Body=Buy milk\nCategories=Home\n")
                   .Item("note", "N2", "Body=Line one\\r\\nLine two\n"));

    // One row per kind: the host's first argument, the extension of the peer's file and the exact
    // listing expected, in the order the items were seeded.
    const struct {
        const wchar_t* kind;
        const char* extension;
        const char* listed;
    } kKinds[] = {
        {L"calendar", ".vcs", "added A1\nadded A2\nadded A3\nadded A4\nadded A5\n"},
        {L"note", ".vnt", "added N1\nadded N2\n"},
    };
    for (const auto& k : kKinds) {
        // Each kind lists into its own folder, so the files of one never mix with those of the
        // other.
        const std::filesystem::path listed = artifacts / (std::wstring(k.kind) + L"-listed");
        std::error_code error;
        std::filesystem::remove_all(listed, error);
        std::filesystem::create_directories(listed);
        HostRun run = RunSyncHost(std::wstring(k.kind) + L" list " + Quoted(listed));
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_EQ(run.output, k.listed);

        const std::filesystem::path peer = artifacts / (std::string("peer") + k.extension);
        run = RunSyncHost(std::wstring(k.kind) + L" apply " + Quoted(peer));
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        ASSERT_EQ(run.output.rfind("written ", 0), 0u) << run.output;
        const std::string id = run.output.substr(8, run.output.find('\n') - 8);
        // The id file is named after the whole peer file, giving peer.vcs.id and peer.vnt.id, so
        // the second pass does not overwrite the first.
        std::ofstream(artifacts / (std::string("peer") + k.extension + ".id"), std::ios::binary) << id;
    }
    // One copy after the loop is enough, since both applies write to the same store and it then
    // holds both peer items.
    CopyOver(store_, artifacts / "peer.store");
}

// Seeded mails and a meeting with attachments go out through the host's list; a peer's
// vMessage with two attachments comes in through its apply, and its rewrite adds none again.
// check_mail_peers.py reads both sides with Python's email package (its "write" step made
// peer.vmg before this test).
TEST_F(OutlookStores, MailPeersThroughTheSyncHost)
{
    const std::filesystem::path artifacts = Artifacts() / "mail-peers";
    if (!std::filesystem::exists(artifacts / "peer.vmg"))
        GTEST_SKIP() << "check_mail_peers.py write makes peer.vmg first";
    // M1 has two attachments, M2 none, and G1 is a meeting that lies in the same folder as the
    // mails, so a single inbox listing has to cope with all three cases.
    WriteStore(StoreText()
                   .Folder(6)
                   .Item("mail", "M1",
                         "Subject=Report\nTo=ann@example.com\nSenderName=Eve\nSenderEmailType=SMTP\n"
                         "SenderEmailAddress=eve@example.com\nBody=Numbers attached\r\n\nBodyFormat=1\n"
                         "Attachment.1.FileName=report.csv\nAttachment.1.DisplayName=report.csv\n"
                         "Attachment.1.Position=0\nAttachment.1.Data=YSxiDQoxLDINCg==\n"
                         "Attachment.2.FileName=logo.bin\nAttachment.2.DisplayName=logo.bin\n"
                         "Attachment.2.Position=1\nAttachment.2.Data=AAH/gA==\n")
                   .Item("mail", "M2", "Subject=Plain\nTo=bob@example.com\nBody=No attachments\nBodyFormat=1\n")
                   .Item("meeting", "G1",
                         "Subject=Plan\nBody=Come along\nSenderName=Eve\nRecipient.1.Name=Ann\n"
                         "Recipient.2.Name=Bob\nAttachment.1.FileName=agenda.txt\n"
                         "Attachment.1.DisplayName=agenda.txt\nAttachment.1.Position=0\n"
                         "Attachment.1.Data=MS4gQnVkZ2V0DQo=\n"));

    const std::filesystem::path listed = artifacts / "inbox-listed";
    std::error_code error;
    std::filesystem::remove_all(listed, error);
    std::filesystem::create_directories(listed);
    HostRun run = RunSyncHost(L"inbox list " + Quoted(listed));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "added M1\nadded M2\nadded G1\n");

    run = RunSyncHost(L"inbox apply " + Quoted(artifacts / "peer.vmg"));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(run.output.rfind("written ", 0), 0u) << run.output;
    const std::string id = run.output.substr(8, run.output.find('\n') - 8);
    run = RunSyncHost(L"inbox apply " + Quoted(artifacts / "peer.vmg") + L" " + std::wstring(id.begin(), id.end()));
    // Only the id is checked here. Whether the rewrite doubled the attachments shows in the store,
    // which is therefore copied after this second apply, unlike in the contact test.
    EXPECT_EQ(run.output, "written " + id + "\n");
    std::ofstream(artifacts / "peer.vmg.id", std::ios::binary) << id;
    CopyOver(store_, artifacts / "peer.store");
}

// The anchor a listing leaves for the next is the UTC moment of the listing, also when the
// host runs in a zone far from UTC.
TEST_F(OutlookStores, SyncHostAnchorIsUtc)
{
    WriteStore(StoreText().Folder(5).Item("mail", "S1", "Subject=Sent\n"));
    // The anchor is read straight from the host's save folder, so this process takes on the host's
    // subfolder name before it asks for the prefix.
    SetDeviceSubFolder(L"OutlookSyncHost");
    const std::wstring host = GetSaveFilePrefix();
    const std::filesystem::path anchor(host + L"OutlookSyncHost.sent.anchor"), snap(host + L"outlookmaildraft.snap");
    auto clear = [&] {
        std::error_code error;
        std::filesystem::remove(anchor, error);
        std::filesystem::remove(snap, error);
    };
    // An anchor or snapshot left by an earlier run would make the first pass start from old state.
    clear();
    const std::filesystem::path listed = std::filesystem::path(prefix_) / "listed";
    std::filesystem::create_directories(listed);
    // In TZ strings the sign is reversed: JST-9 is nine hours ahead of UTC and EST5 five hours
    // behind. Local time written by mistake would be off by 32400 or 18000 seconds, one in each
    // direction.
    for (const wchar_t* zone : {L"JST-9", L"EST5"}) {
        SetEnvironmentVariableW(L"TZ", zone);
        const int64_t before = seams::NowUtcSeconds();
        const HostRun run = RunSyncHost(L"sent list " + Quoted(listed));
        const int64_t after = seams::NowUtcSeconds();
        // Passing nullptr deletes the variable. This comes before the checks, so that a failing
        // ASSERT cannot leave the zone set for later tests.
        SetEnvironmentVariableW(L"TZ", nullptr);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        CivilTime t{};
        DATE date = 0;
        const std::string text = Read(anchor);
        // The digits run together, as in 20240304T101530Z, so the widths in the format do the
        // splitting. The count of 6 covers the numbers only; sscanf returns it even when the final
        // Z is absent.
        ASSERT_EQ(std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2dZ", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                              &t.second),
                  6)
            << text;
        ASSERT_TRUE(CivilToDate(t, date)) << text;
        const int64_t written = localtime_ops::UnixSeconds(date);
        // The anchor holds whole seconds, so one second of slack is given on each side: with
        // before = 1000 and after = 1003, 999 to 1004 passes.
        EXPECT_GE(written, before - 1) << text;
        EXPECT_LE(written, after + 1) << text;
    }
    clear();
}

} // namespace
