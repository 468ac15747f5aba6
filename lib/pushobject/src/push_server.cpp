// The inbox server: answers the requests ObexPushLib's server hands over. It takes a PUT
// into the inbox, moves into its sub-folders and back by SETPATH, and deletes or serves a
// named object; each request that touches an object waits for the front end's answer to
// ObjReceiveRequest (the default business card's too). Every name from the device is one plain
// file name, so nothing leaves the inbox. An incoming object is written under a name of the
// store's own and takes its name only when it is complete.

#include "object_push.h"

#include "btcoreapi/app_debug.h"
#include "atl/com_helpers.h"
#include "byte_layout.h"
#include "file_names.h"
#include "record_intake.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace push {

namespace {

// The answer to ObjReceiveRequest, one request at a time in the process. Each request gets a
// number, fired with the event; a request waits until GetObject answers it, or until its link
// goes or the server stops; then GetObject finds nothing waiting. An answer given for a number
// (AnswerFor) applies to that request only: a late answer to a request that has ended allows
// nothing that came after it.
struct AnswerWait {
    std::mutex lock;
    std::condition_variable changed;
    LONG request = 0; // the number of the request asked last (0: none yet)
    bool waiting = false;
    bool answered = false;
    bool ended = false;
    // the server is stopping or stopped: a request reaching its wait now ends at once; only a
    // server start clears it
    bool stopping = false;
    LONG accept = 0;
    uint8_t refusal = 0; // the answer's name could not be taken: the code refusing it
    // the number the next GetObject answers, 0: whichever request waits
    LONG answerFor = 0;
};

AnswerWait& Answer()
{
    static AnswerWait* wait = new AnswerWait; // the server thread may outlast the object
    return *wait;
}

std::wstring RecordName(ObStore store)
{
    const auto* record = static_cast<const uint8_t*>(store);
    std::wstring name;
    size_t units = std::min<size_t>(bytes::ReadLE16(record + OBSTORE_NAME_LENGTH), OBSTORE_NAME_UNITS - 1);
    for (size_t i = 0; i < units; ++i) {
        wchar_t unit = wchar_t(bytes::ReadLE16(record + OBSTORE_NAME + 2 * i));
        if (unit == 0)
            break;
        name += unit;
    }
    return name;
}

std::string RecordType(ObStore store)
{
    const auto* field = static_cast<const uint8_t*>(store) + OBSTORE_TYPE;
    size_t length = 0;
    while (length < OBSTORE_TYPE_BYTES && field[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// Empties the record's name field.
void ClearName(ObStore store)
{
    auto* record = static_cast<uint8_t*>(store);
    std::memset(record + OBSTORE_NAME, 0, OBSTORE_NAME_UNITS * 2);
    bytes::WriteLE16(record + OBSTORE_NAME_LENGTH, 0);
}

bool IsCardType(const std::string& type) { return _stricmp(type.c_str(), "text/x-vCard") == 0; }

} // namespace

void CObjectPush::RestoreServerPath()
{
    serverFolderGone_ = false;
    if (!serverLevels_.empty()) {
        std::wstring joined;
        for (const auto& level : serverLevels_)
            joined += (joined.empty() ? L"" : L"\\") + level;
        if (api_.OBSTORE_AppendPath(joined.c_str(), 1) != OBSTORE_OK ||
            api_.OBSTORE_UpdatePath(obex::SETPATH_NO_CREATE, 1) != OBSTORE_OK) {
            // the folder went meanwhile: never the inbox in its place, which the phone did not ask for
            api_.OBSTORE_ResetPath();
            serverPending_.clear();
            serverFolderGone_ = true;
            return;
        }
    }
    if (!serverPending_.empty() && api_.OBSTORE_AppendPath(serverPending_.c_str(), 1) != OBSTORE_OK)
        serverPending_.clear();
}

void CObjectPush::ServerPathReset()
{
    api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
    api_.OBSTORE_ResetPath();
    serverLevels_.clear();
    serverPending_.clear();
    serverFolderGone_ = false;
}

void CObjectPush::Refuse(uint8_t code, const wchar_t* why)
{
    AppDebugTraceAlt(L"PUSHOBJECT: Server refuses the request (0x%02x): %ls\n", code, why);
    api_.OBEX_ServerAbort(code);
}

void CObjectPush::EndAnswerWait()
{
    AnswerWait& answer = Answer();
    std::lock_guard<std::mutex> guard(answer.lock);
    if (answer.waiting && !answer.answered) {
        answer.ended = true;
        answer.changed.notify_all();
    }
}

void CObjectPush::StopAnswerWait(bool stopping)
{
    AnswerWait& answer = Answer();
    std::lock_guard<std::mutex> guard(answer.lock);
    answer.stopping = stopping;
    if (stopping && answer.waiting && !answer.answered)
        answer.ended = true;
    answer.changed.notify_all();
}

LONG CObjectPush::BeginAnswerWait()
{
    AnswerWait& answer = Answer();
    std::lock_guard<std::mutex> guard(answer.lock);
    answer.request = answer.request == LONG(0x7FFFFFFF) ? 1 : answer.request + 1;
    answer.waiting = true;
    answer.answered = false;
    answer.ended = answer.stopping;
    answer.refusal = 0;
    answer.accept = 0;
    return answer.request;
}

bool CObjectPush::WaitForAnswer()
{
    AnswerWait& answer = Answer();
    std::unique_lock<std::mutex> guard(answer.lock);
    // no time limit: the front end may ask its user; the link's end or the server's stop ends it
    answer.changed.wait(guard, [&answer] { return answer.answered || answer.ended || answer.stopping; });
    answer.waiting = false;
    if (!answer.answered)
        answer.ended = true;
    return answer.answered && answer.accept != 0 && answer.refusal == 0;
}

STDMETHODIMP CObjectPush::AnswerFor(LONG request)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::AnswerFor(%d)\n", int(request));
    if (!initialised_)
        return E_FAIL;
    AnswerWait& answer = Answer();
    std::lock_guard<std::mutex> guard(answer.lock);
    answer.answerFor = request;
    return S_OK;
}

STDMETHODIMP CObjectPush::GetObject(LONG accept, BSTR ObjectName)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::GetObject(%d)\n", int(accept));
    if (!initialised_)
        return E_FAIL;
    AnswerWait& answer = Answer();
    std::lock_guard<std::mutex> guard(answer.lock);
    const LONG answerFor = answer.answerFor;
    answer.answerFor = 0;
    // an answer to a request that has ended, or to none, allows nothing: S_FALSE tells the
    // caller that it was dropped
    if (!answer.waiting || answer.answered || answer.ended || (answerFor != 0 && answerFor != answer.request))
        return S_FALSE;
    answer.accept = accept;
    std::wstring more = atl::TextOf(ObjectName);
    // a PUT or a GET takes the answer's name; a delete does not
    const bool named = server_.operation == SERVER_OP_PUT || server_.operation == SERVER_OP_GET;
    if (accept && !more.empty() && server_.store && named && !server_.deleting) {
        // the whole name must still be one plain file name in the inbox
        std::wstring whole, taken;
        if (TakeNameText(more, taken) != INTAKE_OK ||
            TakeNameText(RecordName(server_.store) + taken, whole) != INTAKE_OK)
            answer.refusal = INTAKE_BAD_REQUEST;
        else
            api_.OBSTORE_AppendName(server_.store, taken.c_str());
    }
    answer.answered = true;
    answer.changed.notify_all();
    return S_OK;
}

void CObjectPush::ObServerEvent(uint8_t event)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ObServerEvent(%d)\n", event);
    AppDebugTraceAlt(L"PUSHOBJECT: Received a server callback: %d\n", event);
    switch (event) {
    case OBSE_TP_CONNECTED:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Transport Connection has come up\n");
        server_.transport = SERVER_TP_UP;
        {
            std::lock_guard<std::mutex> guard(storePath_);
            ServerPathReset();
        }
        break;
    case OBSE_LINK_LOST:
        // raised from the link's thread: a request waiting for its answer ends now
        EndAnswerWait();
        break;
    case OBSE_TP_DISCONNECTED:
        EndAnswerWait();
        // a request cut off by the link leaves nothing behind
        if (server_.store) {
            DropStore(server_.store, ReceivesObject());
            server_.objectName.clear();
            FireServerFailure();
        }
        server_.operation = SERVER_OP_NONE;
        if (server_.transport != SERVER_TP_NONE) {
            AppDebugTraceAlt(L"PUSHOBJECT: Server: Transport Connection has been disconnected.\n");
            server_.transport = SERVER_TP_NONE;
        }
        break;
    case OBSE_ABORTED:
        // a refused SETPATH leaves the device in the folder it was in, whatever step refused
        // it: a back-up taken at its start is undone too
        if (server_.operation == SERVER_OP_SETPATH) {
            std::lock_guard<std::mutex> guard(storePath_);
            serverLevels_ = setPathFrom_;
            serverPending_.clear();
            api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
            api_.OBSTORE_ResetPath();
            RestoreServerPath();
        }
        if (server_.store) {
            DropStore(server_.store, ReceivesObject());
            server_.objectName.clear();
            FireServerFailure();
        }
        AppDebugTraceAlt(L"PUSHOBJECT: Server %ls operation aborted\n", OperationName(server_.operation));
        server_.operation = SERVER_OP_NONE;
        break;
    case OBSE_COMPLETE: {
        if (server_.operation == SERVER_OP_CONNECT)
            server_.transport = SERVER_TP_OBEX;
        else if (server_.operation == SERVER_OP_DISCONNECT)
            server_.transport = SERVER_TP_NONE;
        else if (server_.transport == SERVER_TP_UP)
            server_.transport = SERVER_TP_NONE;
        if (server_.store || server_.deleted) {
            // a received object took its place before the answer: its store goes now
            if (server_.store)
                DropStore(server_.store, false);
            std::wstring done = server_.objectName;
            server_.objectName.clear();
            server_.deleted = false;
            FireServerEnd(done);
        }
        AppDebugTraceAlt(L"PUSHOBJECT: Server %ls operation complete\n", OperationName(server_.operation));
        server_.operation = SERVER_OP_NONE;
        break;
    }
    case OBSE_PUT_START:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Receiving a Put operation\n");
        server_.operation = SERVER_OP_PUT;
        server_.store = api_.OBSTORE_New();
        server_.bytesDone = 0;
        server_.hasLength = false;
        server_.deleting = server_.deleted = server_.raised = false;
        server_.namedAs.clear();
        break;
    case OBSE_GET_START:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Receiving a Get operation\n");
        server_.operation = SERVER_OP_GET;
        server_.store = api_.OBSTORE_New();
        server_.bytesDone = 0;
        server_.hasLength = false;
        server_.deleting = server_.deleted = server_.raised = false;
        server_.namedAs.clear();
        break;
    case OBSE_SET_PATH_START:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Receiving a Set Path operation.\n");
        server_.operation = SERVER_OP_SETPATH;
        server_.pathNamePending = 1;
        server_.pathFlags = api_.OBEX_ServerGetPathFlags();
        {
            std::lock_guard<std::mutex> guard(storePath_);
            setPathFrom_ = serverLevels_;
        }
        // backing up: the store refuses to go above the inbox
        if (server_.pathFlags & obex::SETPATH_BACK_UP) {
            uint8_t code;
            {
                std::lock_guard<std::mutex> guard(storePath_);
                if (serverFolderGone_) {
                    // out of a folder gone: one level up, if that one is there
                    if (!serverLevels_.empty())
                        serverLevels_.pop_back();
                    RestoreServerPath();
                    code = OBSTORE_OK;
                } else {
                    code = api_.OBSTORE_UpdatePath(obex::SETPATH_BACK_UP, 0);
                    if (code == OBSTORE_OK && !serverLevels_.empty())
                        serverLevels_.pop_back();
                }
            }
            if (code != OBSTORE_OK)
                api_.OBEX_ServerAbort(code);
        }
        break;
    case OBSE_CONNECT_START:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Received a Connect operation.\n");
        server_.operation = SERVER_OP_CONNECT;
        break;
    case OBSE_DISCONNECT_START:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Received a Disconnect operation\n");
        server_.operation = SERVER_OP_DISCONNECT;
        break;
    case OBSE_ABORT_START:
        AppDebugTraceAlt(L"PUSHOBJECT: Server Received an Abort operation\n");
        server_.operation = SERVER_OP_ABORT;
        break;
    case OBSE_HEADER_RX:
        ServerProcessHeaders();
        break;
    case OBSE_OBJECT_REQUEST:
        ServerObjectRequest(false);
        break;
    case OBSE_DELETE_REQUEST:
        ServerObjectRequest(true);
        break;
    case OBSE_PRECOMPLETE:
        // a SETPATH that took a name moves there now
        if (server_.operation == SERVER_OP_SETPATH && server_.pathNamePending == 0) {
            const uint8_t code = ServerStoreStep([&] {
                const uint8_t updated = api_.OBSTORE_UpdatePath(server_.pathFlags, 1);
                if (updated == OBSTORE_OK && !serverPending_.empty())
                    serverLevels_.push_back(serverPending_);
                serverPending_.clear();
                return updated;
            });
            if (code != OBSTORE_OK) {
                api_.OBEX_ServerAbort(code);
                break;
            }
        }
        if (server_.operation == SERVER_OP_PUT && server_.store) {
            uint32_t declared = bytes::ReadLE32(static_cast<const uint8_t*>(server_.store) + OBSTORE_OBJECT_LENGTH);
            if (server_.bytesDone > OBEX_PUSH_MAX_OBJECT_BYTES || (server_.hasLength && declared != server_.bytesDone)) {
                Refuse(obex::RSP_BAD_REQUEST, L"body unlike its length");
                break;
            }
            // the object takes its place before the device hears it was received: one that
            // cannot is an error answer and a failed completion
            if (ReceivesObject()) {
                uint8_t code = api_.OBSTORE_Commit(server_.store);
                if (code != OBSTORE_OK) {
                    Refuse(code, L"received object not stored");
                    break;
                }
            }
        }
        api_.OBEX_ServerSendResponse();
        break;
    case OBSE_RESPONSE_DUE:
        api_.OBEX_ServerSendResponse();
        break;
    default:
        break;
    }
}

