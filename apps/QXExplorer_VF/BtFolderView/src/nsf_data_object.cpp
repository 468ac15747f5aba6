/*
 * Carries files out of and into the view by OLE drag and drop. On the way out, GetData calls the
 * keep callback and wraps the one path it returns in a CF_HDROP block. On the way in, DragEnter
 * holds the data object, DragOver derives the cursor from it, and Drop lets DropFiles parse the
 * list, write the target name and the paths to the clipboard and post the paste to the view.
 * Revoke clears the window handles and callbacks that these steps share, so a drag still running
 * afterwards finds nothing to act on.
 */
#include "nsf_data_object.h"

#include "btfolder/link_records.h"
#include "btfolder/resource_ids.h"
#include "filetransfer/drop_block.h"
#include "view_link_window.h"

#include <cstring>
#include <new>

namespace btfolder {

namespace {

constexpr size_t kTargetNameUnits = 260;
constexpr size_t kLeftOutNamed = 5;

// The caller owns the returned block. Null means that the allocation or the lock failed, and
// nothing is left allocated then.
HGLOBAL BlockOf(const std::vector<std::wstring>& paths, UINT flags)
{
    std::vector<std::u16string> wide;
    for (const std::wstring& path : paths)
        wide.emplace_back(path.begin(), path.end());
    const std::vector<uint8_t> bytes = dropblock::Build(wide, true, nullptr);
    HGLOBAL block = GlobalAlloc(flags, bytes.size());
    if (!block)
        return nullptr;
    void* at = GlobalLock(block);
    if (!at) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

FORMATETC DropFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

} // namespace

CNSFDataObject::CNSFDataObject(KeepDragCopy keep) : keep_(std::move(keep)) {}

STDMETHODIMP CNSFDataObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDataObject))
        return E_NOINTERFACE;
    *out = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CNSFDataObject::AddRef() { return ULONG(++references_); }

STDMETHODIMP_(ULONG) CNSFDataObject::Release()
{
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const LONG left = --references_;
    if (!left)
        delete this;
    return ULONG(left);
}

STDMETHODIMP CNSFDataObject::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    if (!format || !medium)
        return E_POINTER;
    if (format->cfFormat != CF_HDROP)
        return DV_E_FORMATETC;
    // the medium made is a global block: a caller that cannot take one gets none
    if (!(format->tymed & TYMED_HGLOBAL))
        return DV_E_TYMED;
    // Asked after the format and medium checks, so a refused request keeps no copy; each request
    // that passes them calls the callback again.
    const std::wstring marker = keep_ ? keep_() : std::wstring();
    if (marker.empty())
        return E_NOTIMPL;
    HGLOBAL block = BlockOf({marker}, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!block)
        return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    // With no release object, the receiver's ReleaseStgMedium frees the block itself.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

STDMETHODIMP CNSFDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CNSFEnumFmtEtc;
    // The enumerator is made with one reference, which passes to the caller.
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CNSFDataObject::QueryContinueDrag(BOOL escape, DWORD keys)
{
    // Tested before the button, so Escape cancels even when the button is let go at the same
    // moment.
    if (escape)
        return DRAGDROP_S_CANCEL;
    if (!(keys & MK_LBUTTON))
        return DRAGDROP_S_DROP;
    return S_OK;
}

STDMETHODIMP CNSFEnumFmtEtc::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IEnumFORMATETC))
        return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CNSFEnumFmtEtc::AddRef() { return ULONG(++references_); }

STDMETHODIMP_(ULONG) CNSFEnumFmtEtc::Release()
{
    const LONG left = --references_;
    if (!left)
        delete this;
    return ULONG(left);
}

STDMETHODIMP CNSFEnumFmtEtc::Next(ULONG, FORMATETC* formats, ULONG* fetched)
{
    if (!formats)
        return E_POINTER;
    // The position counts steps from zero: the first Next moves it to 1 and gives the one format,
    // the second moves it to 2 and ends. After Skip(1) the next call also reaches 2 and gives
    // nothing.
    if (++position_ == 1) {
        formats[0] = DropFormat();
        if (fetched)
            *fetched = 1;
        return S_OK;
    }
    if (fetched)
        *fetched = 0;
    return S_FALSE;
}

STDMETHODIMP CNSFEnumFmtEtc::Skip(ULONG count)
{
    position_ += int(count);
    return S_OK;
}

STDMETHODIMP CNSFEnumFmtEtc::Reset()
{
    position_ = 0;
    return S_OK;
}

CInterfaceDropTarget::CInterfaceDropTarget(HWND view, HWND list, TargetAt target, TakesDrops takesDrops)
    : view_(view), list_(list), target_(std::move(target)), takesDrops_(std::move(takesDrops))
{
}

bool CInterfaceDropTarget::Register()
{
    // The result is remembered so that Revoke unregisters just what was registered here; a null
    // list registers nothing.
    registered_ = list_ && SUCCEEDED(RegisterDragDrop(list_, this));
    return registered_;
}

bool CInterfaceDropTarget::TakesDropsNow() const
{
    // The callback may throw, and that counts as a refusal. After Revoke the null view answers
    // before the callback is reached.
    try {
        return view_ && takesDrops_ && takesDrops_();
    } catch (...) {
        return false;
    }
}

STDMETHODIMP_(ULONG) CInterfaceDropTarget::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

STDMETHODIMP_(ULONG) CInterfaceDropTarget::Release()
{
    const LONG left = InterlockedDecrement(&references_);
    if (!left)
        delete this;
    return ULONG(left);
}

