// The store namespace and its folders over the store folder's files.

#include "objects.h"

#include <cstring>
#include <vector>

namespace mailstandin {

namespace {

// What the platform answers before Initialize.
const HRESULT kNotInitialized = HRESULT(0x800C0500);
// What a folder whose message files cannot be listed answers, never "no messages".
const HRESULT kUnlisted = STG_E_READFAULT;
// What a message whose file is there but cannot be read answers, never a message of no bytes.
const HRESULT kUnreadable = STG_E_READFAULT;

// A walk over the root's sub-folders or a folder's messages; its address is the handle.
struct SubFolderWalk {
    // Index into StoreData::SubFolders() of the folder to answer next; at or past its size the
    // walk is at its end.
    size_t next = 0;
};
// A walk keeps the last id it answered rather than a position, because the folder is listed anew
// at each step: messages that come or go between two calls cannot shift it. While `started` is
// false `last` means nothing, which lets id 0 be a message like any other.
struct MessageWalk {
    uint32_t folderId = 0;
    bool started = false;
    uint32_t last = 0;
};

// The folder's properties; false when its messages cannot be counted (the count is then 0).
bool FillFolderProps(StoreData& data, const FolderEntry& folder, FOLDERPROPS& props)
{
    // The clearing also wipes the caller's cbSize, so it is set again, and it ends szName with a
    // zero, since the copy below writes at most sizeof - 1 characters.
    std::memset(&props, 0, sizeof props);
    props.cbSize = sizeof props;
    props.dwFolderId = folder.id;
    // Folders are one level deep: every direct sub-folder hangs below the root, and no other
    // folder has any.
    props.cSubFolders = folder.id == 0 ? int(data.SubFolders().size()) : 0;
    props.sfType = SPECIALFOLDER(folder.specialType);
    std::vector<uint32_t> ids;
    // A failed count is reported only at the end, so that id, type and name are filled either way;
    // the sub-folder walk relies on this to name a folder it cannot count.
    const bool counted = data.MessageIds(folder, ids);
    props.cMessage = DWORD(ids.size());
    std::strncpy(props.szName, folder.name.c_str(), sizeof props.szName - 1);
    return counted;
}

// The first message id of the folder above `after` (any when `started` is false): S_OK,
// S_FALSE when there is none, kUnlisted when the folder cannot be listed.
HRESULT NextMessageId(StoreData& data, const FolderEntry& folder, bool started, uint32_t after, uint32_t& id)
{
    std::vector<uint32_t> ids;
    if (!data.MessageIds(folder, ids))
        return kUnlisted;
    // The ids come ascending, so the first one that passes is the lowest above `after`. With ids
    // 4, 30 and 2147483648 and `after` = 4 the answer is 30; the comparison is unsigned, so
    // 2147483648 comes last.
    for (uint32_t held : ids) {
        if (!started || held > after) {
            id = held;
            return S_OK;
        }
    }
    // An empty folder ends here too. `id` is then left unset, so callers may use it only after
    // S_OK.
    return S_FALSE;
}

// The message's properties: S_OK; S_FALSE when it went since the folder was listed;
// kUnreadable when its file is there but cannot be read (never a message of no bytes).
HRESULT FillMessageProps(StoreData& data, const FolderEntry& folder, uint32_t id, MESSAGEPROPS& props)
{
    std::string bytes;
    // The whole message is read just to learn its size. The read comes before the record is
    // touched, so a call that does not answer S_OK leaves the caller's record as it was.
    const files::FileRead read = data.ReadMessage(folder, id, bytes);
    if (read != files::FileRead::Read)
        return read == files::FileRead::Missing ? S_FALSE : kUnreadable;
    std::memset(&props, 0, sizeof props);
    props.cbSize = sizeof props;
    props.dwMessageId = id;
    props.cbMessage = DWORD(bytes.size());
    props.priority = IMSG_PRI_NORMAL;
    return S_OK;
}

// An open folder. It keeps its own copy of the folder's entry but no list of messages: each call
// goes to the shared data and so to the files, and two objects opened on one folder see each
// other's changes at once.
class StoreFolder final : public SingleInterface<IStoreFolder> {
public:
    StoreFolder(std::shared_ptr<StoreData> data, const FolderEntry& folder)
        : SingleInterface(IID_IStoreFolder, std::move(data)), folder_(folder)
    {
    }

