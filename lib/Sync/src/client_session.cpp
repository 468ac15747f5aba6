#include "client_session.h"

#include "device_records.h"
#include "pim_api.h"
#include "pim_bridge.h"
#include "sync_context.h"
#include "sync_sessions.h"

#include "btcoreapi/app_debug.h"
#include "obex_vocabulary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace irmc {

ClientPass& Pass()
{
    static ClientPass pass;
    return pass;
}

namespace {

ClientDevice& Record() { return Ctx().client_device; }
int Type() { return Ctx().object_type; }

// The skip mark of a phone's change dropped on purpose: the phone no longer has the object
// its log names (it answered Not Found, or nothing).
constexpr char kDropped = 2;
int Store() { return sync_store_client_of(Type()) & 3; }

std::string Text(size_t field, size_t size) { return ReadField(Record().at(field), size); }
bool Fields() { return HasFields(Type(), Store()); }
int32_t Int(size_t base) { return Fields() ? int32_t(Record().u32(IntAt(base, Type(), Store()))) : 0; }
void SetInt(size_t base, int32_t value)
{
    if (Fields())
        Record().setU32(IntAt(base, Type(), Store()), uint32_t(value));
}
std::string Anchor() { return Fields() ? Text(AnchorAt(CLIENT_ANCHOR, Type(), Store()), ANCHOR_SIZE) : std::string(); }
void SetAnchor(const std::string& value)
{
    if (Fields())
        WriteField(Record().at(AnchorAt(CLIENT_ANCHOR, Type(), Store())), ANCHOR_SIZE, value);
}
std::string Did() { return Fields() ? Text(DidAt(Type(), Store()), DID_SIZE) : std::string(); }
void SetDid(const std::string& value)
{
    if (Fields())
        WriteField(Record().at(DidAt(Type(), Store())), DID_SIZE, value);
}

std::string LuidTableFile()
{
    return LuidTablePath(Pass().client_template_path, sync_address_text(Record().raw), Type(), Store());
}

void ClearReceived()
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    c.recv_length = 0;
    if (!c.recv_buffer.empty())
        c.recv_buffer[0] = 0;
}

std::u16string Wide(const std::string& name) { return std::u16string(name.begin(), name.end()); }

// A request that cannot be sent ends the session: no reply would ever come.
void Sent(uint16_t status)
{
    if (status != GOEP_OK && status != GOEP_PENDING) {
        AppDebugTraceA("sync: a request could not be sent (%u)\n", unsigned(status));
        ClientAbort();
    }
}

void RequestGet(const std::string& name)
{
    ClearReceived();
    std::u16string wide = Wide(name);
    GoepObjectRequest request{};
    request.name = reinterpret_cast<const uint16_t*>(wide.c_str());
    request.object = &Ctx(); // the store functions work on the library's buffers
    Sent(GOEP_Pull(&Ctx().client_record, &request));
}

void RequestChangeLog()
{
    ClientPass& p = Pass();
    p.first_phase = 1;
    p.pass_state = PASS_CHANGE_LOG;
    bool timeStamps = Int(CLIENT_TIME_STAMP_MODE) != 0;
    // a time-stamp phone whose first pass never completed has no anchor yet: its reset stamp
    std::string anchor = Anchor();
    if (timeStamps && anchor.empty())
        anchor = kResetStamp;
    RequestGet(ChangeLogName(Type(), timeStamps ? anchor : std::to_string(p.counter)));
}

// The next enabled object type after the current one; OBJECT_TYPES past the last.
int NextEnabled(int from)
{
    int type = from;
    while (type < OBJECT_TYPES && !Ctx().enabled_types[type])
        ++type;
    return type;
}

void StartType()
{
    ClientPass& p = Pass();
    p.device_changes.clear();
    p.pc_changes.clear();
    p.pull_cursor = p.push_cursor = 0;
    p.counter = Int(CLIENT_CHANGE_COUNTER);
    p.refused = 0;
    p.in_type = true;
    p.asked = p.listed = p.device_done = p.pc_done = p.touched = false;
    p.database_replaced = false;
    p.new_did.clear();
    // changes the phone's user makes while the pass runs are after its anchor
    p.pass_stamp = UtcTimeStamp();
    RequestChangeLog();
}

