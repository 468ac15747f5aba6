#include "fake_pim.h"

#include "text_convert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cstdint>

namespace irmc::testing {

namespace {

FakePim* g_fake = nullptr;

uint32_t TypeOf(IOutLook* store) { return uint32_t(reinterpret_cast<uintptr_t>(store)); }

PortableItemNode* Node(int32_t changeType, const std::string& id, std::string* text)
{
    auto* node = new PortableItemNode{};
    node->item.changeType = changeType;
    std::snprintf(node->item.luid, sizeof node->item.luid, "%s", id.c_str());
    if (text) {
        node->item.data = new char[text->size() + 1];
        std::memcpy(node->item.data, text->c_str(), text->size() + 1);
        node->item.dataLength = uint32_t(text->size() + 1);
    }
    return node;
}

// The peer received a listed item: it is no change any more unless edited since.
int MarkDelivered(IOutLook* handle, const char* itemId)
{
    std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
    FakePim::Store& store = g_fake->of(TypeOf(handle));
    auto listed = store.listed.find(itemId);
    if (listed == store.listed.end())
        return 1;
    if (g_fake->failedMarks > 0) {
        --g_fake->failedMarks;
        return 1;
    }
    ++g_fake->delivered;
    store.handedOver.insert(itemId);
    store.deliveredAt[itemId] = listed->second;
    // as it was listed: nothing of it is pending any more; edited since: the edit is
    if (listed->second == store.versions[itemId])
        store.pending.erase(std::remove_if(store.pending.begin(), store.pending.end(),
                                           [itemId](const FakePim::Change& change) { return change.id == itemId; }),
                            store.pending.end());
    return 0;
}

// The store a notes number names; null when it names none.
IOutLook* StoreOfNotes(int notes)
{
    std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
    if (notes < 1 || size_t(notes) > g_fake->notes.size())
        return nullptr;
    return reinterpret_cast<IOutLook*>(uintptr_t(g_fake->notes[size_t(notes) - 1].second));
}

int TakeBackListing(IOutLook* handle, const std::string& folder)
{
    std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
    g_fake->takenBack.push_back(folder);
    g_fake->of(TypeOf(handle)).listed.clear();
    return 0;
}

const PimApi kApi{
    [](int v) {
        if (g_fake && g_fake->onAbortFlag)
            g_fake->onAbortFlag(v);
        return v;
    },
    [](int v) { return v; },
    [](uint32_t itemType, int) {
        if (g_fake->unreadableFavourites & itemType)
            return int(CLIENT_UNKNOWN);
        return (g_fake->favourites & itemType) ? 0 : 3;
    },
    [](int, char* buffer) {
        std::snprintf(buffer, 1024, "%s", g_fake->templatePath.c_str());
        return 1;
    },
    [](const char* folder) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        g_fake->engineFolder = folder ? folder : "";
        return 1;
    },
    [] {},
    [](_clientType, IClient** client) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        g_fake->wroteInClient = false;
        if (g_fake->lostWriteBacks > 0)
            g_fake->kept = g_fake->stores;
        return *client = reinterpret_cast<IClient*>(0x10), 1;
    },
    [](IClient*) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        if (!g_fake->wroteInClient || g_fake->lostWriteBacks <= 0)
            return 1;
        --g_fake->lostWriteBacks;
        g_fake->stores = g_fake->kept;
        return int(PIM_E_FAIL);
    },
    [](IClient*, int itemType, IOutLook** store) {
        ++g_fake->opens;
        if (g_fake->failedOpens > 0) {
            --g_fake->failedOpens;
            return *store = nullptr, 1;
        }
        return *store = reinterpret_cast<IOutLook*>(uintptr_t(itemType)), 0;
    },
    [](IOutLook* handle, const char* anchor, int flag, PortableItemNode* head) {
        if (g_fake->duringListing)
            g_fake->duringListing();
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        FakePim::Store& store = g_fake->of(TypeOf(handle));
        PortableItemNode* tail = head;
        if (g_fake->failedListings > 0) {
            --g_fake->failedListings;
            if (!store.pending.empty()) {
                FakePim::Change& change = store.pending.front();
                tail->next = Node(change.changeType, change.id, change.changeType == CHANGE_DELETED ? nullptr : &change.text);
            }
            return int(PIM_E_FAIL);
        }
        if (!anchor) {
            // the peer has it as it is (a first pass that ended early delivered it)
            auto delivered = [&store, flag](const std::string& id) {
                auto at = store.deliveredAt.find(id);
                return flag == PIM_LIST_UNDELIVERED && at != store.deliveredAt.end() && at->second == store.versions[id];
            };
            for (auto& item : store.items) {
                if (delivered(item.first))
                    continue;
                tail = tail->next = Node(CHANGE_ADDED, item.first, &item.second);
                store.listed[item.first] = store.versions[item.first];
            }
            for (const std::string& id : store.handedOver)
                if (!store.items.count(id) && !delivered(id)) {
                    tail = tail->next = Node(CHANGE_DELETED, id, nullptr);
                    store.listed[id] = store.versions[id];
                }
            return 0;
        }
        for (FakePim::Change& change : store.pending) {
            tail = tail->next = Node(change.changeType, change.id, change.changeType == CHANGE_DELETED ? nullptr : &change.text);
            store.listed[change.id] = store.versions[change.id];
        }
        return 0;
    },
    [](IOutLook* handle, PortableItemNode* head) {
        if (g_fake->duringWrite)
            g_fake->duringWrite();
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        if (g_fake->refusedWrites > 0) {
            --g_fake->refusedWrites;
            return 1;
        }
        g_fake->wroteInClient = true;
        FakePim::Store& store = g_fake->of(TypeOf(handle));
        ++g_fake->writes;
        for (PortableItemNode* node = head->next; node; node = node->next) {
            PortableItem& item = node->item;
            if (item.changeType == CHANGE_DELETED) {
                // already gone is done; an item the session deleted is listed as deleted until
                // the time stamp, whatever the PC changed of it before, as the engine lists it
                if (store.items.erase(item.luid)) {
                    const std::string id = item.luid;
                    store.pending.erase(std::remove_if(store.pending.begin(), store.pending.end(),
                                                       [&id](const FakePim::Change& change) { return change.id == id; }),
                                        store.pending.end());
                    store.pending.push_back({CHANGE_DELETED, id, ""});
                }
                continue;
            }
            if (item.changeType == CHANGE_ADDED)
                std::snprintf(item.luid, sizeof item.luid, "pc-%d", g_fake->nextId++);
            else if (!store.items.count(item.luid))
                return 1;
            store.items[item.luid] = item.data;
            store.handedOver.insert(item.luid);
            store.deliveredAt[item.luid] = store.versions[item.luid]; // the peer's own, as written
        }
        return 0;
    },
    [](IOutLook* handle) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        return int(g_fake->of(TypeOf(handle)).items.size());
    },
    [](IOutLook* handle) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        if (g_fake->failedStamps > 0) {
            --g_fake->failedStamps;
            return int(PIM_E_FAIL);
        }
        FakePim::Store& store = g_fake->of(TypeOf(handle));
        store.pending.clear();
        store.listed.clear();
        store.handedOver.clear();
        store.deliveredAt.clear();
        ++store.snapshots;
        return 0;
    },
    [](PortableItemNode* head) {
        while (PortableItemNode* node = head->next) {
            head->next = node->next;
            delete[] node->item.data;
            delete node;
        }
        return 1;
    },
    [] {},
    [] {},
    [](int, wchar_t* buffer, int chars) {
        const std::wstring path = text::Utf8ToWide(g_fake->templatePath);
        if (int(path.size()) >= chars)
            return 0;
        std::wmemcpy(buffer, path.c_str(), path.size() + 1);
        return 1;
    },
    MarkDelivered,
    [](IOutLook* handle) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        return TakeBackListing(handle, g_fake->engineFolder);
    },
    [](IOutLook* handle) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        const std::pair<std::string, uint32_t> named{g_fake->engineFolder, TypeOf(handle)};
        auto known = std::find(g_fake->notes.begin(), g_fake->notes.end(), named);
        if (known == g_fake->notes.end())
            known = g_fake->notes.insert(known, named);
        return int(known - g_fake->notes.begin()) + 1;
    },
    [](int notes, const char* itemId) {
        IOutLook* store = StoreOfNotes(notes);
        return store ? MarkDelivered(store, itemId) : 1;
    },
    [](IOutLook* handle) {
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        if (g_fake->failedForgets > 0) {
            --g_fake->failedForgets;
            return 1;
        }
        FakePim::Store& store = g_fake->of(TypeOf(handle));
        store.handedOver.clear();
        store.deliveredAt.clear();
        return 0;
    },
    [](int notes) {
        IOutLook* store = StoreOfNotes(notes);
        std::lock_guard<std::recursive_mutex> guard(g_fake->lock);
        return store ? TakeBackListing(store, g_fake->notes[size_t(notes) - 1].first) : 1;
    },
};

} // namespace

std::string FakePim::Add(uint32_t itemType, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::string id = "pc-" + std::to_string(nextId++);
    of(itemType).items[id] = text;
    of(itemType).pending.push_back({CHANGE_ADDED, id, text});
    ++of(itemType).versions[id];
    return id;
}

void FakePim::Modify(uint32_t itemType, const std::string& id, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    of(itemType).items[id] = text;
    of(itemType).pending.push_back({CHANGE_MODIFIED, id, text});
    ++of(itemType).versions[id];
}

void FakePim::Remove(uint32_t itemType, const std::string& id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    of(itemType).items.erase(id);
    of(itemType).pending.push_back({CHANGE_DELETED, id, ""});
    ++of(itemType).versions[id];
}

int FakePim::Count(uint32_t itemType, const std::string& needle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    int n = 0;
    for (const auto& item : of(itemType).items)
        if (item.second.find(needle) != std::string::npos)
            ++n;
    return n;
}

void UseFakePim(FakePim& fake)
{
    g_fake = &fake;
    SetPimApi(kApi);
}

} // namespace irmc::testing