    STDMETHODIMP GetFolderProps(DWORD, LPFOLDERPROPS props) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        // Logged under the qualified name, so that a fault rule can tell this member from the
        // namespace's, which enters as "GetFolderProps".
        const HRESULT fault = data_->Enter("IStoreFolder::GetFolderProps");
        if (fault != S_OK)
            return fault;
        // The caller sets cbSize before the call. It must match exactly, because filling the
        // record clears sizeof props bytes and would overrun a smaller one.
        if (!props || props->cbSize != sizeof *props)
            return E_INVALIDARG;
        return FillFolderProps(*data_, folder_, *props) ? S_OK : kUnlisted;
    }
    STDMETHODIMP GetMessageProps(MESSAGEID, DWORD, LPMESSAGEPROPS) override { return E_NOTIMPL; }
    STDMETHODIMP FreeMessageProps(LPMESSAGEPROPS props) override
    {
        const HRESULT fault = data_->Enter("FreeMessageProps");
        if (fault != S_OK)
            return fault;
        if (!props || props->cbSize != sizeof *props)
            return E_INVALIDARG;
        // the stand-in fills no text and no offset table
        props->pszSubject = props->pszDisplayTo = props->pszDisplayFrom = props->pszNormalSubject = nullptr;
        props->pStmOffsetTable = nullptr;
        return S_OK;
    }
    STDMETHODIMP DeleteMessages(LPMESSAGEIDLIST list, DWORD, IProgressNotify*) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("DeleteMessages");
        if (fault != S_OK)
            return fault;
        // A list of no messages may have a null id array; it passes and the call answers S_OK
        // without touching a file.
        if (!list || list->cbSize != sizeof *list || (list->cMsgs && !list->prgdwMsgId))
            return E_INVALIDARG;
        // Every id is checked before the first file goes, so an unknown id deletes nothing: for
        // {7, 8} with only 7 held the call fails and 7 stays.
        for (DWORD i = 0; i < list->cMsgs; ++i)
            if (!data_->HasMessage(folder_, list->prgdwMsgId[i]))
                return E_INVALIDARG;
        // A deletion that fails here ends the call at once; the messages deleted before it are not
        // brought back.
        for (DWORD i = 0; i < list->cMsgs; ++i)
            if (!data_->DeleteMessage(folder_, list->prgdwMsgId[i]))
                return E_FAIL;
        return S_OK;
    }
    STDMETHODIMP RenameFolder(DWORD, LPCSTR) override { return E_NOTIMPL; }
    STDMETHODIMP CopyMoveMessages(IStoreFolder*, LPMESSAGEIDLIST, DWORD, DWORD, IProgressNotify*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterNotification(DWORD, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterNotification(DWORD, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP Compact(DWORD) override { return E_NOTIMPL; }

    STDMETHODIMP GetFirstMessage(DWORD, DWORD, MESSAGEID first, LPMESSAGEPROPS props, LPHENUMSTORE handle) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetFirstMessage");
        // Only a failing rule stops the call. A success code such as S_FALSE lets the walk start
        // and fill the record, and merely takes the place of the answer at the end.
        if (FAILED(fault))
            return fault;
        if (!props || !handle || props->cbSize != sizeof *props)
            return E_INVALIDARG;
        auto* walk = new MessageWalk{folder_.id, false, 0};
        // To start at a given id, the walk is set up as if the id before it had just been
        // answered: 30 gives `last` = 29, so 30 comes next if held, otherwise the next higher one.
        // Id 0 is left to the unstarted walk, as 0 - 1 would wrap to 4294967295 and nothing lies
        // above that.
        if (first != MESSAGEID_FIRST && first != 0) {
            walk->started = true;
            walk->last = first - 1;
        }
        data_->AddHandle(walk);
        *handle = walk;
        const HRESULT hr = Step(*walk, *props);
        // S_FALSE from an empty folder is no failure: the handle stays open and the caller owes a
        // GetMessageClose. Only a failed step takes the walk back, so that the caller is left with
        // a null handle and nothing to close.
        if (FAILED(hr)) {
            data_->RemoveHandle(walk);
            delete walk;
            *handle = nullptr;
        }
        return fault == S_OK ? hr : fault;
    }
    STDMETHODIMP GetNextMessage(HENUMSTORE handle, DWORD, LPMESSAGEPROPS props) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetNextMessage");
        // A rule that fails the call returns before the walk is touched, so the next call answers
        // the message this one would have answered.
        if (FAILED(fault))
            return fault;
        // HasHandle looks the address up without reading through it, so a null or closed handle is
        // refused before the cast below.
        if (!props || props->cbSize != sizeof *props || !data_->HasHandle(handle))
            return E_INVALIDARG;
        auto* walk = static_cast<MessageWalk*>(handle);
        // A walk belongs to its folder, not to the object that opened it: another StoreFolder of
        // the same id may carry it on.
        if (walk->folderId != folder_.id)
            return E_INVALIDARG;
        const HRESULT hr = Step(*walk, *props);
        return fault == S_OK ? hr : fault;
    }
    STDMETHODIMP GetMessageClose(HENUMSTORE handle) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetMessageClose");
        if (fault != S_OK)
            return fault;
        if (!data_->HasHandle(handle))
            return E_INVALIDARG;
        // The handle leaves the set before its memory is freed, so closing it a second time is
        // refused.
        data_->RemoveHandle(handle);
        delete static_cast<MessageWalk*>(handle);
        return S_OK;
    }

