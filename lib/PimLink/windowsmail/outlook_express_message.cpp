#include "windowsmail/outlook_express_message.h"

#include "anchor_time.h"
#include "convert/vmsg/vmsg.h"
#include "folders/data_folders.h"
#include "os/codepage.h"
#include "records/message_record.h"
#include "store_classes.h"
#include "windowsmail/mail_date.h"
#include "windowsmail/message_id_text.h"
#include "windowsmail/message_merge.h"
#include "windowsmail/message_part_rewrite.h"
#include "windowsmail/snapshot_base.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

// The store API's records as the platform lays them out.
static_assert(sizeof(FOLDERPROPS) == 280 && offsetof(FOLDERPROPS, dwFolderId) == 4 &&
                  offsetof(FOLDERPROPS, sfType) == 12 && offsetof(FOLDERPROPS, cMessage) == 20 &&
                  offsetof(FOLDERPROPS, szName) == 24,
              "FOLDERPROPS layout");
static_assert(offsetof(MESSAGEPROPS, dwMessageId) == 8, "MESSAGEPROPS layout");
static_assert(sizeof(HENUMSTORE) == sizeof(void*), "HENUMSTORE is a handle");
#ifndef _WIN64
static_assert(sizeof(MESSAGEPROPS) == 68 && sizeof(MESSAGEIDLIST) == 12, "32-bit record sizes");
#endif

namespace {

const int32_t kRawMessageKind = 1;

struct MessageFolderChoice {
    int32_t specialType;
    const wchar_t* snapName;
};

MessageFolderChoice MessageFolderOf(int32_t itemType)
{
    switch (itemType) {
    case 4: return {FOLDER_OUTBOX, L"oemessageoutbox.snap"};
    case 8: return {FOLDER_SENT, L"oemessagesendbox.snap"};
    default: return {FOLDER_INBOX, L"oemessageinbox.snap"}; // 2 and anything else
    }
}

FOLDERPROPS NewStoreFolderProps()
{
    FOLDERPROPS props{};
    props.cbSize = sizeof props;
    return props;
}

MESSAGEPROPS NewStoreMessageProps()
{
    MESSAGEPROPS props{};
    props.cbSize = sizeof props;
    return props;
}

template <class T>
void ReleaseStoreReference(T*& reference)
{
    if (reference)
        reference->Release();
    reference = nullptr;
}

} // namespace

OutlookExpressMessage::OutlookExpressMessage(int32_t itemType)
{
    CoCreateInstance(CLSID_StoreNamespace, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                     IID_IStoreNamespace, reinterpret_cast<void**>(&m_pNamespace));
    CoCreateInstance(CLSID_IMimeAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMimeAllocator,
                     reinterpret_cast<void**>(&m_pAllocator));
    if (!m_pNamespace || m_pNamespace->Initialize(nullptr, 0) != S_OK)
        return;
    m_bReady = true;
    m_itemType = itemType;
    const MessageFolderChoice choice = MessageFolderOf(itemType);
    m_folderId = FindSpecialFolder(choice.specialType);
    if (m_pNamespace->OpenFolder(m_folderId, 0, &m_pFolder) != S_OK || !m_pFolder) {
        ReleaseStoreReference(m_pFolder);
        m_bReady = false;
        return;
    }
    m_hEnum = nullptr;
    if (!m_snapFile.Open(GetSaveFilePrefix() + choice.snapName)) {
        // another store holds the file: this one is not made
        ReleaseStoreReference(m_pNamespace);
        ReleaseStoreReference(m_pAllocator);
        ReleaseStoreReference(m_pFolder);
        throw MessageSnapFileError();
    }
    ConvertWrittenSnapshot();
}