// The held marks of the listing of `type` whose store's notes are `notes`; end() when none.
std::vector<ClientPass::HeldMarks>::iterator HeldMarksOf(int type, int notes)
{
    ClientPass& p = Pass();
    return std::find_if(p.held_marks.begin(), p.held_marks.end(), [type, notes](const ClientPass::HeldMarks& marks) {
        return marks.type == type && marks.notes == notes;
    });
}

// The listing of `type` whose store's notes are `notes` taken back once no marks of it are left
// held (else it waits for them): the store refuses marks of ids its listing no longer holds, so
// a take-back between two entries of one listing would refuse the second. It is taken back in
// the store it came from, whichever store the moment names.
void TakeBackListing(int type, int notes)
{
    auto waiting = HeldMarksOf(type, notes);
    if (waiting != Pass().held_marks.end())
        waiting->takeBack = true;
    else
        sync_take_back_pim_listing(type, notes);
}

// Takes out the held marks `done` answers true for (written, or never to be), and takes back
// the listings owed back for them.
template <typename Done>
void TakeOutHeldMarks(Done done)
{
    ClientPass& p = Pass();
    std::vector<std::pair<int, int>> takeBack;
    for (auto held = p.held_marks.begin(); held != p.held_marks.end();) {
        if (!done(*held)) {
            ++held;
            continue;
        }
        if (held->takeBack)
            takeBack.emplace_back(held->type, held->notes);
        held = p.held_marks.erase(held);
    }
    std::sort(takeBack.begin(), takeBack.end());
    takeBack.erase(std::unique(takeBack.begin(), takeBack.end()), takeBack.end());
    for (const auto& listing : takeBack)
        TakeBackListing(listing.first, listing.second);
}

// The held delivered marks written; false when any could not be: they stay held for another
// try, with the take-back owed.
bool WriteHeldMarks()
{
    TakeOutHeldMarks([](const ClientPass::HeldMarks& held) {
        return sync_mark_pim_delivered(held.type, held.notes, held.ids);
    });
    return Pass().held_marks.empty();
}

// The loaded table written; false when it could not be: its pairs stay loaded for another try.
bool SavePairs()
{
    ClientPass& p = Pass();
    if (p.luid_table_loaded) {
        if (p.luid_table.sync_save_luid_table(p.table_path) != 1) {
            AppDebugTraceA("sync: the LUID table could not be saved\n");
            return false;
        }
        p.luid_table_loaded = 0;
    }
    return true;
}

// The one commit of the pairs and what the phone received: the loaded table written, then the
// held delivered marks. False when either could not be: the pairs stay loaded and the marks
// held for another try.
bool SaveLuidTable()
{
    if (!SavePairs())
        return false;
    if (!WriteHeldMarks()) {
        AppDebugTraceA("sync: what the phone received could not be noted\n");
        return false;
    }
    return true;
}

// A record that could not be written leaves the phone's counter and the PC's anchor where the
// file has them: the session does not end as completed.
void SaveState()
{
    ShrinkBuffers();
    if (sync_client_save_state(Pass().client_template_path, Pass().device_index, Record()) != 1) {
        AppDebugTraceA("sync: the phone's record could not be written\n");
        Pass().session_failed = true;
    }
}

uint16_t ObexDisconnect()
{
    Context& c = Ctx();
    uint16_t status = GOEP_Disconnect(&c.client_record);
    if (status == GOEP_PENDING && c.aborting)
        force_disconnect();
    return status;
}

