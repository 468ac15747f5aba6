#include "obex_store.h"
#include "standin_profile.h"

#include "btcoreapi/app_debug.h"
#include "byte_layout.h"
#include "cookie_table.h"
#include "file_names.h"
#include "obex_vocabulary.h"

#include <windows.h>

#include <cstring>

#include <map>
#include <utility>
#include <vector>
#include <mutex>

namespace obexfile {

namespace {

std::mutex storeLock;
std::map<void*, std::shared_ptr<StoreState>> stores;
std::wstring localDir;
std::wstring defaultCard; // served for an unnamed request of a business card
// the store path: levels below the local directory, and those a running SETPATH appended
std::vector<std::wstring> levels;
std::vector<std::wstring> pending;
size_t lastUpdate = 0;

uint8_t* Raw(ObStore store) { return static_cast<uint8_t*>(store); }

bool IsBusinessCardType(const std::string& type)
{
    static const char kCard[] = "text/x-vcard";
    return type.size() == sizeof kCard && _strnicmp(type.c_str(), kCard, sizeof kCard) == 0;
}

void SetName(ObStore store, const std::wstring& name)
{
    uint8_t* r = Raw(store);
    size_t units = std::min(name.size(), size_t(OBSTORE_NAME_UNITS - 1));
    for (size_t i = 0; i < OBSTORE_NAME_UNITS; ++i)
        bytes::WriteLE16(r + OBSTORE_NAME + 2 * i, i < units ? uint16_t(name[i]) : 0);
    bytes::WriteLE16(r + OBSTORE_NAME_LENGTH, uint16_t(units));
}

std::wstring Join(std::wstring dir, const std::wstring& name)
{
    if (!dir.empty() && dir.back() != L'\\')
        dir += L'\\';
    return dir + name;
}

std::wstring FolderOf(const std::vector<std::wstring>& more)
{
    std::wstring dir = localDir;
    for (const auto& level : levels)
        dir = Join(dir, level);
    for (const auto& level : more)
        dir = Join(dir, level);
    return dir;
}

std::wstring FullPath(const std::wstring& name)
{
    std::lock_guard<std::mutex> guard(storeLock);
    return Join(FolderOf({}), name);
}

// a test's hold on the next body part: set, then waited for once
std::mutex holdLock;
HANDLE holdReached = nullptr;
HANDLE holdRelease = nullptr;

} // namespace

void testing::BodyHoldPoint()
{
    HANDLE reached, release;
    {
        std::lock_guard<std::mutex> guard(holdLock);
        reached = std::exchange(holdReached, nullptr);
        release = std::exchange(holdRelease, nullptr);
    }
    if (!reached)
        return;
    SetEvent(reached);
    WaitForSingleObject(release, 60000);
}

std::vector<uint8_t> HostOrder(const obex::Header& header)
{
    std::vector<uint8_t> value = header.value;
    if (obex::FormOf(header.id) == obex::HeaderForm::Unicode)
        for (size_t i = 0; i + 1 < value.size(); i += 2)
            std::swap(value[i], value[i + 1]);
    return value;
}

StoreState* StateOf(ObStore store)
{
    return Hold(store).get();
}

std::shared_ptr<StoreState> Hold(ObStore store)
{
    std::lock_guard<std::mutex> guard(storeLock);
    auto it = stores.find(store);
    return it == stores.end() ? nullptr : it->second;
}

std::wstring NameOf(ObStore store)
{
    const uint8_t* r = Raw(store);
    std::wstring name;
    size_t units = std::min<size_t>(bytes::ReadLE16(r + OBSTORE_NAME_LENGTH), OBSTORE_NAME_UNITS - 1);
    // a caller may end the name early by writing a 0 into it
    for (size_t i = 0; i < units; ++i) {
        wchar_t unit = wchar_t(bytes::ReadLE16(r + OBSTORE_NAME + 2 * i));
        if (unit == 0)
            break;
        name += unit;
    }
    return name;
}

uint32_t LengthOf(ObStore store) { return bytes::ReadLE32(Raw(store) + OBSTORE_OBJECT_LENGTH); }
void SetLength(ObStore store, uint32_t length) { bytes::WriteLE32(Raw(store) + OBSTORE_OBJECT_LENGTH, length); }

void CloseFile(ObStore store)
{
    std::shared_ptr<StoreState> state = Hold(store);
    if (!state)
        return;
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->file) {
        fclose(state->file);
        state->file = nullptr;
    }
}