void CInterfaceDropTarget::Revoke()
{
    // Has to run while the list handle is still set. It drops OLE's reference, so the caller needs
    // one of its own for the writes that follow.
    if (registered_)
        RevokeDragDrop(list_);
    registered_ = false;
    // a drag loop may still hold the target: it reaches no view and no list after this
    view_ = nullptr;
    list_ = nullptr;
    target_ = nullptr;
    takesDrops_ = nullptr;
    if (dragged_)
        dragged_->Release();
    dragged_ = nullptr;
}

STDMETHODIMP CInterfaceDropTarget::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDropTarget))
        return E_NOINTERFACE;
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
}

DWORD CInterfaceDropTarget::EffectFor(IDataObject* data)
{
    FORMATETC format = DropFormat();
    // S_FALSE is a success code too, hence the exact comparison. CNSFDataObject refuses this
    // query, so a drag out of such a view shows no copy effect here.
    return data && data->QueryGetData(&format) == S_OK ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

STDMETHODIMP CInterfaceDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect)
{
    // Covers an enter that follows another without a leave between them. The new object is held
    // because DragOver is not given one.
    if (dragged_)
        dragged_->Release();
    dragged_ = data;
    if (dragged_)
        dragged_->AddRef();
    if (effect)
        *effect = DROPEFFECT_NONE;
    return S_OK;
}

STDMETHODIMP CInterfaceDropTarget::DragOver(DWORD, POINTL, DWORD* effect)
{
    // Asked again at each move, so the cursor follows a view that changes folder during the drag.
    if (effect)
        *effect = TakesDropsNow() ? EffectFor(dragged_) : DWORD(DROPEFFECT_NONE);
    return S_OK;
}

STDMETHODIMP CInterfaceDropTarget::DragLeave()
{
    if (dragged_)
        dragged_->Release();
    dragged_ = nullptr;
    return S_OK;
}

STDMETHODIMP CInterfaceDropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect)
{
    // a box's loop in the drop may serve the view's end, which lets the target go
    AddRef();
    POINT client{point.x, point.y};
    ScreenToClient(list_, &client);
    // nothing thrown leaves the COM method: the list reaches the clipboard last, so a drop that
    // failed before it leaves the clipboard as it was
    HRESULT result = S_OK;
    try {
        DropFiles(data, client);
    } catch (const std::bad_alloc&) {
        result = E_OUTOFMEMORY;
    } catch (...) {
        result = E_FAIL;
    }
    // The held data object goes first: Release may delete this target, and after it just locals
    // and the caller's pointer are used.
    DragLeave();
    Release();
    // no document view: the source sees no effect
    if (effect)
        *effect = DROPEFFECT_NONE;
    return result;
}

bool CInterfaceDropTarget::DropFiles(IDataObject* data, POINT clientPoint)
{
    // A copy, since Revoke may clear the member while a message box below runs its loop.
    const HWND view = view_;
    if (!TakesDropsNow() || EffectFor(data) == DROPEFFECT_NONE)
        return false;
    FORMATETC format = DropFormat();
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium)))
        return false;
    dropblock::Parsed parsed;
    // Stays false for another kind of medium or a failed lock; the medium is released before this
    // is judged.
    bool read = false;
    if (medium.tymed == TYMED_HGLOBAL)
        if (const void* block = GlobalLock(medium.hGlobal)) {
            read = dropblock::Parse(static_cast<const uint8_t*>(block), GlobalSize(medium.hGlobal), parsed, WidenAnsi);
            GlobalUnlock(medium.hGlobal);
        }
    ReleaseStgMedium(&medium);
    names_.clear();
    // an unreadable list puts nothing and asks nothing; a longer path is left out, never cut,
    // and named to the user
    if (!read)
        return false;
    // the box names the first few and counts the others: a long list would outgrow the screen
    std::vector<std::wstring> leftOut;
    // With eight paths too long, five are named and a last line counts the other 3; with exactly
    // five there is no such line.
    for (size_t i = 0; i < parsed.tooLong.size() && i < kLeftOutNamed; ++i)
        leftOut.push_back(std::wstring(parsed.tooLong[i].begin(), parsed.tooLong[i].end()) + L"...");
    if (parsed.tooLong.size() > kLeftOutNamed)
        leftOut.push_back(NotDoneText(IDS_DROP_LEFT_OUT_MORE, {std::to_wstring(parsed.tooLong.size() - kLeftOutNamed)}));
    if (parsed.paths.empty()) {
        if (!leftOut.empty())
            TellNotDone(view, IDS_DROP_LEFT_OUT, leftOut);
        return false;
    }
    // The current folder stands in when there is no callback, an empty name or one above 260
    // units.
    std::wstring target = target_ ? target_(clientPoint) : L".";
    if (target.empty() || target.size() > kTargetNameUnits)
        target = L".";
    // The folder comes first and the files after it, so two dropped files make three names.
    names_.push_back(target);
    for (const std::u16string& path : parsed.paths)
        names_.emplace_back(path.begin(), path.end());
    // The paste uploads whatever list the clipboard holds: asked for only once this drop's
    // list is there, never for the user's earlier copy.
    if (!WriteClipboardFiles(view, names_)) {
        // This one message covers the whole drop: no paste is posted and the left-out paths are
        // not listed.
        TellNotDone(view, IDS_DROP_NOT_DONE);
        return false;
    }
    // Posted rather than sent, so the paste does not run inside this call.
    PostMessageW(view, WM_USER + VIEWMSG_PASTE, 0, 1);
    // last: the box's loop may serve the paste and the view's end
    if (!leftOut.empty())
        TellNotDone(view, IDS_DROP_LEFT_OUT, leftOut);
    return true;
}

} // namespace btfolder
