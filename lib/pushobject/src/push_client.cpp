// The client engine: pushes a file, pulls the remote device's default business card, or
// does both as an exchange, one OBEX step per event of ObexPushLib's client.

#include "object_push.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "record_intake.h"

#include <objbase.h>

#include <cstring>

namespace push {

namespace {

const char kCardType[] = "text/x-vcard";
// '\' as OBSTORE_ReadName gives it: header byte order
const wchar_t kHeaderBackslash = wchar_t(0x5C00);

// The file-name part of a name in header form: behind the last backslash, searched from the
// last character before the 0 towards the start (the first character is not examined).
void GetUnicodeFilenameFromPath(const wchar_t* buffer, uint32_t bytes, const wchar_t*& part, uint32_t& partBytes)
{
    part = buffer;
    partBytes = bytes;
    uint32_t units = bytes / 2;
    if (bytes < 4)
        return;
    for (uint32_t i = units - 2; i >= 1; --i) {
        if (buffer[i] == kHeaderBackslash) {
            part = buffer + i + 1;
            partBytes = 2 * (units - 1 - (i + 1)) + 2;
            return;
        }
    }
}

// A name of the engine's own for a received card: a new GUID in registry form and ".vcf".
std::wstring GeneratedCardName()
{
    GUID guid{};
    wchar_t text[40] = {};
    if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 40) == 0)
        return L"card.vcf";
    return std::wstring(text) + L".vcf";
}

// Replaces the store record's name (the record is the store's; its name field is fixed).
void ClearRecordName(ObStore store)
{
    auto* record = static_cast<uint8_t*>(store);
    std::memset(record + OBSTORE_NAME, 0, OBSTORE_NAME_UNITS * 2);
    bytes::WriteLE16(record + OBSTORE_NAME_LENGTH, 0);
}

} // namespace

// A step that could not go on: an operation whose end is still to be told ends failed here and
// its transport goes (nothing else would tell its end: the transport's loss that follows finds
// it going down); one whose end was told only lets its transport go.
void CObjectPush::StartCheck(int status, const char*)
{
    if (status == OB_STATUS_PENDING)
        return;
    if (m_strClient.Reporting()) {
        FailAndDisconnect(status);
        return;
    }
    AppDebugTraceAlt(L"PUSHOBJECT: Client Operation failed to start, reason %ls\n", StatusName(status));
    if (m_strClient.state == CLIENT_DISCONNECTING) {
        m_strClient.state = CLIENT_TP_DISCONNECTING;
        api_.OBEX_ClientTpDisconnect(0);
    }
}

