#include "transfers/drag_drop_clip_helper.h"

#include "btcoreapi/app_debug.h"
#include "seams/prompt.h"
#include "transfers/transfer_texts.h"

#include <shellapi.h>

const wchar_t kRemoteListClipFormat[] = L"CQXFtp_Listview_{37C058A6-4FC0-4C14-B1DF-1932A3EC218D}_CF";

namespace {

enum : unsigned { IDS_DROP_FAILED = 50254, IDS_DROP_FAILED_FILE = 61395, IDS_DROP_HINT = 61314 };

#define DD_TRACE_ENTRY() AppDebugTraceA("%s(Line %d)  \n", __FUNCTION__, __LINE__)

bool OffersFormat(IDataObject* data, CLIPFORMAT format)
{
    FORMATETC wanted = {format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data && data->QueryGetData(&wanted) == S_OK;
}

} // namespace

CDragDropClipHelper::CDragDropClipHelper()
{
    DD_TRACE_ENTRY();
}

CDragDropClipHelper::~CDragDropClipHelper()
{
    DD_TRACE_ENTRY();
    Revoke();
    m_nRefCount = 0;
    m_adviseHolder.Release();
}

HRESULT CDragDropClipHelper::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDataObject)
        *out = static_cast<IDataObject*>(this);
    else if (iid == IID_IDropSource)
        *out = static_cast<IDropSource*>(this);
    else if (iid == IID_IDropTarget)
        *out = static_cast<IDropTarget*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CDragDropClipHelper::AddRef()
{
    return ULONG(InterlockedIncrement(&m_nRefCount));
}

ULONG CDragDropClipHelper::Release()
{
    // the owner deletes the object; COM's last release leaves it alive
    LONG left = InterlockedDecrement(&m_nRefCount);
    if (left == 0) {
        InterlockedExchange(&m_nRefCount, 1);
        left = 1;
    }
    return ULONG(left);
}