// Earlier versions stamped a message with its Date header as written, its zone cut off; the
// stamp is now that moment in UTC. Once, the snapshot's stamps of messages still held follow.
void OutlookExpressMessage::ConvertWrittenSnapshot()
{
    if (!snapbase::NeedsConversion(m_snapFile))
        return;
    snapbase::ItemsNow items;
    MESSAGEPROPS props = NewStoreMessageProps();
    HENUMSTORE handle = nullptr;
    HRESULT hr = m_pFolder->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
    for (; hr == S_OK; hr = m_pFolder->GetNextMessage(handle, 0, &props)) {
        std::string date;
        if (DateTextOf(props.dwMessageId, date)) {
            const DATE written = ParseMailDate(date.c_str()), utc = ParseMailDateUtc(date.c_str());
            items[pimengine::NarrowText(MessageIdText(props.dwMessageId))] = {written, utc, written, utc};
        }
        m_pFolder->FreeMessageProps(&props);
        props = NewStoreMessageProps();
    }
    if (handle)
        m_pFolder->GetMessageClose(handle);
    // a walk that failed part way saw too little: the next opening tries again
    if (SUCCEEDED(hr))
        snapbase::ConvertByWalkOnce(m_snapFile, items);
}

OutlookExpressMessage::~OutlookExpressMessage()
{
    if (m_bReady && m_hEnum)
        m_pFolder->GetMessageClose(m_hEnum);
    ReleaseStoreReference(m_pNamespace);
    ReleaseStoreReference(m_pAllocator);
    ReleaseStoreReference(m_pFolder);
    if (m_bReady)
        m_snapFile.Close();
}

// Only the root's direct sub-folders are searched; the first of the type wins, else the
// root (folder 0) itself.
STOREFOLDERID OutlookExpressMessage::FindSpecialFolder(int32_t specialType)
{
    if (!m_bReady)
        return STOREFOLDERID(-1);
    FOLDERPROPS props = NewStoreFolderProps();
    HENUMSTORE handle = nullptr;
    STOREFOLDERID found = 0;
    if (m_pNamespace->GetFirstSubFolder(FOLDERID_ROOT, &props, &handle) == S_OK) {
        for (;;) {
            if (props.sfType == specialType) {
                found = props.dwFolderId;
                break;
            }
            props = NewStoreFolderProps();
            if (m_pNamespace->GetNextSubFolder(handle, &props) != S_OK)
                break;
        }
    }
    m_pNamespace->GetSubFolderClose(handle);
    return found;
}

int OutlookExpressMessage::CountItems()
{
    m_counted = 0;
    if (!m_bReady)
        return 0;
    FOLDERPROPS props = NewStoreFolderProps();
    if (FAILED(m_pNamespace->GetFolderProps(m_folderId, 0, &props))) {
        // the folder's messages cannot be seen: none may be taken as deleted
        MarkWalkIncomplete();
        return 0;
    }
    m_counted = int(props.cMessage);
    return m_counted;
}

ItemSnap OutlookExpressMessage::GetFirstItemSnap()
{
    if (!m_bReady)
        return ItemSnap{};
    if (m_hEnum) {
        m_pFolder->GetMessageClose(m_hEnum);
        m_hEnum = nullptr;
    }
    m_walked = 0;
    MESSAGEPROPS props = NewStoreMessageProps();
    const HRESULT hr = m_pFolder->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &m_hEnum);
    return NextOfWalk(hr, props);
}

ItemSnap OutlookExpressMessage::GetNextItemSnap()
{
    if (!m_bReady)
        return ItemSnap{};
    MESSAGEPROPS props = NewStoreMessageProps();
    const HRESULT hr = m_pFolder->GetNextMessage(m_hEnum, 0, &props);
    return NextOfWalk(hr, props);
}

// S_FALSE ends the walk (a folder that lost messages since it was counted); a failure
// before the count is reached leaves messages unseen.
ItemSnap OutlookExpressMessage::NextOfWalk(HRESULT result, MESSAGEPROPS& props)
{
    if (FAILED(result) || result == S_FALSE) {
        if (FAILED(result) && m_walked < m_counted)
            MarkWalkIncomplete();
        return ItemSnap{};
    }
    ++m_walked;
    const ItemSnap snap = BuildItemSnap(props.dwMessageId);
    m_pFolder->FreeMessageProps(&props);
    return snap;
}

