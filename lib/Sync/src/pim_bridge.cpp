#include "pim_bridge.h"

#include "device_records.h"
#include "luid_table.h"
#include "pim_api.h"
#include "sync_context.h"

#include "btcoreapi/app_debug.h"
#include "text_convert.h"

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <vector>

namespace irmc {

namespace {

std::string CurrentAddressText()
{
    return sync_address_text(static_cast<const uint8_t*>(CurrentRecord()));
}

// The PimLink bracket around one operation on the object type's store; store stays null
// when the type has none or it cannot be opened, and failed() tells the second: a store that
// cannot be opened is no empty store.
class Bracket {
public:
    explicit Bracket(int type)
    {
        const PimApi& pim = Pim();
        if (pim.initPimLinkHandle)
            pim.initPimLinkHandle(CurrentAddressText().c_str());
        // a type out of range has no store (sync_store_client_of answers none); a favourite
        // that cannot be told (its file cannot be read) is a store that cannot be opened
        int client = sync_store_client_of(type);
        if (client < 0) {
            failed_ = true;
            AppDebugTraceA("sync: the PC's store cannot be told\n");
            return;
        }
        if (client > 2 || !pim.createClientInstanceHandle || !pim.querryInterfaceHandle)
            return;
        uint32_t bit = kObjectTypes[type].itemType;
        // 1 with a client, 0 without one
        failed_ = true;
        if (pim.createClientInstanceHandle(_clientType(client), &client_) != 1 || !client_)
            return;
        if (pim.querryInterfaceHandle(client_, int(bit), &store_) != 0)
            store_ = nullptr;
        failed_ = store_ == nullptr;
        if (failed_)
            AppDebugTraceA("sync: the PC's store could not be opened\n");
    }
    ~Bracket() { close(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
    IOutLook* store() const { return store_; }
    bool failed() const { return failed_; }

    // Ends the bracket; false when the client's end failed: a store that writes its changes
    // back then (the Windows Calendar file) could not, and what it took is lost.
    bool close()
    {
        if (closed_)
            return true;
        closed_ = true;
        const PimApi& pim = Pim();
        bool ended = true;
        if (client_ && pim.destroyClientInstanceHandle)
            ended = pim.destroyClientInstanceHandle(client_) == 1;
        client_ = nullptr;
        store_ = nullptr;
        if (pim.uninitPimLinkHandle)
            pim.uninitPimLinkHandle();
        return ended;
    }

private:
    IClient* client_ = nullptr;
    IOutLook* store_ = nullptr;
    bool closed_ = false;
    bool failed_ = false;
};

// The number naming the notes of what the peer received of each type's store, taken with the
// side's last listing (0: none), so that each item the phone receives is noted at once without
// a store opened for it (Outlook started, a calendar file read whole: per item, a pass of
// thousands would take hours). One session runs at a time, on its role's worker.
int g_deliveryNotes[2][OBJECT_TYPES] = {};

int& DeliveryNotes(int type)
{
    return g_deliveryNotes[Ctx().side == SIDE_CLIENT ? 1 : 0][type];
}

// A cancel or abort stops the bridge between items; the cancel is taken.
bool Stopped()
{
    Context& c = Ctx();
    if (!c.cancel_requested && !c.aborting)
        return false;
    c.cancel_requested = 0;
    return true;
}

} // namespace

std::string sync_template_path(int isClient)
{
    const PimApi& pim = Pim();
    std::string text;
    if (pim.getTemplatePathW) {
        std::vector<wchar_t> path(32768, L'\0');
        if (pim.getTemplatePathW(isClient, path.data(), int(path.size())) == 1)
            text = text::WideToUtf8(std::wstring(path.data(), wcsnlen(path.data(), path.size())));
    } else if (pim.getTemplatePath) {
        char path[1024] = {};
        pim.getTemplatePath(isClient, path);
        path[sizeof path - 1] = 0;
#ifdef _WIN32
        // an older PimLink's text is in the ANSI code page
        text = text::WideToUtf8(std::filesystem::path(path).wstring());
#else
        text = path;
#endif
    }
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    if (!text.empty() && text.back() != separator)
        text += separator;
    return text;
}

int sync_store_of_item(uint32_t itemType, int side)
{
    const uint32_t chosen = Ctx().session_item_types;
    if (side == SIDE_CLIENT && chosen)
        return (chosen & itemType) ? CLIENT_OUTLOOK : CLIENT_NONE;
    return Pim().getFavoriteClient ? Pim().getFavoriteClient(itemType, side) : CLIENT_NONE;
}

int sync_store_client_of(int type)
{
    if (type < 0 || type >= OBJECT_TYPES)
        return CLIENT_NONE;
    return sync_store_of_item(kObjectTypes[type].itemType, Ctx().side);
}

std::vector<DeviceChange> sync_read_pim_changes(int type, const std::string& anchor, bool& ok, bool* failed, bool evenDelivered)
{
    if (failed)
        *failed = false;
    std::vector<DeviceChange> changes;
    if (Ctx().side == SIDE_CLIENT)
        Report(SYNC_READING_PIM, CurrentRecord());
    if (type >= 0 && type < OBJECT_TYPES)
        DeliveryNotes(type) = 0;
    Bracket bracket(type);
    if (Ctx().cancel_requested) {
        Ctx().cancel_requested = 0;
        ok = false;
        return changes;
    }
    const PimApi& pim = Pim();
    ok = !bracket.failed();
    if (!ok && failed)
        *failed = true;
    if (!bracket.store() || !pim.getModifiedItem)
        return changes;
    // taken before the listing: one that stops part way has noted items all the same, and is
    // taken back by this number
    if (pim.deliveryNotesOf && pim.markItemDeliveredIn)
        DeliveryNotes(type) = pim.deliveryNotesOf(bracket.store());
    PortableItemNode head{};
    // 0 is a whole listing; 1 (refused) and E_FAIL (raised) alike leave it short, and what it
    // holds must not pass for all the store's changes
    // the client's first pass lists no more than the phone lacks; the server's whole store is
    // whole
    const int flag = Ctx().side == SIDE_CLIENT && !evenDelivered ? PIM_LIST_UNDELIVERED : PIM_LIST_LATER;
    if (pim.getModifiedItem(bracket.store(), anchor.empty() ? nullptr : anchor.c_str(), flag, &head) != 0) {
        if (pim.clearTheList)
            pim.clearTheList(&head);
        ok = false;
        if (failed)
            *failed = true;
        return changes;
    }
    for (PortableItemNode* node = head.next; node; node = node->next) {
        if (Stopped()) {
            ok = false;
            break;
        }
        const PortableItem& item = node->item;
        DeviceChange change;
        change.state = item.changeType == CHANGE_ADDED ? 'A' : item.changeType == CHANGE_DELETED ? 'H' : 'M';
        change.storeId.assign(item.luid, strnlen(item.luid, sizeof item.luid));
        if (change.state != 'H' && item.data)
            change.text.assign(item.data, strnlen(item.data, item.dataLength));
        changes.push_back(std::move(change));
    }
    if (pim.clearTheList)
        pim.clearTheList(&head);
    if (!ok)
        changes.clear();
    return changes;
}

int sync_apply_pim_changes(int type, std::vector<DeviceChange>& changes, bool& ok, LuidTable* table)
{
    if (Ctx().side == SIDE_CLIENT)
        Report(SYNC_WRITING_PIM, CurrentRecord());
    if (changes.empty())
        return 0;
    Bracket bracket(type);
    const PimApi& pim = Pim();
    int refused = 0;
    // a store that cannot be opened refuses nothing: the session fails, to come again
    ok = !bracket.failed();
    if (!ok)
        return refused;
    std::vector<DeviceChange*> written;
    for (DeviceChange& change : changes) {
        if (change.skip || (table && change.state == 'H' && !table->sync_has_luid_pair(change)))
            continue;
        // a cancel stops before an item, never after one was written: a written item is
        // always noted, so a later session neither loses nor doubles it
        if (Stopped()) {
            ok = false;
            break;
        }
        PortableItemNode node{};
        node.item.changeType = change.state == 'A' ? CHANGE_ADDED : change.state == 'H' ? CHANGE_DELETED : CHANGE_MODIFIED;
        if (change.state != 'A')
            std::strncpy(node.item.luid, change.storeId.c_str(), sizeof node.item.luid - 1);
        std::string text = change.text;
        if (change.state != 'H') {
            node.item.data = &text[0];
            node.item.dataLength = uint32_t(text.size() + 1);
        }
        PortableItemNode head{};
        head.next = &node;
        // 0 written; 1 refused by the store, E_FAIL when it raised: either is a refusal
        int result = bracket.store() && pim.setModifiedItem ? pim.setModifiedItem(bracket.store(), &head) : 1;
        if (result != 0) {
            ++refused;
            AppDebugTraceA("[******] write error totally %d times", refused);
            continue;
        }
        change.storeId.assign(node.item.luid, strnlen(node.item.luid, sizeof node.item.luid));
        written.push_back(&change);
    }
    // the items are noted only once the store has kept them: a store that could not write
    // its changes back has lost them all, and they stay to come again
    if (!bracket.close()) {
        AppDebugTraceA("sync: the store could not keep the changes written\n");
        ok = false;
        return refused;
    }
    if (table)
        for (DeviceChange* change : written)
            table->sync_note_luid_pair(*change);
    return refused;
}

int sync_count_pim_items(int type)
{
    Bracket bracket(type);
    if (bracket.failed())
        return -1;
    return bracket.store() && Pim().getItemCount ? Pim().getItemCount(bracket.store()) : 0;
}

bool sync_update_pim_timestamp(int type)
{
    Bracket bracket(type);
    if (bracket.failed())
        return false;
    if (!bracket.store() || !Pim().updateTimestamp)
        return true;
    // 0 taken; anything else left the snapshot where it was
    if (Pim().updateTimestamp(bracket.store()) != 0) {
        AppDebugTraceA("sync: the PC store's time stamp could not be taken\n");
        return false;
    }
    return true;
}

int sync_pim_delivery_notes(int type) { return type >= 0 && type < OBJECT_TYPES ? DeliveryNotes(type) : 0; }

bool sync_mark_pim_delivered(int type, const std::vector<std::string>& storeIds)
{
    return sync_mark_pim_delivered(type, sync_pim_delivery_notes(type), storeIds);
}

bool sync_mark_pim_delivered(int type, int notes, const std::vector<std::string>& storeIds)
{
    const PimApi& pim = Pim();
    if (storeIds.empty() || type < 0 || type >= OBJECT_TYPES)
        return true;
    bool all = true;
    if (notes && pim.markItemDeliveredIn) {
        for (const std::string& id : storeIds)
            all = pim.markItemDeliveredIn(notes, id.c_str()) == 0 && all;
    } else {
        if (!pim.markItemDelivered)
            return true;
        Bracket bracket(type);
        if (!bracket.store())
            return !bracket.failed();
        for (const std::string& id : storeIds)
            all = pim.markItemDelivered(bracket.store(), id.c_str()) == 0 && all;
    }
    if (!all)
        AppDebugTraceA("sync: an item the phone received could not be noted; it may go again\n");
    return all;
}

bool sync_forget_pim_delivered(int type)
{
    if (!Pim().forgetDelivered)
        return true;
    Bracket bracket(type);
    if (!bracket.store())
        return !bracket.failed();
    return Pim().forgetDelivered(bracket.store()) == 0;
}

void sync_take_back_pim_listing(int type, int notes)
{
    const PimApi& pim = Pim();
    // by the listing's own notes: the store current now may be another phone's, another
    // session's choice, or one that cannot be opened
    if (notes && pim.takeBackListingIn) {
        if (pim.takeBackListingIn(notes) != 0)
            AppDebugTraceA("sync: a listing could not be taken back\n");
        return;
    }
    if (!pim.takeBackListing)
        return;
    Bracket bracket(type);
    if (bracket.store())
        Pim().takeBackListing(bracket.store());
}

void sync_load_engine()
{
    const PimApi& pim = Pim();
    if (pim.initPimLinkHandle)
        pim.initPimLinkHandle(CurrentAddressText().c_str());
    if (pim.loadEngine)
        pim.loadEngine();
    if (pim.uninitPimLinkHandle)
        pim.uninitPimLinkHandle();
}

void sync_save_engine()
{
    const PimApi& pim = Pim();
    if (pim.initPimLinkHandle)
        pim.initPimLinkHandle(CurrentAddressText().c_str());
    if (pim.saveEngine)
        pim.saveEngine();
    if (pim.uninitPimLinkHandle)
        pim.uninitPimLinkHandle();
}

} // namespace irmc