// The one step every end of a type's pass runs: completed, skipped (an empty reply, 0x51),
// failed, aborted or the link lost. It saves the pass's pairs to the table they were loaded
// from; then, and only then, notes delivered what the phone received and moves what the pass
// has earned: the PC's snapshot once every listed PC change went out (a snapshot over changes
// listed and not put would lose them), the phone's counter once each of its changes was
// applied or dropped on purpose, the PC's anchor once its changes went out, whatever the
// phone's refusals (in time-stamp mode the anchor is the phone's log position too: both sides
// must be done). False when the pairs or the marks could not be saved: nothing moved, the
// pairs stay loaded, the marks held and the listing kept for them.
bool LeaveType()
{
    ClientPass& p = Pass();
    if (!p.in_type)
        return true;
    p.in_type = false;
    ShrinkBuffers();
    // one commit point for both: marked only once their pairs are on file
    if (!p.delivered.empty())
        p.held_marks.push_back({Type(), sync_pim_delivery_notes(Type()), std::move(p.delivered), false});
    p.delivered.clear();
    const bool saved = SaveLuidTable();
    bool stamped = false;
    if (saved && p.listed) {
        // whenever the anchor may move: the time stamp also keeps what the store's listing
        // could not read and left out, which the moved anchor would otherwise pass by; a time
        // stamp that failed moves nothing of the PC's side
        if (p.pc_done) {
            stamped = sync_update_pim_timestamp(Type());
            if (!stamped)
                p.session_failed = true;
        }
        const bool pcDone = p.pc_done && stamped;
        if (p.refused) {
            // what the store refused comes again next session, from the counter the pass
            // started with
            AppDebugTraceA("sync: %d of the phone's items were refused by the PC's store\n", p.refused);
            Ctx().client_refused += p.refused;
        }
        const bool timeStamps = Int(CLIENT_TIME_STAMP_MODE) != 0;
        if (p.device_done && (pcDone || !timeStamps))
            SetInt(CLIENT_CHANGE_COUNTER, p.counter);
        if (pcDone && (p.device_done || !timeStamps))
            SetAnchor(p.pass_stamp);
        // the record is saved before the type moves on: its fields are those of this type
        SaveState();
    }
    // what was put is noted delivered above; the rest of the listing is owed again, once the
    // marks held for it are on file
    if (p.asked && !stamped)
        TakeBackListing(Type(), sync_pim_delivery_notes(Type()));
    p.device_changes.clear();
    p.pc_changes.clear();
    return saved;
}

// After a type's pass was left: the next enabled type, else the session's end. A session
// whose every type was left well ends as completed.
void NextTypeOrEnd()
{
    Ctx().object_type = NextEnabled(Type() + 1);
    if (Type() < OBJECT_TYPES) {
        StartType();
        return;
    }
    if (!Pass().session_failed) {
        int32_t running = SYNC_OUTCOME_FAILED;
        Ctx().client_outcome.compare_exchange_strong(running, SYNC_OUTCOME_COMPLETED);
    }
    ObexDisconnect();
}

// The end of a type's pass that did not fail the session: completed, or skipped (an empty
// reply or Not Implemented, which move only what the pass earned before it). Without its
// pairs saved the next pass would take the objects both sides now hold for new ones: the
// session ends there.
void FinishType()
{
    if (!LeaveType()) {
        ClientAbort();
        return;
    }
    NextTypeOrEnd();
}

void NextType() { FinishType(); }

bool Eligible(const DeviceChange& change)
{
    const LuidTable& table = Pass().luid_table;
    if (change.luid.empty() && change.text.empty())
        return false;
    if (change.state == 'H' && !table.sync_has_luid_pair(change))
        return false;
    return true;
}

size_t NextEligible(size_t from)
{
    const auto& pc = Pass().pc_changes;
    while (from < pc.size() && !Eligible(pc[from]))
        ++from;
    return from;
}

// Puts one PC change; 1 when the send buffer cannot hold it (nothing sent).
int sync_put_object(const std::string& name, int counter, const DeviceChange& change)
{
    Context& c = Ctx();
    bool remove = change.state == 'H';
    {
        std::lock_guard<std::mutex> guard(c.buffers);
        size_t size = c.send_buffer.size() ? c.send_buffer.size() : BUFFER_SIZE;
        while (size <= change.text.size())
            size *= 2;
        if (size > MAX_RECEIVE || !MayAllocate(size))
            return 1;
        if (size != c.send_buffer.size())
            c.send_buffer.resize(size);
        std::memcpy(c.send_buffer.data(), change.text.data(), remove ? 0 : change.text.size());
        c.send_length = remove ? 0 : change.text.size();
        c.send_position = 0;
    }
    std::vector<uint8_t> params = ClientPutParams(counter, remove);
    if (!GOEP_ClientQueueHeader(&c.client_record, obex::HI_APP_PARAMS, params.data(), uint16_t(params.size()))) {
        Sent(GOEP_FAILED);
        return 0;
    }
    std::u16string wide = Wide(name);
    GoepObjectRequest request{};
    request.name = reinterpret_cast<const uint16_t*>(wide.c_str());
    request.object = &Ctx(); // the store functions work on the library's buffers
    request.length = uint32_t(remove ? 0 : change.text.size());
    Sent(GOEP_Push(&c.client_record, &request));
    return 0;
}