    STDMETHODIMP OpenMessage(MESSAGEID id, REFIID iid, void** object) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        // This check and the clearing of the result come before Enter: a null pointer is neither
        // logged nor counted, and a call that a rule fails still leaves a null result.
        if (!object)
            return E_POINTER;
        *object = nullptr;
        const HRESULT fault = data_->Enter("OpenMessage");
        if (fault != S_OK)
            return fault;
        std::string bytes;
        const files::FileRead read = data_->ReadMessage(folder_, id, bytes);
        // The read comes before the interface is looked at, so an unreadable message answers
        // kUnreadable whatever was asked for. E_INVALIDARG stands for a missing message as well as
        // for an interface not offered.
        if (read != files::FileRead::Read)
            return read == files::FileRead::Missing ? E_INVALIDARG : kUnreadable;
        // The stream gets folder and id, so that its Commit can write the message back.
        // CreateStream passes no folder, as its message reaches the files through CommitStream.
        if (IsEqualIID(iid, IID_IStream))
            *object = NewMessageStream(data_, &folder_, id, std::move(bytes));
        else if (IsEqualIID(iid, IID_IMimeMessage))
            *object = NewMimeMessage(data_, std::move(bytes));
        else
            return E_INVALIDARG;
        return S_OK;
    }
    STDMETHODIMP SaveMessage(REFIID, void*, DWORD, LPMESSAGEID) override { return E_NOTIMPL; }
    STDMETHODIMP BatchLock(DWORD, LPHBATCHLOCK) override { return E_NOTIMPL; }
    STDMETHODIMP BatchFlush(DWORD, HBATCHLOCK) override { return E_NOTIMPL; }
    STDMETHODIMP BatchUnlock(DWORD, HBATCHLOCK) override { return E_NOTIMPL; }

    STDMETHODIMP CreateStream(HBATCHLOCK, DWORD, IStream** stream, LPMESSAGEID id) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        if (!stream || !id)
            return E_INVALIDARG;
        *stream = nullptr;
        const HRESULT fault = data_->Enter("CreateStream");
        if (fault != S_OK)
            return fault;
        uint32_t reserved = 0;
        // No file holds the id until CommitStream writes one, so it has to be reserved: otherwise
        // a second CreateStream before that commit would be given the same id.
        if (!data_->ReserveId(folder_, reserved))
            return kUnlisted;
        *id = reserved;
        *stream = NewMessageStream(data_, nullptr, *id, std::string());
        return S_OK;
    }
    STDMETHODIMP CommitStream(HBATCHLOCK, DWORD, DWORD, IStream* stream, MESSAGEID id, IMimeMessage*) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("CommitStream");
        if (fault != S_OK)
            return fault;
        // Only an id from CreateStream that is not yet committed passes; a second commit of the
        // same id is refused, because the first released it.
        if (!stream || !data_->IsReserved(folder_, id))
            return E_INVALIDARG;
        // the whole stream, whatever its position
        STATSTG stat{};
        LARGE_INTEGER zero{};
        // Writing leaves the position at the end of the stream, where a read would find nothing,
        // hence the seek to the start.
        if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
            return E_FAIL;
        std::string bytes(size_t(stat.cbSize.QuadPart), '\0');
        size_t got = 0;
        // One Read may deliver less than was asked, for instance under a "Read short" line: with a
        // limit of 3, seven bytes arrive as 3, 3 and 1. A read of no bytes ends the loop, which
        // could otherwise spin forever.
        while (got < bytes.size()) {
            ULONG n = 0;
            if (FAILED(stream->Read(&bytes[got], ULONG(bytes.size() - got), &n)) || n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
        if (!data_->WriteMessage(folder_, id, bytes))
            return E_FAIL;
        // The id is released only once the file holds it. After a failed write it stays reserved,
        // so the caller can commit it again.
        data_->ReleaseId(folder_, id);
        return S_OK;
    }

private:
    // The walk moves past a message only once its properties are filled: one that cannot be
    // read fails the step and is the next one again; one gone meanwhile is passed over.
    HRESULT Step(MessageWalk& walk, MESSAGEPROPS& props)
    {
        // The search runs on copies of the walk's position; they are written back only together
        // with a filled record.
        bool started = walk.started;
        uint32_t last = walk.last;
        for (;;) {
            uint32_t id;
            const HRESULT next = NextMessageId(*data_, folder_, started, last, id);
            // At the end the walk keeps its position, so further calls answer S_FALSE again until
            // a message with a higher id turns up.
            if (next != S_OK)
                return next;
            const HRESULT filled = FillMessageProps(*data_, folder_, id, props);
            if (FAILED(filled))
                return filled;
            // Also reached when the message went between listing and reading: the copies move past
            // its id and the loop looks for the next higher one. As the ids only rise, the loop
            // ends.
            started = true;
            last = id;
            if (filled == S_OK) {
                walk.started = true;
                walk.last = id;
                return S_OK;
            }
        }
    }

    FolderEntry folder_;
};