ItemSnap OutlookExpressMessage::BuildItemSnap(MESSAGEID id)
{
    ItemSnap snap{};
    if (!m_bReady)
        return snap;
    const std::string idText = pimengine::NarrowText(MessageIdText(id));
    changefiles::SetItemId(snap.itemId, idText);
    std::string date;
    if (DateTextOf(id, date)) {
        // the sender's zone applied: every store's stamps are UTC
        snap.lastModified = ParseMailDateUtc(date.c_str());
        snap.created = LookupCreationTime(idText, snap.lastModified);
    }
    return snap;
}

// The text of the message's Date header; false when the message or its header cannot be read.
bool OutlookExpressMessage::DateTextOf(MESSAGEID id, std::string& text)
{
    IMimeMessage* message = nullptr;
    m_pFolder->OpenMessage(id, IID_IMimeMessage, reinterpret_cast<void**>(&message));
    if (!message)
        return false;
    HBODY body = nullptr;
    message->GetBody(IBL_ROOT, nullptr, &body);
    IMimePropertySet* properties = nullptr;
    message->BindToObject(body, IID_IMimePropertySet, reinterpret_cast<void**>(&properties));
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPSTR;
    const bool read = SUCCEEDED(message->GetBodyProp(body, PIDTOSTR(PID_HDR_DATE), 0, &value)) &&
                      value.vt == VT_LPSTR && value.pszVal;
    if (read)
        text = value.pszVal;
    PropVariantClear(&value);
    ReleaseStoreReference(properties);
    ReleaseStoreReference(message);
    return read;
}

// The creation time the snapshot file records for the id; the file is read at offsets, so
// the engine's view of it does not move.
DATE OutlookExpressMessage::LookupCreationTime(const std::string& id, DATE fallback)
{
    bool found = false;
    DATE created = fallback;
    m_snapFile.ForEachRecord(changefiles::ITEM_SNAP_BYTES, [&](const uint8_t* record) {
        if (!found && changefiles::ItemSnapIdAt(record) == id) {
            found = true;
            created = changefiles::DecodeItemSnap(record).created;
        }
    });
    return created;
}

// The message's whole text; NotOpened when it cannot be opened, NotWhole when its size or its
// bytes to that size cannot be read, or when it holds a NUL before its end (our own writes end
// the text with one). A part of a message must never pass for the message: written back after
// a phone's flag change, it would replace the real one.
OutlookExpressMessage::StoredRead OutlookExpressMessage::StoredMessage(uint32_t id, std::string& text) const
{
    text.clear();
    IStream* stream = nullptr;
    if (FAILED(m_pFolder->OpenMessage(id, IID_IStream, reinterpret_cast<void**>(&stream))) || !stream)
        return StoredRead::NotOpened;
    STATSTG stat{};
    const HRESULT statResult = stream->Stat(&stat, STATFLAG_NONAME);
    const ULONGLONG size = stat.cbSize.QuadPart;
    if (FAILED(statResult) || size >= ULONGLONG(~ULONG(0))) {
        ReleaseStoreReference(stream);
        return StoredRead::NotWhole;
    }
    std::string buffer(size_t(size), '\0');
    // a stream may deliver less than asked a call: read on until it delivers nothing
    ULONG got = 0;
    while (got < ULONG(size)) {
        ULONG read = 0;
        if (FAILED(stream->Read(&buffer[got], ULONG(size) - got, &read)) || read == 0)
            break;
        got += read;
    }
    ReleaseStoreReference(stream);
    if (got != ULONG(size))
        return StoredRead::NotWhole;
    while (!buffer.empty() && buffer.back() == '\0')
        buffer.pop_back();
    if (buffer.find('\0') != std::string::npos)
        return StoredRead::NotWhole;
    text.swap(buffer);
    return StoredRead::Whole;
}

