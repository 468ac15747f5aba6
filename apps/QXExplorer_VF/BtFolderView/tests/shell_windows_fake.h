/*
 * Lets a test drive code that walks the shell's open windows with no shell behind it. A caller
 * comes in through ShellWindowsFactory::CreateInstance, reads get_Count and Item on the
 * collection, then asks an item for IWebBrowser2, which a FakeBrowser grants and a FakeDispatch
 * refuses. The test owns the objects and joins them with plain pointers: items into the
 * collection, the collection into the factory. Nothing is freed through these pointers, so an
 * object must outlive whatever still points to it. What happened is read back from the public
 * counters.
 */
#pragma once
// Stand-ins for the shell's window collection and its browsers, which Wine's explorer does not
// register: a browser answers its window handle and counts Quit; the collection hands out its
// items by index. Every other method is refused.

#include <exdisp.h>
#include <shlobj.h>

#include <vector>

namespace btfolder_test {

// Counting is enough: the objects live on the test's stack.
template <class Itf>
struct Unknown : Itf {
    // The results are constants, so Release never reports 0 and deletes nothing. A test can't
    // learn from them whether the caller balanced its references.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// Answers as a browser with a given window. The handle is stored as passed: the object neither
// creates nor destroys the window, and a null one is reported as 0 with S_OK.
struct FakeBrowser : Unknown<IWebBrowser2> {
    explicit FakeBrowser(HWND window) : window(window) {}
    HWND window;
    // Grows by one per Quit and is not reset here, so a test that uses one browser for several
    // steps compares totals.
    int quits = 0;
    // No AddRef on success, unlike the COM rule, because the count is a constant and the result
    // would be the same.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // The interfaces between IDispatch and IWebBrowser2, such as IWebBrowserApp, are refused
        // although the class derives from them. Code that asks for one of those needs its id added
        // here.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWebBrowser2)) {
            *out = static_cast<IWebBrowser2*>(this);
            return S_OK;
        }
        *out = nullptr;
        // The out pointer is cleared before the refusal, as COM asks, so a caller that looks at
        // the pointer instead of the result also sees the failure.
        return E_NOINTERFACE;
    }
    STDMETHODIMP Quit() override
    {
        // The window stays open after Quit. A test that wants to see it vanish has to destroy it
        // itself.
        ++quits;
        return S_OK;
    }
    // SHANDLE_PTR is an integer as wide as a pointer, so the handle goes through whole in 64-bit
    // builds too.
    STDMETHODIMP get_HWND(SHANDLE_PTR* handle) override
    {
        *handle = reinterpret_cast<SHANDLE_PTR>(window);
        return S_OK;
    }
    // From here on the methods exist because a class with a pure virtual left over can't be
    // instantiated. They return E_NOTIMPL and leave their out parameters untouched, so a caller
    // must not read those after the failure.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GoBack() override { return E_NOTIMPL; }
    STDMETHODIMP GoForward() override { return E_NOTIMPL; }
    STDMETHODIMP GoHome() override { return E_NOTIMPL; }
    STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
    STDMETHODIMP Navigate(BSTR URL, VARIANT *Flags, VARIANT *TargetFrameName, VARIANT *PostData, VARIANT *Headers) override { return E_NOTIMPL; }
    STDMETHODIMP Refresh() override { return E_NOTIMPL; }
    STDMETHODIMP Refresh2(VARIANT *Level) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP get_Application(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_Parent(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_Container(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_Document(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP get_Type(BSTR *Type) override { return E_NOTIMPL; }
    STDMETHODIMP get_Left(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(LONG Left) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Top(LONG Top) override { return E_NOTIMPL; }
    STDMETHODIMP get_Width(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(LONG Width) override { return E_NOTIMPL; }
    STDMETHODIMP get_Height(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(LONG Height) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationName(BSTR *LocationName) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationURL(BSTR *LocationURL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Busy(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP ClientToWindow(int *pcx, int *pcy) override { return E_NOTIMPL; }
    STDMETHODIMP PutProperty(BSTR Property, VARIANT vtValue) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(BSTR Property, VARIANT *pvtValue) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR *Name) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(BSTR *FullName) override { return E_NOTIMPL; }
    STDMETHODIMP get_Path(BSTR *Path) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP put_Visible(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusBar(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusBar(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusText(BSTR *StatusText) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusText(BSTR StatusText) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolBar(int *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolBar(int Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_MenuBar(VARIANT_BOOL *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_MenuBar(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreen(VARIANT_BOOL *pbFullScreen) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreen(VARIANT_BOOL bFullScreen) override { return E_NOTIMPL; }
    STDMETHODIMP Navigate2(VARIANT *URL, VARIANT *Flags, VARIANT *TargetFrameName, VARIANT *PostData, VARIANT *Headers) override { return E_NOTIMPL; }
    STDMETHODIMP QueryStatusWB(OLECMDID cmdID, OLECMDF *pcmdf) override { return E_NOTIMPL; }
    STDMETHODIMP ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT *pvaIn, VARIANT *pvaOut) override { return E_NOTIMPL; }
    STDMETHODIMP ShowBrowserBar(VARIANT *pvaClsid, VARIANT *pvarShow, VARIANT *pvarSize) override { return E_NOTIMPL; }
    STDMETHODIMP get_ReadyState(READYSTATE *plReadyState) override { return E_NOTIMPL; }
    STDMETHODIMP get_Offline(VARIANT_BOOL *pbOffline) override { return E_NOTIMPL; }
    STDMETHODIMP put_Offline(VARIANT_BOOL bOffline) override { return E_NOTIMPL; }
    STDMETHODIMP get_Silent(VARIANT_BOOL *pbSilent) override { return E_NOTIMPL; }
    STDMETHODIMP put_Silent(VARIANT_BOOL bSilent) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL *pbRegister) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL bRegister) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL *pbRegister) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL bRegister) override { return E_NOTIMPL; }
    STDMETHODIMP get_TheaterMode(VARIANT_BOOL *pbRegister) override { return E_NOTIMPL; }
    STDMETHODIMP put_TheaterMode(VARIANT_BOOL bRegister) override { return E_NOTIMPL; }
    STDMETHODIMP get_AddressBar(VARIANT_BOOL *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_AddressBar(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_Resizable(VARIANT_BOOL *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_Resizable(VARIANT_BOOL Value) override { return E_NOTIMPL; }
};

// An item that is no browser.
struct FakeDispatch : Unknown<IDispatch> {
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // A request for IWebBrowser2 ends in E_NOINTERFACE. That answer is what a caller walking
        // the collection has to cope with before it goes on to the next item.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// The collection, filled by the test through items. Its order is the order of the vector, and
// changes to the vector show at once in get_Count and Item.
struct FakeShellWindows : Unknown<IShellWindows> {
    // Borrowed pointers: the collection neither references nor releases them. A null entry is
    // possible and comes out of Item as S_OK with a null pointer.
    std::vector<IDispatch*> items;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IShellWindows)) {
            *out = static_cast<IShellWindows*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP get_Count(LONG* count) override
    {
        *count = LONG(items.size());
        return S_OK;
    }
    // With two items, indexes 0 and 1 give an object, while 2 and -1 give S_FALSE and null.
    // S_FALSE passes SUCCEEDED, so a caller has to look at the pointer as well.
    STDMETHODIMP Item(VARIANT index, IDispatch** out) override
    {
        *out = nullptr;
        // The type is tested first because lVal holds the index only for VT_I4; an index in
        // another integer type, such as VT_I2, is refused like one out of range.
        if (index.vt != VT_I4 || index.lVal < 0 || size_t(index.lVal) >= items.size())
            return S_FALSE;
        *out = items[size_t(index.lVal)];
        // The item is handed out without AddRef. The fakes don't mind the caller's Release, but an
        // object with a real count put into items would lose one reference too many.
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    // With no enumerator, the index is the one way through the collection.
    STDMETHODIMP _NewEnum(IUnknown **ppunk) override { return E_NOTIMPL; }
    STDMETHODIMP Register(IDispatch *pid, LONG hWnd, int swClass, LONG *plCookie) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterPending(LONG lThreadId, VARIANT *pvarloc, VARIANT *pvarlocRoot, int swClass, LONG *plCookie) override { return E_NOTIMPL; }
    STDMETHODIMP Revoke(LONG lCookie) override { return E_NOTIMPL; }
    STDMETHODIMP OnNavigate(LONG lCookie, VARIANT *pvarLoc) override { return E_NOTIMPL; }
    STDMETHODIMP OnActivated(LONG lCookie, VARIANT_BOOL fActive) override { return E_NOTIMPL; }
    STDMETHODIMP FindWindowSW(VARIANT *pvarLoc, VARIANT *pvarLocRoot, int swClass, LONG *phwnd, int swfwOptions, IDispatch **ppdispOut) override { return E_NOTIMPL; }
    STDMETHODIMP OnCreated(LONG lCookie, IUnknown *punk) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessAttachDetach(VARIANT_BOOL fAttach) override { return E_NOTIMPL; }
};

// The class object that CoCreateInstance finds for CLSID_ShellWindows while it is registered.
struct ShellWindowsFactory : Unknown<IClassFactory> {
    // Must be set before CreateInstance runs, which uses it without a test for null.
    FakeShellWindows* windows = nullptr;
    // Counts requests, not successes: the increment comes before the interface is looked up, so a
    // refused id counts too.
    int created = 0;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Makes no object: the same collection answers each request, so two callers share its items.
    // The outer unknown for aggregation is ignored.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** out) override
    {
        ++created;
        return windows->QueryInterface(iid, out);
    }
    // Nothing has to be kept loaded, so the lock is accepted and ignored.
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

} // namespace btfolder_test