HRESULT CDragDropClipHelper::QueryGetData(FORMATETC* format)
{
    if (!format)
        return E_POINTER;
    if (format->cfFormat != CF_HDROP && format->cfFormat != m_nCF_BTLV)
        return DV_E_FORMATETC;
    if (format->dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (format->tymed != TYMED_HGLOBAL)
        return DV_E_TYMED;
    if (format->lindex != -1)
        return DV_E_LINDEX;
    if (format->ptd)
        return E_UNEXPECTED;
    return S_OK;
}

HRESULT CDragDropClipHelper::GetData(FORMATETC* format, STGMEDIUM* medium)
{
    AppDebugTraceA("%s(Line %d) pformatetcIn = %08x pmedium = %08x\n", __FUNCTION__, __LINE__,
                   unsigned(uintptr_t(format)), unsigned(uintptr_t(medium)));
    const HRESULT query = QueryGetData(format);
    if (FAILED(query) || !medium) {
        AppDebugTraceA("GetData: QueryGetData failed (%08x) - returning DV_E_FORMATETC\n", unsigned(query));
        return DV_E_FORMATETC;
    }
    if (format->cfFormat == CF_HDROP) {
        AppDebugTraceA("CDragDropClipHelper::GetData: CopyTmpDirToDropfiles - pformatetcIn->cfFormat == CF_HDROP\n");
        if (!m_pOwner)
            return E_UNEXPECTED;
        std::wstring folder;
        HRESULT hr = m_pOwner->GetTmpDirName(folder);
        HGLOBAL block = nullptr;
        if (SUCCEEDED(hr))
            hr = m_pOwner->CopyTmpDirToDropfiles(folder.c_str(), block);
        AppDebugTrace(L"CDragDropClipHelper::GetData: CopyTmpDirToDropfiles(%s, %08x) returns %08x \n", folder.c_str(),
                      unsigned(uintptr_t(block)), unsigned(hr));
        if (FAILED(hr))
            return hr;
        if (!block)
            return DV_E_FORMATETC; // nothing fetched: no file list to offer
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    AppDebugTraceA("CDragDropClipHelper::GetData: CopyTmpDirToDropfiles - pformatetcIn->cfFormat <<NOT EQUAL TO>> CF_HDROP\n");
    HGLOBAL marker = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, sizeof(uint32_t));
    if (!marker)
        return STG_E_MEDIUMFULL;
    *static_cast<uint32_t*>(GlobalLock(marker)) = kRemoteListMarker;
    GlobalUnlock(marker);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = marker;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT CDragDropClipHelper::GetDataHere(FORMATETC* format, STGMEDIUM*)
{
    AppDebugTraceA("GetDataHere: pformatetc->cfFormat = %08x, pformatetc->tymed = %08x\n",
                   format ? unsigned(format->cfFormat) : 0u, format ? unsigned(format->tymed) : 0u);
    return E_NOTIMPL;
}

HRESULT CDragDropClipHelper::GetCanonicalFormatEtc(FORMATETC* format, FORMATETC*)
{
    AppDebugTraceA("GetCanonicalFormatEtc: pformatetc->cfFormat = %08x, pformatetc->tymed = %08x\n",
                   format ? unsigned(format->cfFormat) : 0u, format ? unsigned(format->tymed) : 0u);
    return E_NOTIMPL;
}

HRESULT CDragDropClipHelper::SetData(FORMATETC* format, STGMEDIUM*, BOOL release)
{
    AppDebugTraceA("SetData: m_nCF_BTLV = %08x, pformatetc->cfFormat = %08x, pformatetc->tymed = %08x, fRelease = %d\n",
                   unsigned(m_nCF_BTLV), format ? unsigned(format->cfFormat) : 0u, format ? unsigned(format->tymed) : 0u,
                   int(release));
    return E_NOTIMPL;
}

HRESULT CDragDropClipHelper::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats)
{
    if (direction == DATADIR_SET) {
        AppDebugTraceA("EnumFormatEtc(%08x == DATADIR_SET) returning E_NOTIMPL\n", unsigned(direction));
        return E_NOTIMPL;
    }
    if (!formats)
        return E_POINTER;
    const FORMATETC hdrop = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    const HRESULT hr = atl::CreateSingleFormatEnumerator(hdrop, formats);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CDragDropClipHelper::DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection)
{
    return m_adviseHolder.Advise(static_cast<IDataObject*>(this), format, flags, sink, connection);
}

HRESULT CDragDropClipHelper::DUnadvise(DWORD connection)
{
    return m_adviseHolder.Unadvise(connection);
}

HRESULT CDragDropClipHelper::EnumDAdvise(IEnumSTATDATA** advises)
{
    return m_adviseHolder.EnumAdvise(advises);
}

HRESULT CDragDropClipHelper::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    const bool cancelKey = escapePressed || (keyState & m_dwCancelKeys);
    if (!m_bLeftWindow)
        return (keyState & m_dwKeepGoingKeys) ? S_OK : DRAGDROP_S_CANCEL; // never onto the list itself
    if (m_bDragInProgress)
        return cancelKey ? DRAGDROP_S_CANCEL : S_OK;
    if (cancelKey) {
        AppDebugTraceA("<- %08x = QueryContinueDrag(%08x, %08x)\n", unsigned(DRAGDROP_S_CANCEL), unsigned(escapePressed),
                       unsigned(keyState));
        return DRAGDROP_S_CANCEL;
    }
    if (keyState & m_dwKeepGoingKeys)
        return S_OK;
    // a drop is confirmed on the second report of the released button
    if (!m_bReleaseSeen) {
        m_bReleaseSeen = 1;
        if (m_pOwner)
            m_pOwner->ClearDragScratch();
        return S_OK;
    }
    m_bReleaseSeen = 0;
    return DRAGDROP_S_DROP;
}

HRESULT CDragDropClipHelper::GiveFeedback(DWORD)
{
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

HRESULT CDragDropClipHelper::DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    AppDebugTraceA("-> DragEnter(%08x, %08x, (%ld, %ld), %08x)\n", unsigned(uintptr_t(data)), unsigned(keyState),
                   long(point.x), long(point.y), effect ? unsigned(*effect) : 0u);
    m_dwDropEffect = DROPEFFECT_NONE;
    if (!OffersFormat(data, m_nCF_BTLV) && OffersFormat(data, CF_HDROP))
        m_dwDropEffect = DROPEFFECT_COPY;
    if (effect)
        *effect = m_dwDropEffect;
    AppDebugTraceA("<- DragEnter(%08x, %08x, (%ld, %ld), %08x)\n", unsigned(uintptr_t(data)), unsigned(keyState),
                   long(point.x), long(point.y), unsigned(m_dwDropEffect));
    return S_OK;
}

