// What a folder hands out for one message: a stream over its bytes and a minimal MIME
// message that answers its Date header; and the inert MIME allocator.

#include "objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mailstandin {

namespace {

// The stand-in's handle of a message's root body.
HBODY const kRootBody = reinterpret_cast<HBODY>(1);
// Built by a cast because the value sets the top bit, which the signed HRESULT cannot hold as a
// positive number; that bit makes FAILED() true for it.
const HRESULT kNotFound = HRESULT(0x800CCE05); // MIME_E_NOT_FOUND
const DWORD kDateProperty = 12;                // PID_HDR_DATE

// Works on a private copy of the message's bytes, with one position shared by Read and Write.
// Nothing reaches the disk until Commit. Members that touch the bytes or the position hold the
// store data's lock, which streams over the same StoreData share.
class MessageStream final : public SingleInterface<IStream> {
public:
    // A null folder marks a message that has no file yet; Commit then writes nothing. Otherwise
    // the entry is copied into the stream, so the caller's pointer need not outlive this call.
    MessageStream(std::shared_ptr<StoreData> data, const FolderEntry* folder, uint32_t id, std::string bytes)
        : SingleInterface(IID_IStream, std::move(data)), hasFile_(folder != nullptr), id_(id), bytes_(std::move(bytes))
    {
        if (folder)
            folder_ = *folder;
    }

    // Returns S_OK even when it delivers fewer bytes than asked, or none at the end, so a caller
    // has to go by the count in read and not by the result.
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        // Held for the whole call, so the copy and the move of the position are one step to other
        // threads. The mutex is recursive because Enter locks as well.
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        // Cleared before Enter, so a call that ends in a configured fault still reports zero
        // bytes.
        if (read)
            *read = 0;
        // Comes before the argument check, so a call with a bad pointer is logged and counted too,
        // and a fault rule takes precedence over STG_E_INVALIDPOINTER.
        const HRESULT fault = data_->Enter("Read");
        if (fault != S_OK)
            return fault;
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        // With 10 bytes and the position at 8, a request for 4 gives 2. Seek and SetSize can leave
        // the position beyond the end; the comparison then yields 0 and keeps the unsigned
        // subtraction from wrapping.
        size_t n = position_ < bytes_.size() ? std::min<size_t>(size, bytes_.size() - position_) : 0;
        // A limit of 0 means none. With a limit of 3, a request for 8 bytes with 10 left delivers
        // 3, and the next call goes on from there.
        if (data_->ReadLimit())
            n = std::min<size_t>(n, data_->ReadLimit());
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        if (read)
            *read = ULONG(n);
        return S_OK;
    }
    // in place: the bytes after the written ones stay
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        if (written)
            *written = 0;
        const HRESULT fault = data_->Enter("Write");
        if (fault != S_OK)
            return fault;
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        // Grows the message just far enough: 10 bytes with the position at 8 and 4 to write become
        // 12. If the position lies past the end, resize fills the gap with zero bytes. A write
        // that ends inside the message leaves the size alone.
        if (bytes_.size() < position_ + size)
            bytes_.resize(position_ + size);
        std::memcpy(&bytes_[position_], buffer, size);
        position_ += size;
        if (written)
            *written = size;
        return S_OK;
    }
    // Does not go through Enter, so seeks are neither logged nor counted and no fault rule can hit
    // them.
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        long long base = 0;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = (long long)position_; break;
        case STREAM_SEEK_END: base = (long long)bytes_.size(); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // The offset is signed and may point backwards: from the end of 10 bytes, -4 gives 6. A
        // target before the start is refused with the position unchanged, while one past the end
        // is accepted, and a later Write fills the gap.
        const long long target = base + move.QuadPart;
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = size_t(target);
        if (now)
            now->QuadPart = position_;
        return S_OK;
    }
    // Cuts the bytes or extends them with zeros. The position stays where it was, so after a cut
    // below it Read returns 0 bytes until the caller seeks back.
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("SetSize");
        if (fault != S_OK)
            return fault;
        bytes_.resize(size_t(size.QuadPart));
        return S_OK;
    }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // an opened message's bytes go back into its file; a new message's wait for CommitStream
    STDMETHODIMP Commit(DWORD) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("Commit");
        if (fault != S_OK)
            return fault;
        // Writes the complete byte string, not just the changed part. Without a file the test
        // stops at hasFile_ and the call succeeds with nothing written, so S_OK alone does not
        // mean the message is on disk.
        if (hasFile_ && !data_->WriteMessage(folder_, id_, bytes_))
            return STG_E_WRITEFAULT;
        return S_OK;
    }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        std::lock_guard<std::recursive_mutex> hold(data_->Lock());
        const HRESULT fault = data_->Enter("Stat");
        if (fault != S_OK)
            return fault;
        if (!stat)
            return STG_E_INVALIDPOINTER;
        // Zeroing leaves the name pointer null whatever the flags ask for, so the caller has no
        // string to free. Only the type and the size are filled in.
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    // False for a new message; folder_ and id_ then play no part in Commit.
    bool hasFile_;
    FolderEntry folder_;
    uint32_t id_;
    std::string bytes_;
    // Byte offset of the next Read or Write. It may exceed bytes_.size(), so code that uses it has
    // to check against the size first.
    size_t position_ = 0;
};

