// The notes store against the stand-in: the 18 reads with the conflicts' count, the write that
// leaves geometry and class alone unless the record holds them, the deletion and the parse.

#include "outlook_fixture.h"

#include "records/note_record.h"

#include "seams/clock.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace outlook_testing;

namespace {

using Note = std::unique_ptr<NoteRecord>;
using Strings = std::vector<std::string>;

class OutlookNotes : public LoggedStores {
protected:
    Note ReadAt(OutlookNote& notes, unsigned position, std::wstring& result)
    {
        void* record = nullptr;
        result = notes.ReadItem(position, &record);
        return Note(static_cast<NoteRecord*>(record));
    }
};

const char kFullNote[] = "AutoResolvedWinner=true\nBody=Buy milk\nCategories=Home\nColor=3\nConflicts.Count=2\n"
                         "DownloadState=1\nHeight=200\nIsConflict=true\nLeft=10\nMarkForDownload=2\n"
                         "MessageClass=IPM.StickyNote\nSaved=true\nSize=512\nTop=20\nWidth=300\n";

// Every field; Conflicts failing leaves only the count 0; E_ABORT leaves the record unclosed
// with the empty id.
TEST_F(OutlookNotes, ReadTable)
{
    const struct {
        const char* fault;
        const wchar_t* id;
        int32_t conflicts;
        bool closed;
    } kCases[] = {
        {"", L"N1", 2, true},
        {"fault Conflicts E_FAIL", L"N1", 0, true},
        {"fault Conflicts null", L"N1", 0, true},
        {"fault Left E_ABORT", L"", 2, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        StoreText store;
        store.Folder(12).Item("note", "N1", kFullNote);
        if (*c.fault)
            store.Line(c.fault);
        WriteStore(store.Line(LogLine()));
        OutlookNote notes;
        ClearLog();
        std::wstring id;
        const Note r = ReadAt(notes, 0, id);
        ASSERT_TRUE(r);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(r->conflictCount, c.conflicts);
        EXPECT_EQ(r->body, L"Buy milk");
        EXPECT_EQ(r->categories, L"Home");
        EXPECT_EQ(r->entryId, L"N1");
        EXPECT_EQ(CountCalls("Close"), c.closed ? 1u : 0u);
        EXPECT_EQ(CountCalls("GetNext"), 0u);
        const bool aborted = !c.closed;
        const std::pair<int32_t, int32_t> numbers[] = {
            {r->autoResolvedWinner, -1}, {r->color, 3}, {r->downloadState, 1}, {r->height, 200},
            {r->isConflict, -1}, {r->left, aborted ? 0 : 10}, {r->markForDownload, aborted ? 0 : 2},
            {r->saved, aborted ? 0 : -1}, {r->size, aborted ? 0 : 512}, {r->top, aborted ? 0 : 20},
            {r->width, aborted ? 0 : 300},
        };
        for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i)
            EXPECT_EQ(numbers[i].first, numbers[i].second) << i;
        EXPECT_EQ(r->messageClass, aborted ? L"" : L"IPM.StickyNote");
        EXPECT_NEAR(r->created, 45293 + 9.0 / 24, 1e-6);
    }
}

// A parsed note (body and categories) puts only those, and of them the lines its vNote held: a
// new note gets Outlook's defaults, an update keeps geometry and class; a record that holds
// them puts them. Without id the new note's id is answered and put into the record; E_ABORT
// ends unsaved and unclosed.
TEST_F(OutlookNotes, WriteKeepsWhatTheRecordLacks)
{
    WriteStore(StoreText().Folder(12).Item("note", "N1", kFullNote).Line(LogLine()));
    OutlookNote notes;
    Note parsed(static_cast<NoteRecord*>(notes.ParseVObject("BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:Call Bea\r\n"
                                                            "CATEGORIES:Work\r\nEND:VNOTE\r\n")));
    ASSERT_TRUE(parsed);
    ClearLog();
    const std::wstring id = notes.WriteItem(parsed.get(), nullptr, nullptr);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(parsed->entryId, id);
    EXPECT_EQ(Calls(), (Strings{"CreateItem", "Body", "Categories", "Save", "Saved", "EntryID", "Close"}));
    const std::string newId(id.begin(), id.end());
    EXPECT_EQ(StoredValue(newId, "Body"), "Call Bea");
    EXPECT_EQ(StoredValue(newId, "Categories"), "Work");
    EXPECT_EQ(StoredValue(newId, "Height"), "-");

    // a phone that keeps no CATEGORIES leaves the note's own; an empty BODY clears the text
    Note bodyOnly(
        static_cast<NoteRecord*>(notes.ParseVObject("BEGIN:VNOTE\r\nVERSION:1.1\r\nBODY:\r\nEND:VNOTE\r\n")));
    ASSERT_TRUE(bodyOnly);
    EXPECT_EQ(notes.WriteItem(bodyOnly.get(), nullptr, "N1"), L"N1");
    EXPECT_EQ(StoredValue("N1", "Body"), "");
    EXPECT_EQ(StoredValue("N1", "Categories"), "Home");

    EXPECT_EQ(notes.WriteItem(parsed.get(), nullptr, "N1"), L"N1");
    EXPECT_EQ(StoredValue("N1", "Body"), "Call Bea");
    EXPECT_EQ(StoredValue("N1", "Categories"), "Work");
    EXPECT_EQ(StoredValue("N1", "Height"), "200");
    EXPECT_EQ(StoredValue("N1", "MessageClass"), "IPM.StickyNote");

    NoteRecord placed;
    placed.body = L"placed";
    placed.height = 120;
    placed.left = 1;
    placed.top = 2;
    placed.width = 240;
    placed.markForDownload = 1;
    placed.messageClass = L"IPM.StickyNote.Custom";
    EXPECT_EQ(notes.WriteItem(&placed, nullptr, "N1"), L"N1");
    for (const auto& p : {std::make_pair("Height", "120"), std::make_pair("Left", "1"), std::make_pair("Top", "2"),
                          std::make_pair("Width", "240"), std::make_pair("MarkForDownload", "1"),
                          std::make_pair("MessageClass", "IPM.StickyNote.Custom")})
        EXPECT_EQ(StoredValue("N1", p.first), p.second) << p.first;

    // an id that names no note of the folder: gone, nothing written
    ClearLog();
    int flags = 0;
    EXPECT_EQ(notes.WriteItem(&placed, &flags, "NOPE"), L"");
    EXPECT_EQ(flags, kItemGone);
    EXPECT_EQ(CountCalls("Save"), 0u);
}

// A new note whose Saved never comes true was written by Save all the same: its id is answered,
// so the next session does not add it a second time.
TEST_F(OutlookNotes, ANewNoteWhoseSavedNeverComesKeepsItsId)
{
    outlook_testing::SavedWaitClock clock(OutlookNote::kSavedPollMs);
    WriteStore(StoreText().Folder(12).Line("unsaved always").Line(LogLine()));
    {
        OutlookNote notes;
        NoteRecord record;
        record.body = L"new";
        const std::wstring id = notes.WriteItem(&record, nullptr, nullptr);
        EXPECT_FALSE(id.empty());
        EXPECT_EQ(notes.CountItems(), 1);
        EXPECT_GE(clock.NowMs(), uint64_t(OutlookNote::kSavedWaitMs));
    }
}

// A new note saved whose id read fails: one more read answers its id, else the note is
// deleted, so the next session neither adds it again nor finds a copy left behind.
TEST_F(OutlookNotes, ANewNoteWhoseIdCannotBeReadIsKeptOrDropped)
{
    const struct {
        const char* fault;
        bool kept;
    } kCases[] = {{"fault EntryID E_FAIL at 1", true}, {"fault EntryID E_FAIL", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.fault);
        WriteStore(StoreText().Folder(12).Line(c.fault).Line(LogLine()));
        OutlookNote notes;
        ClearLog();
        NoteRecord record;
        record.body = L"new";
        const std::wstring id = notes.WriteItem(&record, nullptr, nullptr);
        EXPECT_EQ(id.empty(), !c.kept);
        EXPECT_EQ(record.entryId, id);
        EXPECT_EQ(notes.CountItems(), c.kept ? 1 : 0);
        EXPECT_EQ(CountCalls("Close"), c.kept ? 1u : 0u);
    }
}

TEST_F(OutlookNotes, WriteAbortDeleteAndParse)
{
    WriteStore(StoreText()
                   .Folder(12)
                   .Item("contact", "C0")
                   .Item("note", "N1", "Body=keep\n")
                   .Folder(10)
                   .Item("contact", "C1")
                   .Line("fault Categories E_ABORT")
                   .Line(LogLine()));
    OutlookNote notes;
    NoteRecord record;
    record.body = L"x";
    record.entryId = L"stale";
    ClearLog();
    EXPECT_EQ(notes.WriteItem(&record, nullptr, "N1"), L"");
    EXPECT_EQ(CountCalls("Save"), 0u);
    EXPECT_EQ(CountCalls("Close"), 0u);
    EXPECT_EQ(StoredValue("N1", "Body"), "keep");

    EXPECT_EQ(notes.DeleteItem("C1"), kItemGone);
    EXPECT_EQ(notes.DeleteItem("C0"), kItemGone);
    EXPECT_EQ(StoredValue("C1", "EntryID"), "C1");
    EXPECT_EQ(notes.CountItems(), 2);
    EXPECT_EQ(notes.DeleteItem("N1"), 0);
    EXPECT_EQ(notes.CountItems(), 1);

    for (const char* text : {"", "BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n"})
        EXPECT_EQ(notes.ParseVObject(text), nullptr) << text;
    Note empty(static_cast<NoteRecord*>(notes.ParseVObject("BEGIN:VNOTE\r\nEND:VNOTE\r\n")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, L"");
    EXPECT_EQ(empty->categories, L"");
    notes.FreeRecord(nullptr);
}

} // namespace