void PushCurrent(bool first)
{
    ClientPass& p = Pass();
    const DeviceChange& change = p.pc_changes[p.push_cursor];
    const ObjectType& kind = kObjectTypes[Type()];
    std::string name = first ? std::string("telecom/") + kind.shortName + "/luid/" + change.luid + kind.extension
                             : ObjectName(Type(), change.luid);
    if (sync_put_object(name, p.counter, change) != 0) {
        AppDebugTraceA("sync: no memory for the object to put\n");
        ClientAbort();
    }
}

// A whole store that holds something but no object of its kind (UTF-16, say, or another
// format) is unreadable, not empty: taken as an empty phone, the pass would move past it.
bool UnreadableStore(const std::string& text, const std::vector<DeviceChange>& objects)
{
    if (text.find('\0') != std::string::npos)
        return true;
    return objects.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// A PC addition the phone already holds: its put was stored and its answer lost with the link,
// so no pair was noted, and the phone logs it as a new object of the same text. Both are paired
// here and go no further (the PC's noted delivered with the pass's other puts); else each side
// would add the other's copy.
void PairSameObjects(std::vector<DeviceChange>& device, std::vector<DeviceChange>& pc, LuidTable& table)
{
    table.sync_fill_luids(device, true);
    table.sync_fill_luids(pc, false);
    std::unordered_map<std::string, size_t> newOnPc;
    for (size_t i = 0; i < pc.size(); ++i)
        if (pc[i].state == 'A' && pc[i].luid.empty() && !pc[i].text.empty())
            newOnPc.emplace(WithoutLuidLines(pc[i].text), i);
    if (newOnPc.empty())
        return;
    std::vector<bool> paired(pc.size(), false);
    std::vector<std::string>& delivered = Pass().delivered;
    device.erase(std::remove_if(device.begin(), device.end(),
                                [&](const DeviceChange& change) {
                                    if (change.state == 'H' || !change.storeId.empty() || change.luid.empty())
                                        return false;
                                    auto same = newOnPc.find(WithoutLuidLines(change.text));
                                    if (same == newOnPc.end())
                                        return false;
                                    DeviceChange pair = pc[same->second];
                                    pair.luid = change.luid;
                                    table.sync_note_luid_pair(pair);
                                    paired[same->second] = true;
                                    delivered.push_back(pair.storeId);
                                    newOnPc.erase(same);
                                    return true;
                                }),
                 device.end());
    size_t kept = 0;
    for (size_t i = 0; i < pc.size(); ++i) {
        if (paired[i])
            continue;
        if (kept != i)
            pc[kept] = std::move(pc[i]);
        ++kept;
    }
    pc.resize(kept);
}

// Loads the type's table, unless its pairs are still loaded from a pass whose save failed;
// false when the file is there but cannot be read, or when another table's pairs whose save
// failed cannot be saved now either (they stay loaded: cleared, the next sync of that phone
// would double every item they pair). What an earlier pass's commit still owes is committed
// first, before the listing its marks keep items out of: while the table still cannot be
// written, its marks stay held and the pass goes no further (listed without them, what the
// phone received would be put again over its edits, and the pass would fail at its end all
// the same); marks that cannot be written though the table was are given up, their items
// listed again, so that no pass is refused for them for good.
bool LoadLuidTable()
{
    ClientPass& p = Pass();
    const std::string path = LuidTableFile();
    const bool committed = SaveLuidTable();
    if (p.luid_table_loaded)
        return p.table_path == path && p.held_marks.empty();
    if (!committed) {
        // given up, their items are listed again: the session does not end as completed
        AppDebugTraceA("sync: marks of what the phone received are given up\n");
        p.session_failed = true;
        TakeOutHeldMarks([](const ClientPass::HeldMarks&) { return true; });
    }
    p.luid_table.clear();
    p.luid_table_loaded = 0;
    p.table_path = path;
    // a table damaged part-way is refused whole and left as it is: loaded as far as it reads,
    // the pass's save would lose every pair after the damage
    const int loaded = p.luid_table.sync_load_luid_table(path);
    if (loaded != 1) {
        if (loaded == 0)
            AppDebugTraceA("sync: the LUID table %s is damaged\n", path.c_str());
        p.luid_table.clear();
        return false;
    }
    p.luid_table_loaded = 1;
    return true;
}

void MergeStep(bool fullObject)
{
    ClientPass& p = Pass();
    if (fullObject) {
        std::string text = ReceivedObject();
        ClearReceived();
        ShrinkBuffers();
        p.device_changes = SplitObjects(text, Type());
        if (UnreadableStore(text, p.device_changes)) {
            // a failure of this type, told at the session's end; the other types go on
            AppDebugTraceA("sync: the phone's whole store could not be read\n");
            p.session_failed = true;
            FinishType();
            return;
        }
    }
    p.pass_state = PASS_PUSH;
    // a table that cannot be read is no empty table: started empty, it would be saved over
    // the pairs and every object of both sides taken for new
    if (!LoadLuidTable()) {
        ClientAbort();
        return;
    }
    if (p.database_replaced) {
        // what the old database received or wrote is nothing the new one holds: the store
        // forgets it, on file, before the new DID can be saved, or the pass ends here
        if (!sync_forget_pim_delivered(Type())) {
            AppDebugTraceA("sync: the PC's store could not forget the replaced database's items\n");
            ClientAbort();
            return;
        }
        // marks still held from a pass on the old database are of items the new one never
        // received: written now, they would keep those items out of its listings
        const int type = Type();
        TakeOutHeldMarks([type](const ClientPass::HeldMarks& held) { return held.type == type; });
        // the phone's objects have new LUIDs: the old pairs would put the PC's changes on
        // unrelated objects, and the anchor would keep the PC's items from going back
        AppDebugTraceA("sync: the phone's database was replaced; its pairs are dropped\n");
        p.luid_table.clear();
        SetAnchor(std::string());
    }
    if (!p.new_did.empty())
        SetDid(p.new_did);
    // the changes dropped on purpose (the phone no longer had the object) go no further
    p.device_changes.erase(std::remove_if(p.device_changes.begin(), p.device_changes.end(),
                                          [](const DeviceChange& change) { return change.skip == kDropped; }),
                           p.device_changes.end());

    bool ok = false, failed = false;
    p.asked = true;
    p.pc_changes = sync_read_pim_changes(Type(), Anchor(), ok, &failed, p.database_replaced);
    if (failed) {
        // a short listing would pass for all the PC's changes: the session ends here, and
        // the next one starts from the same anchor
        AppDebugTraceA("sync: the PC's changes could not be listed\n");
        ClientAbort();
        return;
    }
    if (!ok) {
        Report(SYNC_ABORT_REQUESTED, Record().raw);
        return;
    }
    p.listed = true;
    // an item added and deleted since the snapshot is one deletion, of nothing the phone holds
    CollapseChanges(p.pc_changes, &DeviceChange::storeId);
    PairSameObjects(p.device_changes, p.pc_changes, p.luid_table);
    for (DeviceChange& change : p.pc_changes)
        AddLuidLine(change.text, Type(), change.storeId);

    // unresolved, both sides' changes to one object would cross over: the session ends with
    // nothing written, and the next one starts from the same anchor
    if (!sync_resolve_conflicts(p.device_changes, p.pc_changes, p.luid_table)) {
        ClientAbort();
        return;
    }
    for (DeviceChange& change : p.device_changes) {
        if (change.state == 'M' && change.storeId.empty())
            change.state = 'A';
        else if (change.state == 'A' && !change.storeId.empty() && !change.luid.empty())
            change.skip = 1;
    }
    ok = true;
    if (!p.device_changes.empty())
        p.touched = true;
    p.refused += sync_apply_pim_changes(Type(), p.device_changes, ok, &p.luid_table);
    if (!ok) {
        ClientAbort();
        return;
    }
    p.device_done = p.refused == 0;
    p.first_phase = 0;
    p.push_cursor = NextEligible(0);
    if (p.push_cursor < p.pc_changes.size()) {
        PushCurrent(true);
        return;
    }
    p.pc_done = true;
    FinishType();
}

size_t NextToPull(size_t from)
{
    const auto& changes = Pass().device_changes;
    while (from < changes.size() && changes[from].state != 'M')
        ++from;
    return from;
}

// After one logged object was read or dropped: the next one, else the merge.
void PullNext()
{
    ClientPass& p = Pass();
    ClearReceived();
    p.pull_cursor = NextToPull(p.pull_cursor + 1);
    if (p.pull_cursor < p.device_changes.size())
        RequestGet(ObjectName(Type(), p.device_changes[p.pull_cursor].luid));
    else
        MergeStep(false);
}

// A logged object the phone no longer has (Not Found, or an empty answer): that one change is
// dropped and the pass goes on; stopping there would stop every later session at it too.
void DropPulled()
{
    ClientPass& p = Pass();
    if (p.pull_cursor < p.device_changes.size())
        p.device_changes[p.pull_cursor].skip = kDropped;
    PullNext();
}

void OnGetComplete()
{
    ClientPass& p = Pass();
    Context& c = Ctx();
    if (Type() < 0 || Type() >= OBJECT_TYPES)
        return; // a reply after the last type: no pass asked for it
    Report(c.cancel_requested ? SYNC_CANCELLED : kObjectTypes[Type()].pulledEvent, Record().raw);
    std::string text = ReceivedObject();
    if (text.empty() && p.pass_state == PASS_ONE_OBJECT) {
        DropPulled();
        return;
    }
    if (text.empty() && p.pass_state != PASS_FULL_OBJECT) {
        NextType();
        return;
    }
    switch (p.pass_state) {
    case PASS_CHANGE_LOG: {
        std::string sn = Text(CLIENT_SN, SN_SIZE);
        const std::string oldDid = Did();
        std::string did = oldDid;
        size_t linesAt = 0;
        HeadCheck check = CheckChangeLogHead(text, sn, did, linesAt);
        p.head_check = check;
        p.head_did = did;
        ClearReceived();
        if (check == HEAD_MALFORMED) {
            ClientAbort();
            return;
        }
        WriteField(Record().at(CLIENT_SN), SN_SIZE, sn);
        // a new database id says the phone's objects were replaced; a reset log ("*") of the
        // same database only asks for the whole store, its LUIDs unchanged
        p.database_replaced = !oldDid.empty() && did != oldDid;
        if (check == HEAD_NEW_PHONE) {
            p.pass_state = PASS_DEVICE_INFO;
            RequestGet(DeviceInfoName());
        } else if (check == HEAD_NEW_DATABASE) {
            p.pass_state = PASS_INFO_LOG;
            RequestGet(InfoLogName(Type()));
        } else {
            p.pass_state = PASS_ONE_OBJECT;
            // the next change log starts after the last change read, once the pass completed
            ParseChangeLog(text.substr(linesAt), p.device_changes, p.counter);
            CollapseChanges(p.device_changes, &DeviceChange::luid);
            p.pull_cursor = NextToPull(0);
            if (p.pull_cursor < p.device_changes.size())
                RequestGet(ObjectName(Type(), p.device_changes[p.pull_cursor].luid));
            else
                MergeStep(false);
        }
        break;
    }
    case PASS_DEVICE_INFO: {
        DeviceFields fields;
        ParseDeviceInfo(text, fields);
        WriteField(Record().at(CLIENT_MANU), DEVICE_VALUE_SIZE, fields.manufacturer);
        WriteField(Record().at(CLIENT_FW_VERSION), DEVICE_VALUE_SIZE, fields.firmware);
        WriteField(Record().at(CLIENT_IRMC_VERSION), DEVICE_VALUE_SIZE, fields.irmcVersion);
        if (!fields.sn.empty())
            WriteField(Record().at(CLIENT_SN), SN_SIZE, fields.sn);
        WriteField(Record().at(CLIENT_PB_TYPE_TX), DEVICE_VALUE_SIZE, fields.phoneBookType);
        WriteField(Record().at(CLIENT_CAL_TYPE_TX), DEVICE_VALUE_SIZE, fields.calendarType);
        WriteField(Record().at(CLIENT_NOTE_TYPE_TX), DEVICE_VALUE_SIZE, fields.notesType);
        WriteField(Record().at(CLIENT_MSG_SENT_BOX), CLIENT_MSG_SENT_BOX_SIZE, fields.sentBox);
        ClearReceived();
        p.pass_state = PASS_INFO_LOG;
        RequestGet(InfoLogName(Type()));
        break;
    }
    case PASS_INFO_LOG: {
        bool timeStamps = false;
        std::string did;
        ParseInfoLog(text, timeStamps, did);
        SetInt(CLIENT_TIME_STAMP_MODE, timeStamps ? 1 : 0);
        // taken with the pairs, once the table is loaded: a pass that ends before would
        // leave the new id beside the old pairs; a phone whose information log names none has
        // its change log's, else every session would take it for a new database
        p.new_did = did.empty() ? p.head_did : did;
        ClearReceived();
        // in time-stamp mode there is no change counter to ask: the full object follows
        if (timeStamps) {
            p.pass_state = PASS_FULL_OBJECT;
            RequestGet(FullObjectName(Type()));
        } else {
            p.pass_state = PASS_CHANGE_COUNTER;
            RequestGet(ChangeCounterName(Type()));
        }
        break;
    }
    case PASS_CHANGE_COUNTER:
        p.counter = std::atoi(text.c_str());
        ClearReceived();
        p.pass_state = PASS_FULL_OBJECT;
        RequestGet(FullObjectName(Type()));
        break;
    case PASS_FULL_OBJECT:
        MergeStep(true);
        break;
    case PASS_ONE_OBJECT:
        if (p.pull_cursor < p.device_changes.size()) {
            DeviceChange& change = p.device_changes[p.pull_cursor];
            // an object with a zero in it (UTF-16, say) is no text the store could read: it is
            // refused like one the store refuses, never taken for a deletion
            if (text.find('\0') != std::string::npos) {
                change.skip = 1;
                ++p.refused;
            } else {
                change.text = text;
            }
        }
        PullNext();
        break;
    default:
        break;
    }
}

} // namespace