std::wstring OutlookExpressMessage::ReadItem(unsigned index, void** outRecord)
{
    if (!m_bReady)
        return {};
    MESSAGEPROPS props = NewStoreMessageProps();
    HENUMSTORE handle = nullptr;
    HRESULT hr = m_pFolder->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
    if (FAILED(hr)) {
        *outRecord = nullptr;
        return {};
    }
    unsigned position = 0;
    while (hr != S_FALSE && position != index) {
        m_pFolder->FreeMessageProps(&props);
        props = NewStoreMessageProps();
        hr = m_pFolder->GetNextMessage(handle, 0, &props);
        if (FAILED(hr))
            break;
        ++position;
    }
    if (FAILED(hr) || hr == S_FALSE) {
        *outRecord = nullptr;
        if (handle)
            m_pFolder->GetMessageClose(handle);
        return {};
    }

    const MESSAGEID id = props.dwMessageId;
    m_pFolder->FreeMessageProps(&props);
    if (handle)
        m_pFolder->GetMessageClose(handle);
    // a message not read whole is a failed read: no record, no id
    std::string text;
    if (StoredMessage(id, text) != StoredRead::Whole) {
        *outRecord = nullptr;
        return {};
    }
    auto* record = new MessageRecord();
    record->conversionMode = kRawMessageKind;
    *outRecord = record;
    const std::wstring idText = MessageIdText(id);
    record->mimeText.swap(text);
    record->store37 = idText;
    RewritePartHeaders(record->mimeText, RewritePartHeaderForRead);
    return idText;
}

std::wstring OutlookExpressMessage::WriteItem(void* pointer, int* flags, const char* existingId)
{
    if (!m_bReady)
        return {};
    MessageRecord& record = *static_cast<MessageRecord*>(pointer);
    std::wstring existing;
    if (existingId)
        pimos::MultiByteToWide(pimos::kAnsiCodePage, existingId, existing);
    // a phone's text that held no message changes none of the stored one; never written, it
    // answers the message there, gone, or a failure when the folder cannot tell
    if (!existing.empty() && !record.messageHeld) {
        const ItemPresence presence = LookUpItem(existingId);
        if (presence == ItemPresence::Present)
            return existing;
        if (presence == ItemPresence::Gone && flags)
            *flags = kItemGone;
        return {};
    }
    uint32_t id = 0;
    std::string storedText;
    const StoredRead storedRead =
        !existing.empty() && ParseMessageIdText(existingId, id) ? StoredMessage(id, storedText) : StoredRead::NotOpened;
    // a message that opens but cannot be read whole fails the write: without its headers and
    // parts put under it, the phone's text would replace all of it
    if (storedRead == StoredRead::NotWhole)
        return {};
    // so does one that does not open for its read, though it might for the write: an id the
    // folder does not hold is gone, as below
    if (!existing.empty() && storedRead == StoredRead::NotOpened) {
        if (flags && LookUpItem(existingId) == ItemPresence::Gone)
            *flags = kItemGone;
        return {};
    }
    if (storedRead == StoredRead::Whole) {
        // a message that comes back as our read gave it keeps the bytes it has: the write's
        // part rewrite would not give back the disposition and folded lines the read took off
        std::string asRead = storedText;
        RewritePartHeaders(asRead, RewritePartHeaderForRead);
        if (!asRead.empty() && asRead == record.mimeText)
            return existing;
        // the headers and parts the phone's text lacks stay as stored
        record.mimeText = MessageOverStored(record.mimeText, storedText);
        if (!asRead.empty() && asRead == record.mimeText)
            return existing;
    }
    RewritePartHeaders(record.mimeText, RewritePartHeaderForWrite);
    const std::string& text = record.mimeText;
    const size_t length = std::strlen(text.c_str());
    std::vector<char> buffer(length + 1, '\0');
    std::memcpy(buffer.data(), text.data(), length);
    const ULONG bytes = ULONG(buffer.size());

    if (!existing.empty()) {
        // an id the folder does not hold (or no id at all) is gone, with nothing written, as
        // the other stores answer it; a message that does not open otherwise is a failure
        IStream* stream = nullptr;
        if (!ParseMessageIdText(existingId, id) ||
            FAILED(m_pFolder->OpenMessage(id, IID_IStream, reinterpret_cast<void**>(&stream))) || !stream) {
            if (flags && LookUpItem(existingId) == ItemPresence::Gone)
                *flags = kItemGone;
            return {};
        }
        // the stream keeps its old bytes past what is written: it ends at the new text's NUL
        ULARGE_INTEGER size{};
        size.QuadPart = bytes;
        const bool stored = SUCCEEDED(stream->Write(buffer.data(), bytes, nullptr)) &&
                            SUCCEEDED(stream->SetSize(size)) && SUCCEEDED(stream->Commit(STGC_ONLYIFCURRENT));
        ReleaseStoreReference(stream);
        return stored ? existing : std::wstring();
    }

    IStream* stream = nullptr;
    MESSAGEID newId = 0;
    if (FAILED(m_pFolder->CreateStream(nullptr, 0, &stream, &newId)) || !stream)
        return {};
    const bool stored = SUCCEEDED(stream->Write(buffer.data(), bytes, nullptr)) &&
                        SUCCEEDED(m_pFolder->CommitStream(nullptr, 0, 0, stream, newId, nullptr));
    ReleaseStoreReference(stream);
    if (!stored)
        return {};
    record.store37 = MessageIdText(newId);
    return record.store37;
}