BodyWrite ReceiveBody(ObStore store, const uint8_t* data, size_t size)
{
    std::shared_ptr<StoreState> state = Hold(store);
    if (!state)
        return BodyWrite::Closed;
    testing::BodyHoldPoint();
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->isClosed || !state->incoming)
        return BodyWrite::Closed;
    if (size > Profile().maxReceivedBytes - std::min(state->done, Profile().maxReceivedBytes))
        return BodyWrite::TooLarge;
    return state->incoming->write(data, size) ? BodyWrite::Stored : BodyWrite::Failed;
}

size_t SendBody(ObStore store, uint8_t* buffer, size_t max)
{
    std::shared_ptr<StoreState> state = Hold(store);
    if (!state)
        return 0;
    testing::BodyHoldPoint();
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->isClosed || !state->file)
        return 0;
    return fread(buffer, 1, max, state->file);
}

void ReportProgress(ObStore store, uint32_t more)
{
    std::shared_ptr<StoreState> state = Hold(store);
    if (!state)
        return;
    ObStoreProgressCallback progress;
    void* context;
    uint32_t done;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->isClosed)
            return;
        state->done += more;
        progress = state->progress;
        context = state->context;
        done = state->done;
    }
    if (progress)
        progress(context, done, LengthOf(state->record.get()));
}

std::wstring CurrentFolder()
{
    std::lock_guard<std::mutex> guard(storeLock);
    return FolderOf({});
}

uint8_t CommitIncoming(StoreState& state, ObStore store)
{
    std::unique_ptr<files::FileReplacement> incoming = std::move(state.incoming);
    state.committed = true;
    if (!incoming)
        return OBSTORE_OK;
    // the code to answer with when the file cannot take its place
    const uint8_t refused = obex::RSP_FORBIDDEN;
    if (!state.nameAtCommit)
        return incoming->commit() ? uint8_t(OBSTORE_OK) : refused;
    std::wstring name = NameOf(store);
    // a name that is no plain one leaves nothing behind
    if (!names::IsPlainFileName(name)) {
        incoming->abandon();
        return obex::RSP_BAD_REQUEST;
    }
    return incoming->commit(Join(state.folder, name)) ? uint8_t(OBSTORE_OK) : refused;
}

} // namespace obexfile

using namespace obexfile;

extern "C" {

int OBSTORE_Init() { return 1; }

ObStore OBSTORE_New()
{
    auto state = std::make_shared<StoreState>();
    state->record.reset(new (std::nothrow) uint8_t[OBSTORE_RECORD_SIZE]());
    uint8_t* record = state->record.get();
    if (!record)
        return nullptr;
    bytes::WriteLE32(record + OBSTORE_NAME_POINTER, cookies::ToCookie(record + OBSTORE_NAME));
    BindToServerRequest(*state);
    std::lock_guard<std::mutex> guard(storeLock);
    stores[record] = std::move(state);
    return record;
}

void OBSTORE_SetLocalDir(const wchar_t* path)
{
    std::lock_guard<std::mutex> guard(storeLock);
    localDir = path ? path : L"";
    if (Profile().localDirKeepsPath)
        return;
    levels.clear();
    pending.clear();
}

uint8_t OBSTORE_AppendPathUnicode(const wchar_t* path, int separator)
{
    if (!path)
        return obex::RSP_BAD_REQUEST;
    // every level came from the device or from such levels: each one a plain name
    std::vector<std::wstring> more;
    std::wstring text = path;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring level = text.substr(start, end - start);
        if (!names::IsPlainFileName(level))
            return obex::RSP_BAD_REQUEST;
        more.push_back(level);
        start = end + 1;
    }
    std::lock_guard<std::mutex> guard(storeLock);
    pending.insert(pending.end(), more.begin(), more.end());
    // a new path update begins: a cancel takes back this one only
    lastUpdate = 0;
    return OBSTORE_OK;
}

uint8_t OBSTORE_UpdatePath(uint8_t flags, int commit)
{
    // the start of a SETPATH that backs up: one level up, never above the local directory
    if (!commit && (flags & obex::SETPATH_BACK_UP)) {
        std::lock_guard<std::mutex> guard(storeLock);
        if (levels.empty())
            return obex::RSP_NOT_FOUND;
        levels.pop_back();
        pending.clear();
        lastUpdate = 0;
        return OBSTORE_OK;
    }
    std::wstring folder;
    {
        std::lock_guard<std::mutex> guard(storeLock);
        folder = FolderOf(pending);
    }
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (flags & obex::SETPATH_NO_CREATE)
            return obex::RSP_NOT_FOUND;
        if (!CreateDirectoryW(folder.c_str(), nullptr))
            return obex::RSP_FORBIDDEN;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return obex::RSP_NOT_FOUND;
    }
    std::lock_guard<std::mutex> guard(storeLock);
    lastUpdate = pending.size();
    levels.insert(levels.end(), pending.begin(), pending.end());
    pending.clear();
    return OBSTORE_OK;
}

