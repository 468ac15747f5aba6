/*
 * Adds two commands to Outlook and turns their clicks into records for the main program.
 * OnConnection takes the explorer window and its command bars, sets up the sync button and
 * connects the event sinks. Outlook then calls EventSink::Invoke, which passes the sink's number
 * and the event id to OnEvent, and that picks the handler. Folder switches show or hide the sync
 * button, bar updates set up the push button, and clicks build a request that Send delivers by
 * WM_COPYDATA. The sinks are not reference counted, so they must be disconnected before the
 * COAddin object goes.
 */
#include "oaddin.h"

#include "face_paste.h"
#include "late_binding.h"

#include "btcoreapi/app_debug.h"
#include "pimaddin/addin_request.h"

#include <oleidl.h>

#include <string>

namespace pimaddin {

namespace {

// Office's and Outlook's published identifiers of what the add-in connects to and asks for.
const IID kExplorerEvents = {0x0006304F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kCommandBarsEvents = {0x000C0352, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kCommandBarButtonEvents = {0x000C0351, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kCommandBarPopup = {0x000C030A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kContactItem = {0x00063021, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DISPID kFolderSwitch = 0xF002;
constexpr DISPID kOnUpdate = 1;
constexpr DISPID kClick = 1;
constexpr long kButtonControl = 1;   // msoControlButton
constexpr long kIconAndCaption = 3;  // msoButtonIconAndCaption
constexpr UINT kPushFace = 202;

const wchar_t kMenuBar[] = L"Menu Bar";
const wchar_t kContextMenu[] = L"Context Menu";
const wchar_t kSyncCaption[] = L"Sync This Folder";
const wchar_t kPushCaption[] = L"Push Business Card";

// Null is accepted and the pointer ends as null, so repeated calls on one member release it once.
template <class T> void ReleaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// The first control of `controls` whose Caption is `caption` (exact, case-sensitive).
IDispatch* FindControl(IDispatch* controls, const wchar_t* caption)
{
    long count = 0;
    if (!GetLong(controls, L"Count", &count))
        return nullptr;
    // Office collections count from 1. A control that cannot be read is skipped; the one found
    // keeps its reference for the caller, the others are released.
    for (long i = 1; i <= count; ++i) {
        IDispatch* control = nullptr;
        if (!ItemAt(controls, i, &control))
            continue;
        std::wstring text;
        if (GetText(control, L"Caption", &text) && text == caption)
            return control;
        control->Release();
    }
    return nullptr;
}

// Controls.Add(Type 1) with Tag, Caption, Priority and Visible set, and the face when asked.
IDispatch* AddButton(IDispatch* controls, const wchar_t* caption, bool withFace)
{
    // Add takes five optional arguments. VT_ERROR with DISP_E_PARAMNOTFOUND is Automation's way to
    // say an argument is left out, so just the first, the control type, has a value. CallMethod
    // turns the order round, which puts args[0] last in the list.
    VARIANT args[5];
    for (VARIANT& a : args) {
        VariantInit(&a);
        a.vt = VT_ERROR;
        a.scode = DISP_E_PARAMNOTFOUND;
    }
    args[0].vt = VT_I4;
    args[0].lVal = kButtonControl;
    VARIANT result;
    VariantInit(&result);
    if (FAILED(CallMethod(controls, L"Add", &result, args, 5)) || result.vt != VT_DISPATCH || !result.pdispVal) {
        VariantClear(&result);
        return nullptr;
    }
    IDispatch* button = result.pdispVal;
    // The results are not tested: a button that refuses one of these properties is still returned.
    PutText(button, L"Tag", caption);
    PutText(button, L"Caption", caption);
    PutLong(button, L"Priority", 1);
    PutLong(button, L"Visible", 1);
    if (withFace) {
        PutLong(button, L"Style", kIconAndCaption);
        SetButtonFace(button, kPushFace);
    }
    return button;
}

// A bar's Protection cleared for a change and put back afterwards, on every path.
class OpenBar {
public:
    // The bar is held without a reference, so it must outlive this object. With Protection at 4,
    // it is set to 0 here and to 4 again in the destructor. If it could not be read, kept_ stays
    // false and nothing is written at either end.
    explicit OpenBar(IDispatch* bar) : bar_(bar)
    {
        if (bar_ && GetLong(bar_, L"Protection", &protection_)) {
            kept_ = true;
            PutLong(bar_, L"Protection", 0);
        }
    }
    ~OpenBar()
    {
        if (kept_)
            PutLong(bar_, L"Protection", protection_);
    }

private:
    IDispatch* bar_;
    long protection_ = 0;
    bool kept_ = false;
};

} // namespace

HRESULT EventSink::Advise(IUnknown* source)
{
    // A sink holds one connection at a time, so an earlier one is ended before the new one is
    // made.
    Unadvise();
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = source ? source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))
                        : E_POINTER;
    if (FAILED(hr))
        return hr;
    hr = container->FindConnectionPoint(events_, &point_);
    container->Release();
    if (FAILED(hr))
        return hr;
    hr = point_->Advise(static_cast<IDispatch*>(this), &cookie_);
    // Without a connection there is no valid cookie. Dropping the point makes a later Unadvise do
    // nothing.
    if (FAILED(hr))
        ReleaseAndClear(point_);
    return hr;
}

void EventSink::Unadvise()
{
    // A non-null point_ is the mark of a live connection, so calling this twice, or before Advise,
    // is harmless.
    if (!point_)
        return;
    point_->Unadvise(cookie_);
    ReleaseAndClear(point_);
    cookie_ = 0;
}

STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // A connection point asks the sink for its event interface. Since that is a dispatch
    // interface, the same IDispatch pointer answers for it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, events_)) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Fixed answers, with nothing counted: the sinks are members of COAddin and live exactly as long
// as it does. A source's Release can therefore not destroy one.
STDMETHODIMP_(ULONG) EventSink::AddRef() { return 2; }
STDMETHODIMP_(ULONG) EventSink::Release() { return 1; }

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

// Events arrive by DISPID through Invoke, so no names or type information are offered.
STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*)
{
    if (result)
        VariantInit(result);
    // the user's command runs here, inside Outlook's call: nothing it raises goes back there
    try {
        owner_.OnEvent(id_, id);
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

// The numbers 1 to 4 are what OnEvent compares. The two button sinks listen to the same event
// interface, so the number is all that tells a sync click from a push click.
COAddin::COAddin()
    : m_explorerSink(*this, 1, kExplorerEvents), m_barsSink(*this, 2, kCommandBarsEvents),
      m_syncSink(*this, 3, kCommandBarButtonEvents), m_pushSink(*this, 4, kCommandBarButtonEvents)
{
}

const atl::InterfaceEntry* COAddin::Interfaces()
{
    // IDispatch is answered through IOAddin, so a client asking for it reaches that interface's
    // members and not those of _IDTExtensibility2. The table is returned without a count, and the
    // null row marks its end.
    static const atl::InterfaceEntry entries[] = {
        {&IID_IOAddin, atl::CastTo<COAddin, IOAddin>},
        {&IID_IDispatch, atl::CastTo<COAddin, IOAddin>},
        {&IID__IDTExtensibility2, atl::CastTo<COAddin, _IDTExtensibility2>},
        {&IID_ISupportErrorInfo, atl::CastTo<COAddin, ISupportErrorInfo>},
        {nullptr, nullptr},
    };
    return entries;
}

HRESULT COAddin::Create(IUnknown* outer, REFIID iid, void** object)
{
    return atl::ComObject<COAddin>::Create(outer, iid, object);
}

void COAddin::FinalRelease()
{
    // The sinks go first, while the objects they listen to are still held. After that no event can
    // reach this object as its members are released.
    m_pushSink.Unadvise();
    m_syncSink.Unadvise();
    m_barsSink.Unadvise();
    m_explorerSink.Unadvise();
    ReleaseAndClear(m_pushButton);
    ReleaseAndClear(m_syncButton);
    ReleaseAndClear(m_commandBars);
    ReleaseAndClear(m_explorer);
    ReleaseAndClear(m_application);
}

STDMETHODIMP COAddin::InterfaceSupportsErrorInfo(REFIID iid) { return IsEqualIID(iid, IID_IOAddin) ? S_OK : S_FALSE; }

STDMETHODIMP COAddin::OnConnection(IDispatch* application, int, IDispatch*, SAFEARRAY**)
{
    if (!application)
        return E_POINTER;
    ReleaseAndClear(m_application);
    m_application = application;
    // The parameter is borrowed for the call, so keeping it needs a reference of its own;
    // FinalRelease gives it back.
    m_application->AddRef();
    ReleaseAndClear(m_explorer);
    // Outlook can run without an explorer window. m_explorer then stays null, and OnEvent and
    // OnDisconnection use that as their sign to do nothing.
    if (!GetObject(m_application, L"ActiveExplorer", &m_explorer))
        return S_FALSE;
    VARIANT bars;
    HRESULT hr = GetProperty(m_explorer, L"CommandBars", &bars);
    if (FAILED(hr))
        return hr;
    if (bars.vt != VT_DISPATCH || !bars.pdispVal) {
        VariantClear(&bars);
        return E_NOINTERFACE;
    }
    ReleaseAndClear(m_commandBars);
    // Takes over the reference held in the VARIANT, which is why `bars` is not cleared on this
    // path.
    m_commandBars = bars.pdispVal;
    // Needs m_commandBars, since FindBar searches it.
    SetUpSyncCommand();
    m_explorerSink.Advise(m_explorer);
    m_barsSink.Advise(m_commandBars);
    return S_OK;
}

STDMETHODIMP COAddin::OnDisconnection(int, SAFEARRAY**)
{
    // A null explorer means OnConnection connected neither of these two sinks. The button sinks
    // and the held references are left to FinalRelease.
    if (!m_explorer)
        return S_FALSE;
    m_barsSink.Unadvise();
    m_explorerSink.Unadvise();
    return E_NOTIMPL;
}

STDMETHODIMP COAddin::OnAddInsUpdate(SAFEARRAY**) { return E_NOTIMPL; }
STDMETHODIMP COAddin::OnStartupComplete(SAFEARRAY**) { return E_NOTIMPL; }
STDMETHODIMP COAddin::OnBeginShutdown(SAFEARRAY**) { return E_NOTIMPL; }

// Searches by exact Name, and the bar returned is a reference the caller must release. Null covers
// both a missing bar and command bars that are not there yet.
IDispatch* COAddin::FindBar(const wchar_t* name)
{
    long count = 0;
    if (!m_commandBars || !GetLong(m_commandBars, L"Count", &count))
        return nullptr;
    for (long i = 1; i <= count; ++i) {
        IDispatch* bar = nullptr;
        if (!ItemAt(m_commandBars, i, &bar))
            continue;
        std::wstring text;
        if (GetText(bar, L"Name", &text) && text == name)
            return bar;
        bar->Release();
    }
    return nullptr;
}

// The first menu of a bar, when it is a popup; a reference for the caller.
static IDispatch* FirstMenu(IDispatch* bar)
{
    IDispatch* controls = nullptr;
    if (!GetObject(bar, L"Controls", &controls))
        return nullptr;
    long count = 0;
    IDispatch* first = nullptr;
    if (GetLong(controls, L"Count", &count) && count > 0)
        ItemAt(controls, 1, &first);
    controls->Release();
    if (!first)
        return nullptr;
    // A first control that is a plain button does not answer this interface, so the result is
    // null, as for an empty bar.
    IDispatch* popup = nullptr;
    if (FAILED(first->QueryInterface(kCommandBarPopup, reinterpret_cast<void**>(&popup))))
        popup = nullptr;
    first->Release();
    return popup;
}

void COAddin::SetUpSyncCommand()
{
    IDispatch* bar = FindBar(kMenuBar);
    if (!bar)
        return;
    {
        // The inner block ends `open` before the bar is released below, so Protection is put back
        // on a live object.
        OpenBar open(bar);
        m_syncSink.Unadvise();
        if (IDispatch* popup = FirstMenu(bar)) {
            IDispatch* controls = nullptr;
            if (GetObject(popup, L"Controls", &controls)) {
                // A button already in the menu is shown again and reused, so running this twice
                // does not add a second one.
                IDispatch* button = FindControl(controls, kSyncCaption);
                if (button)
                    PutLong(button, L"Visible", 1);
                else
                    button = AddButton(controls, kSyncCaption, false);
                if (button) {
                    // The reference from FindControl or AddButton moves into m_syncButton, so
                    // `button` is not released here. Keeping the object alive also keeps the
                    // source of the click events.
                    ReleaseAndClear(m_syncButton);
                    m_syncButton = button;
                    const HRESULT hr = m_syncSink.Advise(m_syncButton);
                    AppDebugTraceA("[outlook] sync DispEventAdvise %d", int(hr));
                }
                controls->Release();
            }
            popup->Release();
        }
    }
    bar->Release();
}

bool COAddin::CurrentItemType(long* type)
{
    IDispatch* folder = nullptr;
    if (!m_explorer || !GetObject(m_explorer, L"CurrentFolder", &folder))
        return false;
    // On failure the caller's value is left alone. Callers start it at -1, which matches none of
    // the known item types.
    const bool ok = GetLong(folder, L"DefaultItemType", type);
    folder->Release();
    return ok;
}

void COAddin::FolderSwitched()
{
    long type = -1;
    if (!CurrentItemType(&type))
        return;
    // Going from a contacts folder (2) to a tasks folder (3) makes this false, and Visible becomes
    // 0. The button is hidden, not deleted, so its click sink stays connected.
    const bool shown = ShowsSyncCommand(type);
    IDispatch* bar = FindBar(kMenuBar);
    if (!bar)
        return;
    {
        OpenBar open(bar);
        if (IDispatch* popup = FirstMenu(bar)) {
            IDispatch* controls = nullptr;
            if (GetObject(popup, L"Controls", &controls)) {
                // The button is looked up afresh by its caption, and the reference is released
                // once Visible is set.
                if (IDispatch* button = FindControl(controls, kSyncCaption)) {
                    PutLong(button, L"Visible", shown ? 1 : 0);
                    button->Release();
                }
                controls->Release();
            }
            popup->Release();
        }
    }
    bar->Release();
}

void COAddin::SetUpPushCommand()
{
    long type = -1;
    // Bar updates lead here, so the tests come before any change to a bar: the folder must hold
    // contacts and something must be selected. If Count cannot be read, `selected` stays 0 and
    // nothing is added.
    if (!CurrentItemType(&type) || type != OL_CONTACT_ITEM)
        return;
    IDispatch* selection = nullptr;
    long selected = 0;
    if (!GetObject(m_explorer, L"Selection", &selection))
        return;
    GetLong(selection, L"Count", &selected);
    selection->Release();
    if (selected <= 0)
        return;
    IDispatch* bar = FindBar(kContextMenu);
    if (!bar)
        return;
    // The type is read again after the calls into Outlook, and the bar is left alone if the folder
    // no longer holds contacts.
    if (CurrentItemType(&type) && type == OL_CONTACT_ITEM) {
        OpenBar open(bar);
        // The sink lets go of the previous button before m_pushButton is replaced. If no new
        // button can be made, the old pointer stays but is no longer listened to.
        m_pushSink.Unadvise();
        IDispatch* controls = nullptr;
        if (GetObject(bar, L"Controls", &controls)) {
            if (IDispatch* button = AddButton(controls, kPushCaption, true)) {
                ReleaseAndClear(m_pushButton);
                m_pushButton = button;
                m_pushSink.Advise(m_pushButton);
            }
            controls->Release();
        }
    }
    bar->Release();
}

uint32_t COAddin::ExplorerWindow()
{
    IOleWindow* ole = nullptr;
    const HRESULT hr = m_explorer ? m_explorer->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole))
                                  : E_POINTER;
    if (FAILED(hr) || !ole)
        return 0;
    // Stays null if GetWindow fails, so the handle is 0, the same answer as for an explorer
    // without IOleWindow.
    HWND window = nullptr;
    ole->GetWindow(&window);
    ole->Release();
    // the record carries a window handle as its 32-bit value in both builds
    const uint32_t handle = uint32_t(uintptr_t(window));
    AppDebugTraceA("[outlook] IOleWindow hr = %d, handle = %d", int(hr), int(handle));
    return handle;
}

void COAddin::Send(const AddinRequest& request)
{
    // The main program is found by its window title alone. If it is not running, the click ends
    // without a message.
    HWND main = FindWindowW(nullptr, kMainWindowTitle);
    if (request.u32(AddinRequest::kRequest) == uint32_t(ADDIN_PUSH_ITEM))
        AppDebugTraceA("[outlook][opp] server %d", int(uint32_t(uintptr_t(main))));
    if (!main)
        return;
    // WM_COPYDATA carries the bytes into the other process, so the record goes as one flat block.
    // The cast is needed because lpData is not const; the receiver must treat the data as
    // read-only. The record can live on the caller's stack because the message is sent, not
    // posted.
    COPYDATASTRUCT copy = {MWCMD_ADDIN_REQUEST, DWORD(sizeof request), const_cast<uint8_t*>(request.raw)};
    // Filled by the call but not read: a refusal or a timeout after 5 seconds is not reported.
    DWORD_PTR answer = 0;
    // a hung main program must not hang Outlook
    SendMessageTimeoutW(main, WM_COPYDATA, WPARAM(uintptr_t(ExplorerWindow())), reinterpret_cast<LPARAM>(&copy),
                        SMTO_ABORTIFHUNG, 5000, &answer);
}

void COAddin::SyncClicked()
{
    long type = -1;
    if (!m_explorer || !CurrentItemType(&type))
        return;
    AppDebugTraceA("[outlook] ++%S", L"COAddin::DoSync");
    // The folder type is read at the moment of the click, so the request names the folder now
    // open, not the one open when the button was made.
    Send(SyncRequest(type, ExplorerWindow()));
    AppDebugTraceA("[outlook] --%S", L"COAddin::DoSync");
}

void COAddin::PushClicked()
{
    IDispatch* selection = nullptr;
    if (!m_explorer || !GetObject(m_explorer, L"Selection", &selection))
        return;
    long count = 0;
    IDispatch* item = nullptr;
    // With several contacts selected, the first one is sent.
    if (GetLong(selection, L"Count", &count) && count > 0)
        ItemAt(selection, 1, &item);
    selection->Release();
    if (!item)
        return;
    IDispatch* contact = nullptr;
    // A contacts folder can hold other items, such as distribution lists. They do not answer this
    // interface, and nothing is sent for them.
    if (SUCCEEDED(item->QueryInterface(kContactItem, reinterpret_cast<void**>(&contact))) && contact) {
        std::wstring entryId;
        if (GetText(contact, L"EntryID", &entryId)) {
            AppDebugTraceA("[outlook] ++%S", L"COAddin::DoOpp");
            AppDebugTraceA("[outlook][opp] id %S", entryId.c_str());
            // the entry id as narrow text in the ANSI code page
            const int bytes = WideCharToMultiByte(CP_ACP, 0, entryId.c_str(), int(entryId.size()), nullptr, 0, nullptr,
                                                  nullptr);
            // The first call measured the text. Its length was passed explicitly, so the count has
            // no terminator in it: 48 plain ASCII characters give 48 bytes. PushRequest supplies
            // the ending zero. A count of 0 gives an empty string and skips the second conversion.
            std::string narrow(size_t(bytes > 0 ? bytes : 0), '\0');
            if (bytes > 0)
                WideCharToMultiByte(CP_ACP, 0, entryId.c_str(), int(entryId.size()), &narrow[0], bytes, nullptr, nullptr);
            Send(PushRequest(narrow, ExplorerWindow()));
            AppDebugTraceA("[outlook] --%S", L"COAddin::DoOpp");
        }
        contact->Release();
    }
    item->Release();
}

// An event id has meaning only together with its sink: id 1 is a bar update from sink 2 but a
// click from sinks 3 and 4. Other pairs are ignored, as the sources also raise events the add-in
// does not use.
void COAddin::OnEvent(unsigned sink, DISPID id)
{
    if (!m_explorer)
        return;
    if (sink == 1 && id == kFolderSwitch)
        FolderSwitched();
    else if (sink == 2 && id == kOnUpdate)
        SetUpPushCommand();
    else if (sink == 3 && id == kClick)
        SyncClicked();
    else if (sink == 4 && id == kClick)
        PushClicked();
}

} // namespace pimaddin