void CObjectPush::ServerProcessHeaders()
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ServerProcessHeaders()\n");
    uint8_t type = api_.OBEXH_ServerGetHeaderType();
    uint16_t available = api_.OBEXH_ServerGetHeaderAvailLen();
    const uint8_t* data = available ? api_.OBEXH_ServerGetHeaderBuff() : nullptr;
    if (!data)
        available = 0;
    uint8_t operation = server_.operation;
    if (type == obex::HI_NAME) {
        std::vector<uint16_t> units;
        for (size_t i = 0; i + 1 < available; i += 2)
            units.push_back(uint16_t(data[i] | data[i + 1] << 8));
        while (!units.empty() && units.back() == 0)
            units.pop_back();
        if (operation == SERVER_OP_SETPATH) {
            if (api_.OBEXH_ServerGetTotalHeaderLen() == 0 || units.empty()) {
                std::lock_guard<std::mutex> guard(storePath_);
                ServerPathReset();
                return;
            }
            // one folder of the inbox at a time, by a plain name
            const std::wstring folder(units.begin(), units.end());
            if (!names::IsPlainFileName(folder)) {
                Refuse(INTAKE_BAD_REQUEST, L"folder name");
                return;
            }
            const uint8_t code = ServerStoreStep([&] {
                const uint8_t appended = api_.OBSTORE_AppendPath(folder.c_str(), server_.pathNamePending);
                if (appended == OBSTORE_OK)
                    serverPending_ = folder;
                return appended;
            });
            server_.pathNamePending = 0;
            if (code != OBSTORE_OK)
                api_.OBEX_ServerAbort(code);
        } else if ((operation == SERVER_OP_PUT || operation == SERVER_OP_GET) && server_.raised) {
            // the front end was asked about the object by the name it had then: a NAME that
            // comes later (the first one too) would store or serve it under one nobody approved;
            // one that repeats that name changes nothing
            std::wstring name(units.begin(), units.end());
            if (operation == SERVER_OP_PUT && TakeName(units.data(), units.size(), name) != INTAKE_OK)
                name.clear();
            if (name.empty() || name != server_.namedAs)
                Refuse(INTAKE_BAD_REQUEST, L"a name after the request was raised");
        } else if (operation == SERVER_OP_PUT && server_.store) {
            std::wstring name;
            if (TakeName(units.data(), units.size(), name) != INTAKE_OK) {
                Refuse(INTAKE_BAD_REQUEST, L"object name");
                return;
            }
            // the last NAME before the request is raised counts
            ClearName(server_.store);
            api_.OBSTORE_AppendName(server_.store, name.c_str());
            server_.namedAs = name;
        } else if (operation == SERVER_OP_GET && server_.store && !units.empty()) {
            // a name may come in several NAME headers, each one a part of it: joined as they
            // come and checked whole when the request is raised; one the record cannot hold is
            // refused rather than cut
            const std::wstring name(units.begin(), units.end());
            // a 0 inside would end the record's name there, at another name than the one sent
            if (name.find(wchar_t(0)) != std::wstring::npos ||
                server_.namedAs.size() + name.size() >= OBSTORE_NAME_UNITS) {
                Refuse(INTAKE_BAD_REQUEST, L"object name");
                return;
            }
            api_.OBSTORE_AppendName(server_.store, name.c_str());
            server_.namedAs += name;
        }
        return;
    }
    if (type == obex::HI_TYPE) {
        std::string text;
        if (TakeType(data, available, text) != INTAKE_OK) {
            Refuse(INTAKE_BAD_REQUEST, L"type");
            return;
        }
        if (server_.store)
            api_.OBSTORE_AppendType(server_.store, text.c_str());
        return;
    }
    if (type == obex::HI_LENGTH && (operation == SERVER_OP_PUT || operation == SERVER_OP_GET) && server_.store) {
        uint32_t length = api_.OBEXH_ServerGetHeader4Byte();
        bytes::WriteLE32(static_cast<uint8_t*>(server_.store) + OBSTORE_OBJECT_LENGTH, length);
        server_.hasLength = true;
        OBEX_ServerNoteObjectLength(length);
        if (operation == SERVER_OP_PUT && TakeLength(length) != INTAKE_OK)
            Refuse(INTAKE_TOO_LARGE, L"too large");
    }
}