void CObjectPush::ObClientEvent(uint8_t event)
{
    AppDebugTraceAlt(L"PUSHOBJECT: Received a client callback %d for ID %d\n", event, int(m_strClient.kind));
    if (m_strClient.kind == OP_KIND_NONE) {
        AppDebugTraceAlt(L"PUSHOBJECT: Client callback OCEvent not handled\n");
        return;
    }
    // the end of an abort the front end asked for comes as a completion
    if (event == OBCE_COMPLETE && m_strClient.abortRequested && m_strClient.state != CLIENT_DISCONNECTING &&
        m_strClient.state != CLIENT_TP_DISCONNECTING) {
        m_strClient.abortRequested = false;
        ClientAborted(OBABORT_USER);
        return;
    }
    if (m_strClient.kind == OP_KIND_CARD) {
        ClientCardStep(event);
        return;
    }
    switch (event) {
    case OBCE_TP_CONNECTED:
        m_strClient.state = CLIENT_CONNECTING;
        StartCheck(api_.OBEX_ClientSendRequest(OBREQ_CONNECT, 0));
        break;
    case OBCE_TP_DISCONNECTED:
        ClientLinkLost();
        break;
    case OBCE_NO_SERVICE:
        // no object-push service: the connect failed like a lost transport
        if (m_strClient.state == CLIENT_TP_CONNECTING)
            ClientLinkLost();
        else
            StartCheck(OB_STATUS_SUCCESS);
        break;
    case OBCE_COMPLETE:
        switch (m_strClient.state) {
        case CLIENT_CONNECTING: {
            AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Connect Operation is complete.\n");
            m_strClient.state = CLIENT_PUTTING;
            int status = ClientPutObject();
            if (status != OB_STATUS_PENDING) {
                AppDebugTraceAlt(L"PUSHOBJECT: An error occurred putting the object.\n");
                m_strClient.internalObjectName.clear();
                FailAndDisconnect(status);
            }
            break;
        }
        case CLIENT_PUTTING: {
            DropStore(m_strClient.store, tempFile_ != 0);
            std::wstring done = m_strClient.internalObjectName;
            m_strClient.internalObjectName.clear();
            // its end is told: a cancel from here on finds nothing of it to end
            m_strClient.state = CLIENT_DISCONNECTING;
            FireClientEnd(done);
            AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Put Operation is complete.\n");
            StartCheck(api_.OBEX_ClientSendRequest(OBREQ_DISCONNECT, 0));
            break;
        }
        case CLIENT_DISCONNECTING:
            AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Disconnect Operation is complete.\n");
            m_strClient.state = CLIENT_TP_DISCONNECTING;
            StartCheck(api_.OBEX_ClientTpDisconnect(0));
            break;
        default:
            // a completion no step of the operation waits for
            if (m_strClient.Reporting()) {
                StartCheck(OB_STATUS_FAILED);
                break;
            }
            m_strClient.state = CLIENT_TP_DISCONNECTING;
            StartCheck(api_.OBEX_ClientTpDisconnect(0));
            break;
        }
        break;
    case OBCE_ABORTED:
        ClientAborted(api_.OBEX_ClientGetAbortReason());
        break;
    case OBCE_HEADER_RX:
        break;
    case OBCE_SEND_COMMAND:
        api_.OBEX_ClientSendCommand(0);
        break;
    default:
        AppDebugTraceAlt(L"PUSHOBJECT: Client: Event %d ignored.\n", event);
        break;
    }
}

// The transport is gone, or could not be made (also event 7 while connecting).
void CObjectPush::ClientLinkLost()
{
    uint8_t state = m_strClient.state;
    if (state == CLIENT_TP_CONNECTING) {
        AppDebugTraceAlt(m_strClient.kind == OP_KIND_PUSH ? L"PUSHOBJECT: #2 Client Unable to connect to OBEX server.\n"
                                                          : L"PUSHOBJECT: #3 Client Unable to connect to OBEX server.\n");
        m_strClient.internalObjectName.clear();
        m_strClient.state = CLIENT_IDLE;
        FireClientFailure(L"Error");
        return;
    }
    AppDebugTraceAlt(L"PUSHOBJECT: Client The transport connection has been disconnected.\n");
    m_strClient.state = CLIENT_IDLE;
    // lost before the object was through: nothing partial stays, and the front end hears it
    if (state == CLIENT_CONNECTING || state == CLIENT_PUTTING || state == CLIENT_GETTING) {
        DropUnfinished(state);
        FireClientFailure(L"Error");
    }
}

// What an operation that ends unfinished in `state` holds goes: a partial card, a push's
// temporary file, and its names.
void CObjectPush::DropUnfinished(uint8_t state)
{
    bool removeIt = state == CLIENT_GETTING || (state == CLIENT_PUTTING && tempFile_ != 0 && m_strClient.kind == OP_KIND_PUSH);
    DropStore(m_strClient.store, removeIt);
    m_strClient.internalObjectName.clear();
    m_strClient.objectName.clear();
}

