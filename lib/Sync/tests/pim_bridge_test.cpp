// The bridge to the PC's stores through a PimLink table whose store the test holds: the
// bracket around every operation, change lists both ways, cancel between items.

#include "luid_table.h"
#include "pim_api.h"
#include "pim_bridge.h"
#include "sync_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace irmc;

struct FakeStore {
    std::vector<std::string> calls;
    std::vector<PortableItem> changes; // what GetModifiedItem gives
    std::vector<std::string> texts;
    std::vector<PortableItem> written;
    std::vector<std::string> writtenTexts;
    int refuseWrite = -1;   // the index of the write the store refuses
    int failWrite = -1;     // the index of the write whose store raised (the exports' E_FAIL)
    int cancelAtWrite = -1; // a cancel arrives while this write runs
    int favourite = 0;
    std::string anchor = "unset";
};
FakeStore* g_store = nullptr;
IClient* const kClient = reinterpret_cast<IClient*>(0x10);
IOutLook* const kStore = reinterpret_cast<IOutLook*>(0x20);

const PimApi kBridgePim{
    nullptr,
    nullptr,
    [](uint32_t, int) { return g_store->favourite; },
    nullptr,
    [](const char* folder) { return g_store->calls.push_back(std::string("init ") + folder), 1; },
    [] { g_store->calls.push_back("uninit"); },
    [](_clientType, IClient** client) { return *client = kClient, 1; },
    [](IClient*) { return g_store->calls.push_back("destroy"), 1; },
    [](IClient*, int, IOutLook** store) { return *store = kStore, 0; },
    [](IOutLook*, const char* anchor, int, PortableItemNode* head) {
        g_store->anchor = anchor ? anchor : "null";
        PortableItemNode* tail = head;
        for (size_t i = 0; i < g_store->changes.size(); ++i) {
            auto* node = new PortableItemNode{};
            node->item = g_store->changes[i];
            node->item.data = g_store->texts[i].empty() ? nullptr : &g_store->texts[i][0];
            tail->next = node;
            tail = node;
        }
        return 0;
    },
    [](IOutLook*, PortableItemNode* head) {
        FakeStore& s = *g_store;
        int index = int(s.written.size());
        s.written.push_back(head->next->item);
        s.writtenTexts.push_back(head->next->item.data ? head->next->item.data : "");
        if (index == s.cancelAtWrite)
            Ctx().cancel_requested = 1;
        if (index == s.refuseWrite)
            return 1;
        if (index == s.failWrite)
            return int(PIM_E_FAIL);
        // the id of a new item is written back; others keep theirs
        if (head->next->item.changeType == CHANGE_ADDED)
            std::snprintf(head->next->item.luid, sizeof head->next->item.luid, "store-%d", index);
        return 0;
    },
    [](IOutLook*) { return 3; },
    nullptr,
    [](PortableItemNode* head) {
        while (PortableItemNode* node = head->next) {
            head->next = node->next;
            delete node;
        }
        return 1;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PortableItem Item(int32_t changeType, const char* id)
{
    PortableItem item{};
    item.changeType = changeType;
    std::strncpy(item.luid, id, sizeof item.luid - 1);
    return item;
}

class PimBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_store = &store;
        SetPimApi(kBridgePim);
        Ctx().side = SIDE_SERVER; // no handler reports
        Ctx().cancel_requested = 0;
        Ctx().aborting = 0;
        Ctx().server_device.clear();
        const uint8_t address[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
        std::memcpy(Ctx().server_device.raw, address, 6);
    }
    void TearDown() override
    {
        Ctx().cancel_requested = 0;
        Ctx().side = SIDE_CLIENT;
    }
    FakeStore store;
};

TEST_F(PimBridgeTest, TheStoresChangesBecomeAChangeList)
{
    store.changes = {Item(CHANGE_MODIFIED, "m1"), Item(CHANGE_ADDED, "a1"), Item(CHANGE_DELETED, "d1")};
    store.texts = {"BEGIN:VCARD\r\nEND:VCARD\r\n", "BEGIN:VNOTE\r\nEND:VNOTE\r\n", ""};
    for (size_t i = 0; i < store.changes.size(); ++i)
        store.changes[i].dataLength = uint32_t(store.texts[i].size() + 1);
    bool ok = false;
    std::vector<DeviceChange> changes = sync_read_pim_changes(0, "20100325T115106Z", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ("20100325T115106Z", store.anchor);
    ASSERT_EQ(3u, changes.size());
    EXPECT_EQ('M', changes[0].state);
    EXPECT_EQ("m1", changes[0].storeId);
    EXPECT_EQ(store.texts[0], changes[0].text);
    EXPECT_EQ('A', changes[1].state);
    EXPECT_EQ('H', changes[2].state);
    EXPECT_EQ("", changes[2].text);
    EXPECT_EQ((std::vector<std::string>{"init 554433221100", "destroy", "uninit"}), store.calls);

    // no anchor: everything; a cancel before the read takes no list
    changes = sync_read_pim_changes(0, "", ok);
    EXPECT_EQ("null", store.anchor);
    Ctx().cancel_requested = 1;
    changes = sync_read_pim_changes(0, "", ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(0, Ctx().cancel_requested.load());

    // no store for the type: an empty list and success
    store.favourite = 3;
    store.anchor = "unset";
    changes = sync_read_pim_changes(0, "", ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ("unset", store.anchor);
    EXPECT_EQ(0, sync_count_pim_items(0));
    store.favourite = 1;
    EXPECT_EQ(3, sync_count_pim_items(0));
}

// A favourite store that cannot be told (PimLink could not read the user's choice) is a store
// that cannot be opened, for every operation: never the empty store of the user's "none".
TEST_F(PimBridgeTest, AFavouriteThatCannotBeToldIsAStoreThatCannotBeOpened)
{
    store.favourite = CLIENT_UNKNOWN;
    bool ok = true;
    bool failed = false;
    EXPECT_TRUE(sync_read_pim_changes(0, "", ok, &failed).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(failed);
    EXPECT_EQ("unset", store.anchor);
    EXPECT_EQ(-1, sync_count_pim_items(0));
    EXPECT_FALSE(sync_update_pim_timestamp(0));
    std::vector<DeviceChange> changes(1);
    changes[0].state = 'A';
    changes[0].text = "BEGIN:VCARD\r\nN:One\r\nEND:VCARD\r\n";
    ok = true;
    EXPECT_EQ(0, sync_apply_pim_changes(0, changes, ok, nullptr));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(store.written.empty());
}

TEST_F(PimBridgeTest, WritingSkipsMarkedAndUnpairedDeletionsAndKeepsGoingPastARefusal)
{
    LuidTable table;
    table.sync_note_luid_pair([] {
        DeviceChange c;
        c.storeId = "s9";
        c.luid = "9";
        return c;
    }());
    std::vector<DeviceChange> changes(5);
    changes[0].state = 'A';
    changes[0].luid = "1";
    changes[0].text = "BEGIN:VCARD\r\nN:One\r\nEND:VCARD\r\n";
    changes[1].state = 'A';
    changes[1].skip = 1;
    changes[2].state = 'H'; // no pair: skipped while the table is loaded
    changes[2].storeId = "s8";
    changes[2].luid = "8";
    changes[3].state = 'M'; // refused by the store
    changes[3].storeId = "s7";
    changes[3].luid = "7";
    changes[3].text = "BEGIN:VCARD\r\nEND:VCARD\r\n";
    changes[4].state = 'H';
    changes[4].storeId = "s9";
    changes[4].luid = "9";
    store.refuseWrite = 1;
    bool ok = true;
    EXPECT_EQ(1, sync_apply_pim_changes(0, changes, ok, &table));
    EXPECT_TRUE(ok);
    ASSERT_EQ(3u, store.written.size());
    EXPECT_EQ(CHANGE_ADDED, store.written[0].changeType);
    EXPECT_STREQ("", store.written[0].luid);
    EXPECT_EQ(changes[0].text, store.writtenTexts[0]);
    EXPECT_EQ(CHANGE_MODIFIED, store.written[1].changeType);
    EXPECT_STREQ("s7", store.written[1].luid);
    EXPECT_EQ(CHANGE_DELETED, store.written[2].changeType);
    EXPECT_EQ(nullptr, store.written[2].data);
    // the addition took the store's id and entered the table; the deletion left it
    EXPECT_EQ("store-0", changes[0].storeId);
    EXPECT_EQ("s7", changes[3].storeId);
    ASSERT_EQ(1u, table.pairs().size());
    EXPECT_EQ("store-0", table.pairs()[0].uid);
    EXPECT_EQ("1", table.pairs()[0].luid);

    // without a table (the server) every deletion is written; a cancel during a write stops
    // before the next item, and the written one keeps the id the store gave it
    store.written.clear();
    store.writtenTexts.clear();
    store.refuseWrite = -1;
    store.cancelAtWrite = 1;
    changes[1].skip = 0;
    changes[1].text = "BEGIN:VCARD\r\nEND:VCARD\r\n";
    EXPECT_EQ(0, sync_apply_pim_changes(0, changes, ok, nullptr));
    EXPECT_FALSE(ok);
    EXPECT_EQ(2u, store.written.size());
    EXPECT_EQ("store-1", changes[1].storeId);
    EXPECT_EQ(0, Ctx().cancel_requested.load());

    // a write the exports answer with E_FAIL (the store raised) is a refusal too: neither
    // taken as written nor noted
    store.cancelAtWrite = -1;
    store.failWrite = int(store.written.size());
    std::vector<DeviceChange> added(1);
    added[0].state = 'A';
    added[0].luid = "5";
    added[0].text = "BEGIN:VCARD\r\nEND:VCARD\r\n";
    LuidTable fresh;
    ok = true;
    EXPECT_EQ(1, sync_apply_pim_changes(0, added, ok, &fresh));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fresh.pairs().empty());
    EXPECT_EQ("", added[0].storeId);
}

} // namespace