void ClientNotePushed()
{
    ClientPass& p = Pass();
    if (p.pass_state != PASS_PUSH || p.push_cursor >= p.pc_changes.size())
        return;
    const DeviceChange& change = p.pc_changes[p.push_cursor];
    p.touched = true;
    p.luid_table.sync_note_luid_pair(change);
    // the phone has it: an interrupted pass does not list it again
    p.delivered.push_back(change.storeId);
    p.push_cursor = NextEligible(p.push_cursor + 1);
}

namespace {

// The phone answered the running put: stored (found), or Not Found. A deletion of an object the
// phone no longer holds is done as well; a modification of one is not: its pair is dead, and
// the PC's item goes to the phone again as new, where it would otherwise live on the PC alone
// with every later edit going nowhere.
void OnPushed(bool found = true)
{
    ClientPass& p = Pass();
    Context& c = Ctx();
    if (Type() < 0 || Type() >= OBJECT_TYPES)
        return;
    if (p.pass_state == PASS_PUSH && !found && p.push_cursor < p.pc_changes.size() &&
        p.pc_changes[p.push_cursor].state != 'H') {
        DeviceChange& change = p.pc_changes[p.push_cursor];
        if (change.luid.empty()) {
            // not even a new object: nothing was delivered, and the session ends with it owed
            AppDebugTraceA("sync: the phone refused a new object\n");
            ClientAbort();
            return;
        }
        AppDebugTraceA("sync: the phone no longer holds a paired object; it goes again as new\n");
        p.luid_table.sync_remove_luid_pair(change);
        change.luid.clear();
        change.state = 'A';
        PushCurrent(true);
        return;
    }
    Report(c.cancel_requested ? SYNC_CANCELLED : kObjectTypes[Type()].pushedEvent, Record().raw);
    if (p.pass_state != PASS_PUSH)
        return;
    if (p.push_cursor < p.pc_changes.size()) {
        ClientNotePushed();
        if (p.push_cursor < p.pc_changes.size()) {
            PushCurrent(false);
            return;
        }
    }
    p.pc_done = true;
    FinishType();
}

} // namespace

