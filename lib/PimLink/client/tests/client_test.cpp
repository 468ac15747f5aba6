#include "client_support.h"
#include "windows_item_continer.h"

#include "memory_store.h"
#include "outlook_registration.h"

#include "seams/winver.h"

#include <gtest/gtest.h>

namespace {

class PinnedWindows {
public:
    PinnedWindows(unsigned major, unsigned minor) { seams::PinWindowsVersion(major, minor); }
    ~PinnedWindows() { seams::UnpinWindowsVersion(); }
};

TEST(ClientSupport, WindowsVersionClass)
{
    const struct {
        unsigned major, minor;
        int want;
    } cases[] = {{4, 0, 0}, {5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {5, 3, 5}, {6, 0, 4}, {6, 1, 4}, {6, 3, 4}, {10, 0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        PinnedWindows pin(c.major, c.minor);
        EXPECT_EQ(GetWindowsVersionClass(), c.want);
    }
}

TEST(ClientSupport, WhatEachClientServes)
{
    const struct {
        const char* name;
        bool outlook;
        unsigned major, minor;
        int outlookMask, expressMask, mailMask;
        int defaults[4]; // contacts, calendar, notes, inbox
    } cases[] = {
        {"XP without Outlook", false, 5, 1, 0, 15, 0, {1, 3, 3, 1}},
        {"Server 2003 without Outlook", false, 5, 2, 0, 15, 0, {1, 3, 3, 1}},
        {"Windows 7 without Outlook", false, 6, 1, 0, 0, 47, {2, 2, 3, 2}},
        {"Windows 7 with Outlook", true, 6, 1, 63, 0, 47, {0, 0, 0, 0}},
        {"Windows 10 with Outlook", true, 10, 0, 63, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OutlookRegistration outlook(c.outlook);
        PinnedWindows pin(c.major, c.minor);
        EXPECT_EQ(CheckOutlookRegistered(), c.outlook);
        EXPECT_EQ(CheckClientSupport(0), c.outlookMask);
        EXPECT_EQ(CheckClientSupport(1), c.expressMask);
        EXPECT_EQ(CheckClientSupport(2), c.mailMask);
        EXPECT_EQ(CheckClientSupport(3), 0);
        EXPECT_EQ(CheckClientSupport(-1), 0);
        EXPECT_EQ(GetDefaultClient(1), c.defaults[0]);
        EXPECT_EQ(GetDefaultClient(32), c.defaults[1]);
        EXPECT_EQ(GetDefaultClient(16), c.defaults[2]);
        EXPECT_EQ(GetDefaultClient(2), c.defaults[3]);
    }
}

// Which store the matrix builds: a MemoryStore tagged with client and item type.
struct TaggedStore : MemoryStore {
    TaggedStore(_clientType c, uint32_t t) : MemoryStore(L""), client(c), itemType(t) { ++live; }
    ~TaggedStore() override { --live; }
    _clientType client;
    uint32_t itemType;
    static int live;
};
int TaggedStore::live = 0;

class Factory : public ::testing::Test {
protected:
    void SetUp() override
    {
        WindowsItemContiner::SetStoreFactory([](_clientType c, uint32_t t) -> IOutLook* { return new TaggedStore(c, t); });
    }
    void TearDown() override { WindowsItemContiner::SetStoreFactory(nullptr); }
};

TEST_F(Factory, QueryInterfaceServesOneCachedStorePerItemType)
{
    OutlookRegistration outlook(true);
    PinnedWindows pin(6, 1);
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstance(CLIENT_OUTLOOK, &client), 1);
    IOutLook* first = nullptr;
    IOutLook* second = nullptr;
    ASSERT_EQ(client->QueryInterface(2, &first), 0);
    ASSERT_EQ(client->QueryInterface(2, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<TaggedStore*>(first)->itemType, 2u);
    for (uint32_t type : {1u, 4u, 8u, 16u, 32u}) {
        IOutLook* store = nullptr;
        EXPECT_EQ(client->QueryInterface(type, &store), 0);
        EXPECT_NE(store, nullptr);
    }
    EXPECT_EQ(TaggedStore::live, 6);

    IOutLook* none = first;
    EXPECT_EQ(client->QueryInterface(3, &none), PIM_E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
    none = first;
    EXPECT_EQ(client->QueryInterface(64, &none), 1);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(DestroyClientInstance(client), 1);
    EXPECT_EQ(TaggedStore::live, 0);
}

TEST_F(Factory, ItemTypesAClientCannotServe)
{
    OutlookRegistration outlook(false);
    PinnedWindows pin(5, 1);
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstance(CLIENT_OUTLOOK_EXPRESS, &client), 1);
    IOutLook* store = reinterpret_cast<IOutLook*>(client);
    EXPECT_EQ(client->QueryInterface(16, &store), 1);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(client->QueryInterface(32, &store), 1);
    ASSERT_EQ(client->QueryInterface(1, &store), 0);
    EXPECT_EQ(static_cast<TaggedStore*>(store)->client, CLIENT_OUTLOOK_EXPRESS);
    EXPECT_EQ(DestroyClientInstance(client), 1);
}

TEST_F(Factory, AStoreThatCannotBeMadeIsNotKept)
{
    OutlookRegistration outlook(false);
    PinnedWindows pin(5, 1);
    int attempts = 0;
    WindowsItemContiner::SetStoreFactory([&attempts](_clientType c, uint32_t t) -> IOutLook* {
        return ++attempts == 1 ? nullptr : new TaggedStore(c, t);
    });
    IClient* client = nullptr;
    ASSERT_EQ(CreateClientInstance(CLIENT_OUTLOOK_EXPRESS, &client), 1);
    IOutLook* store = reinterpret_cast<IOutLook*>(client);
    EXPECT_EQ(client->QueryInterface(2, &store), PIM_E_FAIL);
    EXPECT_EQ(store, nullptr);
    ASSERT_EQ(client->QueryInterface(2, &store), 0);
    EXPECT_NE(store, nullptr);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(DestroyClientInstance(client), 1);
}

TEST_F(Factory, CreateAndDestroy)
{
    OutlookRegistration outlook(false);
    PinnedWindows pin(6, 0);
    IClient* client = reinterpret_cast<IClient*>(1);
    EXPECT_EQ(CreateClientInstance(CLIENT_OUTLOOK_EXPRESS, &client), 0);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(CreateClientInstance(CLIENT_NONE, &client), 0);
    EXPECT_EQ(CreateClientInstance(CLIENT_OUTLOOK, &client), 0);
    EXPECT_EQ(CreateClientInstance(CLIENT_WINDOWS_MAIL, &client), 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(DestroyClientInstance(nullptr), 0);

    // an object the library did not make is left alone
    struct Foreign : IClient {
        int QueryInterface(uint32_t, IOutLook**) override { return 0; }
    } foreign;
    EXPECT_EQ(DestroyClientInstance(&foreign), 1);
    EXPECT_EQ(DestroyClientInstance(client), 1);
    EXPECT_EQ(DestroyClientInstance(client), 1); // a second time is not a double release
}

// Windows Mail's calendar is a real store (its own tests); the others are placeholders.
TEST(StoreMatrix, PlaceholdersActAsStoresWithoutTracking)
{
    const struct {
        _clientType client;
        uint32_t itemType;
        bool served;
    } cases[] = {
#ifndef _WIN32
        // the Windows builds have the real Outlook stores and message store (their own tests)
        {CLIENT_OUTLOOK, 1, true},           {CLIENT_OUTLOOK, 16, true},         {CLIENT_OUTLOOK, 32, true},
        {CLIENT_OUTLOOK_EXPRESS, 8, true},   {CLIENT_OUTLOOK_EXPRESS, 1, true},
#endif
        {CLIENT_OUTLOOK_EXPRESS, 32, false}, {CLIENT_OUTLOOK_EXPRESS, 16, false},
        {CLIENT_WINDOWS_MAIL, 16, false},    {CLIENT_NONE, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.client) + "/" + std::to_string(c.itemType));
        IOutLook* store = CreateStore(c.client, c.itemType);
        ASSERT_EQ(store != nullptr, c.served);
        if (!store)
            continue;
        PortableItemList list;
        EXPECT_EQ(store->GetModifiedItem(nullptr, 1, list), 1);
        EXPECT_EQ(store->SetModifiedItem(list), 0);
        EXPECT_EQ(store->GetItemCount(), 0);
        delete static_cast<WindowsItemAbs*>(store);
    }
}

} // namespace
