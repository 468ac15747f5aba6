#include "pimlink/pimlink_exports.h"

#include "abort_flag.h"
#include "item_snap.h"
#include "session_tables.h"

#include "memory_store.h"
#include "scratch_folder.h"

#include "seams/clock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Records every sleep instead of sleeping.
class RecordingClock : public seams::Clock {
public:
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        Session().Clear();
        pimengine::abortFlag = 0;
        head.next = nullptr;
    }
    void TearDown() override
    {
        if (own.empty())
            ClearTheList(&head);
        for (PortableItemNode* node : own)
            delete node;
        pimengine::abortFlag = 0;
    }
    // A node the caller owns, appended behind the last one.
    PortableItemNode* Append(int type, char* data, const char* luid)
    {
        auto* node = new PortableItemNode{};
        node->item.changeType = type;
        node->item.data = data;
        node->item.dataLength = data ? uint32_t(std::strlen(data) + 1) : 0;
        changefiles::SetItemId(node->item.luid, luid);
        PortableItemNode* tail = own.empty() ? &head : own.back();
        tail->next = node;
        own.push_back(node);
        return node;
    }

    ScratchFolder folder{"exports"};
    MemoryStore store{folder.File(L"outlookcontact.snap")};
    PortableItemNode head{};
    std::vector<PortableItemNode*> own;
};

