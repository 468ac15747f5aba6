#include "server_session.h"

#include "device_records.h"
#include "pim_api.h"
#include "pim_bridge.h"
#include "sync_context.h"
#include "sync_sessions.h"

#include "btcoreapi/app_debug.h"
#include "file_replace.h"
#include "whole_file.h"
#include "obex_vocabulary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace irmc {

ServerPass& ServerState()
{
    static ServerPass pass;
    return pass;
}

std::string ChangeLogOfChanges(int type, int totalRecords, const std::vector<DeviceChange>& changes, bool timeStamps,
                               int& counter)
{
    std::string log = ChangeLogHead(type, totalRecords);
    for (const DeviceChange& change : changes) {
        char state = change.state == 'A' ? 'M' : change.state;
        if (timeStamps) {
            log += TimeStampChangeLine(state, change.timeStamp, change.storeId);
        } else {
            ++counter;
            log += CounterChangeLine(state, counter, change.storeId);
        }
    }
    return log;
}

namespace {

enum : size_t { DEVICE_INFO_BYTES = 8192, REQUEST_NAME_SIZE = 512 };

ServerDevice& Record() { return Ctx().server_device; }
int Type() { return Ctx().object_type; }
int Store() { return sync_store_client_of(Type()) & 3; }
bool Fields() { return HasFields(Type(), Store()); }
int32_t Int(size_t base) { return Fields() ? int32_t(Record().u32(IntAt(base, Type(), Store()))) : 0; }
void SetInt(size_t base, int32_t value)
{
    if (Fields())
        Record().setU32(IntAt(base, Type(), Store()), uint32_t(value));
}
std::string Anchor()
{
    return Fields() ? ReadField(Record().at(AnchorAt(SERVER_ANCHOR, Type(), Store())), ANCHOR_SIZE) : std::string();
}
void SetAnchor(const std::string& value)
{
    if (Fields())
        WriteField(Record().at(AnchorAt(SERVER_ANCHOR, Type(), Store())), ANCHOR_SIZE, value);
}

void Console(const char* text) { AppDebugTraceA("%s", text); }

// The request's name, narrow; units beyond ASCII become '?'. Bounded like the field it
// stands for.
std::string NameOf(const GoepEvent& event)
{
    std::string name;
    for (size_t i = 0; i < GOEP_NAME_CHARS && event.name[i] && name.size() < REQUEST_NAME_SIZE - 1; ++i)
        name.push_back(event.name[i] < 0x80 ? char(event.name[i]) : '?');
    return name;
}

void Abort(uint8_t code) { GOEP_ServerAbort(&Ctx().server_record, code); }

// False when the send buffer cannot grow to the text.
bool FillSendBuffer(const std::string& text)
{
    Context& c = Ctx();
    std::lock_guard<std::mutex> guard(c.buffers);
    size_t size = c.send_buffer.empty() ? BUFFER_SIZE : c.send_buffer.size();
    while (size <= text.size() + 256)
        size *= 2;
    if (size != c.send_buffer.size()) {
        if (size > MAX_RECEIVE || !MayAllocate(size))
            return false;
        try {
            c.send_buffer.assign(size, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::memcpy(c.send_buffer.data(), text.data(), text.size());
    c.send_buffer[text.size()] = 0;
    c.send_position = 0;
    c.send_length = text.size();
    return true;
}

// The text becomes the object to send; false (the request aborted with Internal Server Error)
// when the send buffer cannot grow to it.
bool Send(const std::string& text)
{
    Context& c = Ctx();
    // the buffers' lock is not held into the GOEP library, whose thread takes it to store
    if (!FillSendBuffer(text)) {
        Abort(obex::RSP_INTERNAL_ERROR);
        return false;
    }
    GOEP_ServerAccept(&c.server_record, c.send_buffer.data());
    return true;
}

// The device information: "devinfo.txt" of the server's template folder, else the built
// text, which is written there for the next time.
std::string DeviceInformation()
{
    const std::filesystem::path path = files::PathFromUtf8(ServerState().server_template_path + "devinfo.txt");
    std::string stored;
    if (files::ReadWholeFile(path, stored)) {
        stored.resize(std::min<size_t>(stored.size(), DEVICE_INFO_BYTES));
        return std::string(stored.c_str(), strnlen(stored.c_str(), stored.size()));
    }
    std::string text = DeviceInfo();
    if (!files::WriteWholeFile(path, text))
        Console("write data wrong\n");
    return text;
}

// The PC's changes into pc_changes, each text with its LUID line, and the time of the listing
// into `stamp`; false (the request aborted with Service Unavailable) when the read failed or
// was cancelled. The type's changes are unsettled from the read on: the store notes what it
// lists as it reads, so a listing never sent (a read stopped part way, a send that failed, an
// abort, the link lost) is taken back at the end like one the phone did not fetch, and no time
// stamp takes its items for sent.
bool ReadChanges(const std::string& anchor, std::string& stamp)
{
    ServerPass& p = ServerState();
    if (Type() >= 0 && Type() < OBJECT_TYPES)
        p.unsettled |= 1u << Type();
    // the changes made from here on are the next session's
    stamp = UtcTimeStamp();
    bool ok = false;
    p.pc_changes = sync_read_pim_changes(Type(), anchor, ok);
    if (Type() >= 0 && Type() < OBJECT_TYPES) {
        std::vector<int>& notes = p.read_notes[Type()];
        if (std::find(notes.begin(), notes.end(), sync_pim_delivery_notes(Type())) == notes.end())
            notes.push_back(sync_pim_delivery_notes(Type()));
    }
    if (!ok) {
        p.pc_changes.clear();
        Abort(obex::RSP_UNAVAILABLE);
        return false;
    }
    for (DeviceChange& change : p.pc_changes)
        AddLuidLine(change.text, Type(), change.storeId);
    return true;
}

// Runs step with the current type set to type: the record's fields are the current type's.
template <typename Step> void ForType(int type, Step step)
{
    Context& c = Ctx();
    const int current = c.object_type;
    c.object_type = type;
    step();
    c.object_type = current;
}

// The phone's record written; a write that failed is told (the record in memory is written
// again at the phone's disconnect).
void SaveRecord()
{
    ServerPass& p = ServerState();
    if (sync_server_save_state(p.server_template_path, p.device_index, Record()) != 1)
        Console("sync: the phone's record could not be written\n");
}

// Every object of the type's listing reached the phone: its anchor and counter go into the
// phone's record, written at once (a link lost later keeps them), and the store's snapshot may
// move at the session's end.
void CommitListing(int type)
{
    ServerPass& p = ServerState();
    const ServerPass::Listing& listing = p.listings[type];
    ForType(type, [&] {
        SetAnchor(listing.stamp);
        // never back: a put may have counted on past the listing's lines
        if (listing.counter > Int(SERVER_CHANGE_COUNTER))
            SetInt(SERVER_CHANGE_COUNTER, listing.counter);
    });
    p.listings[type] = {};
    p.unsettled &= ~(1u << type);
    p.touched |= 1u << type;
    SaveRecord();
}

// A store's snapshot moves only over what the phone holds: never while changes read for it
// are not all fetched, which then come again.
void MoveSnapshot(int type)
{
    ServerPass& p = ServerState();
    const unsigned bit = 1u << type;
    if (!(p.touched & bit) || (p.unsettled & bit))
        return;
    // a time stamp that failed stays owed: the next end tries again
    if (sync_update_pim_timestamp(type))
        p.touched &= ~bit;
}

// The running GET completed: what it sent is the phone's. A listing is held until every object
// it lists was fetched (at once when it lists none); an object counts for the held listing of
// its type.
void TakeCompletedGet()
{
    ServerPass& p = ServerState();
    const int type = p.staged_type;
    p.staged_type = -1;
    if (type < 0 || type >= OBJECT_TYPES)
        return;
    ServerPass::Listing& held = p.listings[type];
    if (p.staged_listing) {
        held = std::move(p.staged);
        // what its text carried is the phone's now
        if (!sync_mark_pim_delivered(type, held.inText))
            held.unmarked = true;
        held.inText.clear();
    } else if (!(p.unsettled & (1u << type)) || !held.unfetched.erase(p.staged_object)) {
        return; // fetched before, or of no listing held
    } else if (!sync_mark_pim_delivered(type, {p.staged_object})) {
        held.unmarked = true;
    }
    p.staged = {};
    // a listing with an item the store could not note as the phone's stays unsettled: its
    // changes come again rather than a snapshot passing over a mark that is not on file
    if (held.unfetched.empty() && !held.unmarked)
        CommitListing(type);
}

// The running GET and the listings held are taken back: their objects can no longer be fetched,
// and their changes stay unsettled, to come again.
void TakeBackListings()
{
    ServerPass& p = ServerState();
    p.pc_changes.clear();
    p.staged_type = -1;
    p.staged = {};
    for (int type = 0; type < OBJECT_TYPES; ++type) {
        // the store's listing marks go with them: a later time stamp (a session that only
        // puts) must not take what the phone never fetched for sent
        if (p.unsettled & (1u << type)) {
            std::vector<int> notes = p.read_notes[type];
            if (notes.empty())
                notes.push_back(0); // no store's number known: the type's store of the moment
            for (int number : notes)
                ForType(type, [type, number] { sync_take_back_pim_listing(type, number); });
        }
        p.listings[type] = {};
    }
}

// The session's listings are over (taken back, or the phone gone): nothing of them is owed.
void ForgetUnsettled()
{
    ServerPass& p = ServerState();
    p.unsettled = 0;
    for (std::vector<int>& notes : p.read_notes)
        notes.clear();
}

// Sends a listing of pc_changes; it is noted only when its GET completes, so that one the
// phone never had whole moves no anchor, counter or snapshot. Its changes are unsettled since
// their read: whatever becomes of the listing, the store's snapshot stays until one is all
// fetched.
// objectsFollow: the phone fetches the listed additions and modifications one by one (a
// change log); else they are all in the text (the whole store).
bool SendListing(const std::string& text, const std::string& stamp, int counter, bool objectsFollow)
{
    ServerPass& p = ServerState();
    if (!Send(text))
        return false;
    if (Type() >= 0 && Type() < OBJECT_TYPES) {
        p.staged_type = Type();
        p.staged_listing = true;
        p.staged = {};
        p.staged.stamp = stamp;
        p.staged.counter = counter;
        for (const DeviceChange& change : p.pc_changes) {
            if (objectsFollow && change.state != 'H')
                p.staged.unfetched.insert(change.storeId);
            else
                p.staged.inText.push_back(change.storeId);
        }
    }
    return true;
}

void AnswerChangeLog(const std::string& name)
{
    Context& c = Ctx();
    ChangeLogRequest request = ReadChangeLogRequest(name);
    if (!request.timeStamps && request.counter < 0)
        Console("change log format counter wrong\n");
    if (!request.underTelecom) {
        // left unanswered, the phone would wait for ever
        Console("pull request format wrong\n");
        Abort(obex::RSP_BAD_REQUEST);
        return;
    }
    int type = TypeFromName(name, Type());
    if (c.last_server_type != -1 && c.last_server_type != type)
        MoveSnapshot(c.last_server_type);
    c.last_server_type = type;
    c.object_type = type;
    if (!c.enabled_types[type]) {
        Send("");
        return;
    }
    SetInt(SERVER_TIME_STAMP_MODE, request.timeStamps ? 1 : 0);
    int total = sync_count_pim_items(type);
    // a store that cannot be opened is no empty store
    if (total < 0) {
        Abort(obex::RSP_UNAVAILABLE);
        return;
    }
    if (request.reset) {
        Send(ResetChangeLog(type, total));
        return;
    }
    // in time-stamp mode the changes since the phone's own stamp; the record's anchor moves only
    // when the listing was all fetched
    std::string anchor = Anchor();
    if (request.timeStamps)
        anchor = Fields() ? request.stamp.substr(0, ANCHOR_SIZE - 1) : std::string();
    std::string stamp;
    if (!ReadChanges(anchor, stamp))
        return;
    int changeCounter = Int(SERVER_CHANGE_COUNTER);
    std::string log = ChangeLogOfChanges(type, total, ServerState().pc_changes, request.timeStamps, changeCounter);
    SendListing(log, stamp, changeCounter, true);
}

void GetRequest(const std::string& name)
{
    ServerPass& p = ServerState();
    Context& c = Ctx();
    {
        std::lock_guard<std::mutex> guard(c.buffers);
        std::fill(c.send_buffer.begin(), c.send_buffer.end(), 0);
        c.send_length = c.send_position = 0;
    }
    if (name.find("devinfo.txt") != std::string::npos) {
        Send(DeviceInformation());
    } else if (name.find("info.log") != std::string::npos) {
        c.object_type = TypeFromName(name, Type());
        const int total = sync_count_pim_items(Type());
        if (total < 0)
            Abort(obex::RSP_UNAVAILABLE);
        else
            Send(InfoLog(Type(), total));
    } else if (name.find("cc.log") != std::string::npos) {
        c.object_type = TypeFromName(name, Type());
        Send(ChangeCounterText(Int(SERVER_CHANGE_COUNTER)));
    } else if (name.find(".log") != std::string::npos) {
        AnswerChangeLog(name);
    } else if (name.find("/luid") != std::string::npos) {
        c.object_type = TypeFromName(name, Type());
        // only objects of the last change log or full store read in this session are found
        std::string luid;
        if (!LuidInName(name, Type(), luid))
            luid = name.substr(name.find("/luid") + 5);
        for (const DeviceChange& change : p.pc_changes)
            if (change.state != 'H' && change.storeId == luid) {
                if (Send(change.text)) {
                    p.staged_type = Type();
                    p.staged_listing = false;
                    p.staged_object = luid;
                }
                return;
            }
        // an empty success would pass for the object (a deleted one, an empty text)
        Abort(obex::RSP_NOT_FOUND);
    } else {
        c.object_type = TypeFromName(name, Type());
        std::string stamp;
        if (!ReadChanges("", stamp))
            return;
        std::string all;
        for (const DeviceChange& change : p.pc_changes)
            all += change.text;
        SendListing(all, stamp, -1, false);
    }
}

void PutNamed(const std::string& name)
{
    ServerPass& p = ServerState();
    // each put names its own type: a calendar entry put after a phone-book log is a
    // calendar entry
    Ctx().object_type = TypeFromName(name, Type());
    std::string luid;
    p.put_kind = ReadPutName(name, Type(), luid);
    if (name.find("/luid/") == std::string::npos)
        Console("put name format error\n");
    else if (!p.put_kind)
        Console("put file name wrong\n");
    p.put_luid = luid;
}


// The phone sent another request: it got the last put's answer, and with it the LUID.
void ConfirmAnswer() { ServerState().answer_unconfirmed.reset(); }

// The session ends before the phone sent anything after its last put of a new object: the
// answer may never have reached it, and the phone would put the object again as new.
void KeepUnconfirmedAnswer()
{
    ServerPass& p = ServerState();
    if (!p.answer_unconfirmed)
        return;
    // a phone that never comes back with them must not grow the list for ever
    const size_t kept = 64;
    if (p.answers_lost.size() >= kept)
        p.answers_lost.erase(p.answers_lost.begin());
    p.answers_lost.push_back(std::move(*p.answer_unconfirmed));
    p.answer_unconfirmed.reset();
}

std::string PhoneAddress() { return sync_address_text(Record().raw); }

// The store id of an item written for this phone's new object of the same text (LUID lines
// aside) in an ended session whose answer it never confirmed, taken off the list; empty when
// there is none.
std::string TakeLostAnswer(const std::string& text)
{
    ServerPass& p = ServerState();
    const std::string phone = PhoneAddress();
    const std::string same = WithoutLuidLines(text);
    for (auto lost = p.answers_lost.begin(); lost != p.answers_lost.end(); ++lost) {
        if (lost->phone == phone && lost->type == Type() && lost->store == sync_store_client_of(Type()) &&
            lost->text == same) {
            std::string storeId = std::move(lost->storeId);
            p.answers_lost.erase(lost);
            return storeId;
        }
    }
    return {};
}

// The phone names the object by its LUID: it had that answer.
void ForgetLostAnswer(const std::string& storeId)
{
    ServerPass& p = ServerState();
    const std::string phone = PhoneAddress();
    p.answers_lost.erase(std::remove_if(p.answers_lost.begin(), p.answers_lost.end(),
                                        [&](const ServerPass::WrittenAddition& lost) {
                                            return lost.phone == phone && lost.type == Type() &&
                                                   lost.storeId == storeId;
                                        }),
                         p.answers_lost.end());
}

void PutComplete(uint8_t operation)
{
    ServerPass& p = ServerState();
    Context& c = Ctx();
    // a name that named no object is refused: writing it would change whichever item the
    // previous put named
    if (p.put_kind == 0) {
        Abort(obex::RSP_BAD_REQUEST);
        return;
    }
    // the operation says delete or write; a written object is the bytes received, all of
    // them: a text with a zero in it (UTF-16, say) is no object a store could read
    std::string text = ReceivedObject();
    char kind = operation == GOEP_OP_DELETE ? 'H' : p.put_kind;
    if (kind == 'H' && p.put_kind == 'A') {
        Abort(obex::RSP_BAD_REQUEST); // a deletion of nothing
        return;
    }
    if (kind != 'H' && (text.empty() || text.find('\0') != std::string::npos)) {
        Console("put object unreadable\n");
        Abort(obex::RSP_BAD_REQUEST);
        return;
    }
    std::vector<DeviceChange> changes(1);
    DeviceChange& change = changes[0];
    change.state = kind;
    if (kind != 'A')
        change.storeId = p.put_luid;
    if (kind != 'H')
        change.text = text;
    // a new object the store already holds for this phone (its answer was lost) is that item
    // again: written once more, it would be doubled on the PC
    if (kind == 'A')
        change.storeId = TakeLostAnswer(text);
    else
        ForgetLostAnswer(p.put_luid);
    if (change.storeId.empty() || kind != 'A') {
        bool ok = true;
        int refused = sync_apply_pim_changes(Type(), changes, ok, nullptr);
        // the listed changes stay: the phone may still fetch them
        if (!ok || refused) {
            Abort(obex::RSP_UNAVAILABLE);
            return;
        }
        p.touched |= 1u << Type();
    } else {
        AppDebugTraceA("sync: the phone's new object is one written for it before; it is paired again\n");
    }
    {
        std::lock_guard<std::mutex> guard(c.buffers);
        std::fill(c.recv_buffer.begin(), c.recv_buffer.end(), 0);
        c.recv_length = 0;
    }
    if (kind == 'A')
        p.answer_unconfirmed = ServerPass::WrittenAddition{PhoneAddress(), Type(), sync_store_client_of(Type()),
                                                           change.storeId, WithoutLuidLines(text)};
    // the phone's counter, held since its header, counts only with the object written
    int counter = (p.put_counter_held ? p.put_counter : Int(SERVER_CHANGE_COUNTER)) + 1;
    SetInt(SERVER_CHANGE_COUNTER, counter);
    std::vector<uint8_t> params = ServerPutAnswer(change.storeId, counter);
    if (GOEP_ServerQueueHeader(&c.server_record, obex::HI_APP_PARAMS, params.data(), uint16_t(params.size())))
        GOEP_ServerContinue(&c.server_record);
}

} // namespace

void ServerOnEvent(GoepEvent& event)
{
    ServerPass& p = ServerState();
    Context& c = Ctx();
    switch (event.type) {
    case GOEP_EV_START: {
        ConfirmAnswer();
        p.put_counter_held = false;
        p.staged_type = -1; // an operation refused here ends with no event
        std::lock_guard<std::mutex> guard(c.buffers);
        std::fill(c.send_buffer.begin(), c.send_buffer.end(), 0);
        c.send_length = c.send_position = 0;
        break;
    }
    case GOEP_EV_OBJECT_WANTED:
    case GOEP_EV_OBJECT_WANTED_AGAIN:
        p.request_name = NameOf(event);
        if (event.operation == GOEP_OP_PUT || event.operation == GOEP_OP_DELETE)
            PutNamed(p.request_name);
        else if (event.operation == GOEP_OP_GET)
            GetRequest(p.request_name);
        break;
    case GOEP_EV_HEADER:
        if (event.operation == GOEP_OP_PUT && event.headerId == obex::HI_APP_PARAMS && event.headerValue) {
            int counter = 0;
            if (ReadPutRequest(event.headerValue, event.headerLength, counter)) {
                p.put_counter = counter;
                p.put_counter_held = true;
            }
        }
        break;
    case GOEP_EV_CONTINUE:
        if (event.complete && (event.operation == GOEP_OP_PUT || event.operation == GOEP_OP_DELETE))
            PutComplete(event.operation);
        else
            GOEP_ServerContinue(&c.server_record);
        break;
    case GOEP_EV_COMPLETE:
        if (event.operation == GOEP_OP_PUT || event.operation == GOEP_OP_GET || event.operation == GOEP_OP_DELETE) {
            if (event.operation == GOEP_OP_GET)
                TakeCompletedGet();
            if (p.request_name.find(".log") == std::string::npos && p.request_name.find(".txt") == std::string::npos)
                ShrinkBuffers();
        } else if (event.operation == GOEP_OP_DISCONNECT) {
            ShrinkBuffers();
            // the record as committed: a listing not all fetched moved nothing of it
            SaveRecord();
            p.pc_changes.clear();
        }
        break;
    case GOEP_EV_ABORTED:
        TakeBackListings();
        // the abort ends with the operation it aborted: the phone's next requests are served;
        // what the abort did not set stays (a tear-down's abort, a user's Cancel)
        ClearPhoneAbort();
        break;
    case GOEP_EV_TRANSPORT_DOWN:
        // however the session ended, the snapshots move only over listings all fetched
        // (a time stamp that failed stays owed to the next session's end)
        for (int type = 0; type < OBJECT_TYPES; ++type)
            MoveSnapshot(type);
        TakeBackListings();
        ForgetUnsettled();
        KeepUnconfirmedAnswer();
        break;
    default:
        break;
    }
}

void ServerStartPass()
{
    ServerPass& p = ServerState();
    TakeBackListings();
    ForgetUnsettled();
    KeepUnconfirmedAnswer();
    p.put_kind = 0;
    p.put_luid.clear();
    p.put_counter_held = false;
    p.put_counter = 0;
    p.request_name.clear();
    p.staged_listing = false;
    p.staged_object.clear();
}

void ServerLoadState()
{
    ServerPass& p = ServerState();
    Context& c = Ctx();
    goep::ConnectionInfo info;
    info.clear();
    GOEP_GetConnectionInfo(&c.server_record, info.raw);
    p.device_index = sync_server_load_state(p.server_template_path, info.at(goep::CONN_INFO_ADDRESS), c.server_device);
}

} // namespace irmc