bool OutlookExpressMessage::HoldsItem(const void* record) const
{
    return record && static_cast<const MessageRecord*>(record)->messageHeld != 0;
}

int OutlookExpressMessage::DeleteItem(const char* itemId)
{
    if (!m_bReady)
        return 1;
    uint32_t parsed = 0;
    if (!ParseMessageIdText(itemId, parsed))
        return 1;
    MESSAGEID id = parsed;
    MESSAGEIDLIST list{sizeof(MESSAGEIDLIST), 1, &id};
    return int(m_pFolder->DeleteMessages(&list, 0, nullptr));
}

ItemPresence OutlookExpressMessage::LookUpItem(const char* itemId)
{
    if (!m_bReady || !itemId)
        return ItemPresence::Unknown;
    uint32_t wanted = 0;
    if (!ParseMessageIdText(itemId, wanted))
        return ItemPresence::Gone;
    MESSAGEPROPS props = NewStoreMessageProps();
    HENUMSTORE handle = nullptr;
    HRESULT hr = m_pFolder->GetFirstMessage(0, 0, MESSAGEID_FIRST, &props, &handle);
    ItemPresence presence = ItemPresence::Unknown;
    while (SUCCEEDED(hr)) {
        if (hr == S_FALSE) {
            presence = ItemPresence::Gone;
            break;
        }
        const bool found = props.dwMessageId == MESSAGEID(wanted);
        m_pFolder->FreeMessageProps(&props);
        if (found) {
            presence = ItemPresence::Present;
            break;
        }
        props = NewStoreMessageProps();
        hr = m_pFolder->GetNextMessage(handle, 0, &props);
    }
    if (handle)
        m_pFolder->GetMessageClose(handle);
    return presence;
}

bool OutlookExpressMessage::ReadItemStamp(const char* itemId, double& lastModified)
{
    uint32_t id = 0;
    std::string date;
    if (!m_bReady || !itemId || !ParseMessageIdText(itemId, id) || !DateTextOf(MESSAGEID(id), date))
        return false;
    lastModified = ParseMailDateUtc(date.c_str());
    return true;
}

void* OutlookExpressMessage::ParseVObject(const char* text)
{
    VMsg converter(text);
    auto record = std::make_unique<MessageRecord>();
    record->conversionMode = kRawMessageKind;
    if (!converter.ReadVObject(record.get()))
        return nullptr;
    return record.release();
}

char* OutlookExpressMessage::FormatVObject(void* record) { return FormatMessageVObject(record); }

void OutlookExpressMessage::FreeRecord(void* record) { FreeMessageRecord(static_cast<MessageRecord*>(record)); }

void OutlookExpressMessage::FreeText(char* text) { delete[] text; }

IOutLook* NewOutlookExpressMessage(uint32_t itemType)
{
    try {
        return new OutlookExpressMessage(int32_t(itemType));
    } catch (const MessageSnapFileError&) {
        return nullptr;
    }
}
