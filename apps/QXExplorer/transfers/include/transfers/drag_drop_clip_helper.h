#pragma once
// The data object, drop source and drop target of the remote file list: files dragged out of
// the list are fetched into the owner's temporary folder and offered as a file list (CF_HDROP);
// files dropped onto it from Explorer are sent to the current remote folder. The owner (the
// file-transfer front end) creates, owns and deletes it; the reference count exists for COM
// only and never deletes the object. GUI thread only.

#include "atl/data_object_impl.h"

#include <windows.h>
#include <ole2.h>

#include <string>

// What the helper asks of its owner.
class IDragDropOwner {
public:
    virtual ~IDragDropOwner() = default;
    // The folder the dragged remote files were fetched into.
    virtual HRESULT GetTmpDirName(std::wstring& path) = 0;
    // A file list (CF_HDROP in moveable global memory) of the folder's files; the caller owns it.
    virtual HRESULT CopyTmpDirToDropfiles(const wchar_t* folderPath, HGLOBAL& block) = 0;
    // Reads a dropped file list into the owner's list of paths to send.
    virtual HRESULT ReadDroppedFiles(HGLOBAL block) = 0;
    // Sends that list to the current remote folder.
    virtual HRESULT SendDroppedFiles() = 0;
    // The file and error a drop that failed with `failure` (the answer of one of the two
    // above) recorded, for the failure box; both empty when it recorded none.
    virtual void DropFailure(HRESULT failure, std::wstring& file, std::wstring& error) = 0;
    // Forgets the per-drag scratch value (the first report of a released button).
    virtual void ClearDragScratch() = 0;
};

class CDragDropClipHelper : public IDataObject, public IDropSource, public IDropTarget {
public:
    CDragDropClipHelper();
    virtual ~CDragDropClipHelper();
    CDragDropClipHelper(const CDragDropClipHelper&) = delete;
    CDragDropClipHelper& operator=(const CDragDropClipHelper&) = delete;

    // IUnknown (one count for the three faces)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDataObject
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* format, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) override;

    // IDropSource
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;

    // IDropTarget
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;

    // Registers the window as drop target (RegisterDragDrop); the owner calls Revoke before it goes.
    HRESULT Register(HWND window);
    void Revoke();
    void EndDrag() { m_bDragInProgress = 0; }

    IDragDropOwner* m_pOwner = nullptr;
    HWND m_hWndTarget = nullptr;
    // "CQXFtp_Listview_{37C058A6-4FC0-4C14-B1DF-1932A3EC218D}_CF", registered by the owner
    CLIPFORMAT m_nCF_BTLV = 0;
    DWORD m_dwDropEffect = DROPEFFECT_NONE;
    DWORD m_dwKeepGoingKeys = 0; // the mouse button that started the drag
    DWORD m_dwCancelKeys = 0;
    int32_t m_bReleaseSeen = 0;
    int32_t m_bLeftWindow = 0;
    int32_t m_bDragInProgress = 0;
    int32_t m_bRegistered = 0;

private:
    // The box of a failed drop; `owner` when the failure is one of its answers.
    static void ShowDropFailure(IDragDropOwner* owner, HRESULT failure);

    LONG m_nRefCount = 1;
    atl::DataAdviseHolder m_adviseHolder;
};

// The private clipboard format's name.
extern const wchar_t kRemoteListClipFormat[];
// Its marker bytes.
constexpr uint32_t kRemoteListMarker = 0x0B0B0B0B;
