#pragma once
// COAddin: the add-in Outlook loads at start-up. It puts "Sync This Folder" into the first menu
// of the "Menu Bar" and "Push Business Card" into the "Context Menu" of a contact folder, and
// turns each click into one AddinRequest to the main window.

#include "PimAddin_h.h"

#include "main_window_records.h"

#include "atl/com_object.h"
#include "atl/dispatch_impl.h"

#include <ocidl.h>

#include <string>

namespace pimaddin {

class COAddin;

// One event connection of the add-in: Invoke by DISPID to its owner. It lives inside its owner
// and counts nothing, so a source holding it never keeps the add-in alive.
class EventSink final : public IDispatch {
public:
    EventSink(COAddin& owner, unsigned id, const IID& events) : owner_(owner), id_(id), events_(events) {}
    HRESULT Advise(IUnknown* source);
    void Unadvise();
    DWORD Cookie() const { return cookie_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override;

private:
    COAddin& owner_;
    unsigned id_;
    IID events_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

class COAddin : public atl::DispatchImpl<IOAddin, &IID_IOAddin>,
                public atl::DispatchImpl<_IDTExtensibility2, &IID__IDTExtensibility2>,
                public ISupportErrorInfo,
                public atl::ObjectRootBase {
public:
    COAddin();
    static const atl::InterfaceEntry* Interfaces();
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);
    void FinalRelease();

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

    STDMETHODIMP OnConnection(IDispatch* application, int mode, IDispatch* addin, SAFEARRAY** custom) override;
    STDMETHODIMP OnDisconnection(int mode, SAFEARRAY** custom) override;
    STDMETHODIMP OnAddInsUpdate(SAFEARRAY** custom) override;
    STDMETHODIMP OnStartupComplete(SAFEARRAY** custom) override;
    STDMETHODIMP OnBeginShutdown(SAFEARRAY** custom) override;

    // The sinks' events (sink 1 folder switch, 2 command-bar update, 3 sync click, 4 push click).
    void OnEvent(unsigned sink, DISPID id);

private:
    void SetUpSyncCommand();
    void SetUpPushCommand();
    void FolderSwitched();
    void SyncClicked();
    void PushClicked();
    bool CurrentItemType(long* type);
    IDispatch* FindBar(const wchar_t* name);
    uint32_t ExplorerWindow();
    void Send(const AddinRequest& request);

    IDispatch* m_explorer = nullptr;
    IDispatch* m_application = nullptr;
    IDispatch* m_commandBars = nullptr;
    IDispatch* m_pushButton = nullptr;
    IDispatch* m_syncButton = nullptr;
    EventSink m_explorerSink;
    EventSink m_barsSink;
    EventSink m_syncSink;
    EventSink m_pushSink;
};

} // namespace pimaddin