void CObjectPush::ClientAborted(uint8_t reason)
{
    AppDebugTraceAlt(L"PUSHOBJECT: Client The Operation was aborted, %ls\n", AbortReasonName(reason));
    const uint8_t was = m_strClient.state;
    // an operation whose end was told already (a DISCONNECT the device refused) is not told
    // again; else its end is told here. The transport goes (a lost link's is gone already), and
    // a cancel from here on finds nothing of it to end
    const bool untold = m_strClient.Reporting();
    m_strClient.state = CLIENT_TP_DISCONNECTING;
    if (untold && m_strClient.kind == OP_KIND_PUSH) {
        DropStore(m_strClient.store, tempFile_ != 0);
        m_strClient.internalObjectName.clear();
        FireClientFailure(L"Aborted");
    } else if (untold) {
        // a card operation that did not end well reports an error, whatever name it has
        api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
        DropStore(m_strClient.store, was == CLIENT_GETTING);
        m_strClient.internalObjectName.clear();
        m_strClient.objectName.clear();
        FireClientFailure(L"Error");
    }
    if (reason == OBABORT_LINK_LOST)
        return;
    StartCheck(api_.OBEX_ClientTpDisconnect(0));
}

void CObjectPush::FailAndDisconnect(int status)
{
    AppDebugTraceAlt(L"PUSHOBJECT: Client Operation failed to start, reason %ls.\n", StatusName(status));
    const uint8_t was = m_strClient.state;
    m_strClient.state = CLIENT_TP_DISCONNECTING;
    DropUnfinished(was);
    FireClientFailure(L"Error");
    api_.OBEX_ClientTpDisconnect(0);
}

// Pull and exchange.
void CObjectPush::ClientCardStep(uint8_t event)
{
    if (event == OBCE_COMPLETE && m_strClient.state == CLIENT_PUTTING) {
        AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Put Operation is complete.\n");
        DropStore(m_strClient.store, false);
        std::wstring done = m_strClient.internalObjectName;
        m_strClient.internalObjectName.clear();
        m_strClient.objectName.clear();
        FireClientEnd(done);
        m_strClient.state = CLIENT_GETTING;
        int status = ClientGetObject(kCardType);
        if (status != OB_STATUS_PENDING)
            FailAndDisconnect(status);
        return;
    }
    if (event == OBCE_COMPLETE && m_strClient.state == CLIENT_GETTING) {
        AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Get Operation is complete.\n");
        api_.OBSTORE_SetLocalDir(inboxPath_.c_str());
        // the card is kept only by its commit, whose result is what the end tells: the name it
        // was stored under, or the failure (the file of that name then stays as it was)
        uint8_t kept = obex::RSP_BAD_REQUEST;
        std::wstring done;
        if (!m_strClient.nameRefused && PulledCardIsWhole() && m_strClient.store) {
            if (!m_strClient.nameArrived)
                api_.OBSTORE_AppendName(m_strClient.store, GeneratedCardName().c_str());
            const wchar_t* stored = api_.OBSTORE_GetName(m_strClient.store);
            done = stored ? stored : L"";
            kept = api_.OBSTORE_Commit(m_strClient.store);
        }
        if (kept != OBSTORE_OK)
            AppDebugTraceAlt(L"PUSHOBJECT: Client the pulled card was not stored (0x%02x).\n", int(kept));
        DropStore(m_strClient.store, kept != OBSTORE_OK);
        m_strClient.internalObjectName.clear();
        m_strClient.objectName.clear();
        m_strClient.state = CLIENT_DISCONNECTING;
        if (kept == OBSTORE_OK)
            FireClientEnd(done);
        else
            FireClientFailure(L"Error");
        int status = api_.OBEX_ClientSendRequest(OBREQ_DISCONNECT, 0);
        if (status != OB_STATUS_PENDING) {
            AppDebugTraceAlt(L"PUSHOBJECT: Client Operation failed to start, reason %ls.\n", StatusName(status));
            m_strClient.state = CLIENT_TP_DISCONNECTING;
            api_.OBEX_ClientTpDisconnect(0);
        }
        return;
    }
    ClientPushHandlerFunc(event);
}