TEST_F(Exports, NullArguments)
{
    IOutLook* out = reinterpret_cast<IOutLook*>(&store);
    EXPECT_EQ(QuerryInterfaceHandle(nullptr, 1, &out), PIM_E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(QuerryInterfaceHandle(nullptr, 1, nullptr), PIM_E_FAIL);
    EXPECT_EQ(GetModifiedItem(nullptr, nullptr, 1, &head), PIM_E_FAIL);
    EXPECT_EQ(GetModifiedItem(&store, nullptr, 1, nullptr), PIM_E_FAIL);
    EXPECT_EQ(SetModifiedItem(nullptr, &head), PIM_E_FAIL);
    EXPECT_EQ(SetModifiedItem(&store, nullptr), PIM_E_FAIL);
    EXPECT_EQ(GetItemCount(nullptr), 0);
    EXPECT_EQ(UpdateTimestamp(nullptr), PIM_E_FAIL);
    EXPECT_EQ(MarkItemDelivered(nullptr, "A"), PIM_E_FAIL);
    EXPECT_EQ(MarkItemDelivered(&store, nullptr), PIM_E_FAIL);
    EXPECT_EQ(MarkItemDelivered(&store, "never listed"), 1);
    EXPECT_EQ(DeliveryNotesOf(nullptr), 0);
    EXPECT_EQ(MarkItemDeliveredIn(DeliveryNotesOf(&store), nullptr), PIM_E_FAIL);
    EXPECT_EQ(MarkItemDeliveredIn(DeliveryNotesOf(&store), "never listed"), 1);
    EXPECT_EQ(MarkItemDeliveredIn(0, "A"), 1);
    EXPECT_EQ(MarkItemDeliveredIn(1 << 20, "A"), 1);
    EXPECT_EQ(TakeBackListing(nullptr), PIM_E_FAIL);
    EXPECT_EQ(TakeBackListingIn(0), 1);
    EXPECT_EQ(TakeBackListingIn(1 << 20), 1);
    EXPECT_EQ(ClearTheList(nullptr), 0);
    EXPECT_EQ(ClearTheList(&head), 1);
    EXPECT_EQ(DestroyClientInstanceHandle(nullptr), 0);
    SaveUnhandledItems(nullptr, &head);
    SaveUnhandledItems(&store, nullptr);
    ClearUnhandledItems(nullptr);
    EXPECT_EQ(ImportVObjectToOffice(nullptr, &head.item), 1);
    EXPECT_EQ(ImportVObjectToOffice(&store, nullptr), 1);
    wchar_t name[8] = L"kept";
    ExportVObjectFromOffice(nullptr, "id", L"x", name);
    ExportVObjectFromOffice(&store, "id", L"x", nullptr);
    EXPECT_STREQ(name, L"kept");
    EXPECT_TRUE(store.calls.empty());
    SaveEngine();
    EXPECT_EQ(SetAbortFlag(7), 7);
    EXPECT_EQ(pimengine::abortFlag.load(), 7);
    EXPECT_EQ(SetAbortFlag(0), 0);
}

TEST_F(Exports, GetModifiedItemLinksNodesBehindTheHead)
{
    EXPECT_EQ(GetModifiedItem(&store, nullptr, 1, &head), 0);
    EXPECT_EQ(head.next, nullptr);

    store.Add("A", 1, "text A");
    store.Add("B", 1, "text B");
    head.item.changeType = 99; // the head's own record is never touched
    EXPECT_EQ(GetModifiedItem(&store, nullptr, 1, &head), 0);
    EXPECT_EQ(head.item.changeType, 99);
    ASSERT_NE(head.next, nullptr);
    EXPECT_STREQ(head.next->item.luid, "A");
    EXPECT_STREQ(head.next->item.data, "text A");
    EXPECT_EQ(head.next->item.dataLength, 7u);
    ASSERT_NE(head.next->next, nullptr);
    EXPECT_STREQ(head.next->next->item.luid, "B");
    EXPECT_EQ(head.next->next->next, nullptr);
    EXPECT_EQ(ClearTheList(&head), 1);
    EXPECT_EQ(head.next, nullptr);
}

TEST_F(Exports, FailureResetsTheAbortFlagAndLeavesTheListAlone)
{
    store.Add("A", 1);
    EXPECT_EQ(SetAbortFlag(7), 7);
    EXPECT_EQ(GetModifiedItem(&store, nullptr, 1, &head), 1);
    EXPECT_EQ(head.next, nullptr);
    EXPECT_EQ(pimengine::abortFlag.load(), 0);

    char text[] = "BEGIN:VCARD";
    Append(CHANGE_ADDED, text, "p1");
    SetAbortFlag(1);
    EXPECT_EQ(SetModifiedItem(&store, &head), 1);
    EXPECT_EQ(pimengine::abortFlag.load(), 0);
    EXPECT_STREQ(own[0]->item.luid, "p1");
}

TEST_F(Exports, SetModifiedItemWritesTheNewIdentifiersBack)
{
    store.Add("old", 1);
    store.Add("m", 1);
    char added[] = "BEGIN:VCARD added";
    char modified[] = "BEGIN:VCARD modified";
    char empty[] = "";
    PortableItemNode* deletion = Append(CHANGE_DELETED, nullptr, "old");
    PortableItemNode* skipped = Append(CHANGE_MODIFIED, empty, "skip");
    PortableItemNode* addition = Append(CHANGE_ADDED, added, "phone-1");
    PortableItemNode* noLength = Append(CHANGE_ADDED, added, "phone-2");
    noLength->item.dataLength = 0;
    PortableItemNode* change = Append(CHANGE_MODIFIED, modified, "m");
    std::memset(addition->item.luid + 8, 'x', 100); // garbage after the NUL is cleared

    EXPECT_EQ(SetModifiedItem(&store, &head), 0);
    EXPECT_STREQ(deletion->item.luid, "old");
    EXPECT_STREQ(skipped->item.luid, "skip");
    EXPECT_STREQ(noLength->item.luid, "phone-2");
    EXPECT_EQ(std::string(addition->item.luid, 12), std::string("new-1\0\0\0\0\0\0\0", 12));
    EXPECT_STREQ(change->item.luid, "m");
    EXPECT_EQ(store.items.size(), 2u);
    EXPECT_EQ(store.deleted, std::vector<std::string>{"old"});
    EXPECT_EQ(own[0]->item.data, nullptr); // the caller's nodes stay the caller's
}

TEST_F(Exports, SingleNodeWithEmptyTextCallsTheEngineWithNothing)
{
    char empty[] = "";
    Append(CHANGE_MODIFIED, empty, "keep");
    EXPECT_EQ(SetModifiedItem(&store, &head), 0);
    EXPECT_STREQ(own[0]->item.luid, "keep");
    EXPECT_TRUE(store.calls.empty());
}

TEST_F(Exports, UpdateTimestampSleepsTwoSeconds)
{
    RecordingClock clock;
    seams::SetClock(&clock);
    EXPECT_EQ(UpdateTimestamp(&store), 0);
    seams::SetClock(nullptr);
    EXPECT_EQ(clock.now, 2000u);
    EXPECT_TRUE(std::filesystem::exists(folder.Native("outlookcontact.snaptmp")));

    // a time stamp the store could not take (its folder unseen) is told, so no anchor moves
    store.unreadableAt = -2;
    EXPECT_EQ(UpdateTimestamp(&store), PIM_E_FAIL);
}

TEST_F(Exports, UnhandledItemsAndImport)
{
    char text[] = "BEGIN:VCARD import";
    Append(CHANGE_MODIFIED, text, "u1");
    Append(CHANGE_DELETED, nullptr, "u2");
    SaveUnhandledItems(&store, &head);
    EXPECT_EQ(std::filesystem::file_size(folder.Native("outlookcontact.unhandled")), 2 * 516u);
    ClearUnhandledItems(&store);
    EXPECT_FALSE(std::filesystem::exists(folder.Native("outlookcontact.unhandled")));

    EXPECT_EQ(ImportVObjectToOffice(&store, &own[0]->item), 0);
    ASSERT_EQ(store.items.size(), 1u);
    EXPECT_EQ(store.items[0].text, text);
}

TEST_F(Exports, ExportCopiesTheNameWithItsNul)
{
    store.Add("c1", 1, "CARD");
    store.contact.fileAs = L"Card";
    wchar_t name[260];
    std::fill(std::begin(name), std::end(name), L'#');
    ExportVObjectFromOffice(&store, "c1", folder.Path().c_str(), name);
    EXPECT_STREQ(name, L"Card.vcf");

    // a store that throws leaves the buffer as it was
    store.failWrites = true;
    struct Throwing : MemoryStore {
        using MemoryStore::MemoryStore;
        std::wstring ReadItemById(const char*, void**) override { throw std::runtime_error("gone"); }
    } throwing(L"");
    ExportVObjectFromOffice(&throwing, "c1", folder.Path().c_str(), name);
    EXPECT_STREQ(name, L"Card.vcf");
}

} // namespace