bool sync_resolve_conflicts(std::vector<DeviceChange>& device, std::vector<DeviceChange>& pc, const LuidTable& table)
{
    table.sync_fill_luids(device, true);
    table.sync_fill_luids(pc, false);
    // an addition already paired was put by a pass that ended before the PC's snapshot moved:
    // the phone holds it, so it is a modification, put to its LUID (a later edit of it would be
    // lost), and the phone's deletion of it wins as over any modification
    for (DeviceChange& change : pc)
        if (change.state == 'A' && !change.luid.empty())
            change.state = 'M';
    if (device.empty() || pc.empty())
        return true;
    // the lists of LUIDs to drop hold at most one entry per change
    if (!MayAllocate((device.size() + pc.size()) * sizeof(std::string))) {
        AppDebugTraceA("malloc conflict error\n");
        return false;
    }
    std::vector<std::string> dropDevice, dropPc;
    dropDevice.reserve(pc.size());
    dropPc.reserve(pc.size());
    // the device's changes by LUID, in list order: a sync of thousands of changes must not
    // search the whole list for each of the PC's
    std::unordered_map<std::string, std::vector<size_t>> deviceByLuid;
    for (size_t i = 0; i < device.size(); ++i)
        if (!device[i].luid.empty())
            deviceByLuid[device[i].luid].push_back(i);
    for (const DeviceChange& p : pc) {
        if (p.luid.empty())
            continue;
        auto same = deviceByLuid.find(p.luid);
        if (same == deviceByLuid.end())
            continue;
        for (size_t i : same->second) {
            const DeviceChange& d = device[i];
            if (d.state != 'H') {
                dropDevice.push_back(p.luid);
                break;
            }
            if (p.state == 'M') {
                dropPc.push_back(p.luid);
                break;
            }
            if (p.state == 'H') {
                dropDevice.push_back(p.luid);
                dropPc.push_back(p.luid);
                continue;
            }
            dropDevice.push_back(p.luid);
            break;
        }
    }
    // each entry drops the first change of its LUID still in the list
    auto dropFirsts = [](std::vector<DeviceChange>& list, const std::vector<std::string>& luids) {
        if (luids.empty())
            return;
        std::unordered_map<std::string, size_t> left;
        for (const std::string& luid : luids)
            ++left[luid];
        std::vector<DeviceChange> kept;
        kept.reserve(list.size());
        for (DeviceChange& change : list) {
            auto drop = left.find(change.luid);
            if (drop != left.end() && drop->second > 0) {
                --drop->second;
                continue;
            }
            kept.push_back(std::move(change));
        }
        list.swap(kept);
    };
    dropFirsts(device, dropDevice);
    dropFirsts(pc, dropPc);
    return true;
}

