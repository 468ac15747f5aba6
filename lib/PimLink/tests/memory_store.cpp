#include "memory_store.h"
#include "text_convert.h"

#include "convert/carried_fields.h"

#include <cstring>
#include <stdexcept>


MemoryStore::MemoryStore(const std::wstring& snapPath)
{
    if (!snapPath.empty())
        snap_.Open(snapPath);
}

MemoryStore::~MemoryStore() = default;

void MemoryStore::Add(const std::string& id, double lastModified, const std::string& text)
{
    items.push_back({id, lastModified, lastModified, text.empty() ? "BEGIN:VCARD " + id : text});
}

MemoryItem* MemoryStore::Find(const std::string& id)
{
    for (MemoryItem& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

std::wstring MemoryStore::ReadItemById(const char* itemId, void** record)
{
    calls.push_back("ReadItemById");
    MemoryItem* item = Find(itemId);
    if (!item)
        return {};
    auto* copy = new MemoryRecord(contact);
    copy->text = item->text;
    ++liveRecords;
    *record = static_cast<ContactRecord*>(copy);
    return text::Utf8ToWide(item->id);
}

std::wstring MemoryStore::ReadItem(unsigned index, void** record)
{
    calls.push_back("ReadItem");
    if (onReadItem)
        onReadItem(index);
    if (index >= items.size())
        return {};
    auto* copy = new MemoryRecord;
    copy->text = items[index].text;
    ++liveRecords;
    *record = static_cast<ContactRecord*>(copy);
    const std::wstring id = text::Utf8ToWide(items[index].id);
    if (afterReadItem)
        afterReadItem(index);
    return id;
}

std::wstring MemoryStore::WriteItem(void* record, int* flags, const char* itemId)
{
    calls.push_back("WriteItem");
    if (onWriteItem)
        onWriteItem();
    if (failWrites)
        throw std::runtime_error("store refused the item");
    const auto* written = static_cast<MemoryRecord*>(static_cast<ContactRecord*>(record));
    lastWritten = *written;
    if (!itemId) {
        const std::string id = "new-" + std::to_string(nextId++);
        items.push_back({id, clock, clock, written->text});
        return text::Utf8ToWide(id);
    }
    MemoryItem* item = Find(itemId);
    if (!item) {
        if (answersGone && flags)
            *flags = kItemGone;
        return {};
    }
    item->text = written->text;
    item->lastModified = clock;
    return text::Utf8ToWide(item->id);
}

int MemoryStore::CountItems()
{
    if (unreadableAt == -2) {
        MarkWalkIncomplete();
        return 0;
    }
    return int(items.size());
}

int MemoryStore::DeleteItem(const char* itemId)
{
    calls.push_back("DeleteItem");
    deleted.push_back(itemId);
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == itemId) {
            if (failDeletes)
                return 1;
            items.erase(items.begin() + long(i));
            return 0;
        }
    }
    return answersGone ? kItemGone : 1;
}

ItemPresence MemoryStore::LookUpItem(const char* itemId)
{
    calls.push_back("LookUpItem");
    if (!lookUp)
        return ItemPresence::Unknown;
    return Find(itemId) ? ItemPresence::Present : ItemPresence::Gone;
}

bool MemoryStore::ReadItemStamp(const char* itemId, double& lastModified)
{
    const MemoryItem* item = Find(itemId);
    if (item)
        lastModified = item->lastModified;
    return item != nullptr;
}

bool MemoryStore::CarryParsedOver(const void* parsed, void* stored)
{
    if (!carries)
        return false;
    const auto* from = static_cast<const MemoryRecord*>(static_cast<const ContactRecord*>(parsed));
    auto* to = static_cast<MemoryRecord*>(static_cast<ContactRecord*>(stored));
    carried::VCardFieldsOver(*from, *to);
    to->text = from->text;
    return true;
}

// "BAD" texts give no record
void* MemoryStore::ParseVObject(const char* text)
{
    calls.push_back("ParseVObject");
    if (std::strncmp(text, "BAD", 3) == 0)
        return nullptr;
    auto* record = new MemoryRecord;
    record->text = text;
    ++liveRecords;
    return static_cast<ContactRecord*>(record);
}

bool MemoryStore::HoldsItem(const void* record) const
{
    return record && static_cast<const MemoryRecord*>(static_cast<const ContactRecord*>(record))->text != "EMPTY";
}

char* MemoryStore::FormatVObject(void* record)
{
    const auto* item = static_cast<MemoryRecord*>(static_cast<ContactRecord*>(record));
    if (onFormatVObject)
        onFormatVObject(item->text);
    char* text = new char[item->text.size() + 1];
    std::memcpy(text, item->text.c_str(), item->text.size() + 1);
    ++liveTexts;
    return text;
}

ItemSnap MemoryStore::SnapAt(size_t index)
{
    if (index >= items.size())
        return ItemSnap{};
    if (int(index) == unreadableAt) {
        MarkWalkIncomplete();
        return ItemSnap{};
    }
    return changefiles::MakeItemSnap(items[index].lastModified, items[index].created, items[index].id);
}

ItemSnap MemoryStore::GetFirstItemSnap()
{
    cursor_ = 0;
    return SnapAt(cursor_);
}

ItemSnap MemoryStore::GetNextItemSnap() { return SnapAt(++cursor_); }

void MemoryStore::FreeRecord(void* record)
{
    --liveRecords;
    delete static_cast<MemoryRecord*>(static_cast<ContactRecord*>(record));
}

void MemoryStore::FreeText(char* text)
{
    --liveTexts;
    delete[] text;
}