void OBSTORE_SetDefaultvCard(const wchar_t* name)
{
    std::lock_guard<std::mutex> guard(storeLock);
    defaultCard = name ? name : L"";
}

void OBSTORE_CancelPathUpdate()
{
    std::lock_guard<std::mutex> guard(storeLock);
    pending.clear();
    levels.resize(levels.size() - std::min(lastUpdate, levels.size()));
    lastUpdate = 0;
}

void OBSTORE_ResetPath()
{
    std::lock_guard<std::mutex> guard(storeLock);
    levels.clear();
    pending.clear();
    lastUpdate = 0;
}

void OBSTORE_AppendType(ObStore store, const char* type)
{
    StoreState* state = StateOf(store);
    if (!state || !type)
        return;
    // the record's field holds it with its 0, or it is not taken
    size_t bytes = std::strlen(type) + 1;
    if (bytes > OBSTORE_TYPE_BYTES) {
        AppDebugTraceAltA("%s: type too long\n", Profile().traceName);
        return;
    }
    state->type.assign(type, bytes);
    std::memcpy(Raw(store) + OBSTORE_TYPE, type, bytes);
}

wchar_t* OBSTORE_GetName(ObStore store)
{
    if (!StateOf(store))
        return nullptr;
    return reinterpret_cast<wchar_t*>(Raw(store) + OBSTORE_NAME);
}

void OBSTORE_AppendName(ObStore store, const wchar_t* name)
{
    if (!StateOf(store) || !name)
        return;
    SetName(store, NameOf(store) + name);
}

uint32_t OBSTORE_ReadName(ObStore store, wchar_t* buffer, uint32_t maxUnits)
{
    if (!StateOf(store) || !buffer || maxUnits == 0)
        return 0;
    std::wstring name = NameOf(store);
    uint32_t units = std::min<uint32_t>(uint32_t(name.size()), maxUnits - 1);
    // header form: each unit big-endian, as it goes on the wire
    for (uint32_t i = 0; i < units; ++i)
        buffer[i] = wchar_t(uint16_t(name[i]) >> 8 | uint16_t(uint16_t(name[i]) << 8));
    buffer[units] = 0;
    return units + 1;
}

void OBSTORE_SetNameDefault(ObStore store)
{
    if (StateOf(store) && NameOf(store).empty())
        SetName(store, L"object.bin");
}

int OBSTORE_RegisterCallback(ObStore store, ObStoreProgressCallback callback, void* context)
{
    StoreState* state = StateOf(store);
    if (!state)
        return 0;
    state->progress = callback;
    state->context = context;
    return 1;
}

uint8_t OBSTORE_Open(ObStore store, int mode)
{
    StoreState* state = StateOf(store);
    if (!state)
        return obex::RSP_INTERNAL_ERROR;
    std::wstring name = NameOf(store);
    // a listing asked without a name is the listing file of the local directory
    if (name.empty() && state->type == std::string(obex::kFolderListingType, sizeof obex::kFolderListingType)) {
        name = L"index_s.xml";
        SetName(store, name);
    }
    if (name.empty() && IsBusinessCardType(state->type)) {
        std::lock_guard<std::mutex> guard(storeLock);
        name = defaultCard;
    }
    // an object to send (mode 0) is the caller's own file, named by its whole path or in the
    // local directory; anything served (mode 1) is a plain name there
    bool isWholePath = mode == 0 && name.size() > 2 &&
                       ((name[1] == L':' && name[2] == L'\\') || (name[0] == L'\\' && name[1] == L'\\'));
    if (!isWholePath && !names::IsPlainFileName(name)) {
        NoteStoreFailure(store, obex::RSP_BAD_REQUEST);
        return obex::RSP_BAD_REQUEST;
    }
    state->path = isWholePath ? name : FullPath(name);
    state->pushSource = mode == 0;
    CloseFile(store);
    if (_wfopen_s(&state->file, state->path.c_str(), L"rb") != 0 || !state->file) {
        state->file = nullptr;
        NoteStoreFailure(store, obex::RSP_NOT_FOUND);
        return obex::RSP_NOT_FOUND;
    }
    _fseeki64(state->file, 0, SEEK_END);
    long long size = _ftelli64(state->file);
    _fseeki64(state->file, 0, SEEK_SET);
    SetLength(store, size < 0 ? 0 : uint32_t(size));
    state->done = 0;
    return OBSTORE_OK;
}