bool ClientLoadState()
{
    ClientPass& p = Pass();
    Context& c = Ctx();
    p.client_template_path = sync_template_path(1);
    c.side = SIDE_CLIENT;
    // a table whose save failed stays loaded: the next pass of that table saves it
    p.in_type = false;
    p.session_failed = false;
    p.device_index = sync_client_load_state(p.client_template_path, c.remote_address, c.client_device);
    return p.device_index >= 0;
}

void ClientSaveLoadedPairs()
{
    // the held marks reach the PC's stores only while no phone's session uses them, and pairs
    // are never on file without their marks (the next pass would put each item the phone
    // received again, over the phone's later edit of it): a phone's session that could not be
    // ended keeps both in memory
    if (!ClaimSession(SIDE_CLIENT))
        return;
    SaveLuidTable();
    ReleaseSession(SIDE_CLIENT);
}

uint16_t ClientAbort()
{
    Context& c = Ctx();
    LeaveType();
    uint16_t status = GOEP_Disconnect(&c.client_record);
    if (status != GOEP_OK && status != GOEP_PENDING)
        return force_disconnect();
    return status;
}

void ClientOnEvent(GoepEvent& event)
{
    ClientPass& p = Pass();
    Context& c = Ctx();
    const void* record = c.client_device.raw;
    switch (event.type) {
    case GOEP_EV_COMPLETE:
        switch (event.operation) {
        case GOEP_OP_CONNECT:
            sync_load_engine();
            c.object_type = NextEnabled(0);
            if (c.object_type >= OBJECT_TYPES) {
                ObexDisconnect();
                return;
            }
            p.device_changes.clear();
            p.pc_changes.clear();
            Report(SYNC_CLIENT_STARTED, record);
            StartType();
            break;
        case GOEP_OP_GET:
            OnGetComplete();
            break;
        case GOEP_OP_PUT:
        case GOEP_OP_DELETE:
            OnPushed();
            break;
        default:
            break;
        }
        break;
    case GOEP_EV_HEADER:
        if (event.headerId == obex::HI_APP_PARAMS && p.pass_state == PASS_PUSH && p.push_cursor < p.pc_changes.size() &&
            event.headerValue) {
            std::string luid;
            int counter = 0;
            if (ReadPutAnswer(event.headerValue, event.headerLength, luid, counter)) {
                p.pc_changes[p.push_cursor].luid = luid;
                p.counter = counter;
            }
        }
        break;
    case GOEP_EV_ABORTED:
        if (event.response == obex::RSP_NOT_IMPLEMENTED) {
            NextType();
        } else if (event.response == obex::RSP_NOT_FOUND && p.pass_state == PASS_ONE_OBJECT) {
            DropPulled();
        } else if (event.response == obex::RSP_NOT_FOUND && !p.first_phase) {
            OnPushed(false);
        } else {
            ShrinkBuffers();
            ClientAbort();
        }
        break;
    case GOEP_EV_TRANSPORT_DOWN:
        p.first_phase = 1;
        LeaveType();
        SaveLuidTable(); // pairs whose save failed: once more
        ShrinkBuffers();
        sync_save_engine();
        break;
    default:
        break;
    }
}

} // namespace irmc