void CObjectPush::ServerObjectRequest(bool isDelete)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ServerObjectRequest(%d)\n", int(isDelete));
    ObStore store = server_.store;
    server_.raised = true;
    if (!store) {
        Refuse(obex::RSP_INTERNAL_ERROR, L"no store");
        return;
    }
    AnswerWait& answer = Answer();
    auto ask = [&](const std::wstring& name) {
        if (AnswerWaitSeam)
            AnswerWaitSeam(false);
        const LONG request = BeginAnswerWait();
        bool stopping;
        {
            std::lock_guard<std::mutex> guard(answer.lock);
            stopping = answer.ended;
        }
        // a stopping server asks nobody, and the request's end will not come: its store goes now
        if (stopping) {
            DropStore(server_.store, ReceivesObject());
            server_.objectName.clear();
        } else {
            FireReceiveRequest(name, request);
        }
        const bool accepted = WaitForAnswer();
        if (AnswerWaitSeam)
            AnswerWaitSeam(true);
        return accepted;
    };
    // a refusal answers 0x41 (or the code that refused the answer's name); a wait ended by the
    // link or the server's stop answers nothing: the request's end drops the store object
    auto refused = [&] {
        bool ended;
        uint8_t code;
        {
            std::lock_guard<std::mutex> guard(answer.lock);
            ended = answer.ended;
            code = answer.refusal ? answer.refusal : uint8_t(obex::RSP_UNAUTHORIZED);
        }
        if (!ended)
            api_.OBEX_ServerAbort(code);
    };
    if (isDelete) {
        const std::wstring name = RecordName(store);
        AppDebugTraceAlt(L"PUSHOBJECT: Server Object %ls [DELETE]\n", name.c_str());
        if (name.empty()) {
            Refuse(INTAKE_BAD_REQUEST, L"delete without a name");
            return;
        }
        server_.deleting = true;
        if (!ask(obex::kInboxDeleteMark + name)) {
            refused();
            return;
        }
        const uint8_t code = ServerStoreStep([&] { return api_.OBSTORE_Delete(&server_.store, 1); });
        if (code != OBSTORE_OK) {
            api_.OBEX_ServerAbort(code);
            return;
        }
        server_.objectName = name;
        server_.deleted = true;
        return;
    }
    if (server_.operation == SERVER_OP_GET) {
        AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest - GET Operation\n");
        AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest QXE_SPECIAL_GET_VCARD_HANDLING\n");
        const std::wstring name = RecordName(store);
        const std::string type = RecordType(store);
        // a named object is served from the current folder only, under its plain name
        if (!name.empty() && !names::IsPlainFileName(name)) {
            Refuse(INTAKE_BAD_REQUEST, L"object name");
            return;
        }
        if (name.empty())
            api_.OBSTORE_SetDefaultvCard(defaultCard_.c_str());
        const bool card = name.empty() && IsCardType(type);
        if (name.empty() && type.empty()) {
            AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest fails with OBEX_ServerAbort(OBRC_NOT_FOUND)\n");
            api_.OBEX_ServerAbort(obex::RSP_NOT_FOUND);
            return;
        }
        if (card)
            AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest QXE_SPECIAL_GET_VCARD_HANDLING - bsSpecialName = %ls\n",
                             L"text/x-vCard");
        // nothing leaves the computer unasked: the card by its type, a named object or another
        // type by the take mark, so that the front end asks about it as a take
        const std::wstring asked = card            ? std::wstring(L"text/x-vCard")
                                   : !name.empty() ? obex::kInboxTakeMark + name
                                                   : obex::kInboxTakeMark + std::wstring(type.begin(), type.end());
        if (!ask(asked)) {
            if (card)
                AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest QXE_SPECIAL_GET_VCARD_HANDLING - bsSpecialName = %ls - "
                                 L"OBRC_UNAUTHORIZED\n",
                                 L"text/x-vCard");
            refused();
            return;
        }
        api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
        // the card is the default one, served under the name the answer gave it (else its own)
        const std::wstring answered = RecordName(store);
        if (card)
            ClearName(store);
        const uint8_t opened = ServerStoreStep([&] { return api_.OBSTORE_Open(store, 1); });
        if (opened != OBSTORE_OK) {
            AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest fails with OBEX_ServerAbort(OBRC_NOT_FOUND)\n");
            api_.OBEX_ServerAbort(obex::RSP_NOT_FOUND);
            return;
        }
        // the object goes with its file name and length, so that the peer can store it as it is
        if (card)
            api_.OBSTORE_AppendName(store, answered.empty() ? defaultCard_.c_str() : answered.c_str());
        wchar_t buffer[OBSTORE_NAME_UNITS] = {};
        uint32_t units = api_.OBSTORE_ReadName(store, buffer, OBSTORE_NAME_UNITS);
        if (units > 1)
            api_.OBEXH_ServerBuildUnicode(obex::HI_NAME, buffer, 2 * units);
        api_.OBEXH_ServerBuild4Byte(obex::HI_LENGTH, api_.OBSTORE_GetObjectLen(store));
        const wchar_t* served = api_.OBSTORE_GetName(store);
        server_.objectName = served ? served : L"";
        api_.OBEX_ServerAccept(store);
        api_.OBSTORE_RegisterCallback(store, ProgressCB, reinterpret_cast<void*>(1));
    } else {
        AppDebugTraceAlt(L"PUSHOBJECT:ServerObjectRequest - PUT Operation\n");
        // an object without a name has nowhere to go
        if (RecordName(store).empty()) {
            Refuse(INTAKE_BAD_REQUEST, L"no name");
            return;
        }
        api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
        // created unnamed: the store writes a file of its own, renamed when it is complete
        auto* record = static_cast<uint8_t*>(store);
        uint16_t first = bytes::ReadLE16(record + OBSTORE_NAME);
        bytes::WriteLE16(record + OBSTORE_NAME, 0);
        const uint8_t created = ServerStoreStep([&] { return api_.OBSTORE_Create(store, 1); });
        bytes::WriteLE16(record + OBSTORE_NAME, first);
        if (created != OBSTORE_OK) {
            // the phone's folder gone is told as such; any other failure is the computer's
            api_.OBEX_ServerAbort(created == obex::RSP_NOT_FOUND ? obex::RSP_NOT_FOUND : obex::RSP_INTERNAL_ERROR);
            return;
        }
        const wchar_t* name = api_.OBSTORE_GetName(store);
        server_.objectName = name ? name : L"";
        if (!ask(server_.objectName)) {
            refused();
            return;
        }
        name = api_.OBSTORE_GetName(store);
        server_.objectName = name ? name : L"";
        api_.OBEX_ServerAccept(store);
        api_.OBSTORE_RegisterCallback(store, ProgressCB, reinterpret_cast<void*>(1));
    }
    const wchar_t* name = api_.OBSTORE_GetName(store);
    AppDebugTraceAlt(L"PUSHOBJECT: Server Object %ls\n", name ? name : L"");
}

} // namespace push