// Where a client starts: Initialize must succeed before OpenFolder, GetFolderProps and
// GetFirstSubFolder, which answer kNotInitialized until then. That check follows Enter, so calls
// made too early are still logged and counted, and a fault rule wins over it.
class StoreNamespace final : public SingleInterface<IStoreNamespace> {
public:
    explicit StoreNamespace(std::shared_ptr<StoreData> data) : SingleInterface(IID_IStoreNamespace, std::move(data)) {}

    STDMETHODIMP Initialize(HWND, DWORD) override
    {
        const HRESULT fault = data_->Enter("Initialize");
        // A success code such as S_FALSE still initializes the namespace and is passed on as the
        // answer; a failing one leaves it uninitialized.
        if (FAILED(fault))
            return fault;
        initialized_ = true;
        return fault;
    }
    STDMETHODIMP GetDirectory(LPSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP OpenSpecialFolder(LONG, DWORD, IStoreFolder**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFolder(STOREFOLDERID id, DWORD, IStoreFolder** folder) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        if (!folder)
            return E_INVALIDARG;
        *folder = nullptr;
        const HRESULT fault = data_->Enter("OpenFolder");
        if (fault != S_OK)
            return fault;
        if (!initialized_)
            return kNotInitialized;
        const FolderEntry* entry = data_->FindFolder(id);
        if (!entry)
            return E_INVALIDARG;
        *folder = NewStoreFolder(data_, *entry);
        return S_OK;
    }
    STDMETHODIMP CreateFolder(STOREFOLDERID, LPCSTR, DWORD, LPSTOREFOLDERID) override { return E_NOTIMPL; }
    STDMETHODIMP RenameFolder(STOREFOLDERID, DWORD, LPCSTR) override { return E_NOTIMPL; }
    STDMETHODIMP MoveFolder(STOREFOLDERID, STOREFOLDERID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteFolder(STOREFOLDERID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetFolderProps(STOREFOLDERID id, DWORD, LPFOLDERPROPS props) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetFolderProps");
        if (fault != S_OK)
            return fault;
        if (!initialized_)
            return kNotInitialized;
        const FolderEntry* entry = data_->FindFolder(id);
        if (!props || props->cbSize != sizeof *props || !entry)
            return E_INVALIDARG;
        return FillFolderProps(*data_, *entry, *props) ? S_OK : kUnlisted;
    }
    STDMETHODIMP CopyMoveMessages(IStoreFolder*, IStoreFolder*, LPMESSAGEIDLIST, DWORD, DWORD, IProgressNotify*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterNotification(DWORD, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterNotification(DWORD, HWND) override { return E_NOTIMPL; }
    STDMETHODIMP CompactAll(DWORD) override { return E_NOTIMPL; }

    STDMETHODIMP GetFirstSubFolder(STOREFOLDERID parent, LPFOLDERPROPS props, LPHENUMSTORE handle) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetFirstSubFolder");
        if (FAILED(fault))
            return fault;
        if (!initialized_)
            return kNotInitialized;
        if (!props || !handle || props->cbSize != sizeof *props || !data_->FindFolder(parent))
            return E_INVALIDARG;
        // Below any folder but the root the walk starts at its end, so its first step answers
        // S_FALSE.
        auto* walk = new SubFolderWalk{parent == 0 ? 0 : data_->SubFolders().size()};
        data_->AddHandle(walk);
        *handle = walk;
        // This step answers S_OK or S_FALSE and never fails, so the handle needs no taking back
        // here. The caller closes it in both cases.
        const HRESULT hr = Step(*walk, *props);
        return fault == S_OK ? hr : fault;
    }
    STDMETHODIMP GetNextSubFolder(HENUMSTORE handle, LPFOLDERPROPS props) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetNextSubFolder");
        if (FAILED(fault))
            return fault;
        if (!props || props->cbSize != sizeof *props || !data_->HasHandle(handle))
            return E_INVALIDARG;
        const HRESULT hr = Step(*static_cast<SubFolderWalk*>(handle), *props);
        return fault == S_OK ? hr : fault;
    }
    STDMETHODIMP GetSubFolderClose(HENUMSTORE handle) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("GetSubFolderClose");
        if (fault != S_OK)
            return fault;
        if (!data_->HasHandle(handle))
            return E_INVALIDARG;
        data_->RemoveHandle(handle);
        delete static_cast<SubFolderWalk*>(handle);
        return S_OK;
    }

private:
    HRESULT Step(SubFolderWalk& walk, FOLDERPROPS& props)
    {
        const std::vector<FolderEntry>& folders = data_->SubFolders();
        // At the end the record is left untouched, so callers must not read it after S_FALSE.
        if (walk.next >= folders.size())
            return S_FALSE;
        // a walk names the folders: one whose messages cannot be counted is still named (its
        // own GetFolderProps fails), so that a search for a special folder finds it
        (void)FillFolderProps(*data_, folders[walk.next++], props);
        return S_OK;
    }

    // Kept for each object: a second namespace over the same shared data needs its own Initialize.
    bool initialized_ = false;
};

} // namespace

IStoreFolder* NewStoreFolder(std::shared_ptr<StoreData> data, const FolderEntry& folder)
{
    return new StoreFolder(std::move(data), folder);
}

HRESULT CreateStoreNamespace(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // While any object holds the data it is shared as it was loaded, so an edited store.txt takes
    // effect only after all of them are released.
    std::shared_ptr<StoreData> data = StoreData::Acquire();
    // a store file that could not be read opens no namespace
    if (FAILED(data->Opened()))
        return data->Opened();
    const HRESULT fault = data->Enter("create");
    if (FAILED(fault))
        return fault;
    auto* created = new StoreNamespace(data);
    // QueryInterface takes the caller's reference and the Release below drops the one from
    // creation. If the interface is not offered, that Release destroys the object and the caller
    // keeps a null result.
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

} // namespace mailstandin