void CObjectPush::ClientPushHandlerFunc(uint8_t event)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ClientPushHandlerFunc(%d) m_strClient.state=%d\n", event,
                     int(m_strClient.state));
    switch (event) {
    case OBCE_TP_CONNECTED:
        m_strClient.state = CLIENT_CONNECTING;
        StartCheck(api_.OBEX_ClientSendRequest(OBREQ_CONNECT, 0));
        break;
    case OBCE_TP_DISCONNECTED:
    case OBCE_NO_SERVICE:
        ClientLinkLost();
        break;
    case OBCE_COMPLETE:
        if (m_strClient.state == CLIENT_CONNECTING) {
            AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Connect Operation is complete.\n");
            int status;
            if (!pullOnly_) {
                m_strClient.state = CLIENT_PUTTING;
                status = ClientPutObject();
            } else {
                m_strClient.state = CLIENT_GETTING;
                m_strClient.objectName.clear();
                m_strClient.internalObjectName.clear();
                status = ClientGetObject(kCardType);
            }
            if (status != OB_STATUS_PENDING) {
                AppDebugTraceAlt(L"PUSHOBJECT: An error occurred %ls the object.\n", pullOnly_ ? L"getting" : L"putting");
                m_strClient.internalObjectName.clear();
                // nothing more to do on this link
                FailAndDisconnect(status);
            }
        } else if (m_strClient.state == CLIENT_DISCONNECTING) {
            AppDebugTraceAlt(L"PUSHOBJECT: Client OBEX Disconnect Operation is complete.\n");
            m_strClient.state = CLIENT_TP_DISCONNECTING;
            StartCheck(api_.OBEX_ClientTpDisconnect(0));
        } else {
            StartCheck(OB_STATUS_SUCCESS);
        }
        break;
    case OBCE_ABORTED:
        ClientAborted(api_.OBEX_ClientGetAbortReason());
        break;
    case OBCE_HEADER_RX:
        if (m_strClient.state == CLIENT_GETTING)
            ClientReceivedHeader();
        break;
    case OBCE_SEND_COMMAND:
        api_.OBEX_ClientSendCommand(0);
        break;
    default:
        AppDebugTraceAlt(L"PUSHOBJECT: Client: Event %d ignored.\n", event);
        break;
    }
}

void CObjectPush::ClientReceivedHeader()
{
    ObStore store = m_strClient.store;
    if (!store)
        return;
    uint8_t type = api_.OBEXH_ClientGetHeaderType();
    if (type == obex::HI_LENGTH) {
        uint32_t length = api_.OBEXH_ClientGetHeader4Byte();
        bytes::WriteLE32(static_cast<uint8_t*>(store) + OBSTORE_OBJECT_LENGTH, length);
        m_strClient.hasLength = true;
        OBEX_ClientNoteObjectLength(deviceAddress_, length);
        // more than the inbox takes: the pull ends here
        if (TakeLength(length) != INTAKE_OK) {
            m_strClient.abortRequested = true;
            api_.OBEX_ClientAbort();
        }
        return;
    }
    if (type != obex::HI_NAME)
        return;
    AppDebugTraceAlt(L"PUSHOBJECT Client: Get received name header\n");
    uint16_t available = api_.OBEXH_ClientGetHeaderAvailLen();
    const uint8_t* data = available ? api_.OBEXH_ClientGetHeaderBuff() : nullptr;
    std::vector<uint16_t> units;
    for (size_t i = 0; data && i + 1 < available; i += 2)
        units.push_back(uint16_t(data[i] | data[i + 1] << 8));
    std::wstring name;
    if (TakeName(units.data(), units.size(), name) != INTAKE_OK) {
        // the card is not kept under a name that leaves the inbox or is no file name
        m_strClient.nameRefused = true;
        return;
    }
    // a name that would make the path too long becomes one of our own
    if (inboxPath_.size() + name.size() >= 260)
        name = GeneratedCardName();
    ClearRecordName(store);
    api_.OBSTORE_AppendName(store, name.c_str());
    m_strClient.nameArrived = true;
    const wchar_t* stored = api_.OBSTORE_GetName(store);
    m_strClient.objectName = m_strClient.internalObjectName = stored ? stored : L"";
}