HRESULT CDragDropClipHelper::DragOver(DWORD, POINTL, DWORD* effect)
{
    if (effect)
        *effect = m_dwDropEffect;
    return S_OK;
}

HRESULT CDragDropClipHelper::DragLeave()
{
    m_bLeftWindow = 1;
    return S_OK;
}

HRESULT CDragDropClipHelper::Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect)
{
    AppDebugTraceA("-> Drop(%08x, %08x, (%ld, %ld), %08x)\n", unsigned(uintptr_t(data)), unsigned(keyState),
                   long(point.x), long(point.y), effect ? unsigned(*effect) : 0u);
    HRESULT hr = E_UNEXPECTED;
    bool ownerAsked = false;
    if (data && m_pOwner) {
        FORMATETC wanted = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        hr = data->QueryGetData(&wanted);
        AppDebugTraceA("Drop: QueryGetData returns %08x\n", unsigned(hr));
        if (hr == S_OK) {
            STGMEDIUM medium = {};
            hr = data->GetData(&wanted, &medium);
            AppDebugTraceA("Drop: GetData returns %08x\n", unsigned(hr));
            if (SUCCEEDED(hr)) {
                AppDebugTraceA("Drop: stgMedium.tymed = %08x\n", unsigned(medium.tymed));
                ownerAsked = medium.tymed == TYMED_HGLOBAL;
                hr = ownerAsked ? m_pOwner->ReadDroppedFiles(medium.hGlobal) : DV_E_TYMED;
                ReleaseStgMedium(&medium);
                if (SUCCEEDED(hr))
                    hr = m_pOwner->SendDroppedFiles();
            }
        } else if (SUCCEEDED(hr)) {
            hr = DV_E_FORMATETC; // S_FALSE: no file list
        }
    }
    // the files are copied: a source that allowed a move must not delete its own
    if (effect)
        *effect = SUCCEEDED(hr) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    AppDebugTraceA("<- %08x = Drop(%08x, %08x, (%ld, %ld), %08x)\n", unsigned(hr), unsigned(uintptr_t(data)),
                   unsigned(keyState), long(point.x), long(point.y), effect ? unsigned(*effect) : 0u);
    if (FAILED(hr))
        ShowDropFailure(ownerAsked ? m_pOwner : nullptr, hr);
    return hr;
}

void CDragDropClipHelper::ShowDropFailure(IDragDropOwner* owner, HRESULT failure)
{
    // a failure the owner recorded names its file and error, as a paste's does; the box comes
    // before Drop returns, as it has for every failed drop
    std::wstring texts[2];
    if (owner)
        owner->DropFailure(failure, texts[0], texts[1]);
    const std::wstring text = texts[0].empty() ? TransferText(IDS_DROP_FAILED)
                                               : FormatPattern(TransferText(IDS_DROP_FAILED_FILE), texts, 2);
    seams::PromptMessageBox(GetForegroundWindow(), text.c_str(), TransferText(IDS_DROP_HINT).c_str(),
                            MB_ICONWARNING | MB_TOPMOST);
}

HRESULT CDragDropClipHelper::Register(HWND window)
{
    m_hWndTarget = window;
    const HRESULT hr = RegisterDragDrop(window, static_cast<IDropTarget*>(this));
    m_bRegistered = SUCCEEDED(hr);
    return hr;
}

void CDragDropClipHelper::Revoke()
{
    if (!m_bRegistered || !m_hWndTarget || !m_pOwner)
        return;
    const HRESULT hr = RevokeDragDrop(m_hWndTarget);
    AppDebugTraceA("%s(Line %d) hr = %lu\n", __FUNCTION__, __LINE__, static_cast<unsigned long>(hr));
    m_bRegistered = 0;
}