uint8_t OBSTORE_Create(ObStore store, int mode)
{
    StoreState* state = StateOf(store);
    if (!state)
        return obex::RSP_INTERNAL_ERROR;
    std::wstring name = NameOf(store);
    CloseFile(store);
    state->incoming.reset();
    if (name.empty()) {
        // no name yet: the record's name when the store is committed
        state->folder = CurrentFolder();
        state->path = Join(state->folder, L"unnamed");
        state->nameAtCommit = true;
    } else if (!names::IsPlainFileName(name)) {
        // the name came from the device: it never leaves the local folder
        AppDebugTraceAltA("%s: refused object name\n", Profile().traceName);
        NoteStoreFailure(store, obex::RSP_BAD_REQUEST);
        return obex::RSP_BAD_REQUEST;
    } else {
        state->path = FullPath(name);
    }
    state->incoming = std::make_unique<files::FileReplacement>(state->path);
    if (!state->incoming->isOpen()) {
        state->incoming.reset();
        NoteStoreFailure(store, obex::RSP_FORBIDDEN);
        return obex::RSP_FORBIDDEN;
    }
    state->created = true;
    state->committed = false;
    state->done = 0;
    return OBSTORE_OK;
}

uint32_t OBSTORE_GetObjectLen(ObStore store) { return StateOf(store) ? LengthOf(store) : 0; }

void OBSTORE_Close(ObStore* store)
{
    std::shared_ptr<StoreState> state = store && *store ? Hold(*store) : nullptr;
    if (!state)
        return;
    {
        // a body part on its way finishes first; any later one finds the store closed
        std::lock_guard<std::mutex> guard(state->lock);
        state->isClosed = true;
        if (state->file) {
            fclose(state->file);
            state->file = nullptr;
        }
        // only OBSTORE_Commit keeps a received object: one nobody committed goes, and the file
        // of its name stays as it was
        if (state->incoming) {
            state->incoming->abandon();
            state->incoming.reset();
            AppDebugTraceAltA("%s: received object closed uncommitted: thrown away\n", Profile().traceName);
        }
    }
    uint8_t* record = Raw(*store);
    cookies::Release(record + OBSTORE_NAME);
    {
        // the record goes with the last hold on the state
        std::lock_guard<std::mutex> guard(storeLock);
        stores.erase(record);
    }
    *store = nullptr;
}

uint8_t OBSTORE_Commit(ObStore store)
{
    std::shared_ptr<StoreState> state = Hold(store);
    if (!state)
        return obex::RSP_INTERNAL_ERROR;
    // a body part on its way is written first; any later one finds nothing to write into
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->incoming)
        return state->committed || !state->created ? uint8_t(OBSTORE_OK) : uint8_t(obex::RSP_INTERNAL_ERROR);
    uint8_t code = CommitIncoming(*state, store);
    if (code != OBSTORE_OK)
        AppDebugTraceAltA("%s: received object not stored\n", Profile().traceName);
    return code;
}

uint8_t OBSTORE_Delete(ObStore* store, int mode)
{
    if (!store || !*store)
        return obex::RSP_INTERNAL_ERROR;
    std::shared_ptr<StoreState> state = Hold(*store);
    if (!state)
        return obex::RSP_NOT_FOUND;
    if (!state->created && !state->pushSource)
        return DeleteRequested(*store);
    bool settled;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        settled = state->committed;
    }
    // the commit settled the object: what it stored stays, and a file it could not replace is
    // the one that was there before, never the received object
    if (settled) {
        OBSTORE_Close(store);
        return OBSTORE_OK;
    }
    {
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->file) {
            fclose(state->file);
            state->file = nullptr;
        }
        if (state->incoming)
            state->incoming->abandon();
        else if (!DeleteFileW(state->path.c_str()))
            return obex::RSP_FORBIDDEN;
        state->nameAtCommit = false;
    }
    OBSTORE_Close(store);
    return OBSTORE_OK;
}

int OBSTORE_SetExpectedLength(ObStore store)
{
    AppDebugTraceAltA("%s: expected length %u\n", Profile().traceName, StateOf(store) ? LengthOf(store) : 0u);
    return 0;
}

int OBEX_ClientNoteObjectLength(const uint8_t* deviceAddress, uint32_t length) { return 0; }

int ObexStandIn_HoldBody(void* reached, void* release)
{
    std::lock_guard<std::mutex> guard(holdLock);
    holdReached = reached;
    holdRelease = release;
    return OB_STATUS_SUCCESS;
}

} // extern "C"
