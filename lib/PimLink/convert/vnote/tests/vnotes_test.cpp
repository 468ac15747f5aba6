#include "convert/vnote/vnotes.h"

#include "folders/time_zone.h"
#include "seams/timezone.h"
#include "seams/winver.h"

#include <gtest/gtest.h>

namespace {

DATE LocalOf(CivilTime utc)
{
    DATE date = 0;
    EXPECT_TRUE(CivilToDate(utc, date));
    return GetLocalTimeFromUTCTime(date);
}

std::string Written(const NoteRecord& note)
{
    VNotes converter;
    EXPECT_EQ(converter.WriteVObject(const_cast<NoteRecord*>(&note)), 1);
    return converter.m_text.get();
}

// Lines without their frame are read inside one.
NoteRecord Read(const std::string& text)
{
    NoteRecord note;
    const std::string framed = text.rfind("BEGIN:", 0) == 0 ? text : "BEGIN:VNOTE\r\n" + text + "END:VNOTE\r\n";
    VNotes converter(framed.c_str());
    EXPECT_EQ(converter.ReadVObject(&note), 1);
    return note;
}

TEST(VNotesWriter, ShoppingNote)
{
    NoteRecord note;
    note.body = L"Milk;eggs";
    note.categories = L"Shopping";
    note.created = LocalOf({2010, 3, 1, 10, 15, 20});
    note.lastModified = LocalOf({2010, 3, 2, 8, 30, 45});
    note.color = 3;
    EXPECT_EQ(Written(note),
              "BEGIN:VNOTE\r\n"
              "VERSION:1.0\r\n"
              "DCREATED:20100301T101520Z\r\n"
              "LAST-MODIFIED:20100302T083045Z\r\n"
              "BODY:Milk\\;eggs\r\n"
              "CATEGORIES:Shopping\r\n"
              "CLASS:PUBLIC\r\n"
              "END:VNOTE\r\n");
}

TEST(VNotesWriter, EmptyNoteAndTimeStamps)
{
    NoteRecord note;
    const std::string kEmpty = "BEGIN:VNOTE\r\nVERSION:1.0\r\nBODY:\r\nCATEGORIES:\r\nCLASS:PUBLIC\r\nEND:VNOTE\r\n";
    EXPECT_EQ(Written(note), kEmpty);

    // a record time of 0 means none, also where local time is not UTC
    seams::FixedTimeZone zone(120);
    seams::SetTimeZone(&zone);
    EXPECT_EQ(Written(note), kEmpty);
    // a local time that converts to exactly 0 is left out too
    note.created = 2.0 / 24;
    EXPECT_EQ(Written(note), kEmpty);
    note.created = 0.5;
    EXPECT_NE(Written(note).find("DCREATED:18991230T100000Z\r\n"), std::string::npos);
    seams::SetTimeZone(nullptr);
}

TEST(VNotesWriter, FieldEncoding)
{
    const struct {
        const char* name;
        std::wstring body;
        const char* line;
    } kCases[] = {
        {"line break", L"a\r\nb", "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0D=0Ab\r\n"},
        {"backslash plain", L"1\\2", "BODY:1\\\\2\r\n"},
        {"backslash encoded", L"1\\2\r\n", "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:1=5C=5C2=0D=0A\r\n"},
        {"semicolon encoded", L"\u00FC;", "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:=C3=BC=3B\r\n"},
        // a lone LF or CR would end the line for other readers
        {"lone LF", L"a\nb", "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0Ab\r\n"},
        {"lone CR", L"a\rb", "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:a=0Db\r\n"},
    };
    for (unsigned major : {5u, 6u}) {
        seams::PinWindowsVersion(major, 1);
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (major == 5 ? " on 5.1" : " on 6.1"));
            NoteRecord note;
            note.body = c.body;
            std::string text = Written(note);
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
            EXPECT_EQ(Read(text).body, c.body);
        }
    }
    seams::UnpinWindowsVersion();
}

TEST(VNotesReader, BodyAndCategories)
{
    const struct {
        const char* name;
        const char* text;
        const wchar_t* body;
        const wchar_t* categories;
    } kCases[] = {
        {"plain", "BEGIN:VNOTE\r\nBODY:Milk\\;eggs\r\nCATEGORIES:Shop\r\nEND:VNOTE\r\n", L"Milk;eggs", L"Shop"},
        {"charset alone decodes", "BODY;CHARSET=ISO-8859-1:caf=E9\r\n", L"caf\u00E9", L""},
        {"first of two", "BODY:one\r\nBODY:two\r\n", L"one", L""},
        {"folded quoted-printable", "BODY;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Z=C3=\r\n=BCrich\r\n",
         L"Z\u00FCrich", L""},
        {"no colon taken whole", "BODY\r\n", L"BODY", L""},
        {"another property beginning alike", "BODYX:y\r\n", L"", L""},
        // a value may name anything: only the name part says how it is stored
        {"parameters in the value", "BODY:a;CHARSET=UTF-16;ENCODING=QUOTED-PRINTABLE =3D\r\n",
         L"a;CHARSET=UTF-16;ENCODING=QUOTED-PRINTABLE =3D", L""},
        {"none", "BEGIN:VNOTE\r\nEND:VNOTE\r\n", L"", L""},
        {"lower-case parameter not decoded", "BODY;encoding=quoted-printable:a=3Db\r\n", L"a=3Db", L""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        NoteRecord note = Read(c.text);
        EXPECT_EQ(note.body, c.body);
        EXPECT_EQ(note.categories, c.categories);
    }
}

TEST(VNotesReader, TouchesOnlyBodyAndCategories)
{
    NoteRecord note;
    note.created = 1.0;
    note.lastModified = 2.0;
    note.color = 7;
    VNotes converter("BEGIN:VNOTE\r\nBODY:x\r\nDCREATED:20100301T101520Z\r\nLAST-MODIFIED:20100302T083045Z\r\n"
                     "END:VNOTE\r\n");
    converter.ReadVObject(&note);
    converter.ReadVObject(&note);
    EXPECT_EQ(note.body, L"x");
    EXPECT_EQ(note.created, 1.0);
    EXPECT_EQ(note.lastModified, 2.0);
    EXPECT_EQ(note.color, 7);
    for (const char* text : {"BODY:x\r\n", "BEGIN:VNOTE\nBODY:x\nEND:VNOTE\n", "BEGIN:VCARD\r\nN:x\r\nEND:VCARD\r\n"}) {
        VNotes refused(text);
        EXPECT_EQ(refused.ReadVObject(&note), 0) << text;
    }
    EXPECT_EQ(note.body, L"x");
}

} // namespace