// Supplies override together with the body, so a signature that does not match the interface fails
// to compile. These members skip Enter and therefore leave no trace in the log or the call counts.
#define NOT_IMPLEMENTED \
    override { return E_NOTIMPL; }

// Bound to a message's root body; the store releases it unused.
class PropertySet final : public SingleInterface<IMimePropertySet> {
public:
    explicit PropertySet(std::shared_ptr<StoreData> data) : SingleInterface(IID_IMimePropertySet, std::move(data)) {}

    STDMETHODIMP GetClassID(CLSID*) NOT_IMPLEMENTED
    STDMETHODIMP IsDirty() NOT_IMPLEMENTED
    STDMETHODIMP Load(LPSTREAM) NOT_IMPLEMENTED
    STDMETHODIMP Save(LPSTREAM, BOOL) NOT_IMPLEMENTED
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) NOT_IMPLEMENTED
    STDMETHODIMP InitNew() NOT_IMPLEMENTED
    STDMETHODIMP GetPropInfo(LPCSTR, LPMIMEPROPINFO) NOT_IMPLEMENTED
    STDMETHODIMP SetPropInfo(LPCSTR, LPCMIMEPROPINFO) NOT_IMPLEMENTED
    STDMETHODIMP GetProp(LPCSTR, DWORD, LPPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP SetProp(LPCSTR, DWORD, LPCPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP AppendProp(LPCSTR, DWORD, LPPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP DeleteProp(LPCSTR) NOT_IMPLEMENTED
    STDMETHODIMP CopyProps(ULONG, LPCSTR*, IMimePropertySet*) NOT_IMPLEMENTED
    STDMETHODIMP MoveProps(ULONG, LPCSTR*, IMimePropertySet*) NOT_IMPLEMENTED
    STDMETHODIMP DeleteExcept(ULONG, LPCSTR*) NOT_IMPLEMENTED
    STDMETHODIMP QueryProp(LPCSTR, LPCSTR, boolean, boolean) NOT_IMPLEMENTED
    STDMETHODIMP GetCharset(LPHCHARSET) NOT_IMPLEMENTED
    STDMETHODIMP SetCharset(HCHARSET, CSETAPPLYTYPE) NOT_IMPLEMENTED
    STDMETHODIMP GetParameters(LPCSTR, ULONG*, LPMIMEPARAMINFO*) NOT_IMPLEMENTED
    STDMETHODIMP IsContentType(LPCSTR, LPCSTR) NOT_IMPLEMENTED
    STDMETHODIMP BindToObject(REFIID, void**) NOT_IMPLEMENTED
    STDMETHODIMP Clone(IMimePropertySet**) NOT_IMPLEMENTED
    STDMETHODIMP SetOption(const TYPEDID, LPCPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP GetOption(const TYPEDID, LPPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP EnumProps(DWORD, IMimeEnumProperties**) NOT_IMPLEMENTED
};

// The message as far as the store reads it: its root body and that body's Date header.
class MimeMessage final : public SingleInterface<IMimeMessage> {
public:
    MimeMessage(std::shared_ptr<StoreData> data, std::string bytes)
        : SingleInterface(IID_IMimeMessage, std::move(data)), bytes_(std::move(bytes))
    {
    }

    // Hands out the fixed root handle for IBL_ROOT and leaves the handle null for other locations.
    // The caller passes it back to BindToObject and GetBodyProp, which accept no other.
    STDMETHODIMP GetBody(BODYLOCATION location, HBODY, LPHBODY body) override
    {
        const HRESULT fault = data_->Enter("GetBody");
        if (fault != S_OK)
            return fault;
        if (!body)
            return E_INVALIDARG;
        *body = nullptr;
        if (location != IBL_ROOT)
            return E_NOTIMPL;
        *body = kRootBody;
        return S_OK;
    }
    // Creates a new property set on each successful call; two calls give two separate objects.
    STDMETHODIMP BindToObject(const HBODY body, REFIID iid, void** object) override
    {
        // The result is cleared before Enter, so the caller finds null after a fault or a wrong
        // handle.
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        const HRESULT fault = data_->Enter("BindToObject");
        if (fault != S_OK)
            return fault;
        if (body != kRootBody)
            return E_INVALIDARG;
        auto* set = new PropertySet(data_);
        // The object starts with one reference and QueryInterface adds the caller's, making 2;
        // Release drops it back to 1. If the interface is refused, the same Release takes the
        // count to 0 and deletes the object.
        const HRESULT hr = set->QueryInterface(iid, object);
        set->Release();
        return hr;
    }
    // Answers the Date property alone, by scanning the message afresh on each call. The caller
    // must set value->vt to VT_LPSTR beforehand; value is written only on success.
    STDMETHODIMP GetBodyProp(HBODY body, LPCSTR name, DWORD, LPPROPVARIANT value) override
    {
        const HRESULT fault = data_->Enter("GetBodyProp");
        if (fault != S_OK)
            return fault;
        if (body != kRootBody || !value || value->vt != VT_LPSTR)
            return E_INVALIDARG;
        // The name parameter carries a property id in the pointer itself, so it is compared as a
        // number and must not be dereferenced. A textual name such as "Date" is a real address and
        // ends in E_NOTIMPL.
        if (reinterpret_cast<DWORD_PTR>(name) != kDateProperty)
            return E_NOTIMPL;
        std::string date;
        // A Date header with nothing after the colon still counts as found and yields an empty
        // string; kNotFound means there is no such header.
        if (!FirstDateHeader(bytes_, date))
            return kNotFound;
        // Allocated with the COM task allocator because ownership passes to the caller, who frees
        // it with CoTaskMemFree or PropVariantClear. The extra byte holds the terminating zero.
        char* text = static_cast<char*>(CoTaskMemAlloc(date.size() + 1));
        if (!text)
            return E_OUTOFMEMORY;
        std::memcpy(text, date.c_str(), date.size() + 1);
        value->pszVal = text;
        return S_OK;
    }

    STDMETHODIMP GetClassID(CLSID*) NOT_IMPLEMENTED
    STDMETHODIMP IsDirty() NOT_IMPLEMENTED
    STDMETHODIMP Load(LPSTREAM) NOT_IMPLEMENTED
    STDMETHODIMP Save(LPSTREAM, BOOL) NOT_IMPLEMENTED
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) NOT_IMPLEMENTED
    STDMETHODIMP InitNew() NOT_IMPLEMENTED
    STDMETHODIMP GetMessageSource(IStream**, DWORD) NOT_IMPLEMENTED
    STDMETHODIMP GetMessageSize(ULONG*, DWORD) NOT_IMPLEMENTED
    STDMETHODIMP LoadOffsetTable(IStream*) NOT_IMPLEMENTED
    STDMETHODIMP SaveOffsetTable(IStream*, DWORD) NOT_IMPLEMENTED
    STDMETHODIMP GetFlags(DWORD*) NOT_IMPLEMENTED
    STDMETHODIMP Commit(DWORD) NOT_IMPLEMENTED
    STDMETHODIMP HandsOffStorage() NOT_IMPLEMENTED
    STDMETHODIMP SaveBody(HBODY, DWORD, IStream*) NOT_IMPLEMENTED
    STDMETHODIMP InsertBody(BODYLOCATION, HBODY, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP DeleteBody(HBODY, DWORD) NOT_IMPLEMENTED
    STDMETHODIMP MoveBody(HBODY, BODYLOCATION) NOT_IMPLEMENTED
    STDMETHODIMP CountBodies(HBODY, boolean, ULONG*) NOT_IMPLEMENTED
    STDMETHODIMP FindFirst(LPFINDBODY, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP FindNext(LPFINDBODY, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP ResolveURL(HBODY, LPCSTR, LPCSTR, DWORD, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP ToMultipart(HBODY, LPCSTR, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP GetBodyOffsets(HBODY, LPBODYOFFSETS) NOT_IMPLEMENTED
    STDMETHODIMP GetCharset(LPHCHARSET) NOT_IMPLEMENTED
    STDMETHODIMP SetCharset(HCHARSET, CSETAPPLYTYPE) NOT_IMPLEMENTED
    STDMETHODIMP IsBodyType(HBODY, IMSGBODYTYPE) NOT_IMPLEMENTED
    STDMETHODIMP IsContentType(HBODY, LPCSTR, LPCSTR) NOT_IMPLEMENTED
    STDMETHODIMP QueryBodyProp(HBODY, LPCSTR, LPCSTR, boolean, boolean) NOT_IMPLEMENTED
    STDMETHODIMP SetBodyProp(HBODY, LPCSTR, DWORD, LPCPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP DeleteBodyProp(HBODY, LPCSTR) NOT_IMPLEMENTED
    STDMETHODIMP SetOption(const TYPEDID, LPCPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP GetOption(const TYPEDID, LPPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP CreateWebPage(IStream*, LPWEBPAGEOPTIONS, IMimeMessageCallback*, IMoniker**) NOT_IMPLEMENTED
    STDMETHODIMP GetProp(LPCSTR, DWORD, LPPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP SetProp(LPCSTR, DWORD, LPCPROPVARIANT) NOT_IMPLEMENTED
    STDMETHODIMP DeleteProp(LPCSTR) NOT_IMPLEMENTED
    STDMETHODIMP QueryProp(LPCSTR, LPCSTR, boolean, boolean) NOT_IMPLEMENTED
    STDMETHODIMP GetTextBody(DWORD, ENCODINGTYPE, IStream**, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP SetTextBody(DWORD, ENCODINGTYPE, HBODY, IStream*, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP AttachObject(REFIID, void*, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP AttachFile(LPCSTR, IStream*, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP AttachURL(LPCSTR, LPCSTR, DWORD, IStream*, LPSTR*, LPHBODY) NOT_IMPLEMENTED
    STDMETHODIMP GetAttachments(ULONG*, LPHBODY*) NOT_IMPLEMENTED
    STDMETHODIMP GetAddressTable(IMimeAddressTable**) NOT_IMPLEMENTED
    STDMETHODIMP GetSender(LPADDRESSPROPS) NOT_IMPLEMENTED
    STDMETHODIMP GetAddressTypes(DWORD, DWORD, LPADDRESSLIST) NOT_IMPLEMENTED
    STDMETHODIMP GetAddressFormat(DWORD, ADDRESSFORMAT, LPSTR*) NOT_IMPLEMENTED
    STDMETHODIMP EnumAddressTypes(DWORD, DWORD, IMimeEnumAddressTypes**) NOT_IMPLEMENTED
    STDMETHODIMP SplitMessage(ULONG, IMimeMessageParts**) NOT_IMPLEMENTED
    STDMETHODIMP GetRootMoniker(IMoniker**) NOT_IMPLEMENTED

private:
    // Set in the constructor and not changed afterwards, so GetBodyProp reads it without the
    // store's lock. Writes through a MessageStream do not show up here.
    std::string bytes_;
};

// Created and released by the store, never called: the task allocator behind IMalloc, the
// rest not implemented.
class MimeAllocator final : public SingleInterface<IMimeAllocator> {
public:
    explicit MimeAllocator(std::shared_ptr<StoreData> data) : SingleInterface(IID_IMimeAllocator, std::move(data)) {}

    // Blocks come from the COM task allocator, so CoTaskMemFree and this object's Free can each
    // release what the other side allocated.
    STDMETHODIMP_(void*) Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
    STDMETHODIMP_(void*) Realloc(void* block, SIZE_T size) override { return CoTaskMemRealloc(block, size); }
    STDMETHODIMP_(void) Free(void* block) override { CoTaskMemFree(block); }
    // No record of blocks is kept, so GetSize and DidAlloc give the same fixed answer for whatever
    // pointer they get.
    STDMETHODIMP_(SIZE_T) GetSize(void*) override { return SIZE_T(-1); }
    STDMETHODIMP_(int) DidAlloc(void*) override { return -1; }
    STDMETHODIMP_(void) HeapMinimize() override {}
    STDMETHODIMP FreeParamInfoArray(ULONG, LPMIMEPARAMINFO, boolean) NOT_IMPLEMENTED
    STDMETHODIMP FreeAddressList(LPADDRESSLIST) NOT_IMPLEMENTED
    STDMETHODIMP FreeAddressProps(LPADDRESSPROPS) NOT_IMPLEMENTED
    STDMETHODIMP ReleaseObjects(ULONG, IUnknown**, boolean) NOT_IMPLEMENTED
    STDMETHODIMP FreeEnumHeaderRowArray(ULONG, LPENUMHEADERROW, boolean) NOT_IMPLEMENTED
    STDMETHODIMP FreeEnumPropertyArray(ULONG, LPENUMPROPERTY, boolean) NOT_IMPLEMENTED
    STDMETHODIMP FreeThumbprint(THUMBBLOB*) NOT_IMPLEMENTED
    STDMETHODIMP PropVariantClear(LPPROPVARIANT) NOT_IMPLEMENTED
};

#undef NOT_IMPLEMENTED

// The bounds test runs before each character is read, so a text that ends inside the word is
// simply no match. The casts to unsigned char are needed because tolower is undefined for negative
// values, which bytes above 127 can be.
bool StartsWithNoCase(const std::string& text, size_t at, const char* word)
{
    for (size_t i = 0; word[i]; ++i)
        if (at + i >= text.size() || std::tolower((unsigned char)text[at + i]) != std::tolower((unsigned char)word[i]))
            return false;
    return true;
}

} // namespace

// Walks the head line by line and stops at the first Date header; value is left alone when the
// result is false. For "Subject: x", "Date: Mon," and the folded line " 1 Jan" the value is "Mon,
// 1 Jan".
bool FirstDateHeader(const std::string& message, std::string& value)
{
    // header lines up to the first empty line; any line end (CR LF, LF, CR) counts
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = message.size();
        // An empty line closes the head, so text in the body that looks like a Date header is not
        // taken.
        if (end == at)
            return false;
        // Steps over two characters for CR LF and one otherwise. On a last line without a line
        // end, next becomes size + 1, which ends the loop.
        const size_t next = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        // Compared at the start of the line only, so "Delivery-Date:" does not match, nor does a
        // folded line, which begins with a blank.
        if (StartsWithNoCase(message, at, "Date:")) {
            std::string text = message.substr(at + 5, end - at - 5);
            size_t line = next;
            // A line that starts with a space or tab continues the header. Its line end is dropped
            // but its leading blanks stay, which keeps the joined words apart.
            while (line < message.size() && (message[line] == ' ' || message[line] == '\t')) {
                size_t lineEnd = message.find_first_of("\r\n", line);
                if (lineEnd == std::string::npos)
                    lineEnd = message.size();
                text += message.substr(line, lineEnd - line);
                line = lineEnd + (message.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
            }
            // Strips blanks at the front only; trailing ones remain in the value. A header of
            // nothing but blanks gives an empty string.
            const size_t first = text.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : text.substr(first);
            return true;
        }
        at = next;
    }
    return false;
}

// The object starts with a count of one, which belongs to the caller, who must Release it.
IStream* NewMessageStream(std::shared_ptr<StoreData> data, const FolderEntry* folder, uint32_t id, std::string bytes)
{
    return new MessageStream(std::move(data), folder, id, std::move(bytes));
}

IMimeMessage* NewMimeMessage(std::shared_ptr<StoreData> data, std::string bytes)
{
    return new MimeMessage(std::move(data), std::move(bytes));
}

HRESULT CreateMimeAllocator(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Aggregation is refused because SingleInterface has no outer object to pass its reference
    // counting to.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* created = new MimeAllocator(StoreData::Acquire());
    // QueryInterface adds the caller's reference and Release drops the creating one, so a refused
    // iid deletes the object here and leaves the result null.
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

} // namespace mailstandin
