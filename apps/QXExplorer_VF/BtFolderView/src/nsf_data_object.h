#pragma once
// Data transfer of the view: the data object of a drag out of a remote folder with its format
// enumerator, and the drop target on the list that turns dropped files into an upload.

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

namespace btfolder {

// Keeps a copy request for the selection under the drag's own marker and gives that marker
// folder's path; empty when the request could not be kept (the service is busy or the device
// gone).
using KeepDragCopy = std::function<std::wstring()>;

class CNSFDataObject : public IDataObject, public IDropSource {
public:
    explicit CNSFDataObject(KeepDragCopy keep);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IDataObject
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    // IDropSource
    STDMETHODIMP QueryContinueDrag(BOOL escape, DWORD keys) override;
    STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    virtual ~CNSFDataObject() = default;
    LONG references_ = 1;
    KeepDragCopy keep_;
};

class CNSFEnumFmtEtc : public IEnumFORMATETC {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, FORMATETC* formats, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumFORMATETC**) override { return E_NOTIMPL; }

private:
    virtual ~CNSFEnumFmtEtc() = default;
    LONG references_ = 1;
    int position_ = 0;
};

// Registered for the list window: dropped files go on the clipboard after the target folder's
// name ("." or the remote folder under the drop point) and the view gets WM_USER+14, lParam 1.
// Only a view in a remote folder takes a drop: elsewhere the cursor says so, and the user's
// clipboard is left alone.
// Counted: made with one reference for its maker; a drag loop holding it keeps it after the
// view let go (Revoke), and it then takes nothing.
class CInterfaceDropTarget : public IDropTarget {
public:
    // The target folder's name at a client point of the list, "." for none.
    using TargetAt = std::function<std::wstring(POINT clientPoint)>;
    // Whether the view shows a remote folder now, where a drop can be sent.
    using TakesDrops = std::function<bool()>;
    CInterfaceDropTarget(HWND view, HWND list, TargetAt target, TakesDrops takesDrops);
    bool Register();
    // The view lets go: unregistered, and nothing reaches the view any more.
    void Revoke();

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // A window that is no document view takes nothing at the enter.
    STDMETHODIMP DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override;
    STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    STDMETHODIMP DragLeave() override;
    STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

    // The effect over the list for a data object, wherever the view is.
    static DWORD EffectFor(IDataObject* data);
    // True when something was put on the clipboard and posted.
    bool DropFiles(IDataObject* data, POINT clientPoint);

    const std::vector<std::wstring>& Names() const { return names_; }

private:
    virtual ~CInterfaceDropTarget() = default;
    // never throws: it is asked inside the COM methods
    bool TakesDropsNow() const;

    LONG references_ = 1;
    HWND view_;
    HWND list_;
    TargetAt target_;
    TakesDrops takesDrops_;
    IDataObject* dragged_ = nullptr;
    bool registered_ = false;
    std::vector<std::wstring> names_;
};

} // namespace btfolder