bool CObjectPush::PulledCardIsWhole() const
{
    if (m_strClient.bytesDone > OBEX_PUSH_MAX_OBJECT_BYTES)
        return false;
    if (!m_strClient.hasLength || !m_strClient.store)
        return true;
    return bytes::ReadLE32(static_cast<const uint8_t*>(m_strClient.store) + OBSTORE_OBJECT_LENGTH) == m_strClient.bytesDone;
}

int CObjectPush::ClientPutObject()
{
    AppDebugTraceAlt(L"PUSHOBJECT: ENTER CObjectPush::ClientPutObject()\n");
    const std::wstring path = m_strClient.objectName;
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ClientPutObject() - Client Starting Put operation of file %ls\n",
                     path.c_str());
    // a path longer than the record's name field would open another file
    if (path.empty() || path.size() >= OBSTORE_NAME_UNITS)
        return OB_STATUS_FAILED;
    ObStore store = api_.OBSTORE_New();
    if (!store)
        return OB_STATUS_FAILED;
    api_.OBSTORE_AppendName(store, path.c_str());
    if (ClientStoreStep([&] { return api_.OBSTORE_Open(store, 0); }) != OBSTORE_OK) {
        AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ClientPutObject() - Client OBSTORE_Open Failed!\n");
        api_.OBSTORE_Close(&store);
        return OB_STATUS_FAILED;
    }
    api_.OBSTORE_RegisterCallback(store, ProgressCB, nullptr);
    wchar_t buffer[OBSTORE_NAME_UNITS] = {};
    uint32_t n = api_.OBSTORE_ReadName(store, buffer, OBSTORE_NAME_UNITS);
    m_strClient.internalObjectName = path;
    const wchar_t* part = nullptr;
    uint32_t partBytes = 0;
    GetUnicodeFilenameFromPath(buffer, 2 * n, part, partBytes);
    api_.OBEXH_ClientBuildUnicode(obex::HI_NAME, part, partBytes);
    api_.OBEXH_ClientBuild4Byte(obex::HI_LENGTH, api_.OBSTORE_GetObjectLen(store));
    m_strClient.store = store;
    int status = api_.OBEX_ClientPut(store);
    if (status != OB_STATUS_PENDING) {
        api_.OBSTORE_Close(&m_strClient.store);
        m_strClient.store = nullptr;
        m_strClient.internalObjectName.clear();
    }
    AppDebugTraceAlt(L"PUSHOBJECT: EXIT CObjectPush::ClientPutObject() status = %d\n", status);
    return status;
}

int CObjectPush::ClientGetObject(const char* type)
{
    AppDebugTraceAlt(L"PUSHOBJECT: CObjectPush::ClientGetObject(%hs)\n", type);
    AppDebugTraceAlt(L"PUSHOBJECT: Client Starting Get operation for default object.\n");
    ObStore store = api_.OBSTORE_New();
    if (!store)
        return OB_STATUS_FAILED;
    api_.OBSTORE_RegisterCallback(store, ProgressCB, nullptr);
    api_.OBEXH_ClientBuildByteSeq(obex::HI_TYPE, type, uint32_t(std::strlen(type) + 1));
    // the card comes into the inbox itself
    if (ClientStoreStep([&] { return api_.OBSTORE_Create(store, 1); }) != OBSTORE_OK) {
        AppDebugTraceAlt(L"PUSHOBJECT: Client OBSTORE_Create() failed.\n");
        api_.OBEXH_ClientFlushHeaders();
        api_.OBSTORE_Close(&store);
        return OB_STATUS_FAILED;
    }
    m_strClient.bytesDone = 0;
    m_strClient.hasLength = m_strClient.nameRefused = m_strClient.nameArrived = false;
    m_strClient.store = store;
    int status = api_.OBEX_ClientSendRequest(OBREQ_GET, reinterpret_cast<uintptr_t>(store));
    if (status != OB_STATUS_PENDING) {
        api_.OBSTORE_Delete(&m_strClient.store, 1);
        if (m_strClient.store)
            api_.OBSTORE_Close(&m_strClient.store);
        m_strClient.store = nullptr;
    }
    return status;
}

} // namespace push
